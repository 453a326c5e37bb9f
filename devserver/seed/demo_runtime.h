#pragma once

#include <string>

#include "db/database.h"

namespace seed {

// Adds to org-demo two published applications whose requests show the paths of task work:
// "Chamados de TI" (app-chamados), detailed by Elisa, then triaged by the Gestores role as one
// shared task that may be sent back to the detailing; and "Consulta cadastral" (app-cadastro),
// whose service step calls the development connector that always fails, retries once and then
// takes its error path to a task of Ana's. Both reach everyone. Run it after the catalogue.
void seed_runtime_demo(db::Connection& connection, const std::string& now);

}  // namespace seed
