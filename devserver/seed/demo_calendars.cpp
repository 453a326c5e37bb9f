/*
 * Builds one week of opening hours in memory, then stores a calendar and its holidays through the
 * calendar service. The order matters: create_calendar returns the row that save_holidays needs to
 * attach the dates. Both calls get the caller's time text, and the ids are fixed, so the seeded
 * rows are the same in each fresh database.
 */
#include "seed/demo_calendars.h"

#include <vector>

#include "admin/calendars/service.h"

namespace seed {

void seed_demo_calendars(db::Connection& connection, const std::string& now) {
    using namespace admin::calendars;
    const std::vector<Period> office{{"09:00", "12:00"}, {"13:00", "18:00"}};
    std::vector<Workday> weekdays;
    // Days 1 to 5 stand for Monday to Friday, and each gets a copy of both periods.
    for (int day = 1; day <= 5; ++day) {
        weekdays.push_back(Workday{day, office});
    }
    const CalendarRow calendar = create_calendar(
        connection, "org-demo",
        CalendarInput{"Comercial", std::string{"America/Sao_Paulo"}, weekdays, true}, now, true,
        "cal-demo-comercial");
    // The last flag is false just for Carnaval and Sexta-feira Santa, whose dates move with
    // Easter.
    save_holidays(
        connection, calendar,
        {
            Holiday{"hol-demo-comercial-01", "2027-01-01", "Confraternização Universal", true},
            Holiday{"hol-demo-comercial-02", "2027-02-09", "Carnaval", false},
            Holiday{"hol-demo-comercial-03", "2027-03-26", "Sexta-feira Santa", false},
            Holiday{"hol-demo-comercial-04", "2027-04-21", "Tiradentes", true},
            Holiday{"hol-demo-comercial-05", "2027-05-01", "Dia do Trabalho", true},
            Holiday{"hol-demo-comercial-06", "2027-09-07", "Independência do Brasil", true},
            Holiday{"hol-demo-comercial-07", "2027-10-12", "Nossa Senhora Aparecida", true},
            Holiday{"hol-demo-comercial-08", "2027-11-02", "Finados", true},
            Holiday{"hol-demo-comercial-09", "2027-11-15", "Proclamação da República", true},
            Holiday{"hol-demo-comercial-10", "2027-12-25", "Natal", true},
        },
        now);
}

}  // namespace seed
