// The road from launch in a real window under Xvfb, driven by real X pointer events
// (xdotool) at window coordinates, with the window resized to 900x800 so the letterboxed
// mapping is used. The game writes its visible element tree (--tree-file); the test finds
// elements and checks screens there and in the log, and keeps a screenshot of each step for
// the tour. Skipped when Xvfb or xdotool is missing.
#include "platform/logical_view.h"
#include "server_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace duel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int window_w = 900, window_h = 800;

// The arguments written one after the other.
template <class... A>
std::string str(const A&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

int run(const std::string& command) { return std::system(command.c_str()); }

bool have(const char* program) { return run(str("command -v ", program, " >/dev/null 2>&1")) == 0; }

// A child process by its pid; ended (SIGTERM, then waited for) when the object goes.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& out) {
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            if (FILE* f = std::fopen(out.c_str(), "w")) {
                ::dup2(fileno(f), 1);
                ::dup2(fileno(f), 2);
            }
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }
    bool exited() {
        int status = 0;
        return pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_;
    }

private:
    pid_t pid_ = -1;
};

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A field of /proc/<pid>/status in kB ("VmRSS", "RssAnon", "RssFile"); -1 when absent.
long status_kb(pid_t pid, const std::string& field) {
    std::istringstream in(read_file(str("/proc/", pid, "/status")));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

struct Element {
    float x = 0, y = 0, w = 0, h = 0;
    std::string text;
};

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing";
        ASSERT_TRUE(server_.running());
        display_ = str(":", 200 + ::getpid() % 700);
        xvfb_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", display_, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                      std::vector<std::string>{}, temp_.path() / "xvfb.log");
        ASSERT_TRUE(wait_for([&] { return fs::exists(str("/tmp/.X11-unix/X", display_.substr(1))); }, 10s));
        tree_ = temp_.path() / "tree.txt";
        log_ = temp_.path() / "duel.log";
        game_.emplace(std::vector<std::string>{DUEL_EXECUTABLE, "--server", str("127.0.0.1:", server_.port()),
                                               "--data-dir", (temp_.path() / "data").string(), "--tree-file", tree_.string()},
                      std::vector<std::string>{str("DISPLAY=", display_), "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"}, log_);
        ASSERT_TRUE(wait_for([&] {
            window_ = output_of(str("DISPLAY=", display_, " xdotool search --onlyvisible --name '^duel$' 2>/dev/null | head -1"));
            return !window_.empty();
        }, 20s)) << read_file(log_);
        xdo(str("windowmove ", window_, " 0 0"));
        xdo(str("windowsize ", window_, " ", window_w, " ", window_h));
        std::this_thread::sleep_for(400ms);
    }

    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    void xdo(const std::string& args) {
        run(str("DISPLAY=", display_, " xdotool ", args, " >/dev/null 2>&1"));
    }

    std::map<std::string, Element> tree() {
        std::map<std::string, Element> elements;
        std::istringstream in(read_file(tree_));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string path;
            Element e;
            if (!std::getline(fields, path, '\t')) continue;
            fields >> e.x >> e.y >> e.w >> e.h;
            if (fields.get() == '\t') std::getline(fields, e.text);
            elements[path] = e;
        }
        return elements;
    }
    // The element whose path ends with `suffix`, once it is in the tree.
    std::optional<Element> element(const std::string& suffix, std::chrono::milliseconds bound = 20s) {
        std::optional<Element> found;
        wait_for([&] {
            for (auto& [path, e] : tree())
                if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
                    found = e;
            return found.has_value();
        }, bound);
        return found;
    }
    bool screen_is(const std::string& name) {
        return wait_for([&] {
            auto t = tree();
            return t.count(str("scene_loader/scene_holder/", name)) && !t.count("transition_bg");
        });
    }
    bool log_has(const std::string& text) {
        return wait_for([&] { return read_file(log_).find(text) != std::string::npos; }, 20s);
    }
    // The centre of an element in window pixels: the view letterboxed into the window.
    std::pair<int, int> window_point(const Element& e) {
        LogicalView view({1280, 720}, {float(window_w), float(window_h)});
        Rect r = view.to_output({e.x, e.y, e.w, e.h});
        return {int(r.x + r.w / 2), int(r.y + r.h / 2)};
    }
    // The element once it has stopped moving (two dumps 300 ms apart agree): animations
    // such as a fade-in that slides the screen finish before a press.
    std::optional<Element> settled(const std::string& suffix) {
        std::optional<Element> e = element(suffix);
        for (int i = 0; e && i < 40; ++i) {
            std::this_thread::sleep_for(300ms);
            std::optional<Element> again = element(suffix);
            if (!again) return std::nullopt;
            const bool same = again->x == e->x && again->y == e->y && again->w == e->w && again->h == e->h;
            e = again;
            if (same) break;
        }
        return e;
    }
    bool click(const std::string& suffix) {
        std::optional<Element> e = settled(suffix);
        if (!e) return false;
        auto [x, y] = window_point(*e);
        xdo(str("mousemove --window ", window_, " ", x, " ", y));
        std::this_thread::sleep_for(150ms);
        xdo("mousedown 1");
        std::this_thread::sleep_for(100ms);
        xdo("mouseup 1");
        std::this_thread::sleep_for(250ms);
        return true;
    }
    bool drag(const std::string& from, const std::string& to) {
        std::optional<Element> a = settled(from), b = settled(to);
        if (!a || !b) return false;
        auto [x0, y0] = window_point(*a);
        auto [x1, y1] = window_point(*b);
        xdo(str("mousemove --window ", window_, " ", x0, " ", y0));
        std::this_thread::sleep_for(150ms);
        xdo("mousedown 1");
        for (int i = 1; i <= 8; ++i) {
            xdo(str("mousemove --window ", window_, " ", x0 + (x1 - x0) * i / 8, " ", y0 + (y1 - y0) * i / 8));
            std::this_thread::sleep_for(40ms);
        }
        xdo("mouseup 1");
        std::this_thread::sleep_for(300ms);
        return true;
    }
    // The window as it is on the X screen, for the tour (when DUEL_TOUR_DIR is set).
    void shot(const std::string& name) {
        const char* dir = std::getenv("DUEL_TOUR_DIR");
        if (!dir || !*dir || !have("xwd")) return;
        std::this_thread::sleep_for(300ms);
        const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
        run(str("xwd -display ", display_, " -root -silent | ", convert, " xwd:- -crop ", window_w, "x",
                window_h, "+0+0 ", (fs::path(dir) / name).string(), ".png 2>/dev/null"));
    }

    test::TempDir temp_;
    test::ServerProcess server_{DUEL_SERVER_BINARY};
    std::string display_, window_;
    fs::path tree_, log_;
    std::optional<Child> xvfb_, game_;
};

