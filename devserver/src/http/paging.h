#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "http/router.h"

namespace http {

inline constexpr std::int64_t k_per_page = 12;

struct PageWindow {
    std::int64_t page;
    std::int64_t limit;
    std::int64_t offset;
};

// The `page` query value: absent means 1; anything but an integer from 1 is a validation error.
PageWindow parse_page(const httplib::Request& request);

// { total, pages, perPage } with pages = max(1, ceil(total / perPage)).
nlohmann::json paginator(std::int64_t total);

// A paged list of an area: what its two routes share.
template <typename Filters>
struct PagedList {
    // Refuses a caller who may not list at all, before the page or the filters are read; none
    // lets every signed-in caller through.
    std::function<void(const Call&)> admit;
    // The filters from the query and the caller, read the same way for both routes; throws the
    // ApiError of a bad value.
    std::function<Filters(const Call&)> filters;
    // One page, as the answer's data.
    std::function<nlohmann::json(db::Connection&, const Filters&, const PageWindow&)> list;
    // The size of the whole list.
    std::function<std::int64_t(db::Connection&, const Filters&)> count;
};

// GET `path` (a page of the list, `page` from 1) and GET `path`/paginator (its paginator), for
// signed-in callers; both only read.
template <typename Filters>
void add_paged(Router& router, db::Database& database, const std::string& path,
               PagedList<Filters> paged) {
    const auto shared = std::make_shared<const PagedList<Filters>>(std::move(paged));
    router.add(Method::get, path, Access::signed_in, [&database, shared](const Call& call) {
        if (shared->admit) {
            shared->admit(call);
        }
        const PageWindow window = parse_page(call.request);
        const Filters filters = shared->filters(call);
        return data_reply(database.read(
            [&](db::Connection& connection) { return shared->list(connection, filters, window); }));
    });
    router.add(
        Method::get, path + "/paginator", Access::signed_in, [&database, shared](const Call& call) {
            if (shared->admit) {
                shared->admit(call);
            }
            const Filters filters = shared->filters(call);
            return data_reply(paginator(database.read(
                [&](db::Connection& connection) { return shared->count(connection, filters); })));
        });
}

}  // namespace http
