#pragma once
// Drives the game's executable in a real window under Xvfb: its own X display, the game
// started with a --tree-file (its visible element tree with rectangles and texts, stamped
// with the game's frame count and clock), real X pointer events by xdotool at window
// coordinates (the view letterboxed into the window), and screenshots of the X screen for
// the tour (when DUEL_TOUR_DIR is set). Every wait is on a condition: an element of the
// tree, a line of the log, or frames the game has run since (never a fixed time, which a
// loaded machine can outlast).
#include "platform/logical_view.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

namespace duel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The arguments written one after the other.
template <class... A>
inline std::string str(const A&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

inline bool have(const char* program) {
    return run(str("command -v ", program, " >/dev/null 2>&1")) == 0;
}

// A child process by its pid; ended when the object goes: SIGTERM first, and SIGKILL after
// two seconds for a game that answers SIGTERM with a question (the duel asks before leaving).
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
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }
    bool exited() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;  // reaped
        return pid_ <= 0;
    }

private:
    pid_t pid_ = -1;
};

inline std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Element {
    float x = 0, y = 0, w = 0, h = 0;
    std::string text;
};

// One dump of the tree: when the game wrote it (its frame count and clock, 0 before the
// first dump), the window's size as the game knows it, and the elements by path.
struct TreeDump {
    uint64_t frame = 0, ms = 0;
    int window_w = 0, window_h = 0;
    std::map<std::string, Element> elements;
};

// The display, the game's window and what the game writes; `start` brings them up.
// The pid an X server wrote into the lock file of display `number`; -1 without one.
inline pid_t lock_holder(int number) {
    std::ifstream in(str("/tmp/.X", number, "-lock"));
    long pid = -1;
    return (in >> pid) ? pid_t(pid) : pid_t(-1);
}

class WindowDriver {
public:
    WindowDriver(int window_w, int window_h) : window_w(window_w), window_h(window_h) {}

