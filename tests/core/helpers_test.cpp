// The shared helpers: lists, the element tree, signals, pointer predicates, image lookup
// with the id check, and the tech-spell predicate on the rule set in force.
#include "global/global.h"
#include "global/list_helpers.h"
#include "global/tree_helpers.h"
#include "platform/resources.h"
#include "platform/test_harness.h"
#include "platform/texture.h"
#include "rules/game_rules.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <string>

namespace duel {
namespace {

namespace fs = std::filesystem;

// The label repeats 'w' weight times, so weight 3 gives "www". A weight must not be negative,
// since the cast to size_t would turn it into a huge length.
struct Item {
    int weight;
    std::string label() const { return std::string(size_t(weight), 'w'); }
};

TEST(ListHelpers, SumMapAndFilterKeepOrder) {
    EXPECT_EQ(sum(std::vector<int>{}), 0);
    EXPECT_EQ(sum(std::vector<int>{4, -1, 10}), 13);
    // Both 0.5 and 0.25 are exact in binary, so the total carries no rounding error.
    EXPECT_DOUBLE_EQ(sum(std::vector<double>{0.5, 0.25}), 0.75);

    const std::vector<Item> items{{3}, {1}, {2}};
    EXPECT_EQ(map_method(items, &Item::label), (std::vector<std::string>{"www", "w", "ww"}));
    EXPECT_EQ(map_member(items, &Item::weight), (std::vector<int>{3, 1, 2}));
    // map_member accepts pointers as well as objects. The result follows the order of the pointer
    // list, not that of items: items[2] then items[0] gives 2, 3.
    std::vector<const Item*> pointers{&items[2], &items[0]};
    EXPECT_EQ(map_member(pointers, &Item::weight), (std::vector<int>{2, 3}));

    // Testing against 0 rather than 1 also covers negative odd numbers, for which % 2 gives -1 in
    // C++.
    auto odd = [](int n) { return n % 2 != 0; };
    EXPECT_TRUE(filter(std::vector<int>{}, odd).empty());
    EXPECT_EQ(filter(std::vector<int>{5, 2, 7, 4, 1}, odd), (std::vector<int>{5, 7, 1}));
}

TEST(TreeHelpers, ClearedChildrenStayUntilTheEndOfTheFrame) {
    TestHarness h;
    Node* parent = h.root().emplace_child<Node>("parent");
    Node* a = parent->emplace_child<Node>("a");
    parent->emplace_child<Node>("b");
    WeakRef<Node> watch_a(a);

    // clear_children only queues the children. Until the frame ends they still count and can still
    // be found by name, so code that refills a parent in the same frame has old and new children
    // side by side.
    clear_children(parent);
    EXPECT_EQ(parent->child_count(), 2u);
    EXPECT_EQ(child(parent, "a"), a);
    EXPECT_TRUE(a->is_queued_for_deletion());
    h.frame();
    EXPECT_EQ(parent->child_count(), 0u);
    EXPECT_FALSE(watch_a);
}

// "target" sits below mid, so a search from parent misses it and only a search from mid finds it.
// A null parent gives a null result instead of a crash.
TEST(TreeHelpers, ChildSearchesDirectChildrenOnly) {
    Node parent("p");
    Node* mid = parent.emplace_child<Node>("mid");
    Node* deep = mid->emplace_child<Node>("target");
    EXPECT_EQ(child(&parent, "target"), nullptr);
    EXPECT_EQ(child(mid, "target"), deep);
    EXPECT_EQ(child(&parent, "mid"), mid);
    EXPECT_EQ(child(nullptr, "mid"), nullptr);
}

TEST(TreeHelpers, DisposeReleasesAtTheEndOfTheFrame) {
    TestHarness h;
    WeakRef<Node> node(h.root().emplace_child<Node>("gone"));
    // dispose queues the node, so the weak reference holds until frame() has run. A null argument
    // is accepted and does nothing.
    dispose(node.get());
    EXPECT_TRUE(node);
    h.frame();
    EXPECT_FALSE(node);
    dispose(nullptr);
}

// Two separate counters show which of the two connected methods a signal still reaches.
struct Listener : Object {
    int hits = 0;
    int others = 0;
    void on_hit() { ++hits; }
    void on_other() { ++others; }
};

// A connection is identified by signal, object and method together. Removing on_hit leaves
// on_other of the same listener, and naming on_other with a stranger that was never connected
// leaves it too, so one emit gives hits 0 and others 1.
TEST(TreeHelpers, SafeDisconnectEndsOnlyThatConnection) {
    Signal<> signal;
    Listener listener;
    signal.connect(&listener, &Listener::on_hit);
    signal.connect(&listener, &Listener::on_other);

    safe_disconnect(signal, &listener, &Listener::on_hit);
    safe_disconnect(signal, &listener, &Listener::on_hit);  // no longer there: nothing happens
    Listener stranger;
    safe_disconnect(signal, &stranger, &Listener::on_other);
    signal.emit();
    EXPECT_EQ(listener.hits, 0);
    EXPECT_EQ(listener.others, 1);
    EXPECT_EQ(signal.connection_count(), 1u);
}

TEST(PointerPredicates, PressAndReleaseOfThePrimaryButton) {
    struct Case {
        AppEvent event;
        bool pressed, released;
    };
    // A press flagged as touch must count just like a press without the flag, while a motion event
    // is neither a press nor a release.
    AppEvent touch = AppEvent::press({3, 4});
    touch.pointer.touch = true;
    const Case cases[] = {
        {AppEvent::press({1, 1}), true, false},
        {touch, true, false},
        {AppEvent::release({1, 1}), false, true},
        {AppEvent::motion({1, 1}, true), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(event_is_pressed(c.event.pointer), c.pressed);
        EXPECT_EQ(event_is_release(c.event.pointer), c.released);
    }
}

// A resource tree of images, each filled with its own colour so a test can tell them apart.
class ImageLookup : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* dir : {"art-built/spells/sub", "art-built/book", "art-built/stickies"})
            fs::create_directories(temp_.path() / dir);
        // The files coloured kTrap are real images that a badly checked id could reach, so a
        // lookup that gets through shows kTrap instead of a placeholder.
        write_png("art-built/spells/placeholder.png", kSpellPlaceholder);
        write_png("art-built/spells/fireball.png", kFireball);
        write_png("art-built/spells/sub/x.png", kTrap);
        write_png("art-built/spells/x.y.png", kTrap);
        write_png("art-built/book/real.png", kTrap);
        write_png("art-built/book/placeholder.png", kBookPlaceholder);
        write_png("art-built/book/bloodlust.png", kBloodlust);
        // Resources keeps static state that outlives a test. Every test here uses the same
        // relative paths, so an image cached earlier could be served in place of the one just
        // written.
        Resources::clear_cache();
        Resources::set_root(temp_.path().string());
    }
    void TearDown() override {
        Resources::clear_cache();
        Resources::set_root("");
    }
    void write_png(const std::string& relative, uint32_t argb) {
        // With the ARGB8888 format the colour number is already a valid pixel value, so
        // SDL_FillRect can take it unmapped. The target folder must exist, as IMG_SavePNG does not
        // create it.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, argb);
        ASSERT_EQ(IMG_SavePNG(s, (temp_.path() / relative).string().c_str()), 0);
        SDL_FreeSurface(s);
    }
    // One pixel is enough because each image has a single colour. A null texture gives 0, which
    // matches none of the constants below, since they all have alpha 0xff.
    static uint32_t colour(const std::shared_ptr<Texture>& t) { return t ? t->pixel(0, 0) : 0; }

