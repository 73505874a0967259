// Layouts from a damaged file never crash the loader: the fixture with one value replaced by a
// value of another kind (or an element dropped) either builds or reports an error line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/control.h"
#include "platform/json.h"
#include "platform/layout.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace duel {
namespace {

namespace fs = std::filesystem;

// Every value in the document, by JSON pointer.
void pointers(const Json& j, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
    // A value is listed before its children, so the root's empty pointer is at index 0; the test
    // counts on that to skip it.
    out.push_back(at);
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it) pointers(*it, at / it.key(), out);
    else if (j.is_array())
        for (size_t i = 0; i < j.size(); ++i) pointers(j[i], at / std::to_string(i), out);
}

// Takes one draw from `rng`. The result can be of the same kind as the value it replaces, such as
// an empty text for a text, so a replacement need not break the layout.
Json other_kind(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0: return nullptr;
        case 1: return true;
        case 2: return -1e9;
        case 3: return "";
        case 4: return "#zz";
        case 5: return Json::array({1, "x"});
        case 6: return Json::object({{"type", "Label"}});
        default: return Json::array();
    }
}

TEST(LayoutMutation, DamagedFixturesNeverCrash) {
    const fs::path source = fs::path(DUEL_TEST_SOURCE_DIR) / "tests/draw/fixture";
    const fs::path root =
        fs::temp_directory_path() / ("duel-layout-mutation-" + std::to_string(::getpid()));
    fs::create_directories(root / "scenes");
    // The fixture is copied because each round writes a damaged scene under the root, which must
    // not land in the source tree. Overwriting lets a folder left under the same process id be
    // used again.
    fs::copy(source / "art", root / "art",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(source / "shaders", root / "shaders",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(source / "components", root / "components",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ifstream in(source / "scenes/all_controls.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto original = parse_object(text);
    ASSERT_TRUE(original);
    std::vector<Json::json_pointer> all;
    pointers(*original, Json::json_pointer(), all);
    ASSERT_GT(all.size(), 200u);

    // A plain Control stands in for the controller, so the rounds exercise the loader and no
    // screen's own binds.
    register_controller("FixtureScreen", [] {
        return std::unique_ptr<Node>(std::make_unique<Control>("FixtureScreen"));
    });
    Resources::set_root(root.string());
    // The fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    int built = 0, failed = 0;
    for (int round = 0; round < 400; ++round) {
        Json doc = *original;
        // The index runs from 1 to size - 1, so the document as a whole is never replaced.
        const auto& at = all[1 + rng() % (all.size() - 1)];
        // About one draw in five tries to drop the element, which works only inside a nested
        // array: for /a/2 the parent /a loses index 2. Other picks fall through to a replacement.
        if (rng() % 5 == 0 && at.parent_pointer().empty() == false &&
            doc.at(at.parent_pointer()).is_array())
            doc.at(at.parent_pointer()).erase(std::stoul(at.back()));
        else
            doc.at(at) = other_kind(rng);
        {
            // The inner block closes the stream, so the text is flushed to disk before the loader
            // reads it.
            std::ofstream out(root / "scenes/damaged.json");
            out << to_text(doc);
        }
        // Each round reuses one path, so a cached layout from an earlier round would hide the new
        // damage.
        Layouts::clear_cache();
        LogCapture log;
        if (auto tree = Layouts::instantiate("scenes/damaged")) {
            ++built;
        } else {
            ++failed;
            // Every refusal says which file it was.
            EXPECT_TRUE(log.contains("scenes/damaged.json")) << at.to_string();
        }
    }
    EXPECT_GT(failed, 100);  // most damage is noticed
    EXPECT_GT(built, 0);     // and some is harmless (a text replaced by another)
    // The root and the caches outlive this test, so they are reset for the tests that follow.
    Layouts::clear_cache();
    Resources::clear_cache();
    Resources::set_root("");
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace duel
