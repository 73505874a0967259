#pragma once
// One table of command-line options. Each layer adds its own rows (the name, the value it
// takes, a line of help, and what reads the value); one walk over the arguments fills them
// all, and the usage is printed from the same rows, so an option cannot be read without being
// listed. `--help` is always a row.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace duel {

struct OptionRow {
    std::string name;        // "--frames"
    std::string value_name;  // "N"; empty for a switch
    std::string help;        // one line for the usage
    // What a good value is, for the error line: "--frames needs <expects>, not "abc"".
    std::string expects;
    // Reads the value ("" for a switch); false when the value is not one it takes.
    std::function<bool(const std::string&)> read;
};

class OptionTable {
public:
    explicit OptionTable(std::string program, std::string summary = {});

    void add(OptionRow row);

    enum class Outcome { RUN, HELP, ERROR };
    // Walks the arguments (program name first). Values come as the next argument or after
    // "=" ("--server=host"). Stops at the first unknown option, missing or bad value (ERROR,
    // with the reason in `error()`) or at `--help` (HELP).
    Outcome parse(const std::vector<std::string>& args);
    const std::string& error() const { return error_; }

    // "usage: PROGRAM [OPTIONS]" and one aligned line per row.
    std::string usage() const;

    // The whole start of a program: parses, prints the usage to standard output for HELP, and
    // the error with the usage to standard error for ERROR. The exit status when the program
    // should stop at once (0 after the help, 2 after an error), -1 when it should run.
    int parse_or_exit_status(const std::vector<std::string>& args);

private:
    const OptionRow* find(std::string_view name) const;

    std::string program_;
    std::string summary_;
    std::vector<OptionRow> rows_;
    std::string error_;
};

// A whole number from `min` to `max` in `text` (all of it), for rows that read numbers.
bool parse_whole_number(const std::string& text, long min, long max, long& out);

}  // namespace duel
