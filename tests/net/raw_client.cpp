/*
 * Speaks the line protocol to a server on loopback: call() writes one request line and leaves it
 * to next() to find the message with the same handler name. Messages that next() passes over go
 * into `kept`, which later calls search first, oldest first. A failure is reported to GoogleTest
 * rather than thrown, and next() then returns an empty object.
 */
#include "raw_client.h"

#include "global/networking.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace duel::test {

RawClient::RawClient(int port, std::function<void()> meanwhile) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        // This does not stop the test. `conn` stays null, which call() and next() check, so they
        // fail too instead of crashing.
        ADD_FAILURE() << "cannot reach the server";
        return;
    }
    conn = std::make_unique<PeerConnection>(fd);
    conn->meanwhile = std::move(meanwhile);
}

Json RawClient::call(const std::string& request) {
    EXPECT_TRUE(conn && conn->send_all(request + "\n"));
    // The match is by name alone: a kept message of that name from earlier is returned before the
    // new reply.
    return next(Networking::get_handler_name(request));
}

Json RawClient::next(const std::string& name, int timeout_ms) {
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].value("api_handler_name", "") == name) {
            Json m = kept[i];
            kept.erase(kept.begin() + long(i));
            return m;
        }
    std::string line;
    while (conn && conn->receive_line(line, timeout_ms)) {
        std::optional<Json> m = parse_object(line);
        if (!m) continue;
        if (m->value("api_handler_name", "") == name) return *m;
        kept.push_back(*m);
    }
    ADD_FAILURE() << "no message " << name << " from the server";
    return Json::object();
}

Json RawClient::register_guest(const std::string& version) {
    Json hello = call(protocol.create_establish_connection_call(version));
    EXPECT_EQ(hello.value("api_code", 0), 200);
    return call(
        protocol.create_register_new_account_call("rawclientpassword", false, "Raw", "Test"));
}

}  // namespace duel::test
