/*
 * Turns a named moment of a test into a PNG file when the environment asks for it, reporting a
 * failed write through the log and the return value.
 */
#include "tour.h"

#include "platform/log.h"
#include "platform/screenshot.h"
#include "platform/test_harness.h"

#include <cstdlib>
#include <filesystem>

namespace duel {

bool tour_shot(TestHarness& harness, const std::string& name) {
    const char* dir = std::getenv("DUEL_TOUR_DIR");
    // An empty value counts as unset.
    if (!dir || !*dir) return true;
    std::error_code ec;
    // With `ec` a directory error does not throw; it is not read, so the result rests on the save
    // below.
    std::filesystem::create_directories(dir, ec);
    const std::string path = (std::filesystem::path(dir) / (name + ".png")).string();
    if (!save_screenshot(harness.root(), path)) {
        log_line("tour: could not write " + path);
        return false;
    }
    return true;
}

}  // namespace duel
