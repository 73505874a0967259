/*
 * Prints each line at once and copies it into every live capture, following a chain from the
 * newest capture to the oldest.
 */
#include "platform/log.h"

#include <cstdio>

namespace duel {

namespace {
LogCapture* g_capture = nullptr;
}

void log_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    for (LogCapture* c = g_capture; c; c = c->previous_) c->lines_.emplace_back(line);
}

LogCapture::LogCapture() : previous_(g_capture) { g_capture = this; }

LogCapture::~LogCapture() {
    // Captures nest; unlink this one wherever it is in the chain.
    LogCapture** link = &g_capture;
    while (*link && *link != this) link = &(*link)->previous_;
    if (*link) *link = previous_;
}

bool LogCapture::contains(std::string_view needle) const { return count(needle) > 0; }

size_t LogCapture::count(std::string_view needle) const {
    size_t n = 0;
    // Counts lines, not occurrences: "aa" against the needle "a" adds one, and an empty needle
    // matches every line.
    for (const auto& l : lines_)
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

}  // namespace duel
