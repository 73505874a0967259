// The server's side of TLS on one connection, against a client session in memory: lines both
// ways once the handshake is done, output encrypted a record at a time, decrypted input
// bounded per turn with the rest announced, and garbage or a refusing client ending it.
#include "tls_link.h"

#include "temp_dir.h"
#include "test_certificates.h"

#include <gtest/gtest.h>

namespace duel::server {
namespace {

class TlsLinkTest : public ::testing::Test {
protected:
    TlsLinkTest() : certs(dir.path()) {}
    void SetUp() override {
        ASSERT_TRUE(certs.ok) << certs.error;
        std::string error;
        server_ctx = TlsContext::server(certs.cert, certs.key, &error);
        ASSERT_TRUE(server_ctx) << error;
        client_ctx = TlsContext::client(certs.ca, &error);
        ASSERT_TRUE(client_ctx) << error;
    }

    // Moves bytes both ways until neither side has any to send; what the server decrypts goes
    // to `in`.
    TlsLink::Input exchange(TlsSession& client, TlsLink& link, std::string& in,
                            size_t max_plaintext = 1 << 20) {
        TlsLink::Input result = TlsLink::Input::OK;
        for (int round = 0; round < 20; ++round) {
            client.handshake();
            std::string to_server;
            client.take_output(to_server);
            if (!to_server.empty())
                result = link.receive(to_server.data(), to_server.size(), in, max_plaintext);
            const std::string_view back = link.unsent();
            if (to_server.empty() && back.empty()) break;
            client.feed(back.data(), back.size());
            link.sent(back.size());
            if (result != TlsLink::Input::OK) break;
        }
        return result;
    }

