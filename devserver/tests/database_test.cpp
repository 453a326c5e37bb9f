/*
 * Exercises the SQLite layer from migrations and prepared statements up to the connection pool,
 * then the running server on top of it over HTTP. Tests that need one connection open a private
 * in-memory database, so they share no state; tests that need restarts or several connections put
 * a file in a temporary folder that goes away with the test. The threaded pool test is ordered by
 * counted arrivals with a deadline, not by sleeps. The small helpers for counting, signing in and
 * reading the counter turn each check into one plain value to compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "auth/passwords.h"
#include "db/migrations.h"
#include "seed/demo_seed.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

// The result of step() is not looked at, so the SQL must yield a row, as COUNT(*) without GROUP BY
// does even over an empty table.
std::int64_t count(db::Connection& connection, std::string_view sql) {
    db::Statement query = connection.prepare(sql);
    query.step();
    return query.integer(0);
}

// SQLite lists its tables in sqlite_master and table names are unique there, so the count is 0 or
// 1. Temporary tables are listed elsewhere and would not be found.
bool table_exists(db::Connection& connection, std::string_view name) {
    db::Statement query =
        connection.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    query.bind(name);
    query.step();
    return query.integer(0) == 1;
}

TEST(Migrations, RunOnceAndAgainWithoutChange) {
    db::Connection connection = db::Connection::open(":memory:");
    db::migrate(connection, db::embedded_migrations());
    const int version = db::schema_version(connection);
    // Taking the last entry as the newest version relies on the rising order that the next test
    // checks.
    EXPECT_EQ(version, db::embedded_migrations().back().version);
    EXPECT_TRUE(table_exists(connection, "sessions"));

    EXPECT_NO_THROW(db::migrate(connection, db::embedded_migrations()));
    EXPECT_EQ(db::schema_version(connection), version);
    // schema_version holds one row for each applied migration, so a second run that recorded
    // anything again would show up as a surplus here.
    EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM schema_version"),
              static_cast<std::int64_t>(db::embedded_migrations().size()));
}

TEST(Migrations, AreNumberedFromOneInRisingOrder) {
    // Starting from 0 makes the first version positive, and the strict comparison also rejects
    // duplicates. Gaps pass: 1 then 3 is fine.
    int previous = 0;
    for (const db::Migration& migration : db::embedded_migrations()) {
        EXPECT_GT(migration.version, previous) << migration.name;
        previous = migration.version;
    }
    EXPECT_EQ(db::embedded_migrations().front().version, 1);
}

// Two branches each adding one: the lower number can arrive after the higher was applied.
TEST(Migrations, OneNumberedBelowTheNewestAppliedStillRuns) {
    db::Connection connection = db::Connection::open(":memory:");
    const std::array<db::Migration, 3> migrations{{
        {1, "001_a", "CREATE TABLE a (x INTEGER);"},
        {2, "002_b", "CREATE TABLE b (x INTEGER);"},
        {3, "003_c", "CREATE TABLE c (x INTEGER);"},
    }};
    // Versions 1 and 3 are applied first, so the newest applied is already 3 when 2 turns up. A
    // runner that only compared with the highest number would skip it.
    db::migrate(connection, std::array{migrations[0], migrations[2]});
    EXPECT_FALSE(table_exists(connection, "b"));
    // Now only 2 may run: repeating 1 or 3 would fail because tables a and c exist. The recorded
    // rows go from two to three.
    db::migrate(connection, migrations);
    EXPECT_TRUE(table_exists(connection, "b"));
    EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM schema_version"), 3);
}

TEST(Migrations, AFailingOneLeavesNothingBehind) {
    db::Connection connection = db::Connection::open(":memory:");
    // The second script creates its table before it fails on an insert into a table that does not
    // exist, so there is something to undo.
    const std::array<db::Migration, 2> migrations{{
        {1, "001_good", "CREATE TABLE good (x INTEGER);"},
        {2, "002_bad", "CREATE TABLE half (x INTEGER); INSERT INTO missing VALUES (1);"},
    }};
    EXPECT_THROW(db::migrate(connection, migrations), db::Error);
    // Version 1 shows that each migration stands on its own: the failure of the second undoes its
    // own table but not the first migration.
    EXPECT_EQ(db::schema_version(connection), 1);
    EXPECT_TRUE(table_exists(connection, "good"));
    EXPECT_FALSE(table_exists(connection, "half"));
}

// A database made before the organisations table was rebuilt keeps every row that refers to it.
TEST(Migrations, RebuildingOrganisationsKeepsTheRowsThatReferToThem) {
    db::Connection connection = db::Connection::open(":memory:");
    // Stops after the oldest migration so that the rows go into the early layout. The inserts
    // without a column list depend on the column order of that layout, and the membership comes
    // last because it refers to the other two rows.
    db::migrate(connection, db::embedded_migrations().first(1));
    connection.execute_script(
        "INSERT INTO organizations VALUES ('o', 'c', 'O', 'active', 'UTC', 'pt-BR', 'd', 't',"
        " 'n', 'BRL', '2026-01-01T00:00:00Z');"
        "INSERT INTO users (id, login, email, name, password_hash, status, created_at)"
        " VALUES ('u', 'u', 'u@x', 'U', 'h', 'active', '2026-01-01T00:00:00Z');"
        "INSERT INTO memberships VALUES ('u', 'o', 'member', '2026-01-01T00:00:00Z');");
    // With foreign keys on, dropping a table in SQLite first deletes its rows, which can cascade
    // into the tables that refer to it. A rebuild that let this happen would leave no membership
    // to count.
    db::migrate(connection, db::embedded_migrations());
    EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM memberships WHERE organization_id = 'o'"), 1);
    // There is no expectation around this one: if the rebuilt table refused the update, run()
    // would throw and fail the test.
    connection.prepare("UPDATE organizations SET status = 'suspended' WHERE id = 'o'").run();
    // Foreign keys are enforced again afterwards.
    EXPECT_THROW(
        connection.prepare("INSERT INTO memberships VALUES ('u', 'none', 'member', 'x')").run(),
        db::Error);
}

TEST(StoredTimes, ReadBackToTheSecondTheyWereWritten) {
    const db::Clock::time_point now = db::Clock::now();
    const std::optional<db::Clock::time_point> read = db::parse_time_text(db::time_text(now));
    ASSERT_TRUE(read);
    // The text holds whole seconds while the clock is finer, so 12:00:00.7 comes back as 12:00:00.
    EXPECT_EQ(*read, std::chrono::floor<std::chrono::seconds>(now));
    EXPECT_EQ(db::parse_time_text("2024-02-29T23:59:59Z"),
              std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} + std::chrono::hours{23} +
                  std::chrono::minutes{59} + std::chrono::seconds{59});
    // Each text breaks the format or the calendar in its own way: empty, a day that does not
    // exist, hour 24, a space for the T, no Z, a sign where a digit belongs, or a trailing space.
    // The ones with a sign have the right length, so a length check alone would let them through.
    for (const std::string_view text :
         {"", "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2024-01-01T24:00:00Z",
          "2024-01-01 00:00:00Z", "2024-01-01T00:00:00", "+024-01-01T00:00:00Z",
          "2024-01-01T00:00:0-Z", "2024-01-01T00:00:00Z "}) {
        EXPECT_FALSE(db::parse_time_text(text)) << text;
    }
}

TEST(Transactions, RollBackUnlessCommitted) {
    db::Connection connection = db::Connection::open(":memory:");
    connection.prepare("CREATE TABLE t (x INTEGER)").run();
    {
        // The inner block matters: a connection sees its own uncommitted rows, so the count only
        // means something after the destructor has ended the transaction.
        db::Transaction abandoned(connection);
        connection.prepare("INSERT INTO t VALUES (?1)").bind(1).run();
    }
    EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM t"), 0);
    {
        db::Transaction kept(connection);
        connection.prepare("INSERT INTO t VALUES (?1)").bind(2).run();
        // After a commit the destructor still runs at the end of the block and must leave the row
        // in place.
        kept.commit();
    }
    EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM t"), 1);
}

TEST(Statements, BindTextAsDataNeverAsSql) {
    db::Connection connection = db::Connection::open(":memory:");
    connection.prepare("CREATE TABLE t (x TEXT)").run();
    // Pasted into the INSERT, this would close the string and the parenthesis and then drop the
    // table. Reading the same text back shows that the table survived and that nothing was
    // altered.
    const std::string hostile = "'); DROP TABLE t; --";
    connection.prepare("INSERT INTO t VALUES (?1)").bind(hostile).run();
    db::Statement query = connection.prepare("SELECT x FROM t");
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.text(0), hostile);
}

TEST(Statements, ReadColumnsByTheirNameOrAlias) {
    db::Connection connection = db::Connection::open(":memory:");
    connection.prepare("CREATE TABLE t (a TEXT, b INTEGER)").run();
    connection.prepare("INSERT INTO t VALUES ('x', NULL)").run();
    // The columns come in another order than in the table, and one exists only as an alias, so
    // names have to be looked up in the result and not in the table.
    db::Statement query = connection.prepare("SELECT b, a, 7 AS seven FROM t");
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.text("a"), "x");
    EXPECT_TRUE(query.is_null("b"));
    EXPECT_EQ(query.optional_text("b"), std::nullopt);
    EXPECT_EQ(query.integer("seven"), 7);
    EXPECT_TRUE(query.flag("seven"));
    EXPECT_THROW((void)query.text("c"), db::Error);
}

TEST(Statements, AReusedStatementStartsAfreshWithoutItsOldBindings) {
    db::Connection connection = db::Connection::open(":memory:");
    connection.prepare("CREATE TABLE t (x INTEGER)").run();
    connection.prepare("INSERT INTO t VALUES (1), (2), (3)").run();
    {
        // Matches 2 and 3 but reads only 2. If the same prepared statement is handed out again for
        // the same text, one that was not reset would go on with 3, and one that was reset but
        // kept its binding would give 2 again.
        db::Statement first = connection.prepare("SELECT x FROM t WHERE x >= ?1 ORDER BY x");
        first.bind(2);
        ASSERT_TRUE(first.step());
        EXPECT_EQ(first.integer(0), 2);
    }  // left in the middle of its rows
    db::Statement again = connection.prepare("SELECT x FROM t WHERE x >= ?1 ORDER BY x");
    EXPECT_FALSE(again.step()) << "the old binding of 2 must not survive: NULL matches nothing";
    // With 1 bound the first row is 1, which neither a leftover position nor a leftover binding of
    // 2 could give.
    db::Statement bound = connection.prepare("SELECT x FROM t WHERE x >= ?1 ORDER BY x");
    bound.bind(1);
    ASSERT_TRUE(bound.step());
    EXPECT_EQ(bound.integer(0), 1);
}

TEST(Statements, TheSameTextTwiceAtOnceGivesTwoStatements) {
    db::Connection connection = db::Connection::open(":memory:");
    connection.prepare("CREATE TABLE t (x INTEGER)").run();
    connection.prepare("INSERT INTO t VALUES (1), (2)").run();
    db::Statement outer = connection.prepare("SELECT x FROM t ORDER BY x");
    std::vector<std::int64_t> pairs;
    while (outer.step()) {
        // The outer statement is still in the middle of its rows here. If the same text gave the
        // same statement, the inner loop would move or reset the outer one and pairs would be lost
        // or repeated.
        db::Statement inner = connection.prepare("SELECT x FROM t ORDER BY x");
        while (inner.step()) {
            // The outer value is the tens digit and the inner one the units: outer 2 with inner 1
            // gives 21.
            pairs.push_back(outer.integer(0) * 10 + inner.integer(0));
        }
    }
    EXPECT_EQ(pairs, (std::vector<std::int64_t>{11, 12, 21, 22}));
}

// GoogleTest builds a new fixture object for each test, so each starts with its own migrated
// database and no rows from another test. The hasher is shared between seeding and checking within
// a test.
class Seed : public ::testing::Test {
  protected:
    void SetUp() override { db::migrate(m_connection, db::embedded_migrations()); }
    db::Connection m_connection = db::Connection::open(":memory:");
    auth::PasswordHasher m_hasher{auth::HashCost::minimal};
};

TEST_F(Seed, FillsOnlyAnEmptyDatabase) {
    EXPECT_TRUE(seed::seed_if_empty(m_connection, m_hasher, "primeira"));
    const std::int64_t people = count(m_connection, "SELECT COUNT(*) FROM users");
    EXPECT_GT(people, 0);
    EXPECT_FALSE(seed::seed_if_empty(m_connection, m_hasher, "segunda"));
    EXPECT_EQ(count(m_connection, "SELECT COUNT(*) FROM users"), people);

    // The row count alone would not notice a second seeding that replaced passwords, so the stored
    // hash must still match the first password and not the second.
    db::Statement hash =
        m_connection.prepare("SELECT password_hash FROM users WHERE login = 'ana.admin'");
    ASSERT_TRUE(hash.step());
    EXPECT_TRUE(m_hasher.verify(hash.text(0), "primeira"));
    EXPECT_FALSE(m_hasher.verify(hash.text(0), "segunda"));
}

// The seeded users get the same password, so two equal hashes would mean a shared salt. As many
// distinct hashes as users means no two are alike.
TEST_F(Seed, StoresArgon2idHashesWithTheirOwnSalt) {
    seed::seed_if_empty(m_connection, m_hasher, "mesma");
    EXPECT_EQ(count(m_connection,
                    "SELECT COUNT(*) FROM users WHERE password_hash NOT LIKE "
                    "'$argon2id$%'"),
              0);
    EXPECT_EQ(count(m_connection, "SELECT COUNT(DISTINCT password_hash) FROM users"),
              count(m_connection, "SELECT COUNT(*) FROM users"));
}

TEST_F(Seed, CreatesNoTasks) {
    seed::seed_if_empty(m_connection, m_hasher, "x");
    EXPECT_EQ(count(m_connection, "SELECT COUNT(*) FROM tasks"), 0);
}

// Owns a folder with a unique name and deletes it with its contents. Declare it before the server
// or database that uses it: locals are destroyed in reverse order, so the files are closed before
// they are removed. Copying is off because two copies would both delete the same folder.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // afterwards the string holds the real name.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "devserver-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TemporaryFolder() {
        // The overload with an error code does not throw; an exception leaving a destructor would
        // end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Gives an empty string both when no response came and when the status is not 200, so callers
// assert that the token is not empty before they use it.
std::string sign_in_on(int port) {
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Post(
        "/api/auth/login", nlohmann::json{{"login", "ana.admin"}, {"password", k_password}}.dump(),
        "application/json");
    return result && result->status == 200 ? data_of(result)["token"].get<std::string>() : "";
}

int status_of_me(int port, const std::string& token) {
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get("/api/auth/me", {{"Authorization", "Bearer " + token}});
    // -1 is no HTTP status, so a failed connection cannot be mistaken for a refusal such as 401.
    return result ? result->status : -1;
}

TEST(DatabaseFile, KeepsSessionsAndTheSigningKeyAcrossRestarts) {
    const TemporaryFolder folder;
    Options options = test_options();
    options.database = (folder.path() / "devserver.db").string();

    std::string token;
    {
        // The block ends the first server before the second opens the same file. Only the file
        // links the two, so the token's acceptance rests on what was stored there.
        const RunningServer first(options);
        token = sign_in_on(first.port());
        ASSERT_FALSE(token.empty());
    }
    {
        const RunningServer second(options);
        EXPECT_EQ(status_of_me(second.port(), token), 200);
    }
    // Another database has another key: the token means nothing there.
    Options elsewhere = options;
    // Only the database path differs from the earlier options, so the 401 comes from the contents
    // of the file and not from the configuration.
    elsewhere.database = (folder.path() / "other.db").string();
    const RunningServer third(elsewhere);
    EXPECT_EQ(status_of_me(third.port(), token), 401);
}

// Counts arrivals; waits, with a deadline, for the expected number, so that a blocked thread
// fails the test instead of hanging it.
class Arrivals {
  public:
    // The count changes under the mutex, so a waiter cannot miss an arrival between testing the
    // count and going to sleep. Everyone is woken because several threads may wait for the same
    // number.
    void arrive() {
        const std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    // Returns true at once if enough have already arrived, and false after five seconds. The count
    // never goes down, so an object serves for one meeting point and is not reused.
    bool wait_for(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_count >= count; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// Takes just a connection, so it can be handed directly to Database::read as the work to run.
std::int64_t stored_value(db::Connection& connection) {
    return count(connection, "SELECT value FROM counters WHERE id = 1");
}

// Set-up work passed to the Database constructor. The counter starts at 1, the value the pool
// tests take as the state before any write.
void create_counter(db::Connection& connection) {
    connection.execute_script(
        "CREATE TABLE counters (id INTEGER PRIMARY KEY, value INTEGER NOT NULL);"
        "INSERT INTO counters VALUES (1, 1);");
}

// While the writer holds an open transaction, every reader runs at once (each waits inside its
// work for all the others) and sees the last committed value; the next read sees the commit.
TEST(DatabasePool, ReadersRunTogetherBesideAnOpenWriteAndSeeOnlyCommittedRows) {
    constexpr int k_readers = 4;
    const TemporaryFolder folder;
    // The pool gets as many readers as there are reading threads. With fewer, those inside would
    // wait for one that cannot get in, until the deadline makes the test fail.
    db::Database database((folder.path() / "pool.db").string(), create_counter, k_readers);

    // Three meeting points set the order: the update is made but not committed, then all readers
    // are inside their work, then all have finished and the writer may commit.
    Arrivals writing;
    Arrivals inside;
    Arrivals read_done;
    std::thread writer([&] {
        database.write([&](db::Connection& connection) {
            db::Transaction transaction(connection);
            connection.prepare("UPDATE counters SET value = 2 WHERE id = 1").run();
            writing.arrive();
            // The result is ignored on purpose of ending: after a timeout the writer still commits
            // and returns, so it can be joined.
            read_done.wait_for(k_readers);
            transaction.commit();
        });
    });
    ASSERT_TRUE(writing.wait_for(1));

    std::vector<std::int64_t> seen(k_readers, 0);
    std::vector<bool> together(k_readers, false);
    std::vector<std::thread> readers;
    for (int i = 0; i < k_readers; ++i) {
        // The index is captured by value because the loop variable changes while the threads run;
        // the rest is shared by reference and outlives them through the joins below.
        readers.emplace_back([&, i] {
            database.read([&](db::Connection& connection) {
                inside.arrive();
                together[i] = inside.wait_for(k_readers);
                seen[i] = stored_value(connection);
            });
            read_done.arrive();
        });
    }
    // Taken before the joins, since join() has no deadline of its own.
    const bool readers_finished_first = read_done.wait_for(k_readers);
    for (std::thread& reader : readers) {
        reader.join();
    }
    writer.join();

    EXPECT_TRUE(readers_finished_first);
    EXPECT_EQ(together, std::vector<bool>(k_readers, true));
    EXPECT_EQ(seen, std::vector<std::int64_t>(k_readers, 1));
    // The writer has been joined, so its commit is complete and a new read must give 2.
    EXPECT_EQ(database.read(stored_value), 2);
}

// One piece of read work sees one snapshot, even when a write commits half way through it.
TEST(DatabasePool, AReadKeepsItsSnapshotWhileAWriteCommits) {
    const TemporaryFolder folder;
    db::Database database((folder.path() / "pool.db").string(), create_counter, 1);
    const auto [before, after] = database.read([&](db::Connection& connection) {
        // The first read comes before the write so that there is an older snapshot to keep. If
        // each statement saw the newest state, the pair would be 1 and 5 instead of 1 and 1.
        const std::int64_t first = stored_value(connection);
        // The write runs on the same thread inside the read work, so it must not wait for that
        // read to end, or neither could finish.
        database.write([](db::Connection& writer) {
            writer.prepare("UPDATE counters SET value = 5 WHERE id = 1").run();
        });
        return std::pair{first, stored_value(connection)};
    });
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(database.read(stored_value), 5);
}

// In memory there are no readers: read() runs on the writer, which still refuses writes there
// and takes them again afterwards.
TEST(DatabasePool, ReadWorkCannotWrite) {
    const TemporaryFolder folder;
    for (const std::string& path :
         {(folder.path() / "pool.db").string(), std::string{":memory:"}}) {
        db::Database database(path, create_counter, 2);
        const auto write_in_read = [&](std::string_view sql) {
            database.read([&](db::Connection& connection) { connection.prepare(sql).run(); });
        };
        EXPECT_THROW(write_in_read("UPDATE counters SET value = 9"), db::Error) << path;
        // A temporary table lies outside the main database file, so opening that file read-only
        // would not be enough to refuse it.
        EXPECT_THROW(write_in_read("CREATE TEMP TABLE scratch (x INTEGER)"), db::Error) << path;
        EXPECT_EQ(database.read(stored_value), 1) << path;
        // Follows the refused attempts on the same Database object, so a refusal that left a
        // connection stuck in read-only mode would show here.
        database.write([](db::Connection& connection) {
            connection.prepare("UPDATE counters SET value = 3").run();
        });
        EXPECT_EQ(database.read(stored_value), 3) << path;
    }
}

TEST(DatabasePool, EveryConnectionChecksForeignKeys) {
    const TemporaryFolder folder;
    db::Database database((folder.path() / "pool.db").string(), create_counter, 2);
    const auto enforced = [](db::Connection& connection) {
        return count(connection, "PRAGMA foreign_keys");
    };
    EXPECT_EQ(database.write(enforced), 1);
    EXPECT_EQ(database.read(enforced), 1);
    // Write-ahead logging is what lets readers carry on beside an open write, as the tests above
    // need.
    EXPECT_EQ(database.read([](db::Connection& connection) {
        db::Statement query = connection.prepare("PRAGMA journal_mode");
        query.step();
        return query.text(0);
    }),
              "wal");
}

// A request reads what the one before it committed, on whichever reader it gets.
TEST(DatabaseFile, EachRequestReadsWhatTheOneBeforeWrote) {
    const TemporaryFolder folder;
    Options options = test_options();
    options.database = (folder.path() / "devserver.db").string();
    const RunningServer server(options);
    const std::string token = sign_in_on(server.port());
    ASSERT_FALSE(token.empty());
    httplib::Client client("127.0.0.1", server.port());
    const httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    // Repeated so that the reads have many chances to land on a reader that lags behind. The
    // number makes each name different.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "Categoria " + std::to_string(i);
        const auto created = client.Post("/api/categories", bearer,
                                         nlohmann::json{{"name", name}}.dump(), "application/json");
        ASSERT_TRUE(created && created->status == 201);
        const std::string id = data_of(created)["id"].get<std::string>();
        // The search may match other categories as well, so the new id is looked for among the
        // results instead of expecting exactly one.
        const auto listed =
            client.Get("/api/categories?q=" + std::to_string(i) + "&page=1", bearer);
        ASSERT_TRUE(listed && listed->status == 200);
        std::vector<std::string> ids;
        for (const nlohmann::json& category : data_of(listed)) {
            ids.push_back(category["id"].get<std::string>());
        }
        EXPECT_NE(std::ranges::find(ids, id), ids.end()) << name;
    }
}

}  // namespace
}  // namespace devserver::testing
