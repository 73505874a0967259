/*
 * Turns a 64-bit seed into four state words and draws integers and fractions from them by way of
 * next_u64, so equal seeds give equal sequences. The secure functions share none of that state and
 * read from the kernel instead.
 */
#include "platform/random.h"

#include "platform/clock.h"
#include "platform/log.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace duel {

namespace {
uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Random::set_seed(uint64_t seed) {
    // splitmix64 advances seed through its reference, so each word comes from a different input.
    // Its mixing is reversible, so the words differ and cannot all be zero, a state the generator
    // would never leave.
    for (auto& s : s_) s = splitmix64(seed);
}

void Random::seed_from_clock(const Clock& clock) { set_seed(clock.now_ms()); }

uint64_t Random::next_u64() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

int64_t Random::range(int64_t lo, int64_t hi) {
    if (hi <= lo) return lo;
    const uint64_t span = uint64_t(hi) - uint64_t(lo) + 1;  // 0 means the whole 64-bit range
    if (span == 0) return int64_t(next_u64());
    // Rejection keeps the draw uniform.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    // For a span of 10 the limit is a multiple of 10 and the last 6 values are redrawn, so each
    // remainder is equally likely.
    do r = next_u64();
    while (r >= limit);
    return int64_t(uint64_t(lo) + r % span);
}

// Keeps the top 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53.
double Random::unit() { return double(next_u64() >> 11) * 0x1.0p-53; }

double Random::range_f(double lo, double hi) { return lo + (hi - lo) * unit(); }

bool secure_random_bytes(void* out, size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        // May deliver fewer bytes than asked, hence the loop; on failure the buffer can be partly
        // filled.
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            log_line(std::string("Secure random source failed: ") + std::strerror(errno));
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

std::string secure_random_hex(size_t bytes) {
    std::string raw(bytes, '\0');
    if (!secure_random_bytes(raw.data(), bytes)) return {};
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes * 2);
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

}  // namespace duel
