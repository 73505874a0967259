#pragma once
// Legibility of text on a ground: the contrast ratio of two colours (1 to 21, from their
// relative luminance, as accessibility guidelines define it), and a colour made light enough
// to reach a ratio on a dark ground while keeping its hue.
#include "platform/draw_geometry.h"

namespace duel {

float relative_luminance(Color c);
float contrast_ratio(Color a, Color b);
// `text` mixed towards white in small steps until its ratio against `ground` reaches `ratio`;
// unchanged when it already does.
Color readable_on(Color text, Color ground, float ratio = 4.5f);

}  // namespace duel