TEST_F(RealWindow, TitleToGameModeAndBack) {
    ASSERT_TRUE(screen_is("title")) << read_file(log_);
    EXPECT_TRUE(log_has("No save data."));
    ASSERT_TRUE(wait_for([&] {
        auto e = element("title/ui/avatar_profile/online_label", 1s);
        return e && e->text == "Online";
    })) << read_file(log_);
    shot("16-window-title");

    ASSERT_TRUE(click("title/ui/play_button"));
    ASSERT_TRUE(element("confirm_popup/nine_patch_rect/no_button").has_value()) << read_file(log_);
    shot("17-window-first-play-question");
    ASSERT_TRUE(click("confirm_popup/nine_patch_rect/no_button"));
    ASSERT_TRUE(screen_is("game_mode_select")) << read_file(log_);
    shot("18-window-game-mode");

    ASSERT_TRUE(click("game_mode_select/ui/back_button"));
    ASSERT_TRUE(screen_is("title")) << read_file(log_);

    // Memory after the road: all of it, and the game's own (without the mapped libraries,
    // among them the software GL driver of Xvfb).
    const long rss = status_kb(game_->pid(), "VmRSS"), anon = status_kb(game_->pid(), "RssAnon");
    RecordProperty("resident_kb", int(rss));
    RecordProperty("resident_anonymous_kb", int(anon));
    std::printf("resident after the road: %ld kB, of which anonymous %ld kB\n", rss, anon);
    EXPECT_LE(anon, 120 * 1024);
}

}  // namespace
}  // namespace duel
