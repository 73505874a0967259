#include "component_fixture.h"

#include "components/duel_components.h"
#include "global/sound.h"
#include "platform/control.h"

#include <stdlib.h>

namespace duel {
namespace {

std::filesystem::path fresh_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "duel-comp-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

}  // namespace

ComponentTest::ComponentTest() : data_dir_(fresh_dir()), global_(data_dir_, DUEL_TEST_RES_DIR) {
    register_duel_components();
    global_.load();
    auto audio = std::make_unique<NullAudio>();
    audio_ = audio.get();
    sound_ = h_.root().emplace_child<Sound>(std::move(audio));
    global_.sound = sound_;
    h_.frame();
}

ComponentTest::~ComponentTest() {
    std::error_code ec;
    if (!data_dir_.empty()) std::filesystem::remove_all(data_dir_, ec);
}

const Spell* ComponentTest::spell(const std::string& id) const {
    const Spell* s = global_.get_rules()->get_spell(id);
    EXPECT_NE(s, nullptr) << id;
    return s;
}
const Book* ComponentTest::book(const std::string& id) const {
    const Book* b = global_.get_rules()->get_book(id);
    EXPECT_NE(b, nullptr) << id;
    return b;
}
const Sticky* ComponentTest::sticky(const std::string& id) const {
    const Sticky* s = global_.get_rules()->get_sticky(id);
    EXPECT_NE(s, nullptr) << id;
    return s;
}

std::vector<std::string> ComponentTest::effects() const {
    std::vector<std::string> out;
    for (const NullAudio::Record& r : audio_->records())
        if (r.what == "effect") out.push_back(r.path);
    return out;
}

std::vector<std::string> ComponentTest::tooltips_summoned() const {
    std::vector<std::string> out;
    for (const auto& c : global_.shim_calls)
        if (c.what == "spell_tooltip" || c.what == "sticky_tooltip") out.push_back(c.id);
    return out;
}

size_t ComponentTest::tooltip_closes() const {
    size_t n = 0;
    for (const auto& c : global_.shim_calls) n += c.what == "close_tooltip";
    return n;
}

std::vector<int> ComponentTest::deltas_on(const Control* target) const {
    std::vector<int> out;
    for (const auto& c : global_.shim_calls)
        if (c.what == "delta" && c.target == target) out.push_back(c.value);
    return out;
}

void ComponentTest::hold(const Control* element, uint64_t ms) {
    const Vec2 at = element->get_center();
    h_.press(at);
    h_.advance_ms(ms);
    h_.release(at);
}

std::vector<std::string> ComponentTest::layout_errors() {
    std::vector<std::string> out;
    for (const std::string& line : h_.log().lines())
        if (line.rfind("Layout ", 0) == 0 || line.rfind("Bind:", 0) == 0) out.push_back(line);
    return out;
}

}  // namespace duel
