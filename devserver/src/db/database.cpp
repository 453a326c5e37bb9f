#include "db/database.h"

#include <limits>

namespace db {
namespace {

int checked_length(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw Error("value too large for the database");
    }
    return static_cast<int>(size);
}

// SQLite counts every allocation under one process-wide mutex unless told not to; with readers on
// many threads that mutex, not the database, would set the pace. It can only be changed before
// the library starts, so the first connection does it.
void configure_library() {
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    static_cast<void>(configured);
}

}  // namespace

StatementCache::~StatementCache() {
    for (auto& [sql, statements] : m_idle) {
        for (sqlite3_stmt* statement : statements) {
            sqlite3_finalize(statement);
        }
    }
}

sqlite3_stmt* StatementCache::take(std::string_view sql) {
    const auto found = m_idle.find(sql);
    if (found == m_idle.end() || found->second.empty()) {
        return nullptr;
    }
    sqlite3_stmt* statement = found->second.back();
    found->second.pop_back();
    --m_count;
    return statement;
}

void StatementCache::give_back(sqlite3_stmt* statement) {
    // A reset reports the last step's error again; the statement itself is fine to reuse.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (m_count >= k_capacity) {
        sqlite3_finalize(statement);
        return;
    }
    m_idle[sqlite3_sql(statement)].push_back(statement);
    ++m_count;
}

void Statement::Release::operator()(sqlite3_stmt* statement) const {
    if (cache != nullptr) {
        cache->give_back(statement);
    } else {
        sqlite3_finalize(statement);
    }
}

Statement::Statement(sqlite3* connection, sqlite3_stmt* statement, StatementCache* cache)
    : m_connection(connection), m_statement(statement, Release{cache}) {}

void Statement::check(int code) const {
    if (code != SQLITE_OK) {
        throw Error(sqlite3_errmsg(m_connection));
    }
}

void Statement::bind_one(int index, std::nullptr_t) {
    check(sqlite3_bind_null(m_statement.get(), index));
}

void Statement::bind_one(int index, std::string_view value) {
    check(sqlite3_bind_text(m_statement.get(), index, value.data(), checked_length(value.size()),
                            SQLITE_TRANSIENT));
}

void Statement::bind_one(int index, std::span<const unsigned char> value) {
    check(sqlite3_bind_blob(m_statement.get(), index, value.data(), checked_length(value.size()),
                            SQLITE_TRANSIENT));
}

void Statement::bind_integer(int index, std::int64_t value) {
    check(sqlite3_bind_int64(m_statement.get(), index, value));
}

bool Statement::step() {
    const int code = sqlite3_step(m_statement.get());
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    throw Error(sqlite3_errmsg(m_connection));
}

void Statement::run() {
    while (step()) {
    }
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_statement.get(), column);
}

