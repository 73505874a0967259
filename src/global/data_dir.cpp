/*
 * Locates the client's data folder, creates it, and replaces or reads single files. The functions
 * share no state, but order matters: write_file_atomically makes no folders, so the target's
 * folder must exist first, which ensure_data_dir can see to. Failures are reported as false or
 * nullopt, and the functions that create things also log the cause. Windows has its own branches,
 * without the POSIX permission and disk-sync calls.
 */
#include "global/data_dir.h"

#include "platform/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duel {

namespace fs = std::filesystem;

namespace {

// A variable set to an empty string counts as unset, so callers need only test for an empty path.
fs::path env_path(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path();
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

fs::path default_data_dir() {
#if defined(_WIN32)
    fs::path base = env_path("APPDATA");
    return base.empty() ? base : base / "duel";
#elif defined(__APPLE__)
    fs::path home = env_path("HOME");
    return home.empty() ? home : home / "Library" / "Application Support" / "duel";
#else
    // Relative XDG values are invalid and must be ignored.
    fs::path xdg = env_path("XDG_DATA_HOME");
    // XDG_DATA_HOME=/x gives /x/duel; a relative value such as data falls through to HOME.
    if (!xdg.empty() && xdg.is_absolute()) return xdg / "duel";
    fs::path home = env_path("HOME");
    return home.empty() ? home : home / ".local" / "share" / "duel";
#endif
}

bool ensure_data_dir(const fs::path& dir) {
    if (dir.empty()) {
        log_line("Could not create the data directory: no path");
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
#ifndef _WIN32
    // Each missing level is made with mode 0700 from the start, so it is never open to others.
    fs::path partial;
    for (const fs::path& part : dir) {
        partial /= part;
        if (fs::is_directory(partial, ec)) continue;
        // EEXIST is accepted because another process may create the level between the check and
        // mkdir. A plain file of that name gives it too, which the check after the loop catches.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            log_line("Could not create the data directory " + partial.string() + ": " +
                     errno_text());
            return false;
        }
    }
    if (!fs::is_directory(dir, ec)) {
        log_line("Could not create the data directory " + dir.string());
        return false;
    }
    return true;
#else
    // create_directories also returns false when there was nothing to create, hence the second
    // test.
    if (!fs::create_directories(dir, ec) && !fs::is_directory(dir)) {
        log_line("Could not create the data directory " + dir.string() + ": " + ec.message());
        return false;
    }
    return true;
#endif
}

bool write_file_atomically(const fs::path& path, std::string_view text) {
#ifndef _WIN32
    // The temporary file sits beside the target because rename cannot cross file systems. mkstemp
    // overwrites the X characters in place, so temp then holds the real name.
    std::string temp = path.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());  // a fresh file of mode 0600 in the target's folder
    if (fd < 0) {
        log_line("Could not write " + path.string() + ": " + errno_text());
        return false;
    }
    // Callers pass errno_text() as the argument, so the cause is read before close and unlink can
    // change errno.
    auto fail = [&](const std::string& why) {
        ::close(fd);
        ::unlink(temp.c_str());
        log_line("Could not write " + path.string() + ": " + why);
        return false;
    };
    if (::fchmod(fd, 0600) != 0) return fail(errno_text());
    const char* data = text.data();
    size_t left = text.size();
    // write may take fewer bytes than asked: if 4 of 10 go out, data advances by 4 and left
    // becomes 6. Empty text skips the loop and yields an empty file.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text());
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // The data and the size needed to read it back; the other metadata can wait.
#if defined(__APPLE__)
    if (::fsync(fd) != 0) return fail(errno_text());
#else
    // Must precede the rename: otherwise a power loss could leave the target's name on a file
    // whose data never reached the disk.
    if (::fdatasync(fd) != 0) return fail(errno_text());
#endif
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        log_line("Could not write " + path.string() + ": " + errno_text());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        std::string why = errno_text();
        ::unlink(temp.c_str());
        log_line("Could not write " + path.string() + ": " + why);
        return false;
    }
    return true;
#else
    fs::path temp = path;
    temp += ".tmp";
    {
        // The inner scope closes the stream before the rename, which Windows can refuse for an
        // open file.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            log_line("Could not write " + path.string());
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        log_line("Could not write " + path.string() + ": " + ec.message());
        return false;
    }
    return true;
#endif
}

std::optional<std::string> read_first_line(const fs::path& path, std::string* error) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        if (error) error->clear();
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = errno_text();
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    // Only bad() is an error: an empty file merely sets the fail and end flags, and gives an empty
    // line, not nullopt.
    if (in.bad()) {
        if (error) *error = "read error";
        return std::nullopt;
    }
    // getline removes the line feed, but binary mode keeps the carriage return of a CRLF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

}  // namespace duel
