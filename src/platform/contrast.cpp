/*
 * Weighs sRGB colours by brightness to judge, and if needed raise, the contrast of text: channels
 * are linearised, summed into a luminance, and two luminances make the ratio.
 */
#include "platform/contrast.h"

#include <algorithm>
#include <cmath>

namespace duel {

namespace {
float linear(float v) {
    v = std::clamp(v, 0.f, 1.f);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
}  // namespace

float relative_luminance(Color c) {
    return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}

float contrast_ratio(Color a, Color b) {
    const float la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color readable_on(Color text, Color ground, float ratio) {
    Color out = text;
    // Each mix starts again from `text`; step 20 is pure white, returned even when `ratio` stays
    // out of reach.
    for (int step = 1; step <= 20 && contrast_ratio(out, ground) < ratio; ++step) {
        const float t = step / 20.f;
        out = {text.r + (1 - text.r) * t, text.g + (1 - text.g) * t, text.b + (1 - text.b) * t,
               text.a};
    }
    return out;
}

}  // namespace duel
