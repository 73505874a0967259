/*
 * Measures pictures and sounds and returns plain numbers, leaving any pass mark to the caller.
 * Surfaces are first unpacked into RGBA bytes, and WAV data into interleaved floats from -1 up to
 * just under 1, so the measuring functions share two simple forms. These only read their input and
 * keep no state between calls. Ratios with nothing to divide by return a fixed value: 0 where
 * nothing was found, 1e9 where the input is too small to judge.
 */
#include "asset_checks.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace duel::test {

// A null surface or a failed conversion gives an empty picture with zero width and height. The
// caller keeps ownership of the surface; only the converted copy is freed here.
Pixels Pixels::from_surface(SDL_Surface* surface) {
    Pixels p;
    if (!surface) return p;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return p;
    p.w = argb->w;
    p.h = argb->h;
    p.rgba.resize(size_t(p.w) * p.h * 4);
    SDL_LockSurface(argb);
    for (int y = 0; y < p.h; ++y) {
        // Rows are found by pitch, in bytes, because a surface may pad its rows beyond width times
        // 4.
        auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                      size_t(y) * argb->pitch);
        for (int x = 0; x < p.w; ++x) {
            // ARGB8888 is defined on the whole 32-bit value, so shifts give the right channels on
            // either byte order.
            uint32_t v = row[x];
            uint8_t* o = &p.rgba[(size_t(y) * p.w + x) * 4];
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o[2] = uint8_t(v);
            o[3] = uint8_t(v >> 24);
        }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    return p;
}

AlphaStats alpha_stats(const Pixels& p) {
    AlphaStats s;
    double n = double(p.w) * p.h;
    if (n == 0) return s;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            uint8_t a = p.alpha(x, y);
            (a == 0 ? s.clear : a == 255 ? s.opaque : s.partial) += 1;
        }
    s.clear /= n;
    s.partial /= n;
    s.opaque /= n;
    return s;
}

bool corners_clear(const Pixels& p) {
    if (p.w == 0 || p.h == 0) return false;
    return p.alpha(0, 0) == 0 && p.alpha(p.w - 1, 0) == 0 && p.alpha(0, p.h - 1) == 0 &&
           p.alpha(p.w - 1, p.h - 1) == 0;
}

// Share of edge pixels that are smoothed: partly transparent ones against opaque ones directly
// touching a clear one. With 30 partial and 10 hard pixels it is 0.75. The picture's border
// doesn't count as clear, and a picture with no edges gives 0.
double soft_edge_share(const Pixels& p) {
    long partial = 0, hard = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            uint8_t a = p.alpha(x, y);
            if (a > 0 && a < 255) {
                ++partial;
            } else if (a == 255) {
                bool next_to_clear =
                    (x > 0 && p.alpha(x - 1, y) == 0) || (x + 1 < p.w && p.alpha(x + 1, y) == 0) ||
                    (y > 0 && p.alpha(x, y - 1) == 0) || (y + 1 < p.h && p.alpha(x, y + 1) == 0);
                if (next_to_clear) ++hard;
            }
        }
    return partial + hard ? double(partial) / double(partial + hard) : 0.0;
}

// The rectangle excludes x1 and y1 and is clipped to the picture. Weighting by alpha keeps the
// hidden colour of clear pixels out: an opaque red of 200 beside a clear 0 averages 200, not 100.
Rgb mean_colour(const Pixels& p, int x0, int y0, int x1, int y1) {
    Rgb c;
    double wsum = 0;
    for (int y = std::max(0, y0); y < std::min(p.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.w, x1); ++x) {
            const uint8_t* px = p.at(x, y);
            double a = px[3] / 255.0;
            c.r += px[0] * a;
            c.g += px[1] * a;
            c.b += px[2] * a;
            wsum += a;
        }
    if (wsum > 0) {
        c.r /= wsum;
        c.g /= wsum;
        c.b /= wsum;
    }
    return c;
}

double hue_degrees(Rgb c) {
    double r = c.r / 255, g = c.g / 255, b = c.b / 255;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    // Greys have no hue and return 0, the same as pure red, so a caller must tell them apart by
    // other means.
    if (d <= 1e-9) return 0;
    double h;
    if (mx == r)
        h = std::fmod((g - b) / d, 6.0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h *= 60;
    // fmod keeps the sign, so hues between magenta and red come out negative: (255, 0, 255) gives
    // -1, then -60, and returns 300.
    return h < 0 ? h + 360 : h;
}

// Takes the shorter way round the circle: 350 and 10 differ by 340, which becomes 20.
double hue_distance(double a, double b) {
    double d = std::fabs(a - b);
    d = std::fmod(d, 360.0);
    return d > 180 ? 360 - d : d;
}

std::optional<Rgb> parse_hex_colour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        std::string part = text.substr(1 + 2 * i, 2);
        long n = std::strtol(part.c_str(), &end, 16);
        // strtol stops at the first character it can't use, so a pair like "1g" would pass as 1
        // without this check.
        if (!end || *end != '\0') return std::nullopt;
        v[i] = int(n);
    }
    return Rgb{double(v[0]), double(v[1]), double(v[2])};
}

double differing_share(const Pixels& a, const Pixels& b) {
    // Pictures of unequal size count as wholly different, and so do two empty ones.
    if (a.w != b.w || a.h != b.h || a.w * a.h == 0) return 1.0;
    long differ = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        int m = 0;
        for (int k = 0; k < 4; ++k)
            m = std::max(m, std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])));
        // The largest single channel difference decides, alpha included; a difference of 48 still
        // counts as equal, 49 doesn't.
        if (m > 48) ++differ;
    }
    return double(differ) / (double(a.w) * a.h);
}

