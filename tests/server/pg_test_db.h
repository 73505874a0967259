#pragma once
// The tests' PostgreSQL cluster (started by a CTest fixture, its URI in the file that
// DUEL_TEST_PG_FILE names) and a schema of its own for each test on it.
#include <string>

namespace duel::test {

// The cluster's URI; empty when no cluster was started for this run.
std::string pg_cluster_uri();

// A fresh schema on the cluster, dropped with the object: `uri()` connects with it first in
// the search path, so a store opened there sees only its own tables.
class PgTestSchema {
public:
    PgTestSchema();
    ~PgTestSchema();
    PgTestSchema(const PgTestSchema&) = delete;
    PgTestSchema& operator=(const PgTestSchema&) = delete;
    bool ok() const { return !uri_.empty(); }
    const std::string& uri() const { return uri_; }
    const std::string& name() const { return name_; }
    // Runs statements on the schema outside any store; false (with a test failure) on error.
    bool exec(const std::string& sql) const;

private:
    std::string name_;
    std::string uri_;
};

// Stops the cluster ("down"), starts it again on its port ("up"), or both ("restart"); its
// data are kept. Only a test that runs alone may do this.
bool pg_cluster_command(const std::string& command);

}  // namespace duel::test
