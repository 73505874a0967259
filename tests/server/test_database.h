#pragma once
// The engines a test runs on, and a fresh database of each for one test: an SQLite file in a
// folder of its own, or a schema of its own on the tests' PostgreSQL cluster (in the builds
// that run it: DUEL_TEST_POSTGRESQL).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../core/temp_dir.h"
#if DUEL_TEST_POSTGRESQL
#include "pg_test_db.h"
#endif

namespace duel::test {

inline std::vector<std::string> test_engines() {
#if DUEL_TEST_POSTGRESQL
    return {"sqlite", "postgresql"};
#else
    return {"sqlite"};
#endif
}

// The parameter's name in a test's name.
inline std::string engine_name(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

class TestDatabase {
public:
    explicit TestDatabase(const std::string& engine) {
#if DUEL_TEST_POSTGRESQL
        if (engine == "postgresql") {
            schema_ = std::make_unique<PgTestSchema>();
            target_ = schema_->uri();
            return;
        }
#endif
        EXPECT_EQ(engine, "sqlite");
        target_ = (dir_.path() / "duel.sqlite").string();
    }
    // What `--db` takes: the file or the connection URI.
    const std::string& target() const { return target_; }
    bool postgresql() const { return target_.rfind("postgresql://", 0) == 0; }
#if DUEL_TEST_POSTGRESQL
    const PgTestSchema* schema() const { return schema_.get(); }
#endif

private:
    TempDir dir_;
#if DUEL_TEST_POSTGRESQL
    std::unique_ptr<PgTestSchema> schema_;
#endif
    std::string target_;
};

}  // namespace duel::test
