// The store when its file cannot grow (a file-size limit, as a full disk would do): a round's
// batch that fails stores none of its changes, and the store works again once the file can.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "server_harness.h"
#include "store.h"

namespace duel::test {
namespace {

using server::Store;

// While it lives, every write of this process to a file fails with EFBIG instead of raising
// SIGXFSZ.
class NoFileGrowth {
public:
    NoFileGrowth() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old_action_);
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        const rlimit zero{0, old_limit_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &zero);
    }
    ~NoFileGrowth() {
        setrlimit(RLIMIT_FSIZE, &old_limit_);
        sigaction(SIGXFSZ, &old_action_, nullptr);
    }

private:
    struct sigaction old_action_ {};
    rlimit old_limit_{};
};

std::optional<server::Account> make_account(Store& store, const std::string& name,
                                            size_t hash_bytes = 4) {
    return store.create_account(name + "-uuid", std::string(hash_bytes, 'h'), name, name + "-code",
                                "Linux", false, "2026-01-01 00:00:00");
}

struct Files {
    TempDir dir;
    std::string file = (dir.path() / "store.sqlite").string();
    std::unique_ptr<Store> writer = Store::open(file);
    std::unique_ptr<Store> reader = Store::open(file);
};

// The store takes changes again, and commits them, once the file can grow.
void expect_working_again(Files& f) {
    ASSERT_TRUE(f.writer->begin_batch());
    ASSERT_TRUE(make_account(*f.writer, "after"));
    EXPECT_TRUE(f.writer->commit_batch());
    EXPECT_TRUE(f.reader->account_by_uuid("after-uuid"));
}

TEST(StoreFailure, ACommitThatCannotBeWrittenStoresNothingOfTheBatch) {
    Files f;
    ASSERT_TRUE(f.writer && f.reader);
    ASSERT_TRUE(f.writer->begin_batch());
    ASSERT_TRUE(make_account(*f.writer, "first"));
    ASSERT_TRUE(make_account(*f.writer, "second"));
    {
        NoFileGrowth limit;
        EXPECT_FALSE(f.writer->commit_batch());
    }
    EXPECT_FALSE(f.writer->in_batch());
    EXPECT_FALSE(f.reader->account_by_uuid("first-uuid"));
    EXPECT_FALSE(f.reader->account_by_uuid("second-uuid"));
    EXPECT_FALSE(f.writer->account_by_uuid("first-uuid")) << "rolled back for the writer too";
    expect_working_again(f);
}

// A change too large for the page cache is written out while the batch runs; when that write
// fails, SQLite ends the transaction itself. The rest of the round must not then be committed
// change by change: half a round would be stored.
TEST(StoreFailure, AnErrorThatEndsTheBatchRefusesTheRestOfItsRound) {
    Files f;
    ASSERT_TRUE(f.writer && f.reader);
    ASSERT_TRUE(f.writer->begin_batch());
    ASSERT_TRUE(make_account(*f.writer, "early"));
    bool failed = false;
    {
        NoFileGrowth limit;
        for (int i = 0; i < 20 && !failed; ++i)
            failed = !make_account(*f.writer, "big" + std::to_string(100 + i), 600'000);
    }
    ASSERT_TRUE(failed) << "12 MB of changes never reached the file";
    // The file could grow again, but this round is lost: its later changes are refused.
    EXPECT_FALSE(make_account(*f.writer, "late"));
    EXPECT_FALSE(f.writer->commit_batch());
    EXPECT_FALSE(f.reader->account_by_uuid("early-uuid"));
    EXPECT_FALSE(f.reader->account_by_uuid("late-uuid"));
    expect_working_again(f);
}

}  // namespace
}  // namespace duel::test
