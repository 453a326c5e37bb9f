/*
 * Registers the HTTP endpoints for business calendars and their holidays, turning each call into a
 * repository read or a CalendarService change and its result into JSON. The organisation comes
 * from the signed-in caller, not from the path or body, and each calendar named in a path is
 * looked up inside it. The two PUT routes pass through admit_change before they parse the body,
 * while POST, which has no calendar to find yet, checks the "admin" operation itself. Paged lists
 * hand add_paged a pair of callbacks, one for the rows and one for the total, that share the same
 * filter value.
 */
#include "admin/calendars/routes.h"

#include <string>

#include "admin/calendars/json.h"
#include "admin/calendars/service.h"
#include "auth/checks.h"
#include "http/errors.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"

// Business calendars: every member of the organisation reads them (deadlines name them); only
// holders of "admin" change them.
namespace admin::calendars {
namespace {

using nlohmann::json;

// The braces fill CalendarFilters by position, so the order has to follow that struct:
// organisation, search text, active flag.
CalendarFilters filters_of(const http::Call& call) {
    return CalendarFilters{auth::require_organization_of(call).id, http::search_text(call.request),
                           http::active_filter(call.request)};
}

// What the two holiday callbacks need from the call: they receive a connection and this value, not
// the call itself, so both ids are copied into it.
struct HolidayListing {
    std::string organization_id;
    std::string calendar_id;
};

HolidayListing holiday_listing(const http::Call& call) {
    return HolidayListing{auth::require_organization_of(call).id, call.params.at("id")};
}

// The caller's organisation, once the calendar is found in it (else 404) and the caller holds
// "admin" there (else 403).
const std::string& admit_change(db::Database& database, const auth::Principal& principal,
                                std::string_view calendar_id) {
    // A reference, not a copy: the id handed back belongs to the record that require_organization
    // returned, so use it only while the principal's data is alive.
    const std::string& organization_id = auth::require_organization(principal).id;
    // This read is finished before the caller opens its write, so the calendar is looked up again
    // inside the service's transaction. The result is unused; the block matters for what it
    // throws.
    database.read([&](db::Connection& connection) {
        require_calendar(connection, organization_id, calendar_id);
        auth::require_operation(connection, principal, auth::Operation::admin);
    });
    return organization_id;
}

}  // namespace

// The handlers copy the service, which holds only pointers to the database and the clock, and two
// of the PUT and POST kinds of handler also keep a reference to the context. The context therefore
// has to outlive the router.
void add_routes(http::Router& router, const app::Context& context) {
    const CalendarService service(context.database, context.clock);
    // A pointer so that the handler below can copy it; capturing a local of this function by
    // reference would dangle once add_routes returns.
    db::Database* database = &context.database;
    using http::Access;
    using http::Call;
    using http::Method;

    http::add_paged(router, context.database, "/api/calendars",
                    http::PagedList<CalendarFilters>{
                        auth::require_organization_of, filters_of,
                        [](db::Connection& connection, const CalendarFilters& filters,
                           const http::PageWindow& window) {
                            return calendars_json(list_calendars(connection, filters, window));
                        },
                        count_calendars});

    router.add(
        Method::get, "/api/calendars/options", Access::signed_in, [service](const Call& call) {
            const auth::OrganizationRecord& organization = auth::require_organization(call.who());
            return http::data_reply(options_json(service.options(organization.id)));
        });

    router.add(Method::get, "/api/calendars/:id", Access::signed_in, [database](const Call& call) {
        const std::string& organization_id = auth::require_organization(call.who()).id;
        // The JSON is built inside the read, while the connection is held, and only the finished
        // value leaves it.
        return http::data_reply(database->read([&](db::Connection& connection) {
            return calendar_json(
                require_calendar(connection, organization_id, call.params.at("id")));
        }));
    });

    router.add(
        Method::post, "/api/calendars", Access::signed_in, [&context, service](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            // The callback borrows locals of this handler by reference, so it is valid only until
            // the handler returns. The permission check, the parsing and the creation all happen
            // inside it, in that order.
            return context.idempotency.run(call, [&] {
                context.database.read([&](db::Connection& connection) {
                    auth::require_operation(connection, principal, auth::Operation::admin);
                });
                const CalendarInput input = read_calendar(http::parse_object(call.request.body));
                return http::data_reply(calendar_json(service.create(organization.id, input)), 201);
            });
        });

    // { name, timezone?, workdays?, active? }; active false inactivates, true activates.
    router.add(
        Method::put, "/api/calendars/:id", Access::signed_in,
        [&context, service](const Call& call) {
            const std::string& id = call.params.at("id");
            // Comes before the body is parsed, so a caller without the right gets 404 or 403
            // rather than messages about the fields.
            const std::string& organization_id = admit_change(context.database, call.who(), id);
            const CalendarInput input = read_calendar(http::parse_object(call.request.body));
            return http::data_reply(calendar_json(service.update(organization_id, id, input)));
        });

    http::add_paged(
        router, context.database, "/api/calendars/:id/holidays",
        http::PagedList<HolidayListing>{
            auth::require_organization_of, holiday_listing,
            [](db::Connection& connection, const HolidayListing& listing,
               const http::PageWindow& window) {
                // The holiday queries take only a calendar id, so this lookup is what ties the
                // list to the caller's organisation. The count callback repeats it because it is a
                // separate call.
                require_calendar(connection, listing.organization_id, listing.calendar_id);
                return holidays_json(
                    CalendarRepository(connection).holidays(listing.calendar_id, window));
            },
            [](db::Connection& connection, const HolidayListing& listing) {
                require_calendar(connection, listing.organization_id, listing.calendar_id);
                return CalendarRepository(connection).count_holidays(listing.calendar_id);
            }});

    // { holidays: [ { date, name, recurring } ] }: the whole list, replaced at once. Answers the
    // calendar (with its revision) and the saved list.
    router.add(
        Method::put, "/api/calendars/:id/holidays", Access::signed_in,
        [&context, service](const Call& call) {
            const std::string& id = call.params.at("id");
            const std::string& organization_id = admit_change(context.database, call.who(), id);
            const std::vector<Holiday> holidays =
                read_holidays(http::parse_object(call.request.body));
            // The saved list is read back after the write, so it carries the ids given to the
            // holidays, which the parsed input lacks.
            const auto [row, saved] = service.replace_holidays(organization_id, id, holidays);
            json answer = calendar_json(row);
            answer["holidays"] = holidays_json(saved);
            return http::data_reply(answer);
        });
}

}  // namespace admin::calendars
