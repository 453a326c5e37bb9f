#pragma once

#include "db/database.h"

namespace seed {

// Gives every version of the demo organisations that still has an empty flow the demo purchase
// flow (start, human tasks, an exclusive gateway on titulo, quantidade and valor_total, a service
// task, end events) at flow revision 1, and adds to org-demo the application "app-grande" with
// the draft "ver-grande-1", open to everyone, whose generated flow holds 10,000 elements (the
// same on every run). Run it after the organisations, people, applications and versions exist.
void seed_demo_flows(db::Connection& connection);

}  // namespace seed
