/*
 * Moves bytes between the socket loop and a TLS session: ciphertext goes in through `receive`,
 * plaintext is appended to the caller's string, and ciphertext to send gathers in `out_` until
 * `sent` has counted it off.
 */
#include "tls_link.h"

namespace duel::server {

TlsLink::TlsLink(std::shared_ptr<const TlsContext> context) : session_(std::move(context)) {}

TlsLink::Input TlsLink::read_into(std::string& in, size_t max_plaintext) {
    Input result = Input::OK;
    // Called on every read; the read that completes the handshake goes straight on to decrypting.
    if (session_.handshake() == TlsSession::Step::FAILED) {
        result = Input::FAILED;
    } else if (session_.established()) {
        const size_t before = in.size();
        const TlsSession::Read r = session_.read(in, max_plaintext);
        if (r == TlsSession::Read::FAILED) result = Input::FAILED;
        if (r == TlsSession::Read::CLOSED) result = Input::CLOSED;
        // Stopped at the bound: the rest is read in a later turn.
        holds_input_ = result == Input::OK && in.size() - before == max_plaintext;
    }
    // Taken after a failure or close too, so an alert still reaches `unsent()`.
    session_.take_output(out_);
    return result;
}

TlsLink::Input TlsLink::receive(const char* data, size_t size, std::string& in,
                                size_t max_plaintext) {
    session_.feed(data, size);
    return read_into(in, max_plaintext);
}

TlsLink::Input TlsLink::drain(std::string& in, size_t max_plaintext) {
    return read_into(in, max_plaintext);
}

size_t TlsLink::encrypt(std::string_view plain) {
    if (!session_.established() || plain.empty()) return 0;
    // Longer input is cut: of 20000 bytes 16384 are taken, and the caller must offer the other
    // 3616 again.
    const std::string_view record = plain.substr(0, kRecordBytes);
    if (!session_.write(record)) return 0;
    session_.take_output(out_);
    return record.size();
}

void TlsLink::sent(size_t bytes) {
    out_sent_ += bytes;
    if (out_sent_ >= out_.size()) {
        // Idle connections hold no buffer.
        std::string().swap(out_);
        out_sent_ = 0;
    }
}

}  // namespace duel::server
