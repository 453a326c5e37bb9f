/*
 * Reads optional filters from the query string, treating a blank value like an absent one, so an
 * empty search box filters nothing.
 */
#include "http/query.h"

#include <nlohmann/json.hpp>

#include "http/errors.h"
#include "http/json_body.h"

namespace http {

std::optional<std::string> text_filter(const httplib::Request& request, const std::string& name) {
    if (!request.has_param(name)) {
        return std::nullopt;
    }
    // trim returns a view, so the text is copied while the temporary parameter string still
    // exists.
    const std::string value{trim(request.get_param_value(name))};
    return value.empty() ? std::nullopt : std::optional{value};
}

std::optional<std::string> search_text(const httplib::Request& request) {
    return text_filter(request, "q");
}

std::optional<bool> active_filter(const httplib::Request& request) {
    const std::optional<std::string> value = text_filter(request, "active");
    if (!value) {
        return std::nullopt;
    }
    // The match is exact: "1" or "TRUE" is refused.
    if (*value != "true" && *value != "false") {
        throw invalid_fields(nlohmann::json{{"active", "Use true ou false."}});
    }
    return *value == "true";
}

}  // namespace http
