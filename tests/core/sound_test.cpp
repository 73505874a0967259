// `sound` on the null audio back end and the virtual clock: fades, track volumes, the two
// mute flags, the effect debounce and two close track changes.
#include "global/sound.h"
#include "global/global.h"
#include "platform/test_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace duel {
namespace {

using Record = NullAudio::Record;

// Each test gets its own Sound on a NullAudio, both reached through borrowed pointers. temp_ has
// to stay above global_, because members are built in declaration order and global_ takes its
// path.
class SoundTest : public ::testing::Test {
protected:
    SoundTest() : global_(temp_.path(), DUEL_TEST_RES_DIR) {
        // File checks are off here, so a test can name tracks and effects whether or not a file
        // exists. The raw pointer must be taken before the move, which leaves `audio` empty.
        auto audio = std::make_unique<NullAudio>();
        audio->set_check_files(false);
        audio_ = audio.get();
        sound_ = h_.root().emplace_child<Sound>(std::move(audio));
        global_.sound = sound_;
    }
    // The music requests since the last clear, as (what, path).
    std::vector<std::pair<std::string, std::string>> music_records() const {
        // Everything but effects passes the filter, so "stop_music" entries appear beside "music"
        // ones and the order of stop and start can be compared.
        std::vector<std::pair<std::string, std::string>> out;
        for (const Record& r : audio_->records())
            if (r.what != "effect") out.emplace_back(r.what, r.path);
        return out;
    }
    size_t effects_played() const {
        size_t n = 0;
        for (const Record& r : audio_->records()) n += r.what == "effect";
        return n;
    }
    // Leaves the title playing at -3 dB with no fade running and an empty record list. A failed
    // ASSERT returns from this helper only; the calling test goes on.
    void start_title() {
        sound_->set_music("title");
        h_.advance_ms(500);
        ASSERT_EQ(audio_->current_music(), "sound/title.ogg");
        audio_->clear_records();
    }

