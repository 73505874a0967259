/*
 * Joins a loopback connection to a TLS session that does no socket work itself: encrypted bytes
 * are carried from the socket into the session, and its output back to the socket.
 */
#include "tls_peer.h"

namespace duel::test {

TlsPeer::TlsPeer(std::unique_ptr<PeerConnection> connection,
                 std::shared_ptr<const TlsContext> context)
    : connection_(std::move(connection)), session_(std::move(context)) {}

bool TlsPeer::pump() {
    if (!ended_) {
        const bool open = connection_->pump();
        std::string& raw = connection_->received();
        raw_bytes_ += raw.size();
        // Fed before the end is reported, so bytes that came just ahead of the close still count.
        session_.feed(raw.data(), raw.size());
        raw.clear();
        if (!open) {
            session_.feed_end();
            ended_ = true;
        }
    }
    bool alive = session_.handshake() != TlsSession::Step::FAILED;
    if (alive && session_.established())
        alive = session_.read(received_, size_t(1) << 20) == TlsSession::Read::OK;
    std::string out;
    session_.take_output(out);
    // Handshake replies leave here, even an alert from a failed handshake.
    if (!out.empty() && !ended_) connection_->send_all(out);
    return alive && !ended_;
}

bool TlsPeer::take_line(std::string& line) {
    const size_t feed = received_.find('\n');
    if (feed == std::string::npos) return false;
    line = received_.substr(0, feed);
    received_.erase(0, feed + 1);
    return true;
}

bool TlsPeer::send(std::string_view plaintext) {
    // Encrypts into the session's output, which then has to be carried to the socket.
    if (!session_.write(plaintext)) return false;
    std::string out;
    session_.take_output(out);
    return connection_->send_all(out);
}

}  // namespace duel::test
