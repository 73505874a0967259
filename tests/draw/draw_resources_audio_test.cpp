// The resource tree (lookup, caching, missing files, paths that would leave it), materials,
// and the audio back ends (the null one's record; SDL_mixer without a device or a file).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/audio.h"
#include "platform/log.h"
#include "platform/material.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

namespace duel {
namespace {

// A resource tree of its own for each test, removed afterwards.
class TempRes : public ::testing::Test {
protected:
    // The process id and a random number go into the directory name, so test processes running at
    // the same time don't share a tree. The three subdirectories are made here because write()
    // opens files without creating their parents. Once the root is set, the relative paths in the
    // tests resolve inside this tree.
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() /
               ("duel-draw-" + std::to_string(rd()) + "-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "art-built");
        fs::create_directories(dir_ / "shaders");
        fs::create_directories(dir_ / "sound");
        Resources::set_root(dir_.string());
    }
    // The root is reset before the tree is deleted, so Resources no longer points at it. The
    // error_code overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        Resources::set_root("");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Binary mode stores the bytes unchanged on every platform, which the WAV data below relies
    // on.
    void write(const std::string& rel, const std::string& text) {
        std::ofstream(dir_ / rel, std::ios::binary) << text;
    }
    void write_png(const std::string& rel, int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, 0xff336699u);
        ASSERT_EQ(IMG_SavePNG(s, (dir_ / rel).string().c_str()), 0);
        SDL_FreeSurface(s);
    }
    fs::path dir_;
};

TEST_F(TempRes, ImagesLoadOnceAndMissingOnesAreNull) {
    write_png("art-built/icon.png", 8, 6);
    auto a = Resources::texture("art-built/icon.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width(), 8);
    EXPECT_EQ(a->height(), 6);
    // Comparing the pointers shows that the second lookup returned the same object, not an equal
    // second copy.
    EXPECT_EQ(a, Resources::texture("art-built/icon.png"));
    // Four bytes a pixel: 8 x 6 x 4 = 192. The exact total also means that nothing from an earlier
    // test is still counted.
    EXPECT_EQ(Resources::cached_bytes(), 8u * 6u * 4u);

    LogCapture log;
    EXPECT_EQ(Resources::texture("art-built/missing.png"), nullptr);
    EXPECT_EQ(Resources::texture("art-built/missing.png"), nullptr);
    EXPECT_EQ(log.count("art-built/missing.png"), 1u);  // said once, not every frame
    // This file exists but can't be decoded, so it takes a different failure path from the missing
    // one; both end in null and a log line.
    write("art-built/broken.png", "not a png");
    EXPECT_EQ(Resources::texture("art-built/broken.png"), nullptr);
    EXPECT_TRUE(log.contains("art-built/broken.png"));
}

TEST_F(TempRes, PathsMayNotLeaveTheTree) {
    write("inside.txt", "yes");
    EXPECT_EQ(Resources::read_text("inside.txt").value_or(""), "yes");
    // One case for each way out: a parent step, an absolute path, a path that climbs out only
    // after going down (a/../../b comes to ../b), and the empty path.
    for (const char* bad : {"../outside.txt", "/etc/passwd", "a/../../b", ""}) {
        EXPECT_EQ(Resources::path(bad), "") << bad;
        EXPECT_FALSE(Resources::read_text(bad)) << bad;
    }
}

TEST_F(TempRes, MaterialsFromFiles) {
    write("shaders/greyscale.material", R"({"type": "greyscale"})");
    write(
        "shaders/spot.material",
        R"({"type": "spotlight", "params": {"radius": 10, "position": [5, 6], "color": "#00000080"}})");
    // Valid JSON with an unknown type, then text that isn't JSON at all: both must give null and
    // name the file in the log.
    write("shaders/odd.material", R"({"type": "sepia"})");
    write("shaders/bad.material", "{not json");
    auto grey = Resources::material("shaders/greyscale.material");
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->kind(), Material::Kind::Greyscale);
    EXPECT_EQ(grey, Resources::material("shaders/greyscale.material"));
    auto spot = Resources::material("shaders/spot.material");
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->get_float("radius"), 10.f);
    EXPECT_EQ(spot->get_vec2("position"), (Vec2{5, 6}));
    // The last two hex digits are alpha: 0x80 is 128, so about 0.502.
    EXPECT_NEAR(spot->get_color("color").a, 128 / 255.f, 1e-4);
    auto copy = spot->duplicate();
    copy->set_shader_param("radius", 0.f);
    EXPECT_EQ(spot->get_float("radius"), 10.f);  // a duplicate has parameters of its own
    LogCapture log;
    EXPECT_EQ(Resources::material("shaders/odd.material"), nullptr);
    EXPECT_EQ(Resources::material("shaders/bad.material"), nullptr);
    EXPECT_TRUE(log.contains("shaders/odd.material"));
    EXPECT_TRUE(log.contains("shaders/bad.material"));
}

TEST_F(TempRes, NullAudioRecordsAndReportsOnTheMainThread) {
    // One byte is enough, since the null back end accepts these files without real audio in them.
    write("sound/title.ogg", "x");
    write("sound/button.wav", "x");
    NullAudio audio;
    std::vector<int> finished;
    audio.on_effect_finished = [&](int id) { finished.push_back(id); };
    audio.set_music_volume_db(-3);
    EXPECT_TRUE(audio.play_music("sound/title.ogg", true));
    EXPECT_FALSE(audio.play_music("sound/none.ogg", true));  // stops the old one, plays nothing
    EXPECT_FALSE(audio.music_playing());
    // With automatic finishing off, an effect keeps playing until finish_effect names it, so a can
    // outlast b.
    audio.set_auto_finish(false);
    int a = audio.play_effect("sound/button.wav");
    int b = audio.play_effect("sound/button.wav", -6);
    EXPECT_EQ(audio.play_effect("sound/missing.wav"), 0);
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    using R = NullAudio::Record;
    // The failed play_music leaves only the stop of the old track, and the missing effect leaves
    // no record. Music entries carry the music volume of -3, effects their own 0 or -6.
    EXPECT_EQ(audio.records(), (std::vector<R>{{"music", "sound/title.ogg", true, -3, 0},
                                               {"stop_music", "sound/title.ogg", false, -3, 0},
                                               {"effect", "sound/button.wav", false, 0, a},
                                               {"effect", "sound/button.wav", false, -6, b}}));
    audio.finish_effect(b);
    EXPECT_TRUE(finished.empty());  // reported by poll, not from inside the back end
    audio.poll();
    EXPECT_EQ(finished, std::vector<int>{b});
    EXPECT_TRUE(audio.effect_playing(a));
    EXPECT_FALSE(audio.effect_playing(b));
    // A second poll must not report b again.
    audio.poll();
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(TempRes, MixerPlaysAWaveAndReportsItsEnd) {
    // 20 ms of silence as a WAV file.
    const int rate = 8000, samples = 160;
    std::string wav = "RIFF";
    // WAV numbers are little-endian, lowest byte first: 8000 is 0x1F40 and is written as 40 1F 00
    // 00.
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) wav += char((v >> (8 * k)) & 0xff);
    };
    auto u16 = [&](uint16_t v) {
        wav += char(v & 0xff);
        wav += char(v >> 8);
    };
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of
    // data header and 320 of samples, 356 in all.
    u32(36 + samples * 2);
    wav += "WAVEfmt ";
    // The format chunk has 16 bytes: PCM, one channel, the sample rate, bytes a second (16000),
    // bytes a frame (2) and bits a sample (16).
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(samples * 2);
    wav.append(samples * 2, '\0');
    write("sound/click.wav", wav);