    // Xvfb on a display of its own, then the game with `game_args` (after the executable)
    // writing its tree and log into `dir`; its window moved to the corner and resized.
    // False, with the reason in `failure`, when either does not come up.
    bool start(const std::string& executable, std::vector<std::string> game_args,
               const fs::path& dir) {
        // A display of our own: others run Xvfb on this machine too, and two tests may pick
        // the same free number at once. Ours is the one whose lock file names our Xvfb; an
        // Xvfb that finds its display taken exits, and the next free number is tried.
        int number = 200 + ::getpid() % 700;
        for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
            while (fs::exists(str("/tmp/.X", number, "-lock")) ||
                   fs::exists(str("/tmp/.X11-unix/X", number)))
                number = 200 + (number - 199) % 700;
            xvfb_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", str(":", number), "-screen",
                                                   "0", "1600x1200x24", "-nolisten", "tcp"},
                          std::vector<std::string>{}, dir / "xvfb.log");
            const auto ours = [&] {
                return lock_holder(number) == xvfb_->pid() &&
                       fs::exists(str("/tmp/.X11-unix/X", number));
            };
            if (wait_for([&] { return xvfb_->exited() || ours(); }, 10s) && !xvfb_->exited())
                display_ = str(":", number);
            else
                number = 200 + (number - 199) % 700;
        }
        // The display answers clients (the lock file and the socket come before that).
        if (display_.empty() ||
            !wait_for(
                [&] {
                    return run(str("DISPLAY=", display_,
                                   " xdotool getdisplaygeometry >/dev/null 2>&1")) == 0;
                },
                10s)) {
            failure = "Xvfb did not start: " + read_file(dir / "xvfb.log");
            return false;
        }
        tree_ = dir / "tree.txt";
        log_ = dir / "duel.log";
        std::vector<std::string> argv{executable};
        argv.insert(argv.end(), game_args.begin(), game_args.end());
        argv.insert(argv.end(), {"--tree-file", tree_.string()});
        game_.emplace(std::move(argv),
                      std::vector<std::string>{str("DISPLAY=", display_), "SDL_AUDIODRIVER=dummy",
                                               "SDL_VIDEODRIVER=x11"},
                      log_);
        if (!wait_for(
                [&] {
                    window_ = output_of(
                        str("DISPLAY=", display_,
                            " xdotool search --onlyvisible --name '^duel$' 2>/dev/null | head -1"));
                    return !window_.empty();
                },
                60s)) {  // the software renderer starts slowly on a loaded machine
            failure =
                "no game window: " + read_file(log_) + "\nXvfb: " + read_file(dir / "xvfb.log");
            return false;
        }
        // Until the game has taken the new size (its presses map through it): a resize sent
        // while the window is still being set up can be undone by it.
        TreeDump d;
        for (int attempt = 0; attempt < 10; ++attempt) {
            xdo(str("windowmove ", window_, " 0 0"));
            xdo(str("windowsize ", window_, " ", window_w, " ", window_h));
            if (wait_for(
                    [&] {
                        d = dump();
                        return d.window_w == window_w && d.window_h == window_h;
                    },
                    5s))
                return true;
        }
        failure = str("the game did not take the window size (its dump: frame ", d.frame, ", ",
                      d.window_w, "x", d.window_h, "): ", read_file(log_));
        return false;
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

    TreeDump dump() {
        TreeDump d;
        std::istringstream in(read_file(tree_));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string path;
            if (!std::getline(fields, path, '\t')) continue;
            if (path == "@frame") {
                fields >> d.frame >> d.ms >> d.window_w >> d.window_h;
                continue;
            }
            Element e;
            fields >> e.x >> e.y >> e.w >> e.h;
            if (fields.get() == '\t') std::getline(fields, e.text);
            d.elements.emplace(path, e);  // siblings of one name: the first one counts
        }
        return d;
    }
    std::map<std::string, Element> tree() { return dump().elements; }
    // Waits until the game has written `count` more dumps than the one there now: what the
    // next dump shows came after everything done before the call (an X event sent, a
    // state seen). Ten frames a dump.
    bool frames_pass(int count = 2) {
        const uint64_t from = dump().frame;
        return wait_for([&] { return dump().frame >= from + uint64_t(count) * 10; });
    }
    // Waits until the game's clock, in a dump, has reached `ms`.
    bool game_time_reaches(uint64_t ms) {
        return wait_for([&] { return dump().ms >= ms; });
    }
    // The element of a dump whose path ends with `suffix` (the last in path order), or null.
    static const Element* find(const TreeDump& d, const std::string& suffix) {
        const Element* found = nullptr;
        for (const auto& [path, e] : d.elements)
            if (path.size() >= suffix.size() &&
                path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
                found = &e;
        return found;
    }
    // The element whose path ends with `suffix`, once it is in the tree.
    std::optional<Element> element(const std::string& suffix,
                                   std::chrono::milliseconds bound = 20s) {
        std::optional<Element> found;
        wait_for(
            [&] {
                const TreeDump d = dump();
                if (const Element* e = find(d, suffix)) found = *e;
                return found.has_value();
            },
            bound);
        return found;
    }
    // Presses and releases at a point of the view (logical 1280x720 coordinates), the press
    // and the release in frames of their own (the X server keeps the events in order);
    // returns once the game has run frames past the release.
    void click_at(float x, float y) {
        auto [wx, wy] = window_point(Element{x, y, 0, 0, ""});
        xdo(str("mousemove --window ", window_, " ", wx, " ", wy));
        xdo("mousedown 1");
        frames_pass(1);
        xdo("mouseup 1");
        frames_pass();
    }
    // Lines of the tree below a path (its element included).
    size_t count_below(const std::string& prefix) {
        size_t n = 0;
        std::istringstream in(read_file(tree_));
        std::string line;
        while (std::getline(in, line)) n += line.rfind(prefix, 0) == 0;
        return n;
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
    // The element once it has stopped moving (two dumps 300 ms apart on the game's clock
    // agree): animations such as a fade-in that slides the screen finish before a press.
    std::optional<Element> settled(const std::string& suffix) {
        std::optional<Element> e = element(suffix);
        for (int i = 0; e && i < 40; ++i) {
            if (!game_time_reaches(dump().ms + 300)) return std::nullopt;
            std::optional<Element> again = element(suffix);
            if (!again) return std::nullopt;
            const bool same =
                again->x == e->x && again->y == e->y && again->w == e->w && again->h == e->h;
            e = again;
            if (same) break;
        }
        return e;
    }
    bool click(const std::string& suffix) {
        std::optional<Element> e = settled(suffix);
        if (!e) return false;
        click_at(e->x + e->w / 2, e->y + e->h / 2);
        return true;
    }
    bool drag(const std::string& from, const std::string& to) {
        std::optional<Element> a = settled(from), b = settled(to);
        if (!a || !b) return false;
        auto [x0, y0] = window_point(*a);
        auto [x1, y1] = window_point(*b);
        xdo(str("mousemove --window ", window_, " ", x0, " ", y0));
        xdo("mousedown 1");
        frames_pass(1);
        // As a hand lifts a book: half the height straight first, then on to the target.
        const int ym = y0 + (y1 - y0) / 2;
        for (int i = 1; i <= 8; ++i) {
            const int x = i <= 4 ? x0 : x0 + (x1 - x0) * (i - 4) / 4;
            const int y = i <= 4 ? y0 + (ym - y0) * i / 4 : ym + (y1 - ym) * (i - 4) / 4;
            xdo(str("mousemove --window ", window_, " ", x, " ", y));
            frames_pass(1);
        }
        xdo("mouseup 1");
        frames_pass();
        return true;
    }
    // The window as it is on the X screen, for the tour (when DUEL_TOUR_DIR is set).
    void shot(const std::string& name) {
        const char* dir = std::getenv("DUEL_TOUR_DIR");
        if (!dir || !*dir || !have("xwd")) return;
        frames_pass();  // drawn
        const std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
        run(str("xwd -display ", display_, " -root -silent | ", convert, " xwd:- -crop ", window_w,
                "x", window_h, "+0+0 +repage ", (fs::path(dir) / name).string(),
                ".png 2>/dev/null"));
    }

    const int window_w, window_h;
    std::string failure;
    std::string display_, window_;
    fs::path tree_, log_;
    std::optional<Child> xvfb_, game_;
};

}  // namespace duel::test
