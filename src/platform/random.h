#pragma once
// Random numbers: a small seedable generator (seeded from the clock or a fixed number, for
// reproducible tests), and a cryptographically secure source from the kernel.
#include <cstddef>
#include <cstdint>
#include <string>

namespace duel {

class Clock;

// xoshiro256** seeded through splitmix64: fast, good enough for play, not for secrets.
class Random {
public:
    explicit Random(uint64_t seed = 0x9E3779B97F4A7C15ull) { set_seed(seed); }
    void set_seed(uint64_t seed);
    void seed_from_clock(const Clock& clock);  // the clock's milliseconds are the seed

    uint64_t next_u64();
    // Uniform integer in [lo, hi] (both included); lo when hi < lo.
    int64_t range(int64_t lo, int64_t hi);
    double unit();  // uniform in [0, 1)
    double range_f(double lo, double hi);

private:
    uint64_t s_[4];
};

// Fills `out` from getrandom(2). False (with a log line) if the kernel cannot supply them.
bool secure_random_bytes(void* out, size_t size);
// `bytes` secure random bytes as lower-case hex; empty on failure.
std::string secure_random_hex(size_t bytes);

}  // namespace duel