namespace {
double step(const Pixels& p, int x0, int y0, int x1, int y1) {
    const uint8_t* a = p.at(x0, y0);
    const uint8_t* b = p.at(x1, y1);
    double s = 0;
    for (int k = 0; k < 3; ++k) s += std::fabs(double(a[k]) - double(b[k]));
    return s;
}
}  // namespace

// Compares the mean colour step across the wrapped edges with the mean step between neighbours
// inside. Near 1 the picture tiles without a visible seam; a wrap mean of 12 over an inside mean
// of 4 gives 3. A flat picture gives 0.
double wrap_jump_ratio(const Pixels& p) {
    if (p.w < 3 || p.h < 3) return 1e9;
    double wrap = 0, inside = 0;
    long nw = 0, ni = 0;
    for (int y = 0; y < p.h; ++y) {
        wrap += step(p, p.w - 1, y, 0, y), ++nw;
        for (int x = 0; x + 1 < p.w; ++x) inside += step(p, x, y, x + 1, y), ++ni;
    }
    for (int x = 0; x < p.w; ++x) {
        wrap += step(p, x, p.h - 1, x, 0), ++nw;
        for (int y = 0; y + 1 < p.h; ++y) inside += step(p, x, y, x, y + 1), ++ni;
    }
    wrap /= nw;
    inside /= ni;
    return inside > 0 ? wrap / inside : (wrap > 0 ? 1e9 : 0);
}

namespace {
uint32_t le32(const unsigned char* p) {
    // The top byte is widened first, since shifting it as an int could run into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

std::optional<Sound> read_wav_pcm16(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
        std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    Sound s;
    bool have_format = false;
    size_t pos = 12;
    while (pos + 8 <= d.size()) {
        uint32_t len = le32(&d[pos + 4]);
        const unsigned char* body = &d[pos + 8];
        // The loop condition guarantees at least 8 bytes after pos, so this subtraction can't wrap
        // round. A chunk claiming more than the file holds ends the read.
        if (len > d.size() - pos - 8) return std::nullopt;
        if (std::memcmp(&d[pos], "fmt ", 4) == 0 && len >= 16) {
            if (le16(body) != 1 || le16(body + 14) != 16) return std::nullopt;  // PCM, 16 bits
            s.channels = le16(body + 2);
            s.rate = int(le32(body + 4));
            have_format = s.channels > 0;
        } else if (std::memcmp(&d[pos], "data", 4) == 0 && have_format) {
            s.samples.resize(len / 2);
            for (size_t i = 0; i < s.samples.size(); ++i)
                s.samples[i] = float(int16_t(le16(body + 2 * i))) / 32768.0f;
            return s;
        }
        // Chunks are padded to an even length: one of 5 bytes advances pos by 8 + 5 + 1 = 14.
        pos += 8 + len + (len & 1);
    }
    return std::nullopt;
}

// SDL_mixer converts the file to the opened device's format, so the device must be open with
// 16-bit samples, and rate and channels must be its values; they are recorded, not checked.
std::optional<Sound> decode_with_mixer(const std::string& path, int rate, int channels) {
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (!chunk) return std::nullopt;
    Sound s;
    s.rate = rate;
    s.channels = channels;
    size_t n = chunk->alen / 2;
    s.samples.resize(n);
    const auto* src = reinterpret_cast<const int16_t*>(chunk->abuf);
    for (size_t i = 0; i < n; ++i) s.samples[i] = float(src[i]) / 32768.0f;
    Mix_FreeChunk(chunk);
    return s;
}

double peak(const Sound& s) {
    double m = 0;
    for (float v : s.samples) m = std::max(m, double(std::fabs(v)));
    return m;
}

double rms(const Sound& s, size_t first_frame, size_t frame_count) {
    double sum = 0;
    size_t n = 0;
    for (size_t f = first_frame; f < std::min(s.frames(), first_frame + frame_count); ++f)
        for (int c = 0; c < s.channels; ++c) sum += double(s.at(f, c)) * s.at(f, c), ++n;
    return n ? std::sqrt(sum / n) : 0;
}

// Compares the jump from last frame back to first, in the worst channel, with the 99th percentile
// of ordinary steps. Using a high percentile rather than the maximum keeps a few clicks from
// hiding a bad loop point.
double seam_ratio(const Sound& s) {
    if (s.frames() < 2) return 1e9;
    std::vector<float> steps;
    steps.reserve(s.samples.size());
    double seam = 0;
    for (int c = 0; c < s.channels; ++c) {
        for (size_t f = 0; f + 1 < s.frames(); ++f)
            steps.push_back(std::fabs(s.at(f + 1, c) - s.at(f, c)));
        seam = std::max(seam, double(std::fabs(s.at(0, c) - s.at(s.frames() - 1, c))));
    }
    // For 200 steps this picks index 198; nth_element puts the right value there without a full
    // sort.
    auto nth = steps.begin() + long(steps.size() * 99 / 100);
    std::nth_element(steps.begin(), nth, steps.end());
    double typical = *nth;
    return typical > 0 ? seam / typical : (seam > 0 ? 1e9 : 0);
}

// Sample-to-sample change relative to level, so volume cancels out. A constant signal gives 0, one
// flipping sign at each sample nears 2, and silence gives 0.
double brightness(const Sound& s) {
    double diff = 0, sig = 0;
    for (int c = 0; c < s.channels; ++c)
        for (size_t f = 0; f < s.frames(); ++f) {
            double v = s.at(f, c);
            sig += v * v;
            if (f + 1 < s.frames()) {
                double d = s.at(f + 1, c) - v;
                diff += d * d;
            }
        }
    return sig > 0 ? std::sqrt(diff / sig) : 0;
}

}  // namespace duel::test