    auto audio = make_mixer_audio();
    std::vector<int> finished;
    audio->on_effect_finished = [&](int id) { finished.push_back(id); };
    // The device opens at the second poll (after the game's first frame); music asked for
    // before then waits for it.
    EXPECT_TRUE(audio->play_music("sound/nothing.ogg", true));
    EXPECT_TRUE(audio->music_playing()) << "waiting for the device";
    audio->poll();
    audio->poll();
    EXPECT_FALSE(audio->music_playing()) << "the file is missing";
    EXPECT_EQ(audio->play_effect("sound/nothing.wav"), 0);
    // With the start no longer put off, the missing file is refused at once, where the same call
    // returned true before the polls.
    EXPECT_FALSE(audio->play_music("sound/nothing.ogg", true));
    int id = audio->play_effect("sound/click.wav");
    // The file is known to be there, so an id of 0 is taken to mean that no device opened. The
    // checks above don't need one.
    if (id == 0) GTEST_SKIP() << "no audio device, even a dummy one";
    for (int k = 0; k < 3000 && finished.empty(); ++k) {
        SDL_Delay(10);  // the dummy device plays in real time on its own thread; 30 s bound for
                        // loaded machines
        audio->poll();
    }
    // Comparing the whole list checks both the id and that the end was reported once.
    EXPECT_EQ(finished, std::vector<int>{id});
}

}  // namespace
}  // namespace duel
