#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

// A failure of a platform call, described for the person reading standard error.
struct Error {
    std::string description;
};

// The value of a fallible platform call: either a T or an Error. Platform calls report
// failures as values so the start-up sequence can decide which ones are fatal.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(m_state); }
    T& value() & { return std::get<T>(m_state); }
    T&& value() && { return std::get<T>(std::move(m_state)); }
    const Error& error() const { return std::get<Error>(m_state); }

  private:
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }

  private:
    Error m_error;
    bool m_failed = false;
};

using Status = Result<void>;

inline Error make_error(std::string description) {
    return Error{std::move(description)};
}

}  // namespace platform
