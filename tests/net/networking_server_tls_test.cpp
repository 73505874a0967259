// `networking` against the real game server speaking TLS: online over TLS; certificates the
// client cannot verify refused before any line reaches the server; a stalled handshake and
// garbage instead of a ClientHello closed while an honest client is served; a certificate
// reloaded on SIGHUP.
#include "net_fixture.h"
#include "raw_client.h"
#include "server_process.h"
#include "test_certificates.h"

#include "platform/tls_session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace duel::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fixture has no banner, so a message for the player lands in the log behind this prefix, and
// counting the line counts the messages.
constexpr const char* kIdentityBanner =
    "No notification banner for: Could not verify the server's identity.";

std::vector<std::string> tls_args(const fs::path& cert) {
    return {"--tls-cert", cert.string(), "--tls-key", TestCertificates::shared().key.string()};
}

// Each test starts its own ServerProcess, because the certificate being served is what the tests
// vary; SetUp only checks that the shared certificates could be made.
class ServerTls : public NetFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestCertificates::shared().ok) << TestCertificates::shared().error;
    }
    // The host is given as a name because the certificate is checked against it: with
    // wrong_host_cert the same address ends in "hostname mismatch".
    void start_tls(const ServerProcess& server) {
        start_at(ServerAddress{"localhost", server.port(), true,
                               TestCertificates::shared().ca.string()});
    }
    bool online() {
        return frames_until([&] { return net->status == Networking::ONLINE; });
    }
};

TEST_F(ServerTls, AGuestLogsInOverTls) {
    ServerProcess server(DUEL_SERVER_BINARY, tls_args(TestCertificates::shared().cert));
    ASSERT_TRUE(server.running()) << server.log_text();
    EXPECT_TRUE(server.wait_for_log("TLS with the certificate " +
                                    TestCertificates::shared().cert.string()));
    start_tls(server);
    ASSERT_TRUE(online()) << server.log_text();
    // Reaching ONLINE alone would not show that the connection is encrypted.
    EXPECT_TRUE(net->peer.uses_tls());
    // A call and its reply inside TLS.
    Json stats = call_and_wait([&](ReplyCallback cb) { return net->get_stats(cb); });
    EXPECT_EQ(stats.value("api_code", 0), 200);
}