    test::TempDir dir;
    test::TestCertificates certs;
    std::shared_ptr<TlsContext> server_ctx, client_ctx;
};

TEST_F(TlsLinkTest, LinesBothWaysWithOutputARecordAtATime) {
    TlsSession client(client_ctx, "localhost");
    TlsLink link(server_ctx);
    std::string in;
    ASSERT_EQ(exchange(client, link, in), TlsLink::Input::OK);
    ASSERT_TRUE(link.established());
    ASSERT_TRUE(client.established());
    EXPECT_TRUE(in.empty());

    ASSERT_TRUE(client.write("{\"api_handler_name\":\"floop\"}\n"));
    ASSERT_EQ(exchange(client, link, in), TlsLink::Input::OK);
    EXPECT_EQ(in, "{\"api_handler_name\":\"floop\"}\n");

    // A reply larger than a record goes out in record-sized takes.
    const std::string reply(40000, 'r');
    size_t taken = 0;
    std::string at_client;
    while (taken < reply.size()) {
        const size_t n = link.encrypt(std::string_view(reply).substr(taken));
        ASSERT_GT(n, 0u);
        EXPECT_LE(n, TlsLink::kRecordBytes);
        EXPECT_LT(link.unsent().size(), TlsLink::kRecordBytes + 256) << "one record waits at most";
        taken += n;
        client.feed(link.unsent().data(), link.unsent().size());
        link.sent(link.unsent().size());
        ASSERT_EQ(client.read(at_client, 1 << 20), TlsSession::Read::OK);
    }
    EXPECT_EQ(at_client, reply);
    EXPECT_TRUE(link.unsent().empty());
}

TEST_F(TlsLinkTest, DecryptedInputPastTheBoundWaitsForALaterTurn) {
    TlsSession client(client_ctx, "localhost");
    TlsLink link(server_ctx);
    std::string in;
    ASSERT_EQ(exchange(client, link, in), TlsLink::Input::OK);
    ASSERT_TRUE(client.write(std::string(3000, 'a')));
    std::string cipher;
    client.take_output(cipher);
    ASSERT_EQ(link.receive(cipher.data(), cipher.size(), in, 1000), TlsLink::Input::OK);
    EXPECT_EQ(in.size(), 1000u);
    EXPECT_TRUE(link.holds_input()) << "no socket event will come for the rest";
    ASSERT_EQ(link.drain(in, 1000), TlsLink::Input::OK);
    ASSERT_EQ(link.drain(in, 5000), TlsLink::Input::OK);
    EXPECT_EQ(in, std::string(3000, 'a'));
    EXPECT_FALSE(link.holds_input());
}

// What the loop counts against its bound on input: a record begun holds OpenSSL's read
// buffer until its last byte comes; a whole one, decrypted, holds nothing.
TEST_F(TlsLinkTest, ARecordBegunIsHeldUntilItIsWhole) {
    TlsSession client(client_ctx, "localhost");
    TlsLink link(server_ctx);
    std::string in;
    ASSERT_EQ(exchange(client, link, in), TlsLink::Input::OK);
    EXPECT_EQ(link.held_bytes(), 0u);
    ASSERT_TRUE(client.write(std::string(10000, 'a')));
    std::string cipher;
    client.take_output(cipher);
    const size_t first = 6000;
    ASSERT_EQ(link.receive(cipher.data(), first, in, 1 << 20), TlsLink::Input::OK);
    EXPECT_TRUE(in.empty());
    EXPECT_GE(link.held_bytes(), first);
    EXPECT_LE(link.held_bytes(), TlsSession::kRecordBufferBytes + cipher.size());
    ASSERT_EQ(link.receive(cipher.data() + first, cipher.size() - first, in, 1 << 20),
              TlsLink::Input::OK);
    EXPECT_EQ(in, std::string(10000, 'a'));
    EXPECT_EQ(link.held_bytes(), 0u);
}

// A client's second connection through the same context resumes the first one's session
// with its ticket; a server whose certificate was reloaded (a new context, new ticket keys)
// cannot read the ticket and shakes hands in full, checking the certificate again.
TEST_F(TlsLinkTest, ASecondConnectionResumesTheSessionUntilTheServerReloads) {
    std::string error;
    auto reloaded = TlsContext::server(certs.cert, certs.key, &error);
    ASSERT_TRUE(reloaded) << error;
    struct Case {
        const char* what;
        std::shared_ptr<TlsContext> server;
        bool resumed;
    };
    const Case cases[] = {{"the first connection", server_ctx, false},
                          {"the second", server_ctx, true},
                          {"the third", server_ctx, true},
                          {"after the reload", reloaded, false},
                          {"again after the reload", reloaded, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsSession client(client_ctx, "localhost");
        TlsLink link(c.server);
        std::string in;
        ASSERT_EQ(exchange(client, link, in), TlsLink::Input::OK);
        ASSERT_TRUE(client.established());
        EXPECT_EQ(client.resumed(), c.resumed);
        // The ticket comes after the handshake: the client takes it with its first read.
        std::string plain;
        ASSERT_EQ(client.read(plain, 1 << 16), TlsSession::Read::OK);
        ASSERT_TRUE(client.write("{\"api_handler_name\":\"floop\"}\n"));
        ASSERT_EQ(exchange(client, link, in), TlsLink::Input::OK);
        EXPECT_EQ(in, "{\"api_handler_name\":\"floop\"}\n");
    }
    // A ticket is kept for the host it came from alone.
    TlsSession other(client_ctx, "127.0.0.1");
    TlsLink link(server_ctx);
    std::string in;
    ASSERT_EQ(exchange(other, link, in), TlsLink::Input::OK);
    EXPECT_FALSE(other.resumed());
}

TEST_F(TlsLinkTest, GarbageInsteadOfAClientHelloFails) {
    for (const std::string& garbage :
         {std::string("{\"api_handler_name\":\"floop\"}\n"), std::string(64, '\0'),
          std::string("\x16\x03\x01\xff\xff", 5) + std::string(600, 'x')}) {
        TlsLink link(server_ctx);
        std::string in;
        EXPECT_EQ(link.receive(garbage.data(), garbage.size(), in, 1 << 20),
                  TlsLink::Input::FAILED);
        EXPECT_FALSE(link.failure().empty());
        EXPECT_FALSE(link.established());
        EXPECT_TRUE(in.empty());
    }
}

TEST_F(TlsLinkTest, AClientThatCannotVerifyTheServerSendsNoPlaintext) {
    std::string error;
    auto other = TlsContext::client("", &error);  // the system's store: our authority is unknown
    ASSERT_TRUE(other) << error;
    TlsSession client(other, "localhost");
    TlsLink link(server_ctx);
    std::string in;
    exchange(client, link, in);
    EXPECT_TRUE(client.identity_failed());
    EXPECT_FALSE(client.write("{\"password\":\"x\"}\n"));
    EXPECT_FALSE(link.established());
    EXPECT_TRUE(in.empty());
}

}  // namespace
}  // namespace duel::server
