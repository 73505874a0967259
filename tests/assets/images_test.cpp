// Every image the game can ask for: one per book, spell and sticky of the built-in rule set,
// the placeholders, the fixed images and the interface pieces. Each loads through the
// game's resource loader, has the size its use needs, clean transparent edges, and the
// colour of its book; spells and stickies can be told apart.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "asset_checks.h"
#include "platform/resources.h"
#include "platform/texture.h"
#include "rules/game_rules.h"

namespace fs = std::filesystem;

namespace duel::test {
namespace {

class Images : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Resources::set_root(DUEL_TEST_RES_DIR);
        std::ifstream in(fs::path(DUEL_TEST_RES_DIR) / "data" / "rules.json");
        std::stringstream text;
        text << in.rdbuf();
        rules_ = new GameRules();
        ASSERT_TRUE(rules_->load_json_string(text.str()));
    }
    static void TearDownTestSuite() {
        delete rules_;
        rules_ = nullptr;
        Resources::clear_cache();
        Resources::set_root("");
    }
    // Loads through the game's loader; fails the test when it yields nothing.
    static Pixels load(const std::string& rel) {
        auto tex = Resources::texture(rel);
        EXPECT_NE(tex, nullptr) << rel << " does not load as an image";
        return tex ? Pixels::from_surface(tex->surface()) : Pixels{};
    }
    static void expect_clean_cutout(const Pixels& p, const std::string& rel) {
        SCOPED_TRACE(rel);
        EXPECT_TRUE(corners_clear(p)) << "the shape does not end in transparency";
        AlphaStats a = alpha_stats(p);
        EXPECT_GT(a.opaque + a.partial, 0.05) << "almost nothing is drawn";
        // Straight edges on the pixel grid are hard by nature; curves and slants must not be.
        EXPECT_GT(soft_edge_share(p), 0.2) << "edges are hard (not anti-aliased)";
    }
    static const RuleData& data() { return *rules_->data(); }
    static GameRules* rules_;
};
GameRules* Images::rules_ = nullptr;

TEST_F(Images, EveryThingOfTheRuleSetHasItsOwnImageOfThePlaceholdersSize) {
    struct Kind {
        std::string type;
        std::vector<std::string> ids;
    };
    std::vector<Kind> kinds{{"book", {}}, {"spells", {}}, {"stickies", {}}};
    for (const auto& b : data().books) kinds[0].ids.push_back(b.get_id());
    for (const auto& s : data().spells) kinds[1].ids.push_back(s.get_id());
    for (const auto& s : data().stickies) kinds[2].ids.push_back(s.get_id());
    ASSERT_FALSE(kinds[0].ids.empty());  // how many is BuiltinSet's pin (tests/rules)
    ASSERT_FALSE(kinds[1].ids.empty());
    ASSERT_FALSE(kinds[2].ids.empty());
    for (const auto& k : kinds) {
        std::string ph_path = "art-built/" + k.type + "/placeholder.png";
        Pixels ph = load(ph_path);
        expect_clean_cutout(ph, ph_path);
        for (const auto& id : k.ids) {
            std::string rel = "art-built/" + k.type + "/" + id + ".png";
            ASSERT_TRUE(Resources::exists(rel)) << rel;
            Pixels p = load(rel);
            EXPECT_EQ(p.w, ph.w) << rel;
            EXPECT_EQ(p.h, ph.h) << rel;
            expect_clean_cutout(p, rel);
            EXPECT_GT(differing_share(p, ph), 0.05) << rel << " looks like the placeholder";
        }
    }
}

TEST_F(Images, NoImageIsLeftForAnIdTheRuleSetNoLongerHas) {
    std::set<std::string> known;
    for (const auto& b : data().books) known.insert("book/" + b.get_id() + ".png");
    for (const auto& s : data().spells) known.insert("spells/" + s.get_id() + ".png");
    for (const auto& s : data().stickies) known.insert("stickies/" + s.get_id() + ".png");
    for (std::string type : {"book", "spells", "stickies"}) {
        known.insert(type + "/placeholder.png");
        for (const auto& e :
             fs::directory_iterator(fs::path(DUEL_TEST_RES_DIR) / "art-built" / type))
            EXPECT_TRUE(known.count(type + "/" + e.path().filename().string()))
                << e.path().filename();
    }
}

