#pragma once

#include <optional>
#include <string>

#include <httplib.h>

// Readers of a list's query values.
namespace http {

// A trimmed text query value; none when absent or blank.
std::optional<std::string> text_filter(const httplib::Request& request, const std::string& name);
// The trimmed `q` query value; none when absent or blank.
std::optional<std::string> search_text(const httplib::Request& request);
// The `active` query value: "true" or "false"; none when absent or empty; else 400.
std::optional<bool> active_filter(const httplib::Request& request);

}  // namespace http
