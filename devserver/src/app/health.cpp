/*
 * Registers an open health endpoint that reports the server version, the state of the database and
 * which AI side is in use. The sandbox choice is fixed at registration, while the database is
 * queried afresh on each request.
 */
#include <iostream>

#include "app/health.h"

namespace app {

void add_health_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    // Worked out once here and captured by value, as is the database pointer, so the handler keeps
    // no reference to the context; the database itself must outlive the router.
    const bool sandbox = context.sandbox_origin.has_value();
    // Who answers the AI adapters: the sandbox's stand-ins or the suppliers themselves.
    const char* ai = sandbox ? "sandbox" : "suppliers";
    router.add(http::Method::get, "/api/health", http::Access::open,
               [database, sandbox, ai](const http::Call&) {
                   bool up = false;
                   try {
                       up = database->read([](db::Connection& connection) {
                           // Reads a table, so a lost or damaged file shows here.
                           db::Statement check =
                               connection.prepare("SELECT MAX(version) FROM schema_version");
                           return check.step() && check.integer(0) > 0;
                       });
                   } catch (const db::Error& error) {
                       // A database error is logged and up stays false, so the caller still gets a
                       // normal reply, with master "down".
                       std::cerr << "varnel-devserver: database check failed: " << error.what()
                                 << '\n';
                   }
                   return http::data_reply(nlohmann::json{{"version", VARNEL_DEVSERVER_VERSION},
                                                          {"master", up ? "up" : "down"},
                                                          {"sandbox", sandbox},
                                                          {"ai", ai}});
               });
}

}  // namespace app
