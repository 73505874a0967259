#pragma once
// Reads a count straight from a server's database file, to see what a run left stored.
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace duel::test {

// The single number that `sql` selects; -1 when the file or the query fails.
inline int64_t db_count(const std::string& db, const char* sql) {
    sqlite3* handle = nullptr;
    int64_t n = -1;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return n;
}

}  // namespace duel::test
