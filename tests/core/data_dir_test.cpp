// The per-user data directory and the atomic, owner-only writes into it.
#include "global/data_dir.h"
#include "platform/log.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace duel {
namespace {

namespace fs = std::filesystem;

// The mask keeps the permission bits and drops the file type: a regular file's 0100600 becomes
// 0600. A path that cannot be examined gives 0, which matches none of the expected modes.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

std::string content_of(const fs::path& path) { return read_whole_file(path).value_or("<none>"); }

// Counts direct entries, subfolders included, without going into them. The write tests use it to
// notice a temporary file left beside the target.
size_t entries_in(const fs::path& dir) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
    return count;
}

// Sets an environment variable for the test's duration (each test runs in its own process).
class ScopedEnv {
public:
    // A null value unsets the variable, while "" sets it to empty. The name is kept as a pointer
    // and must outlive the object; the old value is copied, because changing the environment may
    // invalidate what getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back the earlier state, including the variable not having been set at all.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataDir, DefaultFollowsXdgThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data/duel"},
        {nullptr, "/home/u", "/home/u/.local/share/duel"},
        {"", "/home/u", "/home/u/.local/share/duel"},
        {"relative/data", "/home/u", "/home/u/.local/share/duel"},  // relative XDG is ignored
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Both live for one pass of the loop, so each case starts from the real environment again.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(default_data_dir(), fs::path(c.expected))
            << "XDG_DATA_HOME=" << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(DataDir, CreatedOwnerOnlyWithMissingParents) {
    test::TempDir temp;
    fs::path dir = temp.path() / "a" / "b" / "duel";
    ASSERT_TRUE(ensure_data_dir(dir));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(mode_of(dir), 0700u);
    // The parents made on the way get the same owner-only mode as the last folder.
    EXPECT_EQ(mode_of(temp.path() / "a"), 0700u);
    EXPECT_TRUE(ensure_data_dir(dir)) << "an existing directory is fine";
}

TEST(DataDir, RefusesAPathThroughAFile) {
    test::TempDir temp;
    // The unnamed stream is closed at the end of this statement, so the file is on disk before the
    // path through it is tried.
    std::ofstream(temp.path() / "file") << "x";
    LogCapture log;
    EXPECT_FALSE(ensure_data_dir(temp.path() / "file" / "duel"));
    EXPECT_TRUE(log.contains("Could not create the data directory"));
    // An empty path is what default_data_dir gives when neither variable is set; it must be
    // refused and not taken as the current folder.
    EXPECT_FALSE(ensure_data_dir(fs::path()));
}

TEST(AtomicWrite, ReplacesContentWithOwnerOnlyFile) {
    test::TempDir temp;
    fs::path file = temp.path() / "saved.json";
    {
        std::ofstream old(file);
        old << "an old and much longer content that must not survive in part\n";
    }
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(write_file_atomically(file, "{\"a\":1}\n"));
    EXPECT_EQ(content_of(file), "{\"a\":1}\n");
    // The old file had 0644. The replacement does not take over that mode but comes with 0600.
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(entries_in(temp.path()), 1u) << "no temporary file is left behind";
}

// A disk that fills up half-way through the write: the old file must stay whole.
TEST(AtomicWrite, FailingHalfWayKeepsTheOldFile) {
    test::TempDir temp;
    fs::path file = temp.path() / "saved.json";
    const std::string old_text = "{\"old\":true}\n";
    ASSERT_TRUE(write_file_atomically(file, old_text));

    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error the code can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // The copy keeps the hard limit and lowers just the soft one, so the process may raise it
    // again afterwards.
    rlimit small = saved_limit;
    small.rlim_cur = 64;  // bytes: the write below fails part-way with EFBIG
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    LogCapture log;
    // The result is kept for later because the limit covers every file this process writes,
    // including redirected test output. It is lifted before the checks run.
    bool written = write_file_atomically(file, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);

    EXPECT_FALSE(written);
    EXPECT_EQ(content_of(file), old_text);
    EXPECT_EQ(entries_in(temp.path()), 1u) << "the partial temporary file is removed";
    EXPECT_EQ(log.count("Could not write"), 1u);
}

TEST(AtomicWrite, FailingRenameKeepsWhatIsThere) {
    test::TempDir temp;
    // The target name is taken by a non-empty directory: the rename is refused.
    fs::path file = temp.path() / "saved.json";
    fs::create_directory(file);
    std::ofstream(file / "inside") << "keep";
    LogCapture log;
    EXPECT_FALSE(write_file_atomically(file, "text\n"));
    EXPECT_EQ(content_of(file / "inside"), "keep");
    // The text was to go into a temporary file first; after the refused rename that file must be
    // gone too, leaving just the directory.
    EXPECT_EQ(entries_in(temp.path()), 1u);
    EXPECT_TRUE(log.contains("Could not write"));
}

TEST(AtomicWrite, ReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    test::TempDir temp;
    fs::path file = temp.path() / "saved.json";
    ASSERT_TRUE(write_file_atomically(file, "old\n"));
    ::chmod(temp.path().c_str(), 0500);
    // Mode 0500 allows no new entries in the folder, so the temporary file cannot be created and
    // the old file is not touched. Write permission comes back before the folder is cleaned up.
    EXPECT_FALSE(write_file_atomically(file, "new\n"));
    ::chmod(temp.path().c_str(), 0700);
    EXPECT_EQ(content_of(file), "old\n");
}

TEST(ReadFirstLine, TellsMissingFromUnreadable) {
    test::TempDir temp;
    // Starts with some text so that the check below proves the call cleared it. A missing file is
    // no result with an empty error, which lets callers treat it as a first run and not as a
    // fault.
    std::string error = "unchanged";
    EXPECT_FALSE(read_first_line(temp.path() / "missing", &error));
    EXPECT_TRUE(error.empty());

    std::ofstream(temp.path() / "two") << "first\r\nsecond\n";
    // The line ending goes completely, the carriage return as well as the newline.
    EXPECT_EQ(read_first_line(temp.path() / "two"), "first");
    std::ofstream(temp.path() / "empty");
    // An empty file does have a first line, the empty one, so there is a result here, unlike for a
    // missing file.
    EXPECT_EQ(read_first_line(temp.path() / "empty"), "");
}

}  // namespace
}  // namespace duel
