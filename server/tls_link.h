#pragma once
// TLS on one connection of the server's loop. The loop reads the encrypted bytes itself (with
// recvmsg, so the kernel's time stamps stay with them) and hands them over; the plaintext
// comes back to pass the same line framing and limits as a plain connection's. Output is
// encrypted one record at a time, as the socket takes it, so the loop's output limits count
// plaintext and at most one record of ciphertext waits per connection.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tls_session.h"

namespace duel::server {

class TlsLink {
public:
    // Plaintext encrypted at once: one TLS record's worth.
    static constexpr size_t kRecordBytes = 16 << 10;

    explicit TlsLink(std::shared_ptr<const TlsContext> context);

    enum class Input { OK, CLOSED, FAILED };
    // Encrypted bytes from the socket: advances the handshake and appends at most
    // `max_plaintext` decrypted bytes to `in`; what must go back (the handshake's flights, an
    // alert) waits in `unsent()`. FAILED with `failure()`; CLOSED when the peer ended the session.
    Input receive(const char* data, size_t size, std::string& in, size_t max_plaintext);
    // Decrypts more of what was received before, when `receive` stopped at its bound.
    Input drain(std::string& in, size_t max_plaintext);
    // Input held inside OpenSSL that no socket event will announce (SSL_pending, or records
    // received but not decrypted yet).
    bool holds_input() const { return holds_input_; }
    // Input memory the session holds: ciphertext not decrypted yet and the buffer of a record
    // that has begun to arrive (it counts against the loop's total bound on input).
    size_t held_bytes() const { return session_.held_bytes(); }

    bool established() const { return session_.established(); }
    const std::string& failure() const { return session_.failure(); }

    // Encrypts up to kRecordBytes of `plain` (only once established) and returns how many
    // bytes it took.
    size_t encrypt(std::string_view plain);
    // Encrypted bytes waiting for the socket, and the count the socket took.
    std::string_view unsent() const { return std::string_view(out_).substr(out_sent_); }
    void sent(size_t bytes);

private:
    Input read_into(std::string& in, size_t max_plaintext);

    TlsSession session_;
    std::string out_;
    size_t out_sent_ = 0;
    bool holds_input_ = false;
};

}  // namespace duel::server
