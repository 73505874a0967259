#pragma once
// The server's side of TLS over an accepted loopback connection, for tests of the client: the
// test steps it between the client's frames. Built on the toolkit's TlsSession in server mode.
#include "loopback_peer.h"
#include "platform/tls_session.h"

#include <memory>
#include <string>
#include <string_view>

namespace duel::test {

class TlsPeer {
public:
    TlsPeer(std::unique_ptr<PeerConnection> connection, std::shared_ptr<const TlsContext> context);

    // One round without waiting: reads what arrived, advances the handshake, decrypts into
    // `received`, sends what the session wrote. False once the connection or session ended.
    bool pump();
    bool established() const { return session_.established(); }
    TlsSession& session() { return session_; }
    // Encrypted bytes that arrived in all (handshake included).
    size_t raw_bytes() const { return raw_bytes_; }
    std::string& received() { return received_; }
    // Takes one line (without its feed) from what was decrypted; false when none is complete.
    bool take_line(std::string& line);
    bool send(std::string_view plaintext);
    PeerConnection& connection() { return *connection_; }

private:
    std::unique_ptr<PeerConnection> connection_;
    TlsSession session_;
    std::string received_;
    size_t raw_bytes_ = 0;
    bool ended_ = false;
};

}  // namespace duel::test
