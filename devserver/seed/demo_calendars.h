#pragma once

#include <string>

#include "db/database.h"

namespace seed {

// The default business calendar of org-demo, "Comercial": Monday to Friday 09:00–12:00 and
// 13:00–18:00 in America/Sao_Paulo, with the 2027 national holidays.
void seed_demo_calendars(db::Connection& connection, const std::string& now);

}  // namespace seed
