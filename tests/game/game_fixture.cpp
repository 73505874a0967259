/*
 * Starts the services on a headless app and drives the duel screen by virtual frames and presses
 * at element centres. The constructor brings up the services, and start_duel must succeed before
 * the helpers that look inside the screen are used, since several of them dereference game()
 * directly. Taps by path, book or spell all end in the same press and release, and waits go
 * through run_until, which steps one frame at a time. Failures are recorded as non-fatal
 * expectations, with false, null or an empty value left for the caller to act on.
 */
#include "game_fixture.h"

#include "components/notification.h"

#include "components/spell_button.h"
#include "components/spell_select.h"
#include "global/scene_loader.h"
#include "headless_services.h"
#include "platform/button.h"
#include "platform/label.h"

namespace duel {

GameScreenTest::GameScreenTest() {
    // Nothing listens at port 1: the duel stays offline.
    ServiceOptions options = test::headless_service_options(data_dir_.path(), 1);
    auto audio = std::make_unique<NullAudio>();
    // The raw pointer is taken before ownership moves into the options; it serves later to read
    // the recorded sounds.
    audio_ = audio.get();
    options.audio = std::move(audio);
    services_ = start_services(h_.app(), std::move(options));
    services_->global().load();
    h_.frames(2);
}

GameScreenTest::~GameScreenTest() = default;

Game* GameScreenTest::start_duel(std::unique_ptr<Backend> backend,
                                 const std::vector<std::string>& books) {
    // Kept because the next line moves the backend away. The books go in before the scene change,
    // so the duel is already set up when the screen loads.
    Backend* raw = backend.get();
    global().backend = std::move(backend);
    raw->submit_books(books);
    global().scene_loader->goto_scene("game");
    const bool entered = run_until(
        [this] { return game() && game()->is_ready() && !global().scene_loader->is_changing(); });
    EXPECT_TRUE(entered) << "the duel screen never came";
    h_.frames(2);  // the set-up's frame wait and the book buttons' frame
    return game();
}

Game* GameScreenTest::game() const {
    return dynamic_cast<Game*>(global().scene_loader->current_scene.get());
}

std::string GameScreenTest::current_screen() const {
    Node* scene = global().scene_loader->current_scene.get();
    return scene ? scene->name() : std::string();
}

bool GameScreenTest::run_until(const std::function<bool()>& done, double seconds) {
    // Counts 60 frames to a second, so the default 5 seconds allow 300 frames. The predicate is
    // asked before each frame and once more after the last; with zero seconds it is asked once and
    // no frame runs.
    const int frames = int(seconds * 60);
    for (int i = 0; i < frames; ++i) {
        if (done()) return true;
        h_.frames(1);
    }
    return done();
}

bool GameScreenTest::tap(const Control* element) {
    EXPECT_NE(element, nullptr);
    if (!element) return false;
    const Rect r = element->global_rect();
    const Vec2 centre{r.x + r.w / 2, r.y + r.h / 2};
    // A miss is recorded but the press is still sent, so true means that the element existed, not
    // that it received the press.
    EXPECT_EQ(h_.app().hit_test(centre), element) << "covered or hidden: " << element->path();
    h_.press(centre);
    h_.release(centre);
    return true;
}

bool GameScreenTest::tap(const std::string& path_below_game) {
    Game* g = game();
    EXPECT_NE(g, nullptr);
    if (!g) return false;
    // A missing node and a node that is not a Control both end up null and fail alike.
    auto* c = dynamic_cast<Control*>(g->get_node(path_below_game));
    EXPECT_NE(c, nullptr) << path_below_game;
    return c && tap(c);
}

bool GameScreenTest::open_book(int index) {
    Node* column = game()->get_node("ui/spell_select/book_buttons");
    EXPECT_NE(column, nullptr);
    if (!column || index < 0 || size_t(index) >= column->child_count()) return false;
    auto* book = dynamic_cast<Control*>(column->get_child(size_t(index))->get_node("book"));
    const bool tapped = tap(book);
    h_.advance_seconds(0.5);  // the panel slides in
    return tapped;
}

std::vector<SpellButton*> GameScreenTest::panel_buttons() const {
    auto* select = dynamic_cast<SpellSelect*>(game()->get_node("ui/spell_select"));
    return select ? select->spell_buttons() : std::vector<SpellButton*>{};
}

bool GameScreenTest::tap_spell(const std::string& spell_id) {
    // Buttons without a spell are skipped and the first match wins. The function returns straight
    // after the tap, so the list of buttons is not used once the press may have changed the panel.
    for (SpellButton* button : panel_buttons()) {
        if (button->get_spell() && button->get_spell()->get_id() == spell_id) {
            const bool tapped = tap(button->texture_button());
            h_.frames(1);
            return tapped;
        }
    }
    ADD_FAILURE() << "no button for " << spell_id << " in the open book";
    return false;
}

std::vector<std::string> GameScreenTest::level_labels() const {
    std::vector<std::string> out;
    Node* column = game()->get_node("ui/spell_select/book_buttons");
    // Book entries without a "level" label add nothing, so positions in the result match the books
    // only when each one has a label.
    if (!column) return out;
    for (const auto& child : column->children())
        if (auto* label = dynamic_cast<Label*>(child->get_node("level")))
            out.push_back(label->get_text());
    return out;
}

std::string GameScreenTest::text_of(const std::string& path_below_game) const {
    auto* label = dynamic_cast<Label*>(game()->get_node(path_below_game));
    EXPECT_NE(label, nullptr) << path_below_game;
    return label ? label->get_text() : std::string();
}

bool GameScreenTest::finish_playback(double seconds) {
    Game* g = game();
    return run_until(
        [this, g] {
            // The identity test must come first: once the screen has been replaced, g may no
            // longer be dereferenced.
            return game() != g || g->is_leaving() || g->ui_state == Game::CHOOSING_SPELLS;
        },
        seconds);
}

std::vector<std::string> GameScreenTest::sounds() const {
    std::vector<std::string> out;
    for (const NullAudio::Record& r : audio_->records()) {
        if (r.what != "effect") continue;
        // Drops folder and extension, so a path ending in button.wav is reported as "button".
        std::string name = std::filesystem::path(r.path).stem().string();
        out.push_back(name);
    }
    return out;
}

int GameScreenTest::count_log(const std::string& line) {
    int n = 0;
    // Only whole-line matches count; a line that merely contains the text does not.
    for (const std::string& l : h_.log().lines()) n += l == line;
    return n;
}

bool GameScreenTest::notified(const std::string& text) const {
    auto* banner = dynamic_cast<Notification*>(global().scene_loader->notification);
    return banner && banner->holds(text);
}

}  // namespace duel
