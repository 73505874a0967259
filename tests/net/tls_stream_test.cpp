// The stream inside TLS against a TLS peer on loopback: bytes both ways once the server's
// certificate has been checked; a certificate that cannot be verified ends the attempt before
// a byte of what was written goes out; handshakes that fail otherwise are not taken for
// identity failures.
#include "platform/log.h"
#include "platform/tcp_stream.h"
#include "platform/tls_session.h"

#include "loopback_peer.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "tls_peer.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

using test::LoopbackListener;
using test::PeerConnection;
using test::TlsPeer;
using test::wait_until;
using Status = TcpStream::Status;

std::string joined(const LogCapture& log) {
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    return text;
}

class TlsStreamTest : public ::testing::Test {
protected:
    TlsStreamTest() : certs(dir.path()) {}
    void SetUp() override { ASSERT_TRUE(certs.ok) << certs.error; }

    std::shared_ptr<const TlsContext> server_context(const std::filesystem::path& cert) {
        std::string error;
        auto ctx = TlsContext::server(cert, certs.key, &error);
        EXPECT_TRUE(ctx) << error;
        return ctx;
    }
    std::shared_ptr<const TlsContext> trusting(const std::filesystem::path& ca_file) {
        std::string error;
        auto ctx = TlsContext::client(ca_file, &error);
        EXPECT_TRUE(ctx) << error;
        return ctx;
    }
    // Starts the stream's connect and takes the connection on the listener's side.
    std::unique_ptr<PeerConnection> connect(TcpStream& s, const std::string& host) {
        EXPECT_TRUE(s.connect_to_host(host, listener.port()));
        std::unique_ptr<PeerConnection> peer;
        EXPECT_TRUE(wait_until([&] {
            s.status();
            peer = listener.accept(1);
            return peer != nullptr;
        }));
        return peer;
    }
    // Steps both sides until the stream leaves CONNECTING.
    Status settle(TcpStream& s, TlsPeer& peer) {
        wait_until([&] {
            peer.pump();
            return s.status() != Status::CONNECTING;
        });
        return s.status();
    }

    test::TempDir dir;
    test::TestCertificates certs;
    LoopbackListener listener;
};

TEST_F(TlsStreamTest, ExchangesBytesWithAVerifiedServerByNameOrAddress) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        TcpStream s;
        s.set_tls(trusting(certs.ca));
        s.set_no_delay(true);
        auto connection = connect(s, host);
        ASSERT_EQ(s.status(), Status::CONNECTING);
        ASSERT_TRUE(s.write("early\n")) << "bytes written while connecting wait for the handshake";
        TlsPeer peer(std::move(connection), server_context(certs.cert));
        ASSERT_EQ(settle(s, peer), Status::CONNECTED) << s.tls_failure();
        EXPECT_TRUE(s.no_delay_active());
        EXPECT_TRUE(s.tls_failure().empty());

        // More than one record and more than the socket takes at once, both ways.
        const std::string big(300000, 'x');
        ASSERT_TRUE(s.write(big + "\n"));
        ASSERT_TRUE(wait_until([&] {
            peer.pump();
            s.status();
            return peer.received().size() >= 6 + big.size() + 1;
        }));
        EXPECT_EQ(peer.received(), "early\n" + big + "\n");

        ASSERT_TRUE(peer.send("abc" + big));
        std::string got;
        ASSERT_TRUE(wait_until([&] {
            got += s.read_available();
            return got.size() >= 3 + big.size();
        }));
        EXPECT_EQ(got, "abc" + big);
        EXPECT_EQ(s.available_bytes(), 0u);

        // The peer's last bytes are read before its close shows.
        ASSERT_TRUE(peer.send("last"));
        peer.connection().close();
        ASSERT_TRUE(wait_until([&] { return s.available_bytes() == 4; }));
        EXPECT_EQ(s.status(), Status::CONNECTED);
        EXPECT_EQ(s.read_available(), "last");
        EXPECT_TRUE(wait_until([&] { return s.status() == Status::NOT_CONNECTED; }));
        EXPECT_FALSE(s.write("too late"));
    }
}

TEST_F(TlsStreamTest, RefusesACertificateItCannotVerifyBeforeSendingAByte) {
    struct Case {
        const char* what;
        std::filesystem::path cert;
        bool system_store;  // trust the system's certificates instead of the test authority
        const char* reason;
    };
    const Case cases[] = {
        {"untrusted authority", certs.untrusted_cert, false,
         "unable to get local issuer certificate"},
        {"another host", certs.wrong_host_cert, false, "hostname mismatch"},
        {"expired", certs.expired_cert, false, "certificate has expired"},
        {"not in the system's store", certs.cert, true, "unable to get local issuer certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        TcpStream s;
        s.set_tls(trusting(c.system_store ? std::filesystem::path() : certs.ca));
        auto connection = connect(s, "localhost");
        ASSERT_TRUE(s.write("{\"password\":\"secret\"}\n"));
        TlsPeer peer(std::move(connection), server_context(c.cert));
        ASSERT_EQ(settle(s, peer), Status::NOT_CONNECTED);
        EXPECT_TRUE(s.identity_failed());
        EXPECT_EQ(s.tls_failure(), c.reason);
        EXPECT_EQ(log.count("TLS: could not verify the identity of localhost:" +
                            std::to_string(listener.port()) + ": " + c.reason),
                  1u)
            << joined(log);
        EXPECT_EQ(s.pending_output(), 0u);
        // The peer sees the end of the connection and never a byte of plaintext.
        wait_until([&] { return !peer.pump(); });
        EXPECT_FALSE(peer.established());
        EXPECT_EQ(peer.received(), "");
    }
}

TEST_F(TlsStreamTest, AnIpAddressIsCheckedAgainstTheCertificatesAddresses) {
    // The wrong-host certificate names no address: connecting by number is refused too.
    TcpStream s;
    s.set_tls(trusting(certs.ca));
    TlsPeer peer(connect(s, "127.0.0.1"), server_context(certs.wrong_host_cert));
    ASSERT_EQ(settle(s, peer), Status::NOT_CONNECTED);
    EXPECT_TRUE(s.identity_failed());
    EXPECT_EQ(s.tls_failure(), "IP address mismatch");
}

TEST_F(TlsStreamTest, HandshakesThatFailOtherwiseAreNoIdentityFailure) {
    struct Case {
        const char* what;
        std::function<void(PeerConnection&)> act;  // what the peer does once connected
        const char* log;
    };
    const Case cases[] = {
        {"a plain-text server", [](PeerConnection& p) { p.send_all("{\"api_handler_name\":1}\n"); },
         "failed: "},
        {"a server that closes at once", [](PeerConnection& p) { p.close(); },
         "failed: the connection ended during the handshake"},
        {"a silent server", [](PeerConnection&) {}, "failed: no answer within 200 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        TcpStream s;
        s.set_tls(trusting(certs.ca));
        s.set_handshake_timeout_ms(200);
        auto peer = connect(s, "localhost");
        ASSERT_TRUE(peer);
        c.act(*peer);
        ASSERT_TRUE(wait_until([&] { return s.status() == Status::NOT_CONNECTED; }));
        EXPECT_FALSE(s.identity_failed());
        EXPECT_FALSE(s.tls_failure().empty());
        EXPECT_EQ(log.count("TLS: handshake with localhost:" + std::to_string(listener.port()) +
                            " " + c.log),
                  1u)
            << joined(log);
    }
}

}  // namespace
}  // namespace duel
