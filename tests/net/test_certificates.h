#pragma once
// Throwaway certificates for TLS tests, made at run time with OpenSSL into a folder: a
// certificate authority the client is told to trust (`--ca-file`), a second one it is not,
// and server certificates for "localhost" and 127.0.0.1 that are valid, expired, signed by
// the untrusted authority, or made out for another host. Every server certificate shares one
// key (EC P-256, quick to make).
#include <filesystem>
#include <string>

namespace duel::test {

struct TestCertificates {
    // Makes every file in `dir` (which must exist); `ok` is false, with `error`, on failure.
    explicit TestCertificates(const std::filesystem::path& dir);
    // One set for the whole test program, in a folder removed at its end: made at the first
    // call, before any server that is to use them starts.
    static const TestCertificates& shared();

    bool ok = false;
    std::string error;

    std::filesystem::path ca;               // the trusted authority's certificate
    std::filesystem::path key;              // the key of every server certificate below
    std::filesystem::path cert;             // valid, for localhost and 127.0.0.1, by `ca`
    std::filesystem::path expired_cert;     // the same names, expired since yesterday
    std::filesystem::path untrusted_cert;   // the same names, by an authority not in `ca`
    std::filesystem::path wrong_host_cert;  // valid, by `ca`, for "elsewhere.invalid" alone
};

}  // namespace duel::test