std::string Statement::text(int column) const {
    const unsigned char* data = sqlite3_column_text(m_statement.get(), column);
    const int size = sqlite3_column_bytes(m_statement.get(), column);
    if (data == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

int Statement::column_index(std::string_view name) const {
    const int count = sqlite3_column_count(m_statement.get());
    for (int column = 0; column < count; ++column) {
        if (const char* column_name = sqlite3_column_name(m_statement.get(), column);
            column_name != nullptr && name == column_name) {
            return column;
        }
    }
    throw Error("no column named " + std::string{name} + " in the result");
}

std::optional<std::string> Statement::optional_text(int column) const {
    if (is_null(column)) {
        return std::nullopt;
    }
    return text(column);
}

Blob Statement::blob(int column) const {
    const void* data = sqlite3_column_blob(m_statement.get(), column);
    const int size = sqlite3_column_bytes(m_statement.get(), column);
    if (data == nullptr) {
        return {};
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    return Blob(bytes, bytes + size);
}

Connection Connection::open(const std::string& path, Mode mode) {
    configure_library();
    const int access =
        mode == Mode::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(
        path.c_str(), &handle, access | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    Connection connection(handle);
    if (code != SQLITE_OK) {
        const std::string message =
            handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
        throw Error("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(handle, 5000);
    connection.prepare("PRAGMA foreign_keys = ON").run();
    if (mode == Mode::read_only) {
        // The flag alone already refuses writes; this also refuses those that would not touch
        // the file, such as a temporary table.
        connection.prepare("PRAGMA query_only = ON").run();
    } else if (path != ":memory:") {
        // WAL is kept in the file, so the readers opened after this one find it set.
        connection.prepare("PRAGMA journal_mode = WAL").run();
    }
    if (path != ":memory:") {
        connection.prepare("PRAGMA synchronous = NORMAL").run();
    }
    return connection;
}

Statement Connection::prepare(std::string_view sql) {
    if (sqlite3_stmt* cached = m_cache->take(sql)) {
        return Statement(m_handle.get(), cached, m_cache.get());
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int code = sqlite3_prepare_v3(m_handle.get(), sql.data(), checked_length(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement, &tail);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw Error(sqlite3_errmsg(m_handle.get()));
    }
    if (statement == nullptr) {
        throw Error("no statement in the text");
    }
    // Only a statement made of the whole text is found again by that text (sqlite3_sql).
    const bool whole = tail == sql.data() + sql.size();
    return Statement(m_handle.get(), statement, whole ? m_cache.get() : nullptr);
}

void Connection::execute_script(std::string_view sql) {
    const char* cursor = sql.data();
    const char* const end = sql.data() + sql.size();
    while (cursor < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int code =
            sqlite3_prepare_v2(m_handle.get(), cursor,
                               checked_length(static_cast<std::size_t>(end - cursor)), &raw, &tail);
        if (code != SQLITE_OK) {
            sqlite3_finalize(raw);
            throw Error(sqlite3_errmsg(m_handle.get()));
        }
        cursor = tail;
        if (raw == nullptr) {
            continue;  // only white space or a comment was left
        }
        Statement(m_handle.get(), raw).run();
    }
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(m_handle.get());
}

Transaction::Transaction(Connection& connection) : m_connection(&connection) {
    // IMMEDIATE takes the write lock at once, so the transaction cannot fail half way for it.
    m_connection->prepare("BEGIN IMMEDIATE").run();
}

Transaction::~Transaction() {
    if (!m_open) {
        return;
    }
    try {
        m_connection->prepare("ROLLBACK").run();
    } catch (const Error&) {
        // SQLite has already rolled back when a statement failed in a way that ends the
        // transaction; there is nothing left to undo.
    }
}

void Transaction::commit() {
    m_connection->prepare("COMMIT").run();
    m_open = false;
}

Database::Database(const std::string& path, const std::function<void(Connection&)>& set_up,
                   std::size_t readers)
    : m_writer(Connection::open(path)) {
    if (set_up) {
        set_up(m_writer);
    }
    if (path == ":memory:") {
        return;
    }
    m_readers.reserve(readers);
    for (std::size_t i = 0; i < readers; ++i) {
        m_readers.push_back(Connection::open(path, Connection::Mode::read_only));
    }
    for (Connection& reader : m_readers) {
        m_free_readers.push_back(&reader);
    }
}

Database::ReadLease::ReadLease(Database& database) : m_database(&database) {
    if (database.m_readers.empty()) {
        m_writer_lock = std::unique_lock(database.m_writer_mutex);
        m_connection = &database.m_writer;
        m_connection->prepare("PRAGMA query_only = ON").run();
        return;
    }
    {
        std::unique_lock lock(database.m_pool_mutex);
        database.m_reader_freed.wait(lock, [&] { return !database.m_free_readers.empty(); });
        m_connection = database.m_free_readers.back();
        database.m_free_readers.pop_back();
    }
    try {
        // One snapshot for the whole work: its statements agree with each other even when a
        // write commits in between.
        m_connection->prepare("BEGIN").run();
    } catch (...) {
        const std::lock_guard lock(database.m_pool_mutex);
        database.m_free_readers.push_back(m_connection);
        database.m_reader_freed.notify_one();
        throw;
    }
}

Database::ReadLease::~ReadLease() {
    if (m_writer_lock.owns_lock()) {
        try {
            m_connection->prepare("PRAGMA query_only = OFF").run();
        } catch (const Error&) {
            // Only a broken connection refuses this, and then it writes nothing either.
        }
        return;
    }
    try {
        m_connection->prepare("ROLLBACK").run();
    } catch (const Error&) {
        // A failed statement may have ended the transaction already.
    }
    const std::lock_guard lock(m_database->m_pool_mutex);
    m_database->m_free_readers.push_back(m_connection);
    m_database->m_reader_freed.notify_one();
}

}  // namespace db
