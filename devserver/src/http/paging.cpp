/*
 * Converts the page number of a query into a row window, and a row total into a page count, both
 * using the same page size.
 */
#include "http/paging.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "http/errors.h"

namespace http {
namespace {

// Far beyond any list here, and small enough that the offset cannot overflow.
constexpr std::int64_t k_max_page = 1'000'000;

}  // namespace

PageWindow parse_page(const httplib::Request& request) {
    if (!request.has_param("page")) {
        return PageWindow{1, k_per_page, 0};
    }
    const std::string text = request.get_param_value("page");
    std::int64_t page = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, page);
    // from_chars stops at the first character it cannot use, so "12abc" fails because stop is not
    // the end.
    if (text.empty() || error != std::errc{} || stop != end || page < 1 || page > k_max_page) {
        throw invalid_fields(nlohmann::json{{"page", "Informe uma página válida, a partir de 1."}});
    }
    // Page 3 skips (3 - 1) * 12 = 24 rows.
    return PageWindow{page, k_per_page, (page - 1) * k_per_page};
}

nlohmann::json paginator(std::int64_t total) {
    // Rounds up: 25 rows give 36 / 12 = 3 pages, and an empty list still has one.
    const std::int64_t pages = std::max<std::int64_t>(1, (total + k_per_page - 1) / k_per_page);
    return nlohmann::json{{"total", total}, {"pages", pages}, {"perPage", k_per_page}};
}

}  // namespace http
