// Business-time due dates as tasks get them: random starts over three years, durations in hours
// or minutes, a São Paulo office calendar with a lunch break and the national holidays. The time
// library computes every due date, then the minute-by-minute count of the tests computes the
// same ones; both times, their ratio and every disagreement are printed.

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "bench_deadlines.h"
#include "bench_support.h"
#include "db/clock.h"
#include "worktime/worktime.h"
#include "worktime_reference.h"

namespace deadlines_bench {
namespace {

using worktime::Instant;
using Seconds = std::chrono::duration<double>;

constexpr double k_target_ratio = 100.0;

struct DueCase {
    Instant start;
    int amount;
    bool hours;
};

worktime::Calendar office() {
    worktime::Calendar calendar;
    calendar.zone = "America/Sao_Paulo";
    for (int weekday = 1; weekday <= 5; ++weekday) {
        worktime::add_period(calendar, weekday, "08:00", "12:00");
        worktime::add_period(calendar, weekday, "13:00", "18:00");
    }
    for (const char* date : {"2000-01-01", "2000-04-21", "2000-05-01", "2000-09-07", "2000-10-12",
                             "2000-11-02", "2000-11-15", "2000-11-20", "2000-12-25"}) {
        worktime::add_holiday(calendar, date, true);
    }
    // Carnival, Good Friday and Corpus Christi move every year.
    for (const char* date : {"2026-02-16", "2026-02-17", "2026-04-03", "2026-06-04", "2027-02-08",
                             "2027-02-09", "2027-03-26", "2027-05-27", "2028-02-28", "2028-02-29",
                             "2028-04-14", "2028-06-15"}) {
        worktime::add_holiday(calendar, date, false);
    }
    return calendar;
}

std::vector<DueCase> make_cases(int count, int seed) {
    std::mt19937 random{static_cast<std::mt19937::result_type>(seed)};
    std::uniform_int_distribution<int> minute_of_three_years{0, 3 * 365 * 1440};
    std::uniform_int_distribution<int> kind{0, 1};
    std::uniform_int_distribution<int> hours{1, 40};
    std::uniform_int_distribution<int> minutes{1, 600};
    const Instant first = *db::parse_time_text("2026-01-01T00:00:00Z");
    std::vector<DueCase> cases;
    cases.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        const bool in_hours = kind(random) == 0;
        cases.push_back(DueCase{first + std::chrono::minutes{minute_of_three_years(random)},
                                in_hours ? hours(random) : minutes(random), in_hours});
    }
    return cases;
}

}  // namespace

int run_due_dates(int argc, char** argv) {
    int count = 100'000;
    int seed = 20270103;
    if (!bench::parse_options(argc, argv,
                              {{"--count", &count, 1000, 1'000'000},
                               {"--seed", &seed, 0, 2'000'000'000}})) {
        return 2;
    }
    const worktime::Calendar calendar = office();
    const std::vector<DueCase> cases = make_cases(count, seed);
    std::vector<std::optional<Instant>> library(cases.size());
    std::vector<std::optional<Instant>> reference(cases.size());

    const auto library_start = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const DueCase& row = cases[index];
        library[index] = worktime::add_business_time(
            calendar, row.start, row.amount, row.hours ? worktime::Unit::hour : worktime::Unit::minute);
    }
    const Seconds library_time = std::chrono::steady_clock::now() - library_start;

    const auto reference_start = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const DueCase& row = cases[index];
        reference[index] = worktime_reference::add_working_minutes(
            calendar, row.start, row.hours ? row.amount * 60LL : row.amount);
    }
    const Seconds reference_time = std::chrono::steady_clock::now() - reference_start;

    int mismatches = 0;
    int without_due_date = 0;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        without_due_date += library[index] ? 0 : 1;
        if (library[index] != reference[index]) {
            if (++mismatches <= 5) {
                const DueCase& row = cases[index];
                std::printf("mismatch: start %s + %d %s: library %s, reference %s\n",
                            db::time_text(row.start).c_str(), row.amount, row.hours ? "h" : "min",
                            library[index] ? db::time_text(*library[index]).c_str() : "none",
                            reference[index] ? db::time_text(*reference[index]).c_str() : "none");
            }
        }
    }
    const double ratio = reference_time.count() / library_time.count();
    std::printf("%d business-time due dates (zone %s, 08:00-12:00 and 13:00-18:00, %zu holidays)\n",
                count, calendar.zone.c_str(),
                calendar.holidays.size() + calendar.yearly_holidays.size());
    std::printf("time library:        %9.3f ms  (%.3f us per due date)\n",
                library_time.count() * 1e3, library_time.count() * 1e6 / count);
    std::printf("minute by minute:    %9.3f ms  (%.3f us per due date)\n",
                reference_time.count() * 1e3, reference_time.count() * 1e6 / count);
    std::printf("speed-up: x%.1f   target >= x%.0f: %s\n", ratio, k_target_ratio,
                ratio >= k_target_ratio ? "met" : "NOT met");
    std::printf("identical results: %d of %d (%d mismatches, %d without a due date)\n",
                count - mismatches, count, mismatches, without_due_date);
    return mismatches == 0 ? 0 : 1;
}

}  // namespace deadlines_bench
