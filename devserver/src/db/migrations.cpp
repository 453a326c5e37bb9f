#include "db/migrations.h"

#include <cstdint>
#include <set>
#include <string>

#include "db/clock.h"

namespace db {
namespace {

void ensure_version_table(Connection& connection) {
    connection
        .prepare(
            "CREATE TABLE IF NOT EXISTS schema_version ("
            " version INTEGER PRIMARY KEY,"
            " name TEXT NOT NULL,"
            " applied_at TEXT NOT NULL)")
        .run();
}

}  // namespace

int schema_version(Connection& connection) {
    ensure_version_table(connection);
    Statement query = connection.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    query.step();
    return static_cast<int>(query.integer(0));
}

void migrate(Connection& connection, std::span<const Migration> migrations) {
    ensure_version_table(connection);
    // Each migration runs once, by its number: one numbered below the newest applied (merged
    // after it) still runs.
    std::set<std::int64_t> applied;
    {
        Statement versions = connection.prepare("SELECT version FROM schema_version");
        while (versions.step()) {
            applied.insert(versions.integer(0));
        }
    }
    // A migration that rebuilds a table drops the old one; with foreign keys on, that would
    // delete the rows referencing it. They are checked before each commit instead. The pragma
    // only takes effect outside a transaction.
    connection.prepare("PRAGMA foreign_keys = OFF").run();
    try {
        for (const Migration& migration : migrations) {
            if (applied.contains(migration.version)) {
                continue;
            }
            Transaction transaction(connection);
            connection.execute_script(migration.sql);
            Statement broken = connection.prepare("PRAGMA foreign_key_check");
            if (broken.step()) {
                throw Error("migration " + std::to_string(migration.version) +
                            " leaves rows whose references are gone");
            }
            connection
                .prepare(
                    "INSERT INTO schema_version (version, name, applied_at) VALUES (?1, ?2, ?3)")
                .bind(migration.version, migration.name, now_text())
                .run();
            transaction.commit();
        }
    } catch (...) {
        connection.prepare("PRAGMA foreign_keys = ON").run();
        throw;
    }
    connection.prepare("PRAGMA foreign_keys = ON").run();
}

}  // namespace db
