#pragma once

#include <span>
#include <string_view>

#include "db/database.h"

namespace db {

struct Migration {
    int version;
    std::string_view name;
    std::string_view sql;
};

// Compiled in from src/db/migrations/NNN_name.sql.
std::span<const Migration> embedded_migrations();

int schema_version(Connection& connection);

// Applies, each in its own transaction, the migrations not applied yet; running it again changes
// nothing. Migrations must be sorted by version.
void migrate(Connection& connection, std::span<const Migration> migrations);

}  // namespace db
