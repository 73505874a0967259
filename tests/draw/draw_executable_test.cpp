// `duel --screenshot FILE` draws the start layout with the software renderer and writes a PNG,
// with no display; bad options fail with a message instead of running.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the executable with `args`; the exit status, and its output in `out`.
int run(const std::string& args, std::string& out,
        const std::string& env = "SDL_VIDEODRIVER=dummy") {
    const std::string cmd = env + " " + DUEL_EXECUTABLE + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ExecutableTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("duel-exe-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(ExecutableTest, ScreenshotOfTheTitleWithoutADisplay) {
    const fs::path png = dir_ / "title.png";
    std::string out;
    // An option of another layer (--data-dir) is in the same table. A second of frames lets
    // the title fade in.
    ASSERT_EQ(run("--screenshot " + png.string() + " --frames 60 --data-dir " + dir_.string(), out),
              0)
        << out;
    SDL_Surface* s = IMG_Load(png.string().c_str());
    ASSERT_NE(s, nullptr) << out;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(argb->w, 1280);
    EXPECT_EQ(argb->h, 720);
    // The game's name in gold letters on the left; the tiled background repeats every 256 pixels.
    auto px = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                 y * argb->pitch)[x];
    };
    int gold = 0;
    for (int y = 370; y < 470; ++y)
        for (int x = 160; x < 460; ++x) {
            const uint32_t p = px(x, y);
            if (((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 170 && (p & 0xff) < 170) ++gold;
        }
    EXPECT_GT(gold, 500);
    // The drifting background fills the corners: dark blue, never the black of an empty frame.
    for (auto [x, y] :
         {std::pair{2, 2}, std::pair{1277, 2}, std::pair{2, 717}, std::pair{1277, 717}}) {
        const uint32_t p = px(x, y);
        const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
        EXPECT_GT(b, 20) << x << "," << y;
        EXPECT_GE(b, r) << x << "," << y;
        EXPECT_LT(r + g + b, 360) << x << "," << y;
    }
    EXPECT_NE(px(2, 2), px(900, 380));  // the play button
    SDL_FreeSurface(argb);
}

TEST_F(ExecutableTest, BadOptionsAndLayoutsFailWithALine) {
    // Option errors end with status 2 and the usage; a layout or a file that fails, with 1.
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--frames", 2, "--frames needs a value (N)"},
        {"--headless --frames zero", 2, "--frames needs a whole number above 0, not \"zero\""},
        {"--headless --frames abc", 2, "--frames needs a whole number above 0, not \"abc\""},
        {"--headless --frames 5 --unknown-flag", 2, "unknown option --unknown-flag"},
        {"--headless stray", 2, "unexpected argument \"stray\""},
        {"--server :1 --headless", 2, "--server needs HOST or HOST:PORT"},
        {"--headless --frames 2 --layout scenes/no_such_layout", 1, "scenes/no_such_layout.json"},
        {"--screenshot " + (dir_ / "no" / "such" / "dir.png").string(), 1, "could not write"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run(c.args, out), c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(out.find("usage: duel [OPTIONS]") != std::string::npos, c.status == 2)
            << c.args << "\n"
            << out;
        if (c.status == 2) {
            EXPECT_EQ(out.find("first frame shown"), std::string::npos)
                << "an option error stops before the game starts: " << c.args;
        }
    }
}

TEST_F(ExecutableTest, HelpListsEveryOptionAndExits) {
    std::string out;
    EXPECT_EQ(run("--help", out), 0) << out;
    for (const char* option : {"--help", "--headless", "--screenshot FILE", "--frames N",
                               "--server [tls://|tcp://]HOST[:PORT]", "--ca-file FILE",
                               "--data-dir DIR", "--tree-file FILE"})
        EXPECT_NE(out.find(option), std::string::npos) << option << "\n" << out;
    EXPECT_EQ(out.find("first frame shown"), std::string::npos) << "--help starts no game";
}

// With the usual audio drivers on a machine without a sound card, the one line is ours: the
// ALSA library's own lines are dropped, and it comes after the first frame. (Where a card
// exists there is nothing to check.)
TEST_F(ExecutableTest, NoSoundIsOneLineWithoutTheAlsaLibrarysOwn) {
    std::string out;
    ASSERT_EQ(run("--frames 3 --server 127.0.0.1:1 --data-dir " + dir_.string(), out,
                  "env -u SDL_AUDIODRIVER SDL_VIDEODRIVER=dummy"),
              0)
        << out;
    if (out.find("Audio: no sound") == std::string::npos) GTEST_SKIP() << "this machine has sound";
    EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << out;
    // The sound system is asked once the first picture is on screen, not before.
    EXPECT_LT(out.find("first frame shown"), out.find("Audio: no sound")) << out;
}

TEST_F(ExecutableTest, HeadlessRunsItsFramesAndEnds) {
    std::string out;
    EXPECT_EQ(run("--headless --frames 5 --data-dir " + dir_.string(), out), 0) << out;
    EXPECT_NE(out.find("first frame shown"), std::string::npos) << out;
}

}  // namespace
