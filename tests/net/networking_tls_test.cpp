// `networking` over TLS against a TLS peer on loopback: the handshake and the login go inside
// TLS; a server whose certificate cannot be verified is retried as any failed attempt, never
// in plain text, and the player is told once per reason; plain text to a host that is not
// loopback is warned about once.
#include "net_fixture.h"
#include "test_certificates.h"
#include "tls_peer.h"

#include "platform/tls_session.h"

#include <gtest/gtest.h>

namespace duel::test {
namespace {

constexpr const char* kIdentityBanner =
    "No notification banner for: Could not verify the server's identity.";
constexpr const char* kRetryLine = "Disconnected. Will retry in 3.0 seconds.";

class NetworkingTls : public NetFixture {
protected:
    NetworkingTls() : certs(dir.path()) {}
    void SetUp() override { ASSERT_TRUE(certs.ok) << certs.error; }

    void start_tls() {
        start_at(ServerAddress{"localhost", listener.port(), true, certs.ca.string()});
    }

    // Accepts the service's next connection (its host name is looked up between frames) and
    // serves TLS with `cert`.
    std::unique_ptr<TlsPeer> accept_tls(const std::filesystem::path& cert) {
        std::unique_ptr<PeerConnection> connection;
        EXPECT_TRUE(frames_until([&] { return (connection = listener.accept(1)) != nullptr; }));
        if (!connection) return nullptr;
        std::string error;
        auto context = TlsContext::server(cert, certs.key, &error);
        EXPECT_TRUE(context) << error;
        return std::make_unique<TlsPeer>(std::move(connection), context);
    }
    // Runs frames, stepping the peer, until a request line has been decrypted.
    Json next_request(TlsPeer& tls, const std::string& name) {
        std::string line;
        EXPECT_TRUE(frames_until([&] {
            tls.pump();
            return tls.take_line(line);
        })) << "no "
            << name << " arrived";
        return expect_request_from(
            [&](std::string& out, int) {
                out = line;
                return true;
            },
            name);
    }
    // Runs frames, stepping the peer, until the attempt has failed.
    void until_failed(TlsPeer& tls, size_t failures) {
        EXPECT_TRUE(frames_until([&] {
            tls.pump();
            return h.log().count(kRetryLine) >= failures;
        }));
        wait_until([&] { return !tls.pump(); });
    }

    TestCertificates certs;
};

TEST_F(NetworkingTls, TheHandshakeAndTheLoginGoInsideTls) {
    start_tls();
    auto tls = accept_tls(certs.cert);
    ASSERT_TRUE(tls);
    Json hello = next_request(*tls, "establish_connection");
    EXPECT_EQ(hello.value("version", ""), Global::version_to_string(*g->app_version));
    EXPECT_TRUE(tls->established());
    ASSERT_TRUE(tls->send(
        to_text(reply("establish_connection", 200, {{"game_rules", builtin_rules_json()}})) +
        "\n"));
    Json registration = next_request(*tls, "register_new_account");
    EXPECT_EQ(registration.value("password", "").size(), 24u);
    EXPECT_FALSE(h.log().contains("warning"));
}

TEST_F(NetworkingTls, AnUnverifiedServerIsRetriedNeverInPlainTextAndToldOncePerReason) {
    start_tls();
    const std::string target = "localhost:" + std::to_string(listener.port());
    struct Attempt {
        std::filesystem::path cert;
        const char* reason;
        size_t banners;  // identity messages shown so far
    };
    const Attempt attempts[] = {
        {certs.expired_cert, "certificate has expired", 1},
        {certs.expired_cert, "certificate has expired", 1},  // the same reason: not again
        {certs.wrong_host_cert, "hostname mismatch", 2},
    };
    size_t n = 0;
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(n);
        if (n > 0) h.advance_seconds(Networking::retry_sec);
        auto tls = accept_tls(a.cert);
        ASSERT_TRUE(tls);
        until_failed(*tls, ++n);
        EXPECT_EQ(net->status, Networking::OFFLINE);
        EXPECT_TRUE(
            h.log().contains("TLS: could not verify the identity of " + target + ": " + a.reason));
        EXPECT_EQ(h.log().count(kIdentityBanner), a.banners);
        // Not a byte of a request reached the server, encrypted or not.
        EXPECT_FALSE(tls->established());
        EXPECT_EQ(tls->received(), "");
    }
    EXPECT_EQ(h.log().count("Connecting..."), 0u);
}

TEST_F(NetworkingTls, TrustedCertificatesThatCannotBeLoadedMeanNoConnectionAtAll) {
    start_at(
        ServerAddress{"127.0.0.1", listener.port(), true, (dir.path() / "missing.pem").string()});
    ASSERT_TRUE(frames_until([&] { return h.log().contains(kRetryLine); }));
    EXPECT_TRUE(
        h.log().contains("Networking: cannot set up TLS: cannot load the trusted "
                         "certificates of " +
                         (dir.path() / "missing.pem").string()));
    EXPECT_EQ(listener.accept(0), nullptr) << "no connection was even opened";
}

TEST_F(NetworkingTls, PlainTextToAHostBeyondLoopbackIsWarnedOncePerRun) {
    // 0.0.0.0 is no loopback name, yet a connect to it stays on this machine.
    RefusingPort refusing;
    start_at(ServerAddress{"0.0.0.0", refusing.port(), false});
    ASSERT_TRUE(frames_until([&] { return h.log().contains(kRetryLine); }));
    h.advance_seconds(Networking::retry_sec);
    ASSERT_TRUE(frames_until([&] { return h.log().count(kRetryLine) == 2; }));
    EXPECT_EQ(h.log().count("Networking: warning: tcp://0.0.0.0 is not encrypted; the password "
                            "and every move can be read on the way."),
              1u);
}

TEST_F(NetworkingTls, PlainTextOnLoopbackIsNoWarning) {
    start();
    accept_connection();
    expect_request("establish_connection");
    EXPECT_FALSE(h.log().contains("warning"));
}

}  // namespace
}  // namespace duel::test