TEST_F(ServerTls, CertificatesTheClientCannotVerifyLetNoLineReachTheServer) {
    struct Case {
        const char* what;
        fs::path cert;
        const char* reason;
    };
    const Case cases[] = {
        {"untrusted authority", TestCertificates::shared().untrusted_cert,
         "unable to get local issuer certificate"},
        {"another host", TestCertificates::shared().wrong_host_cert, "hostname mismatch"},
        {"expired", TestCertificates::shared().expired_cert, "certificate has expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server(DUEL_SERVER_BINARY, tls_args(c.cert));
        ASSERT_TRUE(server.running()) << server.log_text();
        // The log outlives each case. Without clearing it, the lines of the first case would
        // satisfy the wait at once and the banner count would reach 2 in the second.
        h.log().clear();
        start_tls(server);
        ASSERT_TRUE(frames_until([&] { return h.log().contains("TLS: could not verify"); }));
        EXPECT_TRUE(h.log().contains(std::string(": ") + c.reason));
        EXPECT_EQ(h.log().count(kIdentityBanner), 1u);
        EXPECT_FALSE(h.log().contains("Connecting..."));
        // The server saw the client's alert during the handshake: no line can have arrived.
        EXPECT_TRUE(server.wait_for_log("TLS failed")) << server.log_text();
        for (const std::string& line : server.log()) {
            EXPECT_EQ(line.find("logged in"), std::string::npos) << line;
            // The missing first letter lets the search match both "Registered" and "registered".
            EXPECT_EQ(line.find("egistered"), std::string::npos) << line;
        }
        // The next case needs a fresh service, so this one is taken out of the tree and both
        // pointers to it are cleared before its server stops at the end of the round.
        h.root().remove_child(net);
        net = nullptr;
        g->network = nullptr;
    }
}

TEST_F(ServerTls, AStalledHandshakeIsClosedInTimeWhileAnHonestClientIsServed) {
    ServerProcess server(DUEL_SERVER_BINARY, tls_args(TestCertificates::shared().cert));
    ASSERT_TRUE(server.running()) << server.log_text();
    // A client that opens TCP, sends the start of a ClientHello and nothing more.
    RawClient stalled(server.port());
    const auto opened = Clock::now();
    // The length is given because the fifth byte is zero; built from the bare literal, the string
    // would end after four bytes.
    ASSERT_TRUE(stalled.conn->send_all(std::string("\x16\x03\x01\x02\x00\x01", 6)));
    start_tls(server);
    ASSERT_TRUE(online());
    ASSERT_TRUE(stalled.conn->wait_closed()) << server.log_text();
    const auto took = Clock::now() - opened;
    // A limit of 5 s checked once a second closes the connection about 5 to 6 s after it opened,
    // so 4 and 7 leave a second on either side. The lower bound catches a connection dropped early
    // for some other reason.
    EXPECT_LT(took, std::chrono::seconds(7)) << "the handshake limit is 5 s, checked every second";
    EXPECT_GE(took, std::chrono::seconds(4));
    EXPECT_TRUE(server.wait_for_log("no TLS handshake in time")) << server.log_text();
    Json stats = call_and_wait([&](ReplyCallback cb) { return net->get_stats(cb); });
    EXPECT_EQ(stats.value("api_code", 0), 200);
}

TEST_F(ServerTls, GarbageInsteadOfAClientHelloClosesThatConnectionAndNothingElse) {
    ServerProcess server(DUEL_SERVER_BINARY, tls_args(TestCertificates::shared().cert));
    ASSERT_TRUE(server.running()) << server.log_text();
    start_tls(server);
    ASSERT_TRUE(online());
    for (const std::string& garbage :
         {std::string("{\"api_handler_name\":\"floop\"}\n"), std::string(5000, '\0')}) {
        RawClient raw(server.port());
        ASSERT_TRUE(raw.conn->send_all(garbage));
        EXPECT_TRUE(raw.conn->wait_closed());
    }
    EXPECT_TRUE(server.wait_for_log("TLS failed")) << server.log_text();
    Json stats = call_and_wait([&](ReplyCallback cb) { return net->get_stats(cb); });
    EXPECT_EQ(stats.value("api_code", 0), 200);
    EXPECT_EQ(net->status, Networking::ONLINE);
}

// Starting with the expired certificate makes the reload visible from the client, which refuses
// the server before the signal and accepts it after. The server reads a copy in the test's own
// directory, so overwriting it leaves the shared certificates intact.
TEST_F(ServerTls, SighupReadsTheCertificateAgainAndKeepsTheOldOneWhenTheNewFails) {
    const fs::path live = dir.path() / "live.pem";
    fs::copy_file(TestCertificates::shared().expired_cert, live);
    ServerProcess server(DUEL_SERVER_BINARY, tls_args(live));
    ASSERT_TRUE(server.running()) << server.log_text();
    start_tls(server);
    ASSERT_TRUE(frames_until([&] { return h.log().contains("certificate has expired"); }));

    // Renewed: the next attempt is served with the new certificate.
    fs::copy_file(TestCertificates::shared().cert, live, fs::copy_options::overwrite_existing);
    server.send_signal(SIGHUP);
    // Waiting for the log line puts the reload before the next attempt, which could otherwise
    // still meet the expired certificate.
    ASSERT_TRUE(server.wait_for_log("Reloaded the TLS certificate")) << server.log_text();
    h.advance_seconds(Networking::retry_sec);
    ASSERT_TRUE(online());

    // A broken file is refused and the running certificate kept.
    {
        // The inner scope closes the stream, so the text is in the file before the signal makes
        // the server read it.
        std::ofstream broken(live, std::ios::trunc);
        broken << "not a certificate\n";
    }
    server.send_signal(SIGHUP);
    ASSERT_TRUE(server.wait_for_log("keeping the one in use")) << server.log_text();
    // A session already open would say nothing about the certificate now in use, so the connection
    // is closed to force a new handshake.
    net->peer.close();
    ASSERT_TRUE(frames_until([&] { return net->status == Networking::OFFLINE; }));
    h.advance_seconds(Networking::retry_sec);
    ASSERT_TRUE(online());
}

}  // namespace
}  // namespace duel::test
