/*
 * Locates the resource folder, resolves relative names inside it, and loads text, textures and
 * materials from there. root() searches on first use and remembers the outcome; path() builds on
 * it, and the loaders go through path(). Textures and materials are cached by relative name in one
 * shared state, which set_root empties because the same names then mean other files.
 */
#include "platform/resources.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log.h"
#include "platform/material.h"

namespace fs = std::filesystem;

namespace duel {

namespace {

// The caches hold successful loads only. `searched` is also true after a search that found
// nothing, and `reported` holds the names already logged since the last clear.
struct ResourceState {
    bool searched = false;
    std::string root;
    std::unordered_map<std::string, std::shared_ptr<Texture>> textures;
    std::unordered_map<std::string, std::shared_ptr<Material>> materials;
    std::unordered_set<std::string> reported;
};

ResourceState& state() {
    static ResourceState s;
    return s;
}

bool is_dir(const fs::path& p) {
    // With an error code, a path that cannot be examined counts as no directory instead of
    // throwing.
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// The resource tree: DUEL_RES_DIR, else beside the executable (res/ in a build, the share
// folder of an installed game relative to its bin/), else the install prefix the game was
// built for, else the source tree of a build made outside it.
std::string search_root() {
    // The variable only has to name a directory, while the folders near the executable must also
    // contain scenes. A value that is no directory falls through to the other places.
    if (const char* env = std::getenv("DUEL_RES_DIR"); env && is_dir(env)) return env;
    if (char* base = SDL_GetBasePath()) {
        // From /opt/duel/bin/ this gives /opt/duel/bin, so the places tried are /opt/duel/bin/res,
        // /opt/duel/share/duel and /opt/res.
        fs::path exe_dir = fs::path(base).parent_path();  // the base path ends with a slash
        SDL_free(base);
        for (const fs::path& candidate : {exe_dir / "res", exe_dir.parent_path() / "share" / "duel",
                                          exe_dir.parent_path().parent_path() / "res"})
            if (is_dir(candidate / "scenes")) return candidate.string();
    }
#ifdef DUEL_INSTALL_RES_DIR
    if (is_dir(fs::path(DUEL_INSTALL_RES_DIR) / "scenes")) return DUEL_INSTALL_RES_DIR;
#endif
#ifdef DUEL_SOURCE_RES_DIR
    if (is_dir(DUEL_SOURCE_RES_DIR)) return DUEL_SOURCE_RES_DIR;
#endif
    return {};
}

void report_once(const std::string& relative, const std::string& what) {
    // insert reports whether the name is new. Textures and materials share the set, so a name is
    // logged once whichever loader failed.
    if (state().reported.insert(relative).second) log_line(what);
}

}  // namespace

const std::string& Resources::root() {
    auto& s = state();
    if (!s.searched) {
        s.searched = true;
        s.root = search_root();
        if (s.root.empty()) log_line("Resources: no res folder found (set DUEL_RES_DIR)");
    }
    return s.root;
}

void Resources::set_root(std::string dir) {
    auto& s = state();
    s.root = std::move(dir);
    // An empty dir drops the current root and makes the next root() call search again.
    s.searched = !s.root.empty();
    clear_cache();
}

std::string Resources::path(const std::string& relative) {
    fs::path rel(relative);
    // Joining an absolute path to the root would replace the root. Any \"..\" part is refused as
    // well, even in a/../b, which would stay inside; callers get an empty string.
    if (relative.empty() || rel.is_absolute() || rel.has_root_name()) return {};
    for (const auto& part : rel)
        if (part == "..") return {};
    const std::string& r = root();
    if (r.empty()) return {};
    return (fs::path(r) / rel).string();
}

bool Resources::exists(const std::string& relative) {
    std::string p = path(relative);
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

std::optional<std::string> Resources::read_text(const std::string& relative) {
    std::string p = path(relative);
    std::error_code ec;
    if (p.empty() || !fs::is_regular_file(p, ec)) return std::nullopt;
    // Binary mode leaves line endings as they are. An empty file yields an empty string, distinct
    // from the nullopt of a missing one.
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::shared_ptr<Texture> Resources::texture(const std::string& relative) {
    auto& s = state();
    // Failures are not cached, so a file that appears later is picked up by the next call; only
    // the log line is held back.
    if (auto it = s.textures.find(relative); it != s.textures.end()) return it->second;
    std::string p = path(relative);
    std::error_code ec;
    if (p.empty() || !fs::is_regular_file(p, ec)) {
        report_once(relative, "Resources: no image " + relative);
        return nullptr;
    }
    auto tex = Texture::from_surface(IMG_Load(p.c_str()));
    if (!tex) {
        report_once(relative,
                    "Resources: could not load image " + relative + ": " + IMG_GetError());
        return nullptr;
    }
    s.textures[relative] = tex;
    return tex;
}

bool Resources::is_cached(const std::string& relative) {
    return state().textures.count(relative) > 0;
}

std::shared_ptr<Material> Resources::material(const std::string& relative) {
    auto& s = state();
    if (auto it = s.materials.find(relative); it != s.materials.end()) return it->second;
    auto text = read_text(relative);
    if (!text) {
        report_once(relative, "Resources: no material " + relative);
        return nullptr;
    }
    auto m = Material::parse(*text, relative);
    // A text that does not parse is not stored and returns null, so the next call reads it again.
    if (m) s.materials[relative] = m;
    return m;
}

size_t Resources::cached_bytes() {
    size_t total = 0;
    for (auto& [name, tex] : state().textures) total += tex->byte_size();
    return total;
}

size_t Resources::cached_textures() { return state().textures.size(); }

// Textures and materials still held elsewhere stay alive, but a later request loads a second copy.
// The root is kept, and missing files are logged afresh.
void Resources::clear_cache() {
    auto& s = state();
    s.textures.clear();
    s.materials.clear();
    s.reported.clear();
}

}  // namespace duel