// The ground of a spell's tile and of a book's cover is its book's colour from the rule set.
TEST_F(Images, SpellsAndBooksWearTheirBooksColour) {
    for (const auto& b : data().books) {
        auto want = parse_hex_colour(b.get_color());
        ASSERT_TRUE(want) << b.get_id() << " " << b.get_color();
        Pixels cover = load("art-built/book/" + b.get_id() + ".png");
        // the cover's face right of the medallion
        double h = hue_degrees(mean_colour(cover, cover.w * 100 / 128, cover.h / 4,
                                           cover.w * 108 / 128, cover.h * 3 / 4));
        EXPECT_LT(hue_distance(h, hue_degrees(*want)), 25.0) << b.get_id();
        for (const auto& sid : b.get_spells()) {
            Pixels tile = load("art-built/spells/" + sid + ".png");
            // a band inside the tile's left border, beside the symbol
            double hs = hue_degrees(mean_colour(tile, tile.w * 10 / 128, tile.h * 30 / 128,
                                                tile.w * 17 / 128, tile.h * 98 / 128));
            EXPECT_LT(hue_distance(hs, hue_degrees(*want)), 12.0) << sid;
        }
    }
}

TEST_F(Images, SpellsAndStickiesCanBeToldApart) {
    auto check = [&](const std::string& type, const std::vector<std::string>& ids) {
        std::vector<Pixels> px;
        for (const auto& id : ids) px.push_back(load("art-built/" + type + "/" + id + ".png"));
        for (size_t i = 0; i < ids.size(); ++i)
            for (size_t j = i + 1; j < ids.size(); ++j)
                EXPECT_GT(differing_share(px[i], px[j]), 0.03)
                    << ids[i] << " and " << ids[j] << " look alike";
    };
    std::vector<std::string> spells, stickies;
    for (const auto& s : data().spells) spells.push_back(s.get_id());
    for (const auto& s : data().stickies) stickies.push_back(s.get_id());
    check("spells", spells);
    check("stickies", stickies);
}

enum class Look { CUTOUT, OPAQUE };

struct Fixed {
    const char* path;
    Look look;
};

// The fixed images that screens name, and the interface pieces their layouts use.
const Fixed kFixed[] = {
    {"spell-lock.png", Look::CUTOUT},       {"spell-lock-unlockable.png", Look::CUTOUT},
    {"mana-gem.png", Look::CUTOUT},         {"mana-gem-potential.png", Look::CUTOUT},
    {"mana-gem-empty.png", Look::CUTOUT},   {"book-select-empty.png", Look::CUTOUT},
    {"spell-slot.png", Look::CUTOUT},       {"panel.png", Look::CUTOUT},
    {"panel-inset.png", Look::CUTOUT},      {"tooltip.png", Look::CUTOUT},
    {"tooltip-triangle.png", Look::CUTOUT}, {"button-normal.png", Look::CUTOUT},
    {"button-hover.png", Look::CUTOUT},     {"button-pressed.png", Look::CUTOUT},
    {"button-disabled.png", Look::CUTOUT},  {"checkbox-off.png", Look::CUTOUT},
    {"checkbox-on.png", Look::CUTOUT},      {"mana-icon.png", Look::CUTOUT},
    {"mana-regen-icon.png", Look::CUTOUT},  {"health-icon.png", Look::CUTOUT},
    {"countdown-bang.png", Look::CUTOUT},   {"portrait.png", Look::CUTOUT},
    {"upgrade-arrow.png", Look::CUTOUT},    {"cost-badge.png", Look::CUTOUT},
    {"title-emblem.png", Look::CUTOUT},     {"icon-close.png", Look::CUTOUT},
    {"icon-back.png", Look::CUTOUT},        {"icon-play.png", Look::CUTOUT},
    {"icon-settings.png", Look::CUTOUT},    {"icon-friends.png", Look::CUTOUT},
    {"icon-history.png", Look::CUTOUT},     {"background-tile.png", Look::OPAQUE},
    {"transition.png", Look::OPAQUE},
};

TEST_F(Images, FixedImagesLoadWithCleanEdges) {
    for (const auto& f : kFixed) {
        std::string rel = std::string("art-built/") + f.path;
        Pixels p = load(rel);
        ASSERT_GT(p.w, 0) << rel;
        EXPECT_LE(p.w, 1024) << rel;
        EXPECT_LE(p.h, 1024) << rel;
        if (f.look == Look::CUTOUT) {
            expect_clean_cutout(p, rel);
        } else {
            EXPECT_EQ(alpha_stats(p).opaque, 1.0) << rel << " must cover what lies under it";
        }
    }
}

