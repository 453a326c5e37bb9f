/*
 * Checks when a task falls due and how that date is stored, explained and moved. The first two
 * tests call compute_deadline on a new MemoryStore and look at the instant alone; the rest start a
 * request through an Engine on each backend of both_backends, then read back the task, its
 * deadline record and its timeline. Expected times are fixed text that rests on TestClock starting
 * at 2025-03-10T09:00:00Z. A calendar must be stored before the request starts, because the due
 * date is counted as the task is created and its record keeps the revision used.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/deadline.h"
#include "engine/memory_store.h"
#include "fixtures/engine/backends.h"

// When a task is due, from its step's deadline as the editor writes it, created at
// 2025-03-10T09:00:00Z (a Monday; 06:00 in São Paulo).
namespace engine::testing {
namespace {

// Fed to due_of as the creation instant; moving it shifts the duration rows but not the fixed-date
// ones.
constexpr const char* k_created = "2025-03-10T09:00:00Z";

struct DeadlineCase {
    // JSON text rather than a json value, so a row can also give the literal null for a step
    // without a deadline.
    const char* deadline;
    const char* data;
    const char* due;  // the instant, or "none"
};

// The due date counted for org-1 in the zone, with no calendar.
std::string due_of(const DeadlineCase& row, const std::string& zone = "UTC") {
    // A new store for each row, so nothing from an earlier row, such as a calendar or a task, can
    // change the result.
    MemoryStore store;
    store.put_organization_timezone(k_org, zone);
    // The optional is dereferenced unchecked, so k_created must stay a text that parse_time_text
    // accepts.
    const db::Clock::time_point created = *db::parse_time_text(k_created);
    // json::parse throws on malformed text, so a typing mistake in a row ends the test instead of
    // passing as "none".
    const DeadlineResult result =
        compute_deadline(store, json::parse(row.deadline), json::parse(row.data),
                         DeadlineSubject{k_org, "req-1", "t", "Etapa", created, created});
    // An absent due date becomes "none" whatever the cause; the reason held in the result's issue
    // is not compared here.
    return result.due ? db::time_text(*result.due) : "none";
}

// Runs every row in UTC, so a wall-clock time and its instant read the same unless the step names
// its own zone.
TEST(EngineDeadlines, DueInstantsInCalendarTime) {
    // "1,5" with a decimal comma is 1.5 hours, so 09:00 becomes 10:30, and "w" is seven days, 10
    // to 17 March. A dynamic date without a time field means the last second of that day. Read in
    // America/Recife (UTC−3), 23:59:59 on 20 March is therefore 02:59:59Z on the 21st.
    const DeadlineCase cases[] = {
        {R"({"type": "fixed_duration", "duration": {"value": 2, "unit": "hour"}})", "{}",
         "2025-03-10T11:00:00Z"},
        {R"({"duration": {"value": "1,5", "unit": "Hours"}})", "{}", "2025-03-10T10:30:00Z"},
        {R"({"duration": {"value": 45, "unit": "min"}})", "{}", "2025-03-10T09:45:00Z"},
        // Days count on the organisation's wall clock, the unit defaulting to days.
        {R"({"duration": {"value": 3}})", "{}", "2025-03-13T09:00:00Z"},
        {R"({"duration": {"value": 1, "unit": "w"}})", "{}", "2025-03-17T09:00:00Z"},
        {R"({"duration": {"value": 0, "unit": "day"}})", "{}", "none"},
        {R"({"duration": {"value": -1, "unit": "day"}})", "{}", "none"},
        {R"({"duration": {"value": "muito", "unit": "day"}})", "{}", "none"},
        {R"({"duration": {"value": 1, "unit": "month"}})", "{}", "none"},
        {R"({"duration": {"value": 1e300, "unit": "week"}})", "{}", "none"},
        {R"({"type": "fixed_duration"})", "{}", "none"},
        {R"({"type": "DATE", "dueAt": "2025-04-01T12:00:00.000Z"})", "{}", "2025-04-01T12:00:00Z"},
        {R"({"type": "fixed_date", "dueAt": "2025-04-01T12:00:00-03:00"})", "{}",
         "2025-04-01T15:00:00Z"},
        // A fixed date already past is kept: the task starts overdue.
        {R"({"type": "fixed_date", "dueAt": "2025-01-01T12:00:00Z"})", "{}",
         "2025-01-01T12:00:00Z"},
        {R"({"type": "fixed_date", "dueAt": "2025-02-30T12:00:00Z"})", "{}", "none"},
        {R"({"type": "fixed_date", "dueAt": "amanhã"})", "{}", "none"},
        {R"({"type": "fixed_date"})", "{}", "none"},
        {R"({"type": "dynamic", "dynamic": {"source": "form", "fieldId": "dias", "unit": "day"}})",
         R"({"dias": 2})", "2025-03-12T09:00:00Z"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "dias", "format": "duration"}})",
         R"({"dias": 2})", "none"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite"}})", R"({"limite": "2025-03-20"})",
         "2025-03-20T23:59:59Z"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "timeFieldId": "hora"}})",
         R"({"limite": "2025-03-20", "hora": "14:30"})", "2025-03-20T14:30:00Z"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "timeFieldId": "hora"}})",
         R"({"limite": "2025-03-20", "hora": "25:30"})", "none"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "format": "datetime"}})",
         R"({"limite": "2025-03-20T08:00:00Z"})", "2025-03-20T08:00:00Z"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite"}})", "{}", "none"},
        // The step's zone reads the value's wall clock.
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "timezone": "America/Recife"}})",
         R"({"limite": "2025-03-20"})", "2025-03-21T02:59:59Z"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "timezone": "Marte/Olimpo"}})",
         R"({"limite": "2025-03-20"})", "none"},
        {R"({"type": "dynamic", "dynamic": {"source": "rule", "ruleId": "r1"}})", "{}", "none"},
        {"null", "{}", "none"},
    };
    for (const DeadlineCase& row : cases) {
        // EXPECT lets the loop go on after a mismatch, so the row's own JSON is printed to tell
        // which one failed.
        EXPECT_EQ(due_of(row), row.due) << row.deadline << " " << row.data;
    }
}

// The same counting with the organisation three hours behind UTC, which separates values read on
// its wall clock from values that are already instants.
TEST(EngineDeadlines, WallClocksOfTheOrganisationsZone) {
    // 14:30 on the organisation's clock is 17:30Z, and a datetime without an offset, 08:00, is
    // 11:00Z. The end of 20 March falls on the 21st in UTC.
    const DeadlineCase cases[] = {
        // 06:00 in São Paulo: one day later is 06:00 there the next day.
        {R"({"duration": {"value": 1, "unit": "day"}})", "{}", "2025-03-11T09:00:00Z"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite"}})", R"({"limite": "2025-03-20"})",
         "2025-03-21T02:59:59Z"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "timeFieldId": "hora"}})",
         R"({"limite": "2025-03-20", "hora": "14:30"})", "2025-03-20T17:30:00Z"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "format": "datetime"}})",
         R"({"limite": "2025-03-20T08:00"})", "2025-03-20T11:00:00Z"},
        // An instant with its offset stays that instant.
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "format": "datetime"}})",
         R"({"limite": "2025-03-20T08:00:00Z"})", "2025-03-20T08:00:00Z"},
    };
    for (const DeadlineCase& row : cases) {
        EXPECT_EQ(due_of(row, "America/Sao_Paulo"), row.due) << row.deadline << " " << row.data;
    }
}

// Follows the due date from the step's configuration into the stored task and the payload of its
// creation event, which must carry the same text.
TEST(EngineDeadlines, ATaskIsCreatedWithItsDueDateOnBothStores) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        // Two hours of calendar time from 09:00Z give 11:00Z; no calendar or business time is
        // involved.
        const json step{
            {"id", "t"},
            {"type", "humanTask"},
            {"name", "t"},
            {"config",
             {{"assigneeType", "user"},
              {"assignee", "usr-ana"},
              {"deadline",
               {{"type", "fixed_duration"}, {"duration", {{"value", 2}, {"unit", "hour"}}}}}}}};
        const std::string request = start_request(
            engine, *backend,
            json{{"elements", {{{"id", "s"}, {"type", "startEvent"}}, step}},
                 {"connections", {{{"id", "c1"}, {"sourceId", "s"}, {"targetId", "t"}}}}});

        // at(0) throws when no task is open, so a request that did not reach the step stops the
        // test here.
        const Task task = backend->store().load_open_tasks(request).at(0);
        EXPECT_EQ(backend->store().load_task(task.id)->due_at, "2025-03-10T11:00:00Z");
        for (const TimelineEvent& event : backend->store().load_events(request)) {
            if (event.type == "task.created") {
                EXPECT_EQ(event.payload.value("dueAt", ""), "2025-03-10T11:00:00Z");
            }
        }
    }
}

// Monday to Friday 09:00–18:00 in São Paulo (UTC−3 in 2025).
CalendarSnapshot office(std::string id, std::int64_t revision,
                        std::vector<CalendarHoliday> holidays = {}, bool active = true) {
    // The workdays start out empty and are filled by the loop below; the id and holidays are moved
    // in, so the caller's copies are used up.
    CalendarSnapshot calendar{std::move(id), revision, active, "America/Sao_Paulo", {},
                              std::move(holidays)};
    for (int day = 1; day <= 5; ++day) {
        // Periods are minutes from midnight: 9 * 60 is 540 and 18 * 60 is 1080, one unbroken
        // stretch of nine hours a day.
        calendar.workdays.push_back(CalendarWorkday{day, {CalendarPeriod{9 * 60, 18 * 60}}});
    }
    return calendar;
}

// The deadline is placed inside config, next to the assignee, and passed on unchanged, so a test
// can hand over any shape the editor may write.
json task_step(const std::string& id, const json& deadline) {
    return json{{"id", id},
                {"type", "humanTask"},
                {"name", "Etapa " + id},
                {"config", {{"assigneeType", "user"}, {"assignee", "usr-ana"}, {"deadline", deadline}}}};
}

// start → t (the step given) → end.
json one_step(const json& deadline) {
    // The task sits between start and end, so the request rests on exactly one open task, which is
    // what only_task expects.
    return json{{"elements",
                 {{{"id", "s"}, {"type", "startEvent"}},
                  task_step("t", deadline),
                  {{"id", "e"}, {"type", "endEvent"}, {"config", {{"scope", "process"}}}}}},
                {"connections",
                 {{{"id", "c1"}, {"sourceId", "s"}, {"targetId", "t"}},
                  {{"id", "c2"}, {"sourceId", "t"}, {"targetId", "e"}}}}};
}

// Builds a duration counted in working time. An empty calendar id selects the organisation's
// default calendar, and `pause` sets the flag without which pause_deadline refuses. The value is a
// double, so 2 is written as 2.0.
json business(double value, const std::string& unit, const std::string& calendar = "",
              bool pause = false) {
    return json{{"type", "fixed_duration"},
                {"calendarId", calendar},
                {"pauseDuringOpinion", pause},
                {"duration", {{"value", value}, {"unit", unit}, {"businessTime", true}}}};
}

// Reads the single open task, then loads it again by id so the checks see the stored record.
Task only_task(Backend& backend, const std::string& request) {
    const std::vector<Task> tasks = backend.store().load_open_tasks(request);
    // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(tasks.size(), 1U);
    // With no open task an empty Task goes back, so the caller's comparisons fail instead of
    // front() being called on an empty vector.
    return tasks.empty() ? Task{} : *backend.store().load_task(tasks.front().id);
}

// Gives the payload of the first task.created event in the timeline, or JSON null when there is
// none.
json created_payload(Backend& backend, const std::string& request) {
    for (const TimelineEvent& event : backend.store().load_events(request)) {
        if (event.type == "task.created") {
            return event.payload;
        }
    }
    return nullptr;
}

// Covers the default calendar and the same calendar named by id; both must end in the same record
// on the task.
TEST(EngineDeadlines, BusinessTimeCountsTheDefaultCalendarAndSkipsItsHolidays) {
    struct Case {
        json deadline;
        const char* due;
    };
    // Work starts at 09:00 in São Paulo, which is 12:00Z. The request is created at 09:00Z, before
    // work, so two working hours run from 12:00Z to 14:00Z.
    const Case cases[] = {
        // Monday 06:00 there: one working day lands on Tuesday, a holiday, so on Wednesday,
        // clamped to the start of the day's work.
        {business(1, "day"), "2025-03-12T12:00:00Z"},
        // Two working hours from the start of Monday's work.
        {business(2, "hour"), "2025-03-10T14:00:00Z"},
        {business(1, "day", "cal-comercial"), "2025-03-12T12:00:00Z"},
    };
    for (const Case& row : cases) {
        for (const auto& backend : both_backends()) {
            SCOPED_TRACE(backend->name() + " " + row.deadline.dump());
            // Stored before the request starts and, through the last argument, made the
            // organisation's default, which the rows with an empty calendar id depend on.
            backend->put_calendar(k_org, office("cal-comercial", 1, {{"2025-03-11", false}}), true);
            TestClock clock;
            const Engine engine(clock.source());
            const std::string request = start_request(engine, *backend, one_step(row.deadline));
            const Task task = only_task(*backend, request);
            EXPECT_EQ(task.due_at, row.due);
            EXPECT_EQ(task.deadline.origin, "fixed_duration");
            // The record names the calendar really used, even when the step left its id empty.
            EXPECT_EQ(task.deadline.calendar_id, "cal-comercial");
            EXPECT_EQ(task.deadline.calendar_revision, 1);
            EXPECT_EQ(task.deadline.timezone, "America/Sao_Paulo");
            EXPECT_TRUE(task.deadline.business_time);
            EXPECT_FALSE(task.deadline.fallback);
            EXPECT_EQ(task.deadline.computed_at, "2025-03-10T09:00:00Z");
            // An empty code means the count raised no issue; a fallback would put its code here.
            EXPECT_EQ(task.deadline.issue.code, "");
            EXPECT_EQ(created_payload(*backend, request)["deadline"]["calendarRevision"], 1);
        }
    }
}

// Starts two requests at the same instant around a change of calendar, so a difference between
// their due dates can come only from the revision.
TEST(EngineDeadlines, ATaskKeepsTheCalendarRevisionItWasCreatedWith) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        backend->put_calendar(k_org, office("cal-comercial", 1, {{"2025-03-11", false}}), true);
        TestClock clock;
        const Engine engine(clock.source());
        const std::string first = start_request(engine, *backend, one_step(business(1, "day")));
        // The holiday is taken out: revision 2 counts only for tasks created from now on.
        backend->put_calendar(k_org, office("cal-comercial", 2), true);
        // Without the holiday, one working day from Monday 06:00 lands on Tuesday and is clamped
        // to 09:00 there, 12:00Z on 11 March.
        const std::string second = start_request(engine, *backend, one_step(business(1, "day")));

        // Read after revision 2 is in place, so this also shows that storing it left the first
        // task's date alone.
        const Task before = only_task(*backend, first);
        const Task after = only_task(*backend, second);
        EXPECT_EQ(before.deadline.calendar_revision, 1);
        EXPECT_EQ(before.due_at, "2025-03-12T12:00:00Z");
        EXPECT_EQ(after.deadline.calendar_revision, 2);
        EXPECT_EQ(after.due_at, "2025-03-11T12:00:00Z");
        // Counting again for the first task uses its own revision, holiday included.
        const worktime::Calendar kept =
            counted_calendar(backend->store(), k_org, before.deadline);
        EXPECT_EQ(kept.holidays.size(), 1U);
    }
}

// Four ways of having no calendar to count with. Each must still give a due date, mark it as a
// fallback and say why, without failing the request.
TEST(EngineDeadlines, WithoutAUsableCalendarBusinessTimeFallsBackTo24x7) {
    struct Case {
        const char* name;
        // nullopt stores no calendar at all, so the organisation has no default either.
        std::optional<CalendarSnapshot> calendar;
        bool is_default;
        // The id the step asks for; empty asks for the default.
        const char* calendar_id;
        // A piece of the issue's message, searched for in it, so the wording around it may change.
        const char* why;
    };
    // Active and stored, but with no workdays, so counting working time on it could never end on a
    // date.
    CalendarSnapshot idle = office("cal-ocioso", 1);
    idle.workdays.clear();
    // In the "unknown id" row a usable default exists, yet it is not taken in place of the id
    // asked for: the count still goes to 24×7.
    const Case cases[] = {
        {"no calendar", std::nullopt, false, "", "não tem agenda de trabalho padrão"},
        {"unknown id", office("cal-comercial", 1), true, "cal-nada", "“cal-nada” não existe"},
        {"inactive", office("cal-velho", 1, {}, false), false, "cal-velho", "está inativa"},
        {"no working time", idle, false, "cal-ocioso", "não tem horário de trabalho"},
    };
    for (const Case& row : cases) {
        for (const auto& backend : both_backends()) {
            SCOPED_TRACE(backend->name() + " " + row.name);
            if (row.calendar) {
                backend->put_calendar(k_org, *row.calendar, row.is_default);
            }
            TestClock clock;
            const Engine engine(clock.source());
            const std::string request =
                start_request(engine, *backend, one_step(business(1, "day", row.calendar_id)));
            const Task task = only_task(*backend, request);
            // 24×7 in the organisation's zone (UTC here): the same time the next day.
            EXPECT_EQ(task.due_at, "2025-03-11T09:00:00Z");
            // business_time stays true beside fallback: the record keeps what the step asked for
            // as well as how it was counted.
            EXPECT_TRUE(task.deadline.fallback);
            EXPECT_TRUE(task.deadline.business_time);
            // No calendar id is recorded, even in the rows where the step named one, because none
            // was counted with.
            EXPECT_EQ(task.deadline.calendar_id, "");
            EXPECT_EQ(task.deadline.timezone, "UTC");
            EXPECT_EQ(task.deadline.issue.code, "deadline_calendar_fallback");
            // A fallback is a note and not a failure, so it does not block and the list of
            // failures below stays empty.
            EXPECT_FALSE(task.deadline.issue.blocking);
            EXPECT_NE(task.deadline.issue.message.find(row.why), std::string::npos)
                << task.deadline.issue.message;
            const json payload = created_payload(*backend, request);
            EXPECT_EQ(payload["deadline"]["fallback"], true);
            // The timeline carries the same sentence as the task's issue, so both explain the date
            // alike.
            EXPECT_EQ(payload.value("deadlineNote", ""), task.deadline.issue.message);
            EXPECT_TRUE(failure_kinds(backend->store(), request).empty());
        }
    }
}

// A deadline read from the form field `limite`; the test decides through on_missing what happens
// when that field is absent.
json dynamic_date(const std::string& on_missing) {
    return json{{"type", "dynamic"},
                {"dynamic",
                 {{"source", "form"}, {"fieldId", "limite"}, {"format", "date"},
                  {"onMissing", on_missing}}}};
}

// The requests are started without data, so `limite` is missing in every row and on_missing alone
// decides the outcome.
TEST(EngineDeadlines, AMissingDynamicValueFollowsOnMissing) {
    struct Case {
        const char* on_missing;
        const char* issue;
        // Even the blocking row leaves one open task: the issue and the failure are recorded
        // beside the task and do not stop its creation.
        bool blocking;
        std::vector<std::string> failures;
    };
    // An on_missing word that is not known, such as "qualquer", gives the same result as
    // "no_deadline".
    const Case cases[] = {
        {"no_deadline", "", false, {}},
        {"fail_task", "deadline_value_missing", true, {"deadline"}},
        // Nothing earlier in the request to keep.
        {"use_previous", "", false, {}},
        {"qualquer", "", false, {}},
    };
    for (const Case& row : cases) {
        for (const auto& backend : both_backends()) {
            SCOPED_TRACE(backend->name() + " " + row.on_missing);
            TestClock clock;
            const Engine engine(clock.source());
            const std::string request =
                start_request(engine, *backend, one_step(dynamic_date(row.on_missing)));
            const Task task = only_task(*backend, request);
            EXPECT_EQ(task.due_at, std::nullopt);
            EXPECT_EQ(task.deadline.origin, "dynamic");
            EXPECT_EQ(task.deadline.issue.code, row.issue);
            EXPECT_EQ(task.deadline.issue.blocking, row.blocking);
            EXPECT_EQ(failure_kinds(backend->store(), request), row.failures);
        }
    }
}

// Visits step a twice: first with the value present, then, after b sends the request back, with
// the value gone.
TEST(EngineDeadlines, UsePreviousKeepsTheDueDateOfTheStepBeforeAReturn) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        const json flow{
            {"elements",
             {{{"id", "s"}, {"type", "startEvent"}},
              task_step("a", dynamic_date("use_previous")),
              {{"id", "b"},
               {"type", "humanTask"},
               {"name", "b"},
               {"config", {{"assigneeType", "user"}, {"assignee", "usr-bia"}}}},
              {{"id", "e"}, {"type", "endEvent"}, {"config", {{"scope", "process"}}}}}},
            {"connections",
             {{{"id", "c1"}, {"sourceId", "s"}, {"targetId", "a"}},
              {{"id", "c2"}, {"sourceId", "a"}, {"targetId", "b"}},
              {{"id", "c3"}, {"sourceId", "b"}, {"targetId", "e"}}}}};
        // In UTC the date alone means 23:59:59 on 20 March, the due date that the second visit has
        // to keep.
        const std::string request =
            start_request(engine, *backend, flow, json{{"limite", "2025-03-20"}});
        const Task first = only_task(*backend, request);
        ASSERT_EQ(first.due_at, "2025-03-20T23:59:59Z");

        // Completion, removal of the value and return share one transaction, so the later calls
        // read what the earlier ones wrote to the same store.
        backend->transact()([&](Store& store, Directory& directory) {
            engine.complete_task(store, directory,
                                 TaskCompletion{first.id, "usr-ana", "complete"});
            // The value is gone by the time the step comes back.
            Request stored = *store.load_request(request);
            // Must come before the return below, since the due date of the new task at a is
            // computed when the token gets there.
            stored.data.erase("limite");
            store.update_request(stored);
            // With a completed, b's task is the only one open, so the first entry is the one to
            // send back.
            const Task review = store.load_open_tasks(request).at(0);
            engine.complete_task(store, directory,
                                 TaskCompletion{.task_id = review.id,
                                                .actor_id = "usr-bia",
                                                .outcome = "return",
                                                .return_to_element_id = "a"});
        });
        std::optional<Task> again;
        // Two tasks are open now: b's, waiting for the return, and a new one at a. Element and
        // status together pick out the second.
        for (const Task& task : backend->store().load_open_tasks(request)) {
            if (task.element_id == "a" && task.status == TaskStatus::pending) {
                again = task;
            }
        }
        ASSERT_TRUE(again);
        // The step gets a new task, so its date was carried over from the earlier one and not
        // simply left in place.
        EXPECT_NE(again->id, first.id);
        EXPECT_EQ(again->due_at, "2025-03-20T23:59:59Z");
    }
}

// Pauses and resumes a deadline at fixed instants and checks the new date, the seconds counted and
// the two events written.
TEST(EngineDeadlines, APausedDeadlineMovesOnByTheTimeThePauseLasted) {
    struct Case {
        const char* name;
        json deadline;
        const char* due;      // before the pause
        const char* pause;    // when it pauses
        const char* resume;   // when it resumes
        std::int64_t paused;  // seconds counted
        const char* moved;    // the due date after
    };
    // The pause is measured in the unit of the deadline: the night counts 3600 seconds out of
    // sixteen hours for a business deadline, while the calendar-time row counts its full three
    // hours, 10800 seconds, and moves from 09:00Z to 12:00Z.
    const Case cases[] = {
        // 10:00–12:00 there, inside working time: two working hours.
        {"business, working hours", business(1, "day", "", true), "2025-03-11T12:00:00Z",
         "2025-03-10T13:00:00Z", "2025-03-10T15:00:00Z", 7200, "2025-03-11T14:00:00Z"},
        // 17:00 Monday to 09:00 Tuesday there: only the last working hour of Monday counts.
        {"business, over the night", business(1, "day", "", true), "2025-03-11T12:00:00Z",
         "2025-03-10T20:00:00Z", "2025-03-11T12:00:00Z", 3600, "2025-03-11T13:00:00Z"},
        {"calendar time",
         json{{"type", "fixed_duration"},
              {"pauseDuringOpinion", true},
              {"duration", {{"value", 1}, {"unit", "day"}}}},
         "2025-03-11T09:00:00Z", "2025-03-10T10:00:00Z", "2025-03-10T13:00:00Z", 10800,
         "2025-03-11T12:00:00Z"},
    };
    for (const Case& row : cases) {
        for (const auto& backend : both_backends()) {
            SCOPED_TRACE(backend->name() + " " + row.name);
            // Has no holidays, so one working day from Monday ends at the start of Tuesday's work,
            // 12:00Z.
            backend->put_calendar(k_org, office("cal-comercial", 1), true);
            TestClock clock;
            const Engine engine(clock.source());
            const IdSource ids = counted_ids();
            const std::string request = start_request(engine, *backend, one_step(row.deadline));
            const std::string task_id = only_task(*backend, request).id;
            ASSERT_EQ(only_task(*backend, request).due_at, row.due);

            bool paused = false;
            bool again = true;
            // Both calls run in one transaction, so the second has to see the pause that the first
            // has just written.
            backend->transact()([&](Store& store, Directory&) {
                paused = pause_deadline(store, task_id, *db::parse_time_text(row.pause),
                                        "usr-ana", ids);
                again = pause_deadline(store, task_id, *db::parse_time_text(row.pause),
                                       "usr-ana", ids);
            });
            EXPECT_TRUE(paused);
            EXPECT_FALSE(again) << "a paused deadline pauses once";
            EXPECT_EQ(only_task(*backend, request).deadline.paused_at, row.pause);

            bool resumed = false;
            backend->transact()([&](Store& store, Directory&) {
                resumed = resume_deadline(store, task_id, *db::parse_time_text(row.resume),
                                          "usr-bia", ids);
            });
            EXPECT_TRUE(resumed);
            const Task task = only_task(*backend, request);
            EXPECT_EQ(task.due_at, row.moved);
            EXPECT_EQ(task.deadline.paused_at, std::nullopt);
            EXPECT_EQ(task.deadline.paused_seconds, row.paused);
            const std::vector<TimelineEvent> events = backend->store().load_events(request);
            // Guards the index below: size() is unsigned, so size() - 2 on a shorter timeline
            // would wrap round to a huge number.
            ASSERT_GE(events.size(), 2U);
            const TimelineEvent& last = events.back();
            // Being next to last also shows that the refused second pause wrote no event between
            // the two.
            EXPECT_EQ(events[events.size() - 2].type, "deadline.paused");
            EXPECT_EQ(last.type, "deadline.resumed");
            EXPECT_EQ(last.payload["pausedSeconds"], row.paused);
            // The event keeps the date before the move as well as the new one, so the shift can be
            // read from the timeline alone.
            EXPECT_EQ(last.payload["previousDueAt"], row.due);
            EXPECT_EQ(last.payload["dueAt"], row.moved);
        }
    }
}

// The deadline has no pauseDuringOpinion, so pausing and resuming must both return false and leave
// task and timeline as they were.
TEST(EngineDeadlines, OnlyAStepThatAsksForItPausesItsDeadline) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        const std::string request = start_request(
            engine, *backend,
            one_step(json{{"type", "fixed_duration"}, {"duration", {{"value", 1}, {"unit", "day"}}}}));
        const std::string task_id = only_task(*backend, request).id;
        // Counted before the two calls, so one event written by either of them would show.
        const std::size_t events = backend->store().load_events(request).size();
        backend->transact()([&](Store& store, Directory&) {
            EXPECT_FALSE(pause_deadline(store, task_id, clock.now(), "usr-ana", counted_ids()));
            EXPECT_FALSE(resume_deadline(store, task_id, clock.now(), "usr-ana", counted_ids()));
        });
        EXPECT_EQ(only_task(*backend, request).deadline.paused_at, std::nullopt);
        EXPECT_EQ(backend->store().load_events(request).size(), events);
    }
}

}  // namespace
}  // namespace engine::testing
