#pragma once
// The resource tree `res/`: found from a setting, the environment variable DUEL_RES_DIR, a
// `res` folder beside the executable (or one level up), or the source tree. Paths are relative
// to it ("art-built/spells/fireball.png"). Images and materials are loaded once and cached; a
// missing or unreadable file yields null (one log line per path), never a crash.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/texture.h"

namespace duel {

class Material;

class Resources {
public:
    // The root in use ("" when none is found); found on first use.
    static const std::string& root();
    static void set_root(std::string dir);  // the setting; "" goes back to the search
    // The file path of a resource; "" for a path that would leave the tree (absolute, "..").
    static std::string path(const std::string& relative);
    static bool exists(const std::string& relative);
    static std::optional<std::string> read_text(const std::string& relative);

    static std::shared_ptr<Texture> texture(const std::string& relative);
    // True once the image is in the cache (loaded before).
    static bool is_cached(const std::string& relative);
    static std::shared_ptr<Material> material(const std::string& relative);

    // Pixel bytes of the cached images.
    static size_t cached_bytes();
    static size_t cached_textures();
    static void clear_cache();
};

}  // namespace duel
