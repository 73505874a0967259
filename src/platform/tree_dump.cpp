/*
 * Turns the element tree into text by a recursive walk, and saves that text to a file at
 * intervals. tree_dump_text starts the walk below the root and dump carries the path down;
 * TreeDumper::process puts the frame line in front and renames the finished file into place.
 */
#include "platform/tree_dump.h"

#include "platform/app.h"
#include "platform/control.h"
#include "platform/log.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace duel {

namespace {

// An invisible control ends the walk here, so its descendants get no line whatever their own
// visibility. A child that is not a control is passed over with all below it.
void dump(const Control& c, const std::string& path, std::string& out) {
    if (!c.is_visible()) return;
    const Rect r = c.global_rect();
    out.append(path);
    // Four tabs and four ints of at most 11 characters make 48, and the terminating zero 49, so 64
    // is enough.
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "\t%d\t%d\t%d\t%d", int(std::lround(r.x)),
                  int(std::lround(r.y)), int(std::lround(r.w)), int(std::lround(r.h)));
    out.append(numbers);
    const Value text = c.get_property("text");
    if (auto* s = std::get_if<std::string>(&text)) {
        out.push_back('\t');
        for (char ch : *s) {
            if (ch == '\n')
                out.append("\\n");
            else
                out.push_back(ch);
        }
    }
    out.push_back('\n');
    for (const auto& child : c.children()) {
        const Control* cc = child->as_control();
        if (!cc) continue;
        std::string below = path;
        below.push_back('/');
        below.append(child->name());
        dump(*cc, below, out);
    }
}

}  // namespace

std::string tree_dump_text(Control& root) {
    std::string out;
    for (const auto& child : root.children()) {
        if (const Control* c = child->as_control()) {
            dump(*c, child->name(), out);
            continue;
        }
        // A service node (the scene loader) holds controls of its own.
        for (const auto& grand : child->children()) {
            const Control* g = grand->as_control();
            if (!g) continue;
            std::string path = child->name();
            path.push_back('/');
            path.append(grand->name());
            dump(*g, path, out);
        }
    }
    return out;
}

// An interval below 1 becomes 1, which keeps the modulo in process from dividing by zero.
TreeDumper::TreeDumper(std::string file, int every_frames)
    : Node("tree_dumper"), file_(std::move(file)), every_(every_frames < 1 ? 1 : every_frames) {}

void TreeDumper::ready() { set_process(true); }

void TreeDumper::process(double) {
    // With every_ at 3, the dump is written on calls 3, 6 and 9.
    if (++count_ % every_ != 0 || !app()) return;
    const std::string temp = file_ + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temp, std::ios::trunc);
        const App& a = *app();
        out << "@frame\t" << a.frame_count() << '\t' << a.now_ms() << '\t'
            << std::lround(a.window_size().x) << '\t' << std::lround(a.window_size().y) << '\n'
            << tree_dump_text(app()->root());
        if (!out) {
            log_line("tree dump: cannot write " + temp);
            return;
        }
    }
    if (std::rename(temp.c_str(), file_.c_str()) != 0)
        log_line("tree dump: cannot replace " + file_);
}

}  // namespace duel
