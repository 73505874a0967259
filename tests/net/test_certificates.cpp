/*
 * Builds keys and certificates in memory with OpenSSL and writes them out as PEM files. One
 * general routine fills in and signs a certificate; two thin wrappers choose the extensions for an
 * authority or a server. The constructor makes keys first, then the authorities, then the server
 * certificates they sign, and writes files only once everything exists. A failure at any stage
 * leaves a message in `error` and `ok` false.
 */
#include "test_certificates.h"

#include "temp_dir.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

namespace duel::test {

namespace {

// In seconds, the unit X509_gmtime_adj takes its offsets in.
constexpr long kDay = 24 * 3600;

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// `value` is borrowed, so the string behind it has to outlive the make_cert call that reads it.
struct Extension {
    int nid;
    const char* value;
};

// A certificate for `common_name` with the extensions, valid from `from_s` to `to_s` seconds
// from now, signed by the issuer (itself when null).
CertPtr make_cert(EVP_PKEY* key, const std::string& common_name, long from_s, long to_s,
                  X509* issuer, EVP_PKEY* issuer_key, const std::vector<Extension>& extensions) {
    // Kept across calls so that no two certificates of a run share a number: an issuer must not
    // use a serial twice.
    static long serial = 1;
    CertPtr x(X509_new(), X509_free);
    if (!x) return x;
    // Versions count from zero, so 2 means X.509 v3, the first that allows extensions.
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), from_s);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), to_s);
    X509_set_pubkey(x.get(), key);
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    // With no issuer the certificate names itself, which is why its subject had to be filled in
    // before this point.
    X509* signer = issuer ? issuer : x.get();
    X509_set_issuer_name(x.get(), X509_get_subject_name(signer));
    X509V3_CTX ctx;
    // The context lets "hash" be computed from the subject's public key and "keyid" be taken from
    // the signer's key identifier, so the public key has to be set by now.
    X509V3_set_ctx(&ctx, signer, x.get(), nullptr, nullptr, 0);
    for (const Extension& e : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, e.nid, e.value);
        if (!ext) return CertPtr(nullptr, X509_free);
        // Adds a copy, so the original is still ours to free.
        X509_add_ext(x.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all fields set above. It returns the
    // signature's length, or 0 on failure.
    if (X509_sign(x.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0)
        return CertPtr(nullptr, X509_free);
    return x;
}

// Self-signed. The subject key identifier is needed here: make_server's "keyid" extension copies
// it from the authority.
CertPtr make_ca(EVP_PKEY* key, const std::string& name) {
    return make_cert(key, name, -kDay, 30 * kDay, nullptr, nullptr,
                     {{NID_basic_constraints, "critical,CA:TRUE"},
                      {NID_key_usage, "critical,keyCertSign,cRLSign"},
                      {NID_subject_key_identifier, "hash"}});
}

// `ca` and `ca_key` must belong together, or the signature would not verify. All server
// certificates bear the same common name; the host they are good for is told by `alt_names` alone.
CertPtr make_server(EVP_PKEY* key, const std::string& alt_names, long from_s, long to_s, X509* ca,
                    EVP_PKEY* ca_key) {
    return make_cert(key, "duel test server", from_s, to_s, ca, ca_key,
                     {{NID_basic_constraints, "critical,CA:FALSE"},
                      {NID_key_usage, "critical,digitalSignature"},
                      {NID_ext_key_usage, "serverAuth"},
                      {NID_subject_alt_name, alt_names.c_str()},
                      {NID_authority_key_identifier, "keyid"}});
}

bool write_cert(const std::filesystem::path& path, X509* cert) {
    BIO* out = BIO_new_file(path.c_str(), "w");
    if (!out) return false;
    const bool ok = PEM_write_bio_X509(out, cert) == 1;
    BIO_free(out);
    return ok;
}

// Without a cipher the key is written unencrypted, so a server can load it with no passphrase.
bool write_key(const std::filesystem::path& path, EVP_PKEY* key) {
    BIO* out = BIO_new_file(path.c_str(), "w");
    if (!out) return false;
    const bool ok = PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(out);
    return ok;
}

}  // namespace

TestCertificates::TestCertificates(const std::filesystem::path& dir) {
    ca = dir / "ca.pem";
    key = dir / "server-key.pem";
    cert = dir / "server.pem";
    expired_cert = dir / "expired.pem";
    untrusted_cert = dir / "untrusted.pem";
    wrong_host_cert = dir / "wrong-host.pem";

    KeyPtr ca_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr other_ca_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr server_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!ca_key || !other_ca_key || !server_key) {
        error = "cannot make EC keys";
        return;
    }
    CertPtr ca_cert = make_ca(ca_key.get(), "duel test authority");
    CertPtr other_ca = make_ca(other_ca_key.get(), "duel untrusted authority");
    if (!ca_cert || !other_ca) {
        error = "cannot make the authorities";
        return;
    }
    // The last entry is the prefix "IP:" followed by the address "::1".
    const std::string ours = "DNS:localhost,IP:127.0.0.1,IP:::1";
    CertPtr valid =
        make_server(server_key.get(), ours, -kDay, 30 * kDay, ca_cert.get(), ca_key.get());
    // The validity runs from ten days ago to one day ago, so it ended 86400 seconds before now.
    CertPtr expired =
        make_server(server_key.get(), ours, -10 * kDay, -kDay, ca_cert.get(), ca_key.get());
    // Same key, names and dates as the valid one: only the issuer differs, so a refusal can have
    // no other cause.
    CertPtr untrusted =
        make_server(server_key.get(), ours, -kDay, 30 * kDay, other_ca.get(), other_ca_key.get());
    CertPtr wrong_host = make_server(server_key.get(), "DNS:elsewhere.invalid", -kDay, 30 * kDay,
                                     ca_cert.get(), ca_key.get());
    if (!valid || !expired || !untrusted || !wrong_host) {
        error = "cannot make the server certificates";
        return;
    }
    // Stops at the first file that fails. The second authority's certificate is not written at
    // all.
    ok = write_cert(ca, ca_cert.get()) && write_key(key, server_key.get()) &&
         write_cert(cert, valid.get()) && write_cert(expired_cert, expired.get()) &&
         write_cert(untrusted_cert, untrusted.get()) &&
         write_cert(wrong_host_cert, wrong_host.get());
    if (!ok) error = "cannot write the files in " + dir.string();
    // Empties this thread's OpenSSL error queue, where leftovers could be taken for errors of a
    // later TLS call.
    ERR_clear_error();
}

const TestCertificates& TestCertificates::shared() {
    // Declared before the certificates because their constructor writes into this folder.
    static TempDir dir;
    static TestCertificates made(dir.path());
    return made;
}

}  // namespace duel::test
