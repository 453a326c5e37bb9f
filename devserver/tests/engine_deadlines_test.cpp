#include <gtest/gtest.h>

#include <string>

#include "engine/deadline.h"
#include "fixtures/engine/backends.h"

// When a task is due, from its step's deadline as the editor writes it, created at
// 2025-03-10T09:00:00Z, in calendar time.
namespace engine::testing {
namespace {

struct DeadlineCase {
    const char* deadline;
    const char* data;
    const char* due;  // the instant, or "none"
};

std::string due_of(const DeadlineCase& row) {
    const auto due = task_due_at(json::parse(row.deadline), json::parse(row.data),
                                 *db::parse_time_text("2025-03-10T09:00:00Z"));
    return due ? db::time_text(*due) : "none";
}

TEST(EngineDeadlines, DueInstants) {
    const DeadlineCase cases[] = {
        {R"({"type": "fixed_duration", "duration": {"value": 2, "unit": "hour"}})", "{}",
         "2025-03-10T11:00:00Z"},
        {R"({"duration": {"value": "1,5", "unit": "Hours"}})", "{}", "2025-03-10T10:30:00Z"},
        {R"({"duration": {"value": 45, "unit": "min"}})", "{}", "2025-03-10T09:45:00Z"},
        // Days count on the UTC wall clock, the unit defaulting to days.
        {R"({"duration": {"value": 3}})", "{}", "2025-03-13T09:00:00Z"},
        {R"({"duration": {"value": 1, "unit": "w"}})", "{}", "2025-03-17T09:00:00Z"},
        {R"({"duration": {"value": 1, "unit": "day", "businessTime": true}})", "{}",
         "2025-03-11T09:00:00Z"},
        {R"({"duration": {"value": 0, "unit": "day"}})", "{}", "none"},
        {R"({"duration": {"value": -1, "unit": "day"}})", "{}", "none"},
        {R"({"duration": {"value": "muito", "unit": "day"}})", "{}", "none"},
        {R"({"duration": {"value": 1, "unit": "month"}})", "{}", "none"},
        {R"({"duration": {"value": 1e300, "unit": "week"}})", "{}", "none"},
        {R"({"type": "fixed_duration"})", "{}", "none"},
        {R"({"type": "DATE", "dueAt": "2025-04-01T12:00:00.000Z"})", "{}", "2025-04-01T12:00:00Z"},
        {R"({"type": "fixed_date", "dueAt": "2025-04-01T12:00:00-03:00"})", "{}",
         "2025-04-01T15:00:00Z"},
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
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "format": "datetime"}})",
         R"({"limite": "2025-03-20T08:00:00Z"})", "2025-03-20T08:00:00Z"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite"}})", "{}", "none"},
        {R"({"type": "dynamic", "dynamic": {"fieldId": "limite", "timezone": "America/Recife"}})",
         R"({"limite": "2025-03-20"})", "none"},
        {R"({"type": "dynamic", "dynamic": {"source": "rule", "ruleId": "r1"}})", "{}", "none"},
        {"null", "{}", "none"},
    };
    for (const DeadlineCase& row : cases) {
        EXPECT_EQ(due_of(row), row.due) << row.deadline << " " << row.data;
    }
}

TEST(EngineDeadlines, ATaskIsCreatedWithItsDueDateOnBothStores) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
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

        const Task task = backend->store().load_open_tasks(request).at(0);
        EXPECT_EQ(backend->store().load_task(task.id)->due_at, "2025-03-10T11:00:00Z");
        for (const TimelineEvent& event : backend->store().load_events(request)) {
            if (event.type == "task.created") {
                EXPECT_EQ(event.payload.value("dueAt", ""), "2025-03-10T11:00:00Z");
            }
        }
    }
}

}  // namespace
}  // namespace engine::testing
