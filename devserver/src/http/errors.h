#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace http {

// The message the page shows for a status when the answer carries none of its own.
std::string_view default_message(int status);

// A refused request: its status and the error object of the answer. Raised anywhere below the
// router and answered there; `fields` is an object of per-field messages, or null.
class ApiError : public std::exception {
  public:
    ApiError(int status, std::string code, std::string message, nlohmann::json fields = nullptr);
    ApiError(int status, std::string code);  // with the status's default message

    int status() const { return m_status; }
    const std::string& code() const { return m_code; }
    const std::string& message() const { return m_message; }
    const nlohmann::json& fields() const { return m_fields; }
    const char* what() const noexcept override { return m_code.c_str(); }

    // Adds a member beside code and message (a cycle's `path`, a check's findings).
    ApiError& with(const std::string& key, nlohmann::json value);

    // { "error": { "code", "message", "fields"?, ...added members } }
    nlohmann::json body() const;

  private:
    int m_status;
    std::string m_code;
    std::string m_message;
    nlohmann::json m_fields;
    nlohmann::json m_extra = nlohmann::json::object();
};

ApiError unauthorized();
ApiError forbidden();
ApiError not_found();
ApiError invalid_fields(nlohmann::json fields);
ApiError invalid_body();
ApiError payload_too_large();
ApiError length_required();
ApiError method_not_allowed();
ApiError internal_error();

}  // namespace http
