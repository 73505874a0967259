#include "platform/tls_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <climits>

namespace duel {

namespace {

// The oldest error OpenSSL queued on this thread, as text; the queue is emptied.
std::string take_error_text(const char* otherwise) {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return otherwise;
    if (const char* reason = ERR_reason_error_string(e)) return reason;
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    return buffer;
}

// Settings both kinds share: TLS 1.2 or later, and record buffers freed while idle.
SSL_CTX* new_context(const SSL_METHOD* method, std::string* error) {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(method);
    if (!ctx) {
        if (error) *error = take_error_text("cannot make a TLS context");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // X25519 first, whatever order the system's configuration gives: a P-384 or P-521 key
    // exchange costs the server several times as much CPU for no gain here.
    SSL_CTX_set1_groups_list(ctx, "X25519:P-256:P-384:P-521");
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    // A peer that closes its socket without a close_notify ends the data like one that sends
    // it; the line framing above never takes a cut line for a whole one.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return ctx;
}

// A memory BIO keeps the largest size it ever held: once drained, a large one is swapped for a
// new one, so that a connection that once moved a long line holds no buffer while idle.
constexpr size_t kKeptBioBytes = 4096;

bool holds_large_buffer(bio_st* bio) {
    BUF_MEM* mem = nullptr;
    return BIO_get_mem_ptr(bio, &mem) == 1 && mem && mem->max > kKeptBioBytes;
}

bio_st* new_memory_bio() {
    bio_st* bio = BIO_new(BIO_s_mem());
    // An empty input buffer means "more to come", not the end.
    if (bio) BIO_set_mem_eof_return(bio, -1);
    return bio;
}

bool is_ip_address(const std::string& host) {
    unsigned char raw[16];
    return inet_pton(AF_INET, host.c_str(), raw) == 1 ||
           inet_pton(AF_INET6, host.c_str(), raw) == 1;
}

}  // namespace

TlsContext::~TlsContext() {
    for (auto& [host, session] : sessions_) SSL_SESSION_free(session);
    SSL_CTX_free(ctx_);
}

void TlsContext::keep_session(const std::string& host, SSL_SESSION* session) const {
    SSL_SESSION*& kept = sessions_[host];
    if (kept) SSL_SESSION_free(kept);
    kept = session;
}

SSL_SESSION* TlsContext::session_for(const std::string& host) const {
    auto it = sessions_.find(host);
    return it != sessions_.end() && SSL_SESSION_is_resumable(it->second) ? it->second : nullptr;
}

// A ticket the server sent (after the handshake, in TLS 1.3): kept for the next connection.
int TlsContext::on_new_session(SSL* ssl, SSL_SESSION* session) {
    auto* owner = static_cast<TlsSession*>(SSL_get_app_data(ssl));
    if (!owner) return 0;
    owner->context_->keep_session(owner->host_, session);
    return 1;  // the context holds it now
}

std::shared_ptr<TlsContext> TlsContext::client(const std::string& ca_file, std::string* error) {
    SSL_CTX* ctx = new_context(TLS_client_method(), error);
    if (!ctx) return nullptr;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Sessions are kept by the context itself, by host (on_new_session), not in OpenSSL's
    // cache.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &TlsContext::on_new_session);
    const int ok = ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                   : SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr);
    if (ok != 1) {
        if (error)
            *error = "cannot load the trusted certificates" +
                     (ca_file.empty() ? std::string() : " of " + ca_file) + ": " +
                     take_error_text("unknown error");
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return std::shared_ptr<TlsContext>(new TlsContext(ctx, false));
}

std::shared_ptr<TlsContext> TlsContext::server(const std::string& cert_file,
                                               const std::string& key_file, std::string* error) {
    SSL_CTX* ctx = new_context(TLS_server_method(), error);
    if (!ctx) return nullptr;
    // One ticket a handshake (instead of two): a client keeps only its latest. Its key is the
    // context's own, so a reloaded certificate also starts new tickets.
    SSL_CTX_set_num_tickets(ctx, 1);
    std::string why;
    if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1)
        why = "cannot read the certificate chain " + cert_file + ": " + take_error_text("?");
    else if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        why = "cannot read the private key " + key_file + ": " + take_error_text("?");
    else if (SSL_CTX_check_private_key(ctx) != 1)
        why = "the private key " + key_file + " does not belong to the certificate " + cert_file;
    if (!why.empty()) {
        if (error) *error = why;
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return std::shared_ptr<TlsContext>(new TlsContext(ctx, true));
}

TlsSession::TlsSession(std::shared_ptr<const TlsContext> context, const std::string& host)
    : context_(std::move(context)), host_(host) {
    ERR_clear_error();
    ssl_ = SSL_new(context_->get());
    in_ = new_memory_bio();
    out_ = new_memory_bio();
    if (!ssl_ || !in_ || !out_) {
        failure_ = take_error_text("out of memory");
        BIO_free(in_);
        BIO_free(out_);
        in_ = out_ = nullptr;
        return;
    }
    SSL_set_bio(ssl_, in_, out_);
    if (context_->is_server()) {
        SSL_set_accept_state(ssl_);
        return;
    }
    SSL_set_connect_state(ssl_);
    SSL_set_app_data(ssl_, this);
    if (SSL_SESSION* earlier = context_->session_for(host)) SSL_set_session(ssl_, earlier);
    // The name goes out as SNI (never an address) and is what the certificate must name.
    bool named = false;
    if (is_ip_address(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1;
    } else {
        named = SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1 &&
                SSL_set1_host(ssl_, host.c_str()) == 1;
    }
    if (!named) failure_ = "cannot check the host name \"" + host + "\"";
}

TlsSession::~TlsSession() {
    // Freed without a shutdown, OpenSSL would take the session for a bad one and spoil the
    // ticket kept for the next connection; a session that failed is spoiled rightly.
    if (ssl_ && established_ && !failed()) {
        SSL_set_quiet_shutdown(ssl_, 1);
        SSL_shutdown(ssl_);
    }
    SSL_free(ssl_);
}

void TlsSession::feed(const char* data, size_t size) {
    if (!in_) return;
    while (size > 0) {
        const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
        const int n = BIO_write(in_, data, chunk);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void TlsSession::feed_end() {
    if (in_) BIO_set_mem_eof_return(in_, 0);
    ended_ = true;
}

void TlsSession::renew_drained_input() {
    if (ended_ || BIO_ctrl_pending(in_) != 0 || !holds_large_buffer(in_)) return;
    if (bio_st* fresh = new_memory_bio()) {
        SSL_set0_rbio(ssl_, fresh);  // frees the old one
        in_ = fresh;
    }
}

size_t TlsSession::held_bytes() const {
    if (!ssl_) return 0;
    // A record that has begun to arrive sits in OpenSSL's read buffer, allocated whole.
    const size_t record = SSL_has_pending(ssl_) ? kRecordBufferBytes : 0;
    return BIO_ctrl_pending(in_) + record;
}

void TlsSession::fail_from(int rc) {
    const int kind = SSL_get_error(ssl_, rc);
    if (!context_->is_server()) {
        const long verify = SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
            identity_failed_ = true;
            failure_ = X509_verify_cert_error_string(verify);
            ERR_clear_error();
            return;
        }
    }
    if (kind == SSL_ERROR_SSL)
        failure_ = take_error_text("protocol error");
    else if (kind == SSL_ERROR_ZERO_RETURN)
        failure_ = established_ ? "the peer closed the session"
                                : "the connection ended during the handshake";
    else
        failure_ = take_error_text("the connection ended");
}

TlsSession::Step TlsSession::handshake() {
    if (failed()) return Step::FAILED;
    if (established_) return Step::DONE;
    ERR_clear_error();
    const int rc = SSL_do_handshake(ssl_);
    if (rc == 1) {
        established_ = true;
        return Step::DONE;
    }
    const int kind = SSL_get_error(ssl_, rc);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) return Step::MORE;
    fail_from(rc);
    return Step::FAILED;
}

TlsSession::Read TlsSession::read(std::string& out, size_t max_bytes) {
    if (failed()) return Read::FAILED;
    if (!established_) return Read::OK;
    char chunk[16384];
    bool read_some = false;
    ERR_clear_error();
    while (max_bytes > 0) {
        // Nothing left to decrypt, in OpenSSL or in the bytes fed: a call would only say so.
        if (read_some && !SSL_has_pending(ssl_) && BIO_ctrl_pending(in_) == 0) break;
        const int want = static_cast<int>(max_bytes < sizeof chunk ? max_bytes : sizeof chunk);
        const int n = SSL_read(ssl_, chunk, want);
        if (n > 0) {
            out.append(chunk, static_cast<size_t>(n));
            max_bytes -= static_cast<size_t>(n);
            read_some = true;
            continue;
        }
        const int kind = SSL_get_error(ssl_, n);
        if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) break;
        if (kind == SSL_ERROR_ZERO_RETURN) return Read::CLOSED;
        // The connection ended without the peer's close_notify: also the end of the data,
        // which cannot have been cut inside a record (OpenSSL checks that).
        if (kind == SSL_ERROR_SYSCALL) return Read::CLOSED;
        fail_from(n);
        return Read::FAILED;
    }
    renew_drained_input();
    return Read::OK;
}

bool TlsSession::resumed() const { return ssl_ && SSL_session_reused(ssl_) == 1; }

size_t TlsSession::pending() const {
    return ssl_ && established_ ? static_cast<size_t>(SSL_pending(ssl_)) : 0;
}

bool TlsSession::write(std::string_view plaintext) {
    if (failed() || !established_) return false;
    ERR_clear_error();
    while (!plaintext.empty()) {
        const int chunk =
            plaintext.size() > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(plaintext.size());
        const int n = SSL_write(ssl_, plaintext.data(), chunk);
        if (n <= 0) {
            fail_from(n);
            return false;
        }
        plaintext.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void TlsSession::take_output(std::string& out) {
    if (!out_) return;
    const size_t size = BIO_ctrl_pending(out_);
    if (size == 0) return;
    const size_t at = out.size();
    out.resize(at + size);
    const int n = BIO_read(out_, out.data() + at, static_cast<int>(size));
    out.resize(at + (n > 0 ? static_cast<size_t>(n) : 0));
    if (BIO_ctrl_pending(out_) == 0 && holds_large_buffer(out_)) {
        if (bio_st* fresh = new_memory_bio()) {
            SSL_set0_wbio(ssl_, fresh);  // frees the old one
            out_ = fresh;
        }
    }
}

size_t TlsSession::output_size() const { return out_ ? BIO_ctrl_pending(out_) : 0; }

}  // namespace duel
