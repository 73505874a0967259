#pragma once
// Measurements that the asset tests make on images and sounds: transparency at the edges,
// anti-aliasing, colour, seamless tiles and loops, level and brightness of sounds.
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace duel::test {

// Pixels of an ARGB8888 surface as (r, g, b, a) bytes, row by row.
struct Pixels {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel
    static Pixels from_surface(SDL_Surface* surface);
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * w + x) * 4]; }
    uint8_t alpha(int x, int y) const { return at(x, y)[3]; }
};

// Shares of pixels that are fully transparent, partly transparent and opaque.
struct AlphaStats {
    double clear = 0, partial = 0, opaque = 0;
};
AlphaStats alpha_stats(const Pixels& p);

// True when the four corner pixels are fully transparent.
bool corners_clear(const Pixels& p);

// Of the pixels where a shape ends (an opaque pixel next to a clear one, or a partly
// transparent one), the share that is partly transparent: near 0 for hard, jagged edges.
double soft_edge_share(const Pixels& p);

// Mean colour of a rectangle, weighted by alpha. Components 0..255.
struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb mean_colour(const Pixels& p, int x0, int y0, int x1, int y1);
double hue_degrees(Rgb c);
double hue_distance(double a, double b);                       // 0..180
std::optional<Rgb> parse_hex_colour(const std::string& text);  // "#RRGGBB"

// Share of pixels that differ by more than 48 in some channel (alpha included).
double differing_share(const Pixels& a, const Pixels& b);

// How much a tile jumps where it wraps: the mean step across the wrap (last column to the
// first, last row to the first) divided by the mean step between neighbours inside.
double wrap_jump_ratio(const Pixels& p);

// Interleaved sound samples scaled to -1..1.
struct Sound {
    int rate = 0, channels = 0;
    std::vector<float> samples;
    size_t frames() const { return channels ? samples.size() / channels : 0; }
    double seconds() const { return rate ? double(frames()) / rate : 0; }
    float at(size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// A RIFF WAVE file of 16-bit PCM, read as it is; null when the file is not one.
std::optional<Sound> read_wav_pcm16(const std::string& path);
// Any sound SDL_mixer decodes, converted to the opened device's format (16-bit).
std::optional<Sound> decode_with_mixer(const std::string& path, int rate, int channels);

double peak(const Sound& s);
double rms(const Sound& s, size_t first_frame, size_t frame_count);
// The jump from the last frame to the first (the loop's seam) divided by the 99th
// percentile of the steps between neighbouring frames: at most about 1 for a clean join.
double seam_ratio(const Sound& s);
// RMS of the step between neighbouring samples over the RMS of the samples: about 0.14 for
// a 1 kHz tone, 1.4 for white noise; low values mean a soft, not a harsh, sound.
double brightness(const Sound& s);

}  // namespace duel::test
