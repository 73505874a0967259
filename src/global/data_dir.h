#pragma once
// The per-user data directory and the owner-only files kept in it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace duel {

// The platform's usual place for the client's data: `$XDG_DATA_HOME/duel`, else
// `~/.local/share/duel` on Linux; the application-data folders elsewhere. Empty when no
// home can be found.
std::filesystem::path default_data_dir();

// Creates the directory (and missing parents) readable, writable and searchable by its owner
// only. An existing directory is left as it is. False, with one log line, on failure.
bool ensure_data_dir(const std::filesystem::path& dir);

// Replaces the file's content with `text` without ever leaving a partial file: the text goes
// to a new temporary file (mode 0600) in the same folder, is flushed to disk and renamed over
// the target. False, with one log line, on any failure; the old file is then untouched.
bool write_file_atomically(const std::filesystem::path& path, std::string_view text);

// The file's first line without its line end; nullopt when the file does not exist or
// cannot be read (`error` then says why, empty when it does not exist).
std::optional<std::string> read_first_line(const std::filesystem::path& path,
                                           std::string* error = nullptr);

// The whole content of a file; nullopt when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace duel
