#pragma once
// The store on a PostgreSQL database, which several server processes can share.
#include <memory>
#include <optional>
#include <string>

#include "store.h"

namespace duel::server {

// `conninfo` is a libpq connection URI. A password in it is refused (every user of the machine
// reads a command line): it comes from PGPASSWORD or a pgpass file. Null, with a log line, when
// the database cannot be reached or set up.
std::unique_ptr<Store> open_postgresql_store(const std::string& conninfo);

// Why `conninfo` cannot be used (it does not parse, or it holds a password); none when it can.
std::optional<std::string> postgresql_target_problem(const std::string& conninfo);

}  // namespace duel::server
