// The music tracks and sound effects the game plays: each exists, is of its kind (Ogg Vorbis
// music, PCM WAV effects), decodes with SDL_mixer, has a fitting length and level, and the
// music joins its end to its start without a click.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "asset_checks.h"

namespace fs = std::filesystem;

namespace duel::test {
namespace {

constexpr int kRate = 44100;

std::string res(const std::string& rel) { return (fs::path(DUEL_TEST_RES_DIR) / rel).string(); }

std::string head(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), std::streamsize(n));
    s.resize(size_t(in.gcount()));
    return s;
}

class Sounds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);  // no sound device on test machines
        opened_ = SDL_Init(SDL_INIT_AUDIO) == 0 && Mix_Init(MIX_INIT_OGG) != 0 &&
                  Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, 1024) == 0;
    }
    static void TearDownTestSuite() {
        if (opened_) Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
    }
    void SetUp() override {
        ASSERT_TRUE(opened_) << "SDL_mixer could not open the dummy device: " << Mix_GetError();
    }
    static bool opened_;
};
bool Sounds::opened_ = false;

struct Track {
    const char* name;
};
const Track kMusic[] = {{"title"}, {"battle"}, {"sad"}};
const char* const kEffects[] = {"button", "screen_transition", "fire_spell", "lose_health"};

TEST_F(Sounds, MusicIsOggVorbisThatLoopsCleanly) {
    for (const auto& t : kMusic) {
        SCOPED_TRACE(t.name);
        std::string path = res(std::string("sound/") + t.name + ".ogg");
        ASSERT_TRUE(fs::exists(path));
        std::string h = head(path, 64);
        ASSERT_EQ(h.substr(0, 4), "OggS");
        EXPECT_NE(h.find("\x01vorbis"), std::string::npos) << "not a Vorbis stream";

        Mix_Music* m = Mix_LoadMUS(path.c_str());
        ASSERT_NE(m, nullptr) << Mix_GetError();
        EXPECT_EQ(Mix_GetMusicType(m), MUS_OGG);
        Mix_FreeMusic(m);

        auto s = decode_with_mixer(path, kRate, 2);
        ASSERT_TRUE(s);
        EXPECT_GE(s->seconds(), 20.0);
        EXPECT_LE(s->seconds(), 40.0);
        double p = peak(*s);
        EXPECT_LT(p, 0.97) << "clips";
        EXPECT_GT(p, 0.3) << "too quiet";
        // The join: no jump larger than the music's own steps, and no drop in loudness.
        EXPECT_LT(seam_ratio(*s), 1.5);
        size_t tenth = size_t(kRate / 10);
        double start = rms(*s, 0, tenth), end = rms(*s, s->frames() - tenth, tenth);
        EXPECT_GT(start, 0.02) << "the loop starts from silence";
        EXPECT_GT(end, 0.02) << "the loop fades out before its end";
        EXPECT_LT(std::max(start, end) / std::min(start, end), 4.0);
    }
}

// The tracks have their own characters: the battle music is the busiest, the sad one the
// calmest, judged by how loud and how bright they are on average.
TEST_F(Sounds, TracksDifferInCharacter) {
    auto battle = decode_with_mixer(res("sound/battle.ogg"), kRate, 2);
    auto sad = decode_with_mixer(res("sound/sad.ogg"), kRate, 2);
    auto title = decode_with_mixer(res("sound/title.ogg"), kRate, 2);
    ASSERT_TRUE(battle && sad && title);
    EXPECT_GT(brightness(*battle), brightness(*sad));
    EXPECT_GT(brightness(*battle), brightness(*title));
    EXPECT_GT(rms(*battle, 0, battle->frames()), rms(*sad, 0, sad->frames()));
}

TEST_F(Sounds, EffectsAreShortSoftPcmWav) {
    for (const char* name : kEffects) {
        SCOPED_TRACE(name);
        std::string path = res(std::string("sound/") + name + ".wav");
        ASSERT_TRUE(fs::exists(path));
        auto s = read_wav_pcm16(path);
        ASSERT_TRUE(s) << "not a 16-bit PCM WAV file";
        EXPECT_EQ(s->rate, kRate);
        EXPECT_GE(s->channels, 1);
        EXPECT_LE(s->channels, 2);
        EXPECT_GE(s->seconds(), 0.03);
        EXPECT_LE(s->seconds(), 1.2);
        double p = peak(*s);
        EXPECT_LE(p, 0.71) << "louder than -3 dBFS";
        EXPECT_GE(p, 0.1) << "too quiet to hear";
        EXPECT_LT(brightness(*s), 0.6)
            << "harsh: most of the sound lies in the highest frequencies";
        // Starts and ends at rest, so that neither end clicks.
        for (int c = 0; c < s->channels; ++c) {
            EXPECT_LT(std::fabs(s->at(0, c)), 0.01);
            EXPECT_LT(std::fabs(s->at(s->frames() - 1, c)), 0.01);
        }
        auto decoded = decode_with_mixer(path, kRate, 2);
        ASSERT_TRUE(decoded) << "SDL_mixer does not load it: " << Mix_GetError();
        EXPECT_NEAR(decoded->seconds(), s->seconds(), 0.01);
    }
}

}  // namespace
}  // namespace duel::test