    test::TempDir temp_;
    Global global_;
    TestHarness h_;
    NullAudio* audio_;
    Sound* sound_;
};

TEST_F(SoundTest, FirstTrackStartsAfterTheFadeLoopingAtItsVolume) {
    sound_->set_music("title");
    EXPECT_EQ(sound_->current_music_name, "title");
    // The fade lasts 500 ms, so 490 and 10 more test both sides of its end.
    h_.advance_ms(490);
    EXPECT_FALSE(audio_->music_playing()) << "the fade runs even when nothing plays";
    // Falling 30 dB in 500 ms, a fade from 0 dB has reached -29.4 dB after 490 ms; -25 leaves some
    // slack.
    EXPECT_LT(audio_->music_volume_db(), -25.f);
    h_.advance_ms(10);
    ASSERT_EQ(audio_->records().size(), 1u);
    EXPECT_EQ(audio_->records()[0], (Record{"music", "sound/title.ogg", true, -3.0f, 0}));
    EXPECT_EQ(sound_->running_fades(), 0u);
}

TEST_F(SoundTest, FadeGoesThirtyDecibelsDownLinearly) {
    start_title();
    sound_->set_music("battle");
    // Half of the 500 ms gives half of the 30 dB: -3 - 15 = -18 dB.
    h_.advance_ms(250);
    EXPECT_NEAR(audio_->music_volume_db(), -3.0f - 15.f, 0.01);
    EXPECT_EQ(audio_->current_music(), "sound/title.ogg") << "title plays on during the fade";
    h_.advance_ms(250);
    EXPECT_EQ(music_records(),
              (std::vector<std::pair<std::string, std::string>>{{"stop_music", "sound/title.ogg"},
                                                                {"music", "sound/battle.ogg"}}));
    // The new track starts at its own volume, not at the bottom of the fade that came before it.
    EXPECT_FLOAT_EQ(audio_->music_volume_db(), -2.0f);
}

TEST_F(SoundTest, TrackVolumes) {
    // "sad" has no volume of its own and gets 0 dB. "titles" also gets 0, so a name that merely
    // starts with "title" must not match.
    const std::pair<const char*, float> table[] = {
        {"title", -3.0f}, {"battle", -2.0f}, {"sad", 0.0f}, {"titles", 0.0f}};
    for (auto [name, db] : table) {
        SCOPED_TRACE(name);
        EXPECT_FLOAT_EQ(Sound::track_volume_db(name), db);
        sound_->set_music(name);
        h_.advance_ms(500);
        EXPECT_EQ(audio_->current_music(), std::string("sound/") + name + ".ogg");
        EXPECT_FLOAT_EQ(audio_->music_volume_db(), db);
    }
}

TEST_F(SoundTest, SameTrackPlaysOnUnlessForced) {
    start_title();
    sound_->set_music("title");
    EXPECT_EQ(sound_->running_fades(), 0u);
    h_.advance_ms(600);
    EXPECT_TRUE(audio_->records().empty()) << "no fade, no restart";
    EXPECT_FLOAT_EQ(audio_->music_volume_db(), -3.0f);

    // The second argument forces a restart of the same name, through a full fade with a stop and a
    // start.
    sound_->set_music("title", true);
    EXPECT_EQ(sound_->running_fades(), 1u);
    h_.advance_ms(500);
    EXPECT_EQ(music_records(),
              (std::vector<std::pair<std::string, std::string>>{{"stop_music", "sound/title.ogg"},
                                                                {"music", "sound/title.ogg"}}));
}

TEST_F(SoundTest, WhileMutedOnlyTheNameIsRecordedThenUnmutingStartsIt) {
    global_.music_muted = true;
    // The flag is written first and on_music_toggled called after it, the order used for every
    // toggle here.
    sound_->on_music_toggled();
    sound_->set_music("battle");
    EXPECT_EQ(sound_->current_music_name, "battle");
    EXPECT_EQ(sound_->running_fades(), 0u);
    h_.advance_ms(600);
    EXPECT_TRUE(audio_->records().empty());

    global_.music_muted = false;
    sound_->on_music_toggled();
    // Unmuting goes through the same 500 ms fade as a track change, even though nothing is
    // playing.
    h_.advance_ms(490);
    EXPECT_FALSE(audio_->music_playing());
    h_.advance_ms(10);
    EXPECT_EQ(audio_->current_music(), "sound/battle.ogg");
}

TEST_F(SoundTest, MutingStopsAtOnceAndDropsAFadeUnderWay) {
    start_title();
    sound_->set_music("sad");
    h_.advance_ms(200);
    global_.music_muted = true;
    sound_->on_music_toggled();
    EXPECT_FALSE(audio_->music_playing()) << "no fade on mute";
    // The fade had 300 ms left. Waiting 600 would let it end and start "sad" if muting had not
    // dropped it.
    h_.advance_ms(600);
    EXPECT_FALSE(audio_->music_playing()) << "the dropped fade starts nothing";
    EXPECT_EQ(sound_->current_music_name, "sad");
}

TEST_F(SoundTest, UnmutingBeforeAnyTrackPlaysNothing) {
    global_.music_muted = false;
    sound_->on_music_toggled();
    h_.advance_ms(600);
    EXPECT_TRUE(audio_->records().empty());
}

TEST_F(SoundTest, TwoCloseChangesFadeSideBySideAndTheLaterTrackStays) {
    start_title();
    sound_->set_music("battle");
    // Counted from the first change, the battle fade ends at 500 ms and the sad one, begun at 200,
    // at 700. The two advances below stop exactly there.
    h_.advance_ms(200);
    sound_->set_music("sad");
    EXPECT_EQ(sound_->running_fades(), 2u);
    h_.advance_ms(300);
    EXPECT_EQ(audio_->current_music(), "sound/battle.ogg") << "the first fade ended first";
    h_.advance_ms(200);
    EXPECT_EQ(audio_->current_music(), "sound/sad.ogg");
    EXPECT_FLOAT_EQ(audio_->music_volume_db(), 0.0f);
    EXPECT_EQ(sound_->running_fades(), 0u);
    h_.advance_ms(1000);
    EXPECT_EQ(audio_->current_music(), "sound/sad.ogg");
}

TEST_F(SoundTest, EffectDebounceTable) {
    // Calls at these times (ms after the first) and whether each plays.
    struct Call {
        uint64_t at;
        const char* name;
        bool plays;
    };
    // An effect plays again once 100 ms have passed since it last played, counted per name. The
    // refused button calls at 50 and 99 do not restart the wait, so 100 plays; fire_spell, played
    // at 60, is refused at 150 and plays at 160.
    const Call calls[] = {
        {0, "button", true},       {50, "button", false},  {60, "fire_spell", true},
        {99, "button", false},     {100, "button", true},  {150, "fire_spell", false},
        {160, "fire_spell", true}, {199, "button", false}, {200, "button", true},
    };
    uint64_t now = 0;
    size_t expected = 0;
    for (const Call& c : calls) {
        SCOPED_TRACE(std::to_string(c.at) + " " + c.name);
        // Times in the table are absolute, so the clock moves by the difference. They must not
        // decrease, or the unsigned subtraction wraps round.
        h_.advance_ms(c.at - now);
        now = c.at;
        sound_->play_sound(c.name);
        expected += c.plays;
        EXPECT_EQ(effects_played(), expected);
    }
    EXPECT_EQ(audio_->records().back().path, "sound/button.wav");
}

TEST_F(SoundTest, MutedEffectsNeitherPlayNorHoldBackLaterOnes) {
    global_.sfx_muted = true;
    sound_->play_sound("button");
    EXPECT_EQ(effects_played(), 0u);
    // A muted call leaves no time behind. Otherwise the call 20 ms later would fall within the 100
    // ms wait and be refused.
    EXPECT_TRUE(sound_->sound_last_played.empty());
    h_.advance_ms(20);
    global_.sfx_muted = false;
    sound_->play_sound("button");
    EXPECT_EQ(effects_played(), 1u);
}

TEST_F(SoundTest, EachEffectHasItsPlayerUntilItFinishes) {
    // Without automatic finishing an effect keeps its player until finish_effect names it, so two
    // can be seen at once.
    audio_->set_auto_finish(false);
    sound_->play_sound("button");
    sound_->play_sound("lose_health");
    ASSERT_EQ(sound_->effect_players().size(), 2u);
    // The id is copied out, because its entry is gone when it is looked up after the frame.
    const int first = *sound_->effect_players().begin();
    audio_->finish_effect(first);
    h_.frame();
    EXPECT_EQ(sound_->effect_players().size(), 1u);
    EXPECT_EQ(sound_->effect_players().count(first), 0u);
}

TEST_F(SoundTest, FilesThatCannotLoadPlayNothing) {
    start_title();
    // Turned on only after the title has started, so that start does not depend on a file.
    audio_->set_check_files(true);
    LogCapture log;
    sound_->set_music("no_such_track");
    h_.advance_ms(500);
    EXPECT_FALSE(audio_->music_playing()) << "the previous track has been stopped";
    EXPECT_EQ(log.count("Could not play the music sound/no_such_track.ogg"), 1u);

    // With automatic finishing off, an empty player list shows that none was kept, not that one
    // had already finished.
    audio_->set_auto_finish(false);
    sound_->play_sound("no_such_effect");
    EXPECT_EQ(effects_played(), 0u);
    EXPECT_TRUE(sound_->effect_players().empty());
    EXPECT_EQ(log.count("Could not play the sound sound/no_such_effect.wav"), 1u);
}

}  // namespace
}  // namespace duel
