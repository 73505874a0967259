/*
 * Gives each test a uniquely named PostgreSQL schema by running single statements, each over a
 * short-lived connection of its own. The constructor sets `uri_` last, after CREATE SCHEMA
 * succeeded, and `ok()` reads just that: after a failed setup `exec` returns false and the
 * destructor drops nothing. Failures are recorded as test failures, not thrown.
 */
#include "pg_test_db.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace duel::test {
namespace {

bool run_sql(const std::string& uri, const std::string& sql) {
    PGconn* conn = PQconnectdb(uri.c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    // Drops notices, such as the list that DROP SCHEMA CASCADE sends, which libpq would print to
    // stderr.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    if (ok) {
        PGresult* r = PQexec(conn, sql.c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
    }
    // The message belongs to `conn`, so it is read before PQfinish frees it.
    if (!ok) ADD_FAILURE() << "PostgreSQL: " << PQerrorMessage(conn) << " in: " << sql;
    PQfinish(conn);
    return ok;
}

}  // namespace

std::string pg_cluster_uri() {
    const char* file = std::getenv("DUEL_TEST_PG_FILE");
    if (!file) return "";
    std::ifstream in(file);
    std::string uri;
    std::getline(in, uri);
    return uri;
}

PgTestSchema::PgTestSchema() {
    const std::string cluster = pg_cluster_uri();
    if (cluster.empty()) {
        ADD_FAILURE() << "no PostgreSQL cluster for this test (DUEL_TEST_PG_FILE)";
        return;
    }
    static std::atomic<int> count{0};
    char name[64];
    // The process id separates test processes running in parallel, the counter the schemas within
    // one process.
    std::snprintf(name, sizeof name, "t%d_%d_%u", int(::getpid()), count++,
                  unsigned(std::random_device()() % 100000));
    name_ = name;
    if (!run_sql(cluster, "CREATE SCHEMA " + name_)) return;
    // Decoded, the options read `-c search_path=t12_0_345` for a schema of that name.
    uri_ = cluster + "?options=-c%20search_path%3D" + name_;
}

PgTestSchema::~PgTestSchema() {
    if (ok()) run_sql(pg_cluster_uri(), "DROP SCHEMA " + name_ + " CASCADE");
}

bool PgTestSchema::exec(const std::string& sql) const { return ok() && run_sql(uri_, sql); }

bool pg_cluster_command(const std::string& command) {
    const char* file = std::getenv("DUEL_TEST_PG_FILE");
    if (!file) return false;
    const std::string line = std::string(DUEL_TEST_SOURCE_DIR) + "/tests/server/pg_cluster.sh " +
                             command + " '" + file + "'";
    return std::system(line.c_str()) == 0;
}

}  // namespace duel::test
