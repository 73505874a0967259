#pragma once
// The log: plain lines on standard output. Tests capture the lines with LogCapture.
#include <string>
#include <string_view>
#include <vector>

namespace duel {

// Writes one line (a line feed is added) to standard output and to any capture.
void log_line(std::string_view line);

// While alive, records every logged line (lines still reach standard output).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    bool contains(std::string_view needle) const;  // some line contains the text
    size_t count(std::string_view needle) const;   // lines that contain the text
    void clear() { lines_.clear(); }

private:
    friend void log_line(std::string_view line);
    std::vector<std::string> lines_;
    LogCapture* previous_ = nullptr;
};

}  // namespace duel