    static constexpr uint32_t kSpellPlaceholder = 0xff101010, kFireball = 0xff202020,
                              kTrap = 0xffff0000, kBookPlaceholder = 0xff303030,
                              kBloodlust = 0xff404040;
    test::TempDir temp_;
};

TEST_F(ImageLookup, IdsThatAreNotPlainNamesGiveThePlaceholder) {
    // "sub/x", "x.y" and "../book/real" lead to files that exist, so for them the placeholder
    // proves that the id was refused, not merely that nothing was found.
    const char* ids[] = {"sub/x",     "x.y",        "../book/real", "..",         "",
                         "fire ball", "fire\\ball", "f\xc3\xa9u",   "fireball\n", "/etc/passwd"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(colour(Global::get_spell_texture(id)), kSpellPlaceholder);
    }
    // No lookup ever reached an image through such an id.
    EXPECT_FALSE(Resources::is_cached("art-built/spells/sub/x.png"));
    EXPECT_FALSE(Resources::is_cached("art-built/spells/x.y.png"));
    // The same file is asked for under two spellings, since a cache entry could be stored with the
    // ".." kept or resolved.
    EXPECT_FALSE(Resources::is_cached("art-built/spells/../book/real.png"));
    EXPECT_FALSE(Resources::is_cached("art-built/book/real.png"));
}

TEST_F(ImageLookup, EachTypeHasItsFolderAndPlaceholder) {
    EXPECT_EQ(colour(Global::get_spell_texture("fireball")), kFireball);
    // No image has this name, so a miss ends in the same placeholder as a refused id.
    EXPECT_EQ(colour(Global::get_spell_texture("Fire_ball-2")), kSpellPlaceholder);
    EXPECT_EQ(colour(Global::get_book_texture("bloodlust")), kBloodlust);
    // "fireball" exists only among the spells; the book lookup must not find it there and falls
    // back to its own placeholder.
    EXPECT_EQ(colour(Global::get_book_texture("fireball")), kBookPlaceholder);
    // No sticky placeholder: a missing image is null.
    EXPECT_EQ(Global::get_sticky_texture("anything"), nullptr);
    EXPECT_EQ(Global::get_sticky_texture("a/b"), nullptr);
    // load_or takes whole paths rather than ids. The second path is used only when the first gives
    // no image, and null comes back when both fail.
    EXPECT_EQ(
        colour(Global::load_or("art-built/spells/nothing.png", "art-built/book/placeholder.png")),
        kBookPlaceholder);
    EXPECT_EQ(Global::load_or("nothing.png", "neither.png"), nullptr);
}

TEST(TechSpell, FollowsTheRuleSetInForce) {
    test::TempDir temp;
    Global g(temp.path(), DUEL_TEST_RES_DIR);
    EXPECT_FALSE(g.is_not_tech_spell("bloodlust_1")) << "no rule set before load";
    g.load();
    const Book* book = g.get_rules()->get_book("bloodlust");
    // The assertion ends the test here, before a null book is dereferenced below.
    ASSERT_NE(book, nullptr);
    EXPECT_FALSE(g.is_not_tech_spell(book->tech_spell()));
    EXPECT_TRUE(g.is_not_tech_spell("bloodlust_1"));
    // An unknown id gives false, just as a tech spell does. True therefore means a known spell
    // that is not a tech spell, and false alone does not prove that an id is one.
    EXPECT_FALSE(g.is_not_tech_spell("no_such_spell"));
    std::vector<std::string> without_tech =
        filter(book->get_spells(), [&g](const std::string& id) { return g.is_not_tech_spell(id); });
    // One entry fewer, together with a count of 0 for the tech spell, shows that the filter
    // dropped that spell and nothing else.
    EXPECT_EQ(without_tech.size(), book->get_spells().size() - 1);
    EXPECT_EQ(std::count(without_tech.begin(), without_tech.end(), book->tech_spell()), 0);
}

}  // namespace
}  // namespace duel
