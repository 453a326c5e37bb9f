/*
 * Checks the demo seed by running it on a freshly migrated in-memory database and comparing what
 * it wrote with a stored fixture. Each table is turned into sorted JSON rows; the dump taken after
 * migration is subtracted from the one taken after seeding, so the comparison covers the seed's
 * own rows. Random or secret columns are masked in the dump, and a separate test opens or verifies
 * them with the same box and hasher that the seed was given. A last test seeds twice and expects
 * the second run to change nothing in the dump.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "auth/passwords.h"
#include "auth/secret_box.h"
#include "auth/totp.h"
#include "db/migrations.h"
#include "seed/demo_seed.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Columns whose values are random or secret: compared only for being present.
const std::set<std::pair<std::string, std::string>> k_masked{
    {"users", "password_hash"},
    {"user_two_factor", "sealed_secret"},
    {"user_two_factor", "recovery_salt"},
    {"link_tokens", "token_hash"},
    {"settings", "value"},
};

// Longer texts (the generated flow) are kept as their digest, so the fixture stays readable.
constexpr std::size_t k_longest_kept_text = 2000;

// Collects one text column of a query into a list. An empty argument means that nothing is bound,
// so it suits only queries without a parameter.
std::vector<std::string> strings(db::Connection& connection, std::string_view sql,
                                 std::string_view column, std::string_view argument = {}) {
    db::Statement query = connection.prepare(sql);
    if (!argument.empty()) {
        query.bind(argument);
    }
    std::vector<std::string> list;
    while (query.step()) {
        list.push_back(query.text(column));
    }
    return list;
}

// The aliases built below, such as "t:login", hold a colon, which SQL accepts in a name only when
// it is quoted.
std::string identifier(std::string_view name) {
    return "\"" + std::string{name} + "\"";
}

// Every table as its rows (objects of column name → value), sorted, so that two databases holding
// the same data give the same document whatever order the rows were written in.
json canonical_dump(db::Connection& connection) {
    json dump = json::object();
    // Names starting with sqlite_ belong to SQLite itself, for instance sqlite_sequence, and are
    // no part of the data.
    for (const std::string& table : strings(connection,
                                            "SELECT name FROM sqlite_master WHERE type = 'table'"
                                            " AND name NOT LIKE 'sqlite_%' ORDER BY name",
                                            "name")) {
        const std::vector<std::string> columns =
            strings(connection, "SELECT name FROM pragma_table_info(?1)", "name", table);
        std::string sql = "SELECT ";
        for (const std::string& column : columns) {
            // Each column is selected twice: a column login gives typeof("login") AS "t:login" and
            // "login" AS "v:login". The prefixes keep the storage type and the value apart when
            // the row is read.
            sql += "typeof(" + identifier(column) + ") AS " + identifier("t:" + column) + ", " +
                   identifier(column) + " AS " + identifier("v:" + column) + ", ";
        }
        // Cuts the final comma and space, which would otherwise stand before FROM and break the
        // statement.
        sql.resize(sql.size() - 2);
        sql += " FROM " + identifier(table);
        db::Statement query = connection.prepare(sql);
        std::vector<json> rows;
        while (query.step()) {
            json row = json::object();
            for (const std::string& column : columns) {
                const std::string type = query.text("t:" + column);
                const std::string value = "v:" + column;
                json& cell = row[column];
                // Null is tested before the mask, so a secret that was never written shows up as a
                // difference instead of passing as masked.
                if (type == "null") {
                    cell = nullptr;
                } else if (k_masked.contains({table, column})) {
                    cell = "<masked>";
                } else if (type == "integer") {
                    cell = query.integer(value);
                } else if (type == "blob") {
                    // The prefix keeps a blob distinct from a text column that holds the same hex
                    // digits.
                    cell = "blob:" + auth::hex(query.blob(value));
                } else {
                    // Text and real values both end here and are kept as text.
                    const std::string text = query.text(value);
                    // The size counts bytes: a text of 2000 is kept whole, one of 2001 becomes its
                    // digest, so a change in it is still noticed but not shown.
                    cell = text.size() <= k_longest_kept_text
                               ? json(text)
                               : json("sha256:" + auth::hex(auth::sha256(text)));
                }
            }
            rows.push_back(std::move(row));
        }
        // Object keys are dumped in sorted order, so equal rows give equal text and the order does
        // not depend on the query.
        std::ranges::sort(rows, {}, [](const json& row) { return row.dump(); });
        dump[table] = rows;
    }
    return dump;
}

// A multiset keeps duplicates, so a row written twice differs from one written once. A table the
// dump lacks counts as empty.
std::multiset<std::string> rows_of(const json& dump, const std::string& table) {
    std::multiset<std::string> rows;
    if (dump.contains(table)) {
        for (const json& row : dump[table]) {
            rows.insert(row.dump());
        }
    }
    return rows;
}

// The rows `after` has beyond those of `before`, by table, leaving out the tables without any:
// what the seed wrote, apart from what the migrations did.
json added_rows(const json& before, const json& after) {
    json added = json::object();
    for (const auto& [table, rows] : after.items()) {
        std::vector<std::string> extra;
        // Both inputs must be sorted, which a multiset guarantees. Copies are counted: a row found
        // three times after and once before is added twice.
        std::ranges::set_difference(rows_of(after, table), rows_of(before, table),
                                    std::back_inserter(extra));
        for (const std::string& row : extra) {
            // The first push_back turns the new null entry into an array, so a table without extra
            // rows never gets a key.
            added[table].push_back(json::parse(row));
        }
    }
    return added;
}

// What one table holds that the other lacks, row by row.
std::string difference(const json& actual, const json& expected) {
    std::string report;
    std::set<std::string> tables;
    for (const auto& [table, rows] : actual.items()) {
        tables.insert(table);
    }
    for (const auto& [table, rows] : expected.items()) {
        tables.insert(table);
    }
    // The union of both table lists is walked, so a table known to one side only is reported too.
    for (const std::string& table : tables) {
        const std::multiset<std::string> got = rows_of(actual, table);
        const std::multiset<std::string> want = rows_of(expected, table);
        std::vector<std::string> extra;
        std::vector<std::string> missing;
        std::ranges::set_difference(got, want, std::back_inserter(extra));
        std::ranges::set_difference(want, got, std::back_inserter(missing));
        for (const std::string& row : missing) {
            report += table + " lacks " + row + "\n";
        }
        for (const std::string& row : extra) {
            report += table + " also has " + row + "\n";
        }
    }
    return report;
}

class SeedDump : public ::testing::Test {
  protected:
    // Each test gets its own fixture object, hence its own empty database to migrate.
    void SetUp() override { db::migrate(m_connection, db::embedded_migrations()); }

    seed::SeedResult seed() {
        return seed::seed_if_empty(m_connection, m_hasher,
                                   seed::SeedSettings{"senha-demo", m_totp_key, m_box, k_now});
    }

    // A fixed time keeps the seeded timestamps the same in every run, as the fixture requires.
    static constexpr auto k_now = db::Clock::time_point{std::chrono::seconds{1717243200}};
    db::Connection m_connection = db::Connection::open(":memory:");
    auth::PasswordHasher m_hasher{auth::HashCost::minimal};
    auth::SecretBox m_box{auth::SecretBoxKey{7}};
    // The 16 Base32 characters carry 5 bits each, which makes a key of 10 bytes.
    std::vector<unsigned char> m_totp_key =
        auth::base32_decode(k_carla_secret).value_or(std::vector<unsigned char>{});
};

// The fixture holds the rows the seed wrote when it still had its own SQL: seeding through the
// repositories must write the same ones. After a deliberate change to the demo data, replace the
// fixture with the dump this test writes on a mismatch.
TEST_F(SeedDump, HoldsTheRowsOfTheFixture) {
    // Must be taken before seeding: rows already put in by the migrations are subtracted through
    // it.
    const json migrated = canonical_dump(m_connection);
    ASSERT_TRUE(seed().seeded);
    const json actual = added_rows(migrated, canonical_dump(m_connection));

    std::ifstream file(fixtures() / "seed_dump.json");
    // With no fixture on disk the expectation is empty, so every seeded row is reported as extra
    // and the dump is still written for use as a new fixture.
    const json expected = file ? json::parse(file) : json::object();
    if (actual != expected) {
        const std::filesystem::path written =
            std::filesystem::path(::testing::TempDir()) / "varnel_seed_dump.json";
        std::ofstream(written) << actual.dump(1) << "\n";
        ADD_FAILURE() << difference(actual, expected) << "the seeded dump is in " << written;
    }
}

TEST_F(SeedDump, MaskedSecretsStillHoldWhatWasGiven) {
    ASSERT_TRUE(seed().seeded);
    db::Statement factor = m_connection.prepare(
        "SELECT sealed_secret, length(recovery_salt) AS salt FROM user_two_factor");
    ASSERT_TRUE(factor.step());
    // The dump shows this column as masked, so opening it here is what proves that the given key
    // was stored.
    EXPECT_EQ(m_box.open(factor.blob("sealed_secret")), m_totp_key);
    EXPECT_EQ(factor.integer("salt"), 16);

    db::Statement hashes = m_connection.prepare("SELECT login, password_hash FROM users");
    while (hashes.step()) {
        EXPECT_TRUE(m_hasher.verify(hashes.text("password_hash"), "senha-demo"))
            << hashes.text("login");
    }
}

TEST_F(SeedDump, ASecondRunTouchesNothing) {
    ASSERT_TRUE(seed().seeded);
    const json first = canonical_dump(m_connection);
    EXPECT_FALSE(seed().seeded);
    // An empty report means that both dumps hold the same rows, each the same number of times.
    EXPECT_EQ(difference(canonical_dump(m_connection), first), "");
}

}  // namespace
}  // namespace devserver::testing
