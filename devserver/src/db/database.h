#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace db {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using Blob = std::vector<unsigned char>;

class Statement {
  public:
    Statement(sqlite3* connection, sqlite3_stmt* statement);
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

  private:
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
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
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
};

class Connection {
  public:
    // ":memory:" opens a private in-memory database.
    static Connection open(const std::string& path);

    Statement prepare(std::string_view sql);
    // Runs each statement of a fixed script (migrations) in turn.
    void execute_script(std::string_view sql);
    std::int64_t changes() const;

  private:
    struct Close {
        void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
    };
    explicit Connection(sqlite3* handle) : m_handle(handle) {}

    std::unique_ptr<sqlite3, Close> m_handle;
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

// One connection shared by the server's threads; with() runs a piece of work holding it alone,
// so a transaction never interleaves with another request's statements.
class Database {
  public:
    explicit Database(Connection connection) : m_connection(std::move(connection)) {}

    template <typename Work>
    auto with(Work&& work) -> std::invoke_result_t<Work, Connection&> {
        const std::lock_guard lock(m_mutex);
        return std::forward<Work>(work)(m_connection);
    }

  private:
    std::mutex m_mutex;
    Connection m_connection;
};

}  // namespace db