TEST_F(Images, SizesFitWhereTheGameShowsThem) {
    auto size = [&](const std::string& rel) {
        Pixels p = load("art-built/" + rel);
        return std::pair{p.w, p.h};
    };
    // Gems stand 20 pixels apart in the mana bar: no wider, and all three alike.
    auto gem = size("mana-gem.png");
    EXPECT_LE(gem.first, 20);
    EXPECT_EQ(size("mana-gem-potential.png"), gem);
    EXPECT_EQ(size("mana-gem-empty.png"), gem);
    // The padlock lies over a spell's image; both padlocks swap in place.
    auto lock = size("spell-lock.png");
    EXPECT_EQ(size("spell-lock-unlockable.png"), lock);
    auto spell = size("spells/placeholder.png");
    EXPECT_LT(lock.first, spell.first);
    EXPECT_LT(lock.second, spell.second);
    // The empty slot stands where a book was lifted out; the spell slot where a spell would be.
    EXPECT_EQ(size("book-select-empty.png"), size("book/placeholder.png"));
    EXPECT_EQ(size("spell-slot.png"), spell);
    // Buttons of every state swap in place.
    auto button = size("button-normal.png");
    for (const char* b : {"button-hover.png", "button-pressed.png", "button-disabled.png"})
        EXPECT_EQ(size(b), button) << b;
    EXPECT_EQ(size("checkbox-on.png"), size("checkbox-off.png"));
    auto icon = size("icon-close.png");
    for (const char* b : {"icon-back.png", "icon-play.png", "icon-settings.png", "icon-friends.png",
                          "icon-history.png"})
        EXPECT_EQ(size(b), icon) << b;
    // The transition image covers a landscape view when scaled to its height.
    auto tr = size("transition.png");
    EXPECT_GE(tr.first * 9, tr.second * 16);
}

// The padlock that says "can be learned now" must not look like the plain one.
TEST_F(Images, StateImagesDifferFromEachOther) {
    const std::vector<std::vector<std::string>> groups{
        {"spell-lock.png", "spell-lock-unlockable.png"},
        {"mana-gem.png", "mana-gem-potential.png", "mana-gem-empty.png"},
        {"button-normal.png", "button-hover.png", "button-pressed.png", "button-disabled.png"},
        {"checkbox-off.png", "checkbox-on.png"},
        {"icon-close.png", "icon-back.png", "icon-play.png", "icon-settings.png",
         "icon-friends.png", "icon-history.png"},
    };
    for (const auto& g : groups)
        for (size_t i = 0; i < g.size(); ++i)
            for (size_t j = i + 1; j < g.size(); ++j)
                EXPECT_GT(differing_share(load("art-built/" + g[i]), load("art-built/" + g[j])),
                          0.02)
                    << g[i] << " and " << g[j];
}

TEST_F(Images, BackgroundTileRepeatsWithoutASeam) {
    Pixels p = load("art-built/background-tile.png");
    ASSERT_GT(p.w, 64);
    EXPECT_LT(wrap_jump_ratio(p), 1.5);
}

// Quoted resource paths ("art-built/...", "sound/...", "shaders/...") in a text.
std::vector<std::string> quoted_asset_paths(const std::string& text) {
    std::vector<std::string> out;
    for (size_t q = text.find('"'); q != std::string::npos; q = text.find('"', q + 1)) {
        size_t end = text.find('"', q + 1);
        if (end == std::string::npos) break;
        std::string s = text.substr(q + 1, end - q - 1);
        for (const char* prefix : {"art-built/", "sound/", "shaders/"})
            if (s.rfind(prefix, 0) == 0 && s.size() > std::strlen(prefix)) out.push_back(s);
        q = end;
    }
    return out;
}

TEST(AssetPaths, QuotedPathsAreFoundInLayoutText) {
    auto found = quoted_asset_paths(R"({"texture": "art-built/panel.png", "name": "sound",
        "x": "sound/", "music": "sound/title.ogg"})");
    EXPECT_EQ(found, (std::vector<std::string>{"art-built/panel.png", "sound/title.ogg"}));
}

// Every image or sound path written in a layout or in the material descriptions exists.
TEST_F(Images, EveryAssetThatALayoutNamesExists) {
    int checked = 0;
    for (const char* folder : {"scenes", "components", "shaders"}) {
        fs::path dir = fs::path(DUEL_TEST_RES_DIR) / folder;
        if (!fs::exists(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            for (const auto& path : quoted_asset_paths(text.str())) {
                if (path.find('%') != std::string::npos) continue;  // a pattern, not a file
                EXPECT_TRUE(Resources::exists(path))
                    << e.path().filename() << " names " << path << ", which does not exist";
                ++checked;
            }
        }
    }
    EXPECT_TRUE(Resources::exists("shaders/greyscale.material"));
    RecordProperty("paths_checked", checked);
}

}  // namespace
}  // namespace duel::test
