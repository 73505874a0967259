#pragma once
// A picture of the element tree as it stands: drawn once with the software renderer at the
// view's size and written as PNG. No display is needed.
#include <string>

namespace duel {

class Control;

// False (with a log line) when the picture cannot be drawn or written.
bool save_screenshot(Control& root, const std::string& png_path);

}  // namespace duel
