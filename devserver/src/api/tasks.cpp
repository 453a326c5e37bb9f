/*
 * Serves the signed-in person's tasks in two routes: one returns a page of tasks, the other the
 * number of tasks to page through. Both take the person and organisation from the session rather
 * than from the request, and both run one SELECT inside a read on the shared database. Their WHERE
 * conditions have to stay the same, or the paginator's total no longer fits the list.
 */
#include "api/api.h"
#include "api/common.h"
#include "http/paging.h"

namespace api {

void add_task_routes(http::Router& router, const Services& services) {
    // The handlers keep this pointer after the function returns, so the database must outlive the
    // router.
    db::Database* database = &services.database;
    using http::Access;
    using http::Call;
    using http::Method;

    // The signed-in person's tasks in the session's organisation, newest first.
    router.add(Method::get, "/api/tasks", Access::signed_in, [database](const Call& call) {
        const auth::Principal& principal = call.who();
        const auth::OrganizationRecord& organization = require_organization(principal);
        const http::PageWindow window = http::parse_page(call.request);
        return http::data_reply(database->read([&](db::Connection& connection) {
            // Ordering by id after created_at fixes the order of tasks created at the same moment;
            // without it, such tasks could repeat or go missing between pages.
            db::Statement query = connection.prepare(
                "SELECT t.id, t.title, t.code, u.name, t.due_at, t.status FROM tasks t"
                " LEFT JOIN users u ON u.id = t.assignee_id"
                " WHERE t.organization_id = ?1 AND t.assignee_id = ?2"
                " ORDER BY t.created_at DESC, t.id LIMIT ?3 OFFSET ?4");
            query.bind(organization.id, principal.user.id, window.limit, window.offset);
            nlohmann::json list = nlohmann::json::array();
            while (query.step()) {
                nlohmann::json task{{"id", query.text(0)}, {"title", query.text(1)}};
                if (!query.is_null(2)) {
                    task["code"] = query.text(2);
                }
                // The LEFT JOIN keeps a task whose user row is gone; its name is then null and the
                // key is left out, as with code and dueAt.
                if (!query.is_null(3)) {
                    task["assignee"] = query.text(3);
                }
                if (!query.is_null(4)) {
                    task["dueAt"] = query.text(4);
                }
                task["status"] = query.text(5);
                list.push_back(std::move(task));
            }
            return list;
        }));
    });

    router.add(
        Method::get, "/api/tasks/paginator", Access::signed_in, [database](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = require_organization(principal);
            const std::int64_t total = database->read([&](db::Connection& connection) {
                db::Statement query = connection.prepare(
                    "SELECT COUNT(*) FROM tasks WHERE organization_id = ?1 AND assignee_id = ?2");
                query.bind(organization.id, principal.user.id);
                // COUNT(*) without GROUP BY yields exactly one row, even for zero tasks, so the
                // result of step() needs no check.
                query.step();
                return query.integer(0);
            });
            return http::data_reply(http::paginator(total));
        });
}

}  // namespace api
