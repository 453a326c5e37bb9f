#pragma once

#include <sqlite3.h>

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace db {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using Blob = std::vector<unsigned char>;

// The prepared statements of one connection kept for reuse, by their SQL text: the queries of a
// request are prepared once per connection instead of on every call.
class StatementCache {
  public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache();

    // An idle statement prepared from exactly this text; none when there is none.
    sqlite3_stmt* take(std::string_view sql);
    // Reset, with its bindings cleared, and kept; finalized when the cache is full.
    void give_back(sqlite3_stmt* statement);

  private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    static constexpr std::size_t k_capacity = 256;

    std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> m_idle;
    std::size_t m_count = 0;
};

class Statement {
  public:
    // With a cache the statement goes back to it when this object ends; without one it is
    // finalized.
    Statement(sqlite3* connection, sqlite3_stmt* statement, StatementCache* cache = nullptr);
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    // Binds the arguments to ?1, ?2, … in order.
    template <typename... Args>
    Statement& bind(const Args&... args) {
        int index = 0;
        (bind_one(++index, args), ...);
        return *this;
    }

    // True while there is a row to read.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool is_null(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    Blob blob(int column) const;

    // The same, by the column's name in the result (its alias when the query gives one), so
    // readers of rows do not depend on the order of a SELECT list; an unknown name throws.
    bool is_null(std::string_view column) const { return is_null(column_index(column)); }
    std::int64_t integer(std::string_view column) const { return integer(column_index(column)); }
    std::string text(std::string_view column) const { return text(column_index(column)); }
    std::optional<std::string> optional_text(std::string_view column) const {
        return optional_text(column_index(column));
    }
    Blob blob(std::string_view column) const { return blob(column_index(column)); }
    bool flag(std::string_view column) const { return integer(column) != 0; }

  private:
    int column_index(std::string_view name) const;

    struct Release {
        StatementCache* cache = nullptr;
        void operator()(sqlite3_stmt* statement) const;
    };

    void check(int code) const;
    void bind_one(int index, std::nullptr_t);
    void bind_one(int index, std::string_view value);
    void bind_one(int index, std::span<const unsigned char> value);
    void bind_integer(int index, std::int64_t value);

    void bind_one(int index, const std::string& value) { bind_one(index, std::string_view{value}); }
    void bind_one(int index, const char* value) { bind_one(index, std::string_view{value}); }
    void bind_one(int index, const Blob& value) {
        bind_one(index, std::span<const unsigned char>{value});
    }
    void bind_one(int index, bool value) { bind_integer(index, value ? 1 : 0); }
    template <std::integral T>
    requires(!std::same_as<T, bool>) void bind_one(int index, T value) {
        bind_integer(index, static_cast<std::int64_t>(value));
    }
    template <typename T>
    void bind_one(int index, const std::optional<T>& value) {
        if (value) {
            bind_one(index, *value);
        } else {
            bind_one(index, nullptr);
        }
    }

    sqlite3* m_connection;
    std::unique_ptr<sqlite3_stmt, Release> m_statement;
};

class Connection {
  public:
    enum class Mode { read_write, read_only };

    // ":memory:" opens a private in-memory database. A file is opened in WAL mode; read-only
    // opens one that exists, for reading only.
    static Connection open(const std::string& path, Mode mode = Mode::read_write);

    Statement prepare(std::string_view sql);
    // Runs each statement of a fixed script (migrations) in turn.
    void execute_script(std::string_view sql);
    std::int64_t changes() const;

  private:
    struct Close {
        void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
    };
    explicit Connection(sqlite3* handle)
        : m_handle(handle), m_cache(std::make_unique<StatementCache>()) {}

    // The cache is declared after the handle, so its statements are finalized before it closes.
    std::unique_ptr<sqlite3, Close> m_handle;
    std::unique_ptr<StatementCache> m_cache;
};

// Rolls back on destruction unless commit() ran.
class Transaction {
  public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

  private:
    Connection* m_connection;
    bool m_open = true;
};

inline constexpr std::size_t k_default_readers = 8;

// The server's connections: one writer, taken by one piece of work at a time, so that a
// transaction never interleaves with another request's statements; and a pool of read-only
// connections, so that reads neither queue behind the writer nor behind each other. On a file the
// database is in WAL mode: a reader sees what was committed when its work began, never a
// transaction in progress.
//
// ":memory:" has no readers: an in-memory database is private to its connection, and a shared
// cache gives no snapshots (a reader either sees uncommitted rows or fails on the tables a writer
// holds), so read() takes the writer, refusing writes while it runs.
class Database {
  public:
    // Opens the writer, runs set_up on it (migrations, seed), then opens the readers.
    explicit Database(const std::string& path, const std::function<void(Connection&)>& set_up = {},
                      std::size_t readers = k_default_readers);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Work that must not write; it sees one snapshot of the committed state throughout.
    template <typename Work>
    auto read(Work&& work) -> std::invoke_result_t<Work, Connection&> {
        const ReadLease lease(*this);
        return std::forward<Work>(work)(lease.connection());
    }

    // Work that writes, or reads and then writes on what it read.
    template <typename Work>
    auto write(Work&& work) -> std::invoke_result_t<Work, Connection&> {
        const std::lock_guard lock(m_writer_mutex);
        return std::forward<Work>(work)(m_writer);
    }

  private:
    // A free reader (waiting for one when all are busy) inside a read transaction, or, without
    // readers, the writer with writes refused; gives it back on destruction.
    class ReadLease {
      public:
        explicit ReadLease(Database& database);
        ~ReadLease();
        ReadLease(const ReadLease&) = delete;
        ReadLease& operator=(const ReadLease&) = delete;

        Connection& connection() const { return *m_connection; }

      private:
        Database* m_database;
        std::unique_lock<std::mutex> m_writer_lock;
        Connection* m_connection = nullptr;
    };

    std::mutex m_writer_mutex;
    Connection m_writer;

    std::vector<Connection> m_readers;
    std::mutex m_pool_mutex;
    std::condition_variable m_reader_freed;
    std::vector<Connection*> m_free_readers;
};

}  // namespace db
