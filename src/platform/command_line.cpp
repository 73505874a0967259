/*
 * Matches program arguments against a table of rows and hands each value to its row's reader.
 * parse() goes left to right and stops at the first problem or at the help option, so readers of
 * earlier options have already run by then. parse_or_exit_status() wraps that walk and turns its
 * outcome into printed text and a status.
 */
#include "platform/command_line.h"

#include "platform/log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace duel {

OptionTable::OptionTable(std::string program, std::string summary)
    : program_(std::move(program)), summary_(std::move(summary)) {
    // The null reader is not reached, because parse() returns on this name first.
    rows_.push_back({"--help", "", "print these options and exit", "", nullptr});
}

void OptionTable::add(OptionRow row) {
    if (find(row.name)) {
        log_line("command line: " + row.name + " is listed twice; the first row stays");
        return;
    }
    rows_.push_back(std::move(row));
}

const OptionRow* OptionTable::find(std::string_view name) const {
    for (const OptionRow& row : rows_)
        if (row.name == name) return &row;
    return nullptr;
}

OptionTable::Outcome OptionTable::parse(const std::vector<std::string>& args) {
    error_.clear();
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const size_t eq = arg.find('=');
        // Only arguments with two dashes are split, at the first equals sign: "--server=a=b" gives
        // the name "--server" and the value "a=b".
        const bool inline_value = arg.starts_with("--") && eq != std::string::npos;
        const std::string name = inline_value ? arg.substr(0, eq) : arg;
        const OptionRow* row = find(name);
        if (!row) {
            error_ = arg.starts_with("-") ? "unknown option " + arg
                                          : "unexpected argument \"" + arg + "\"";
            return Outcome::ERROR;
        }
        if (row->name == "--help") return Outcome::HELP;
        std::string value;
        if (row->value_name.empty()) {
            if (inline_value) {
                error_ = name + " takes no value";
                return Outcome::ERROR;
            }
        } else if (inline_value) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so "--frames --help" passes
            // "--help" to the reader. The increment keeps the loop from seeing it again as an
            // option.
            value = args[++i];
        } else {
            error_ = name + " needs a value (" + row->value_name + ")";
            return Outcome::ERROR;
        }
        // A row without a reader accepts its value and drops it.
        if (row->read && !row->read(value)) {
            error_ = name + " needs " + (row->expects.empty() ? row->value_name : row->expects) +
                     ", not \"" + value + "\"";
            return Outcome::ERROR;
        }
    }
    return Outcome::RUN;
}

std::string OptionTable::usage() const {
    std::string out = "usage: " + program_ + " [OPTIONS]\n";
    if (!summary_.empty()) out += summary_ + "\n";
    out += "\noptions:\n";
    auto left = [](const OptionRow& row) {
        return row.value_name.empty() ? row.name : row.name + " " + row.value_name;
    };
    size_t width = 0;
    for (const OptionRow& row : rows_) width = std::max(width, left(row).size());
    for (const OptionRow& row : rows_) {
        const std::string l = left(row);
        // Pads to the widest left part plus two: with a width of 10, "--help" gets 10 - 6 + 2 = 6
        // spaces.
        out += "  " + l + std::string(width - l.size() + 2, ' ') + row.help + "\n";
    }
    return out;
}

int OptionTable::parse_or_exit_status(const std::vector<std::string>& args) {
    switch (parse(args)) {
        case Outcome::RUN: return -1;
        case Outcome::HELP: std::fputs(usage().c_str(), stdout); return 0;
        case Outcome::ERROR: break;
    }
    const std::string line = program_ + ": " + error_ + "\n";
    std::fputs(line.c_str(), stderr);
    std::fputs(usage().c_str(), stderr);
    return 2;
}

bool parse_whole_number(const std::string& text, long min, long max, long& out) {
    // strtol would skip leading spaces and take a plus sign, so " 5" and "+5" are refused here.
    if (text.empty() || !(std::isdigit((unsigned char)text[0]) || text[0] == '-')) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
    // a good number.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Text left over after the digits fails: "12x" stops at the x, and a lone "-" converts
    // nothing. On failure `out` keeps its old value.
    if (errno == ERANGE || !end || *end || n < min || n > max) return false;
    out = n;
    return true;
}

}  // namespace duel
