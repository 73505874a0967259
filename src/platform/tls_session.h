#pragma once
// TLS (1.2 or later) through OpenSSL over memory buffers: the owner moves the encrypted bytes
// between its socket and the session, so the session never blocks and never touches a
// descriptor, and the owner keeps its own reads (and their time stamps) and its own limits.
//
// Index: TlsContext (the client's trust or the server's certificate); TlsSession (one
// connection: feed encrypted bytes in, step the handshake, read and write plaintext, take the
// encrypted bytes out).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct ssl_ctx_st;
struct ssl_st;
struct bio_st;
struct ssl_session_st;

namespace duel {

class TlsContext {
public:
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // A client's: peers are verified against the system's trusted certificates, or against
    // those of `ca_file` (PEM) alone when it is not empty. Null, with `error`, on failure.
    static std::shared_ptr<TlsContext> client(const std::string& ca_file, std::string* error);
    // A server's: the certificate chain (PEM, the server's own first) and its private key.
    static std::shared_ptr<TlsContext> server(const std::string& cert_file,
                                              const std::string& key_file, std::string* error);

    bool is_server() const { return server_; }
    ssl_ctx_st* get() const { return ctx_; }

private:
    friend class TlsSession;
    TlsContext(ssl_ctx_st* ctx, bool server) : ctx_(ctx), server_(server) {}
    // A client's latest session ticket for each host: the next connection to it resumes the
    // session (no certificate to send, sign and verify again).
    void keep_session(const std::string& host, ssl_session_st* session) const;
    ssl_session_st* session_for(const std::string& host) const;
    static int on_new_session(ssl_st* ssl, ssl_session_st* session);

    ssl_ctx_st* ctx_;
    bool server_;
    mutable std::unordered_map<std::string, ssl_session_st*> sessions_;
};

class TlsSession {
public:
    enum class Step { DONE, MORE, FAILED };

    // A client session that checks the peer's certificate for `host` (a name, sent as SNI, or
    // an IP address) or a server session, by the context's kind.
    TlsSession(std::shared_ptr<const TlsContext> context, const std::string& host = {});
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Encrypted bytes from the peer.
    void feed(const char* data, size_t size);
    // The peer's side has ended (the socket read 0): what is buffered is still decrypted,
    // then reads report the end.
    void feed_end();

    // Advances the handshake as far as the fed bytes allow.
    Step handshake();
    bool established() const { return established_; }
    // The handshake resumed an earlier session of this context (a client's ticket).
    bool resumed() const;

    enum class Read { OK, CLOSED, FAILED };
    // Appends the plaintext that can be decrypted now, at most `max_bytes`. CLOSED once the
    // peer has ended the session (or its connection) and everything before has been read.
    Read read(std::string& out, size_t max_bytes);
    // Decrypted bytes held inside OpenSSL, ready to read.
    size_t pending() const;
    // Memory the input holds until more arrives: encrypted bytes fed but not taken yet, and
    // the read buffer of a record that has begun to arrive.
    size_t held_bytes() const;
    // The size of OpenSSL's buffer for one record (16 KiB of plaintext and its overhead).
    static constexpr size_t kRecordBufferBytes = 16384 + 512;
    // Encrypts the plaintext (only once established); false when the session has failed.
    bool write(std::string_view plaintext);
    // Appends the encrypted bytes waiting to go to the peer and takes them out.
    void take_output(std::string& out);
    size_t output_size() const;

    bool failed() const { return !failure_.empty(); }
    // Why the handshake or the session failed, for a log line.
    const std::string& failure() const { return failure_; }
    // The failure was the peer's certificate (untrusted, for another host, expired, ...).
    bool identity_failed() const { return identity_failed_; }

private:
    friend class TlsContext;  // takes the session tickets this session receives
    void fail_from(int rc);
    void renew_drained_input();

    std::shared_ptr<const TlsContext> context_;
    std::string host_;
    ssl_st* ssl_ = nullptr;
    bio_st* in_ = nullptr;   // owned by ssl_
    bio_st* out_ = nullptr;  // owned by ssl_
    bool established_ = false;
    bool ended_ = false;  // feed_end() was called: the input BIO reports the end
    bool identity_failed_ = false;
    std::string failure_;
};

}  // namespace duel
