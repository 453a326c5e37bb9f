/*
 * Drives small flows through the engine on both stores and compares what is left with a table.
 * Helpers build the flow JSON and the actions; act carries out one action, either completing a
 * task or moving the clock and running the due jobs. For each row the parameterised test starts a
 * request, applies the actions in order, checks status, tokens, tasks, data, failures and events,
 * and finally compares the two timelines. Each run has its own clock, engine and id source,
 * without which the timelines could not be compared. A last test follows one returned task by its
 * id.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/dev_connectors.h"
#include "fixtures/engine/backends.h"
#include "logic/rules.h"

// Small flows run through the engine on both stores: each row gives a flow, its data and what is
// done to the request (tasks completed, time passing with the due jobs run), and what the request
// must hold afterwards. Both stores must end with the same timeline, event for event.
namespace engine::testing {
namespace {

// ---- Building flows

json element(const std::string& id, const std::string& type, json config = json::object()) {
    // The id also serves as the name, which keeps the flows short and lets expected texts such as
    // "b:task" use one word.
    return json{{"id", id}, {"type", type}, {"name", id}, {"config", std::move(config)}};
}

// Joins source to target; `extra` carries what a gateway needs to choose, such as condition, order
// or isDefault.
json link(const std::string& id, const std::string& source, const std::string& target,
          json extra = json::object()) {
    json connection{{"id", id}, {"sourceId", source}, {"targetId", target}};
    // update overwrites keys that are already there, so `extra` must not hold id, sourceId or
    // targetId unless it means to replace them.
    connection.update(extra);
    return connection;
}

// The extra part of a conditional connection. A lower order is tried first, which decides an
// exclusive gateway when several conditions hold.
json when(json condition, int order) {
    return json{{"condition", std::move(condition)}, {"order", order}};
}

// The path taken when no condition holds. Its order, 99, keeps it behind the conditional ones,
// which use small numbers.
json otherwise() {
    return json{{"isDefault", true}, {"order", 99}};
}

// A rule that reads one field of the data.
json var(const std::string& field) {
    return json{{"var", field}};
}

// above("valor", 1000) is the rule {">": [{"var": "valor"}, 1000]}. It is strict, so a value of 0
// does not satisfy above("x", 0), which is how the inclusive rows switch a branch off.
json above(const std::string& field, int value) {
    return json{{">", json::array({var(field), value})}};
}

// Both arguments are JSON arrays; they are moved in, since the rows build them only for this call.
json flow(json elements, json connections) {
    return json{{"elements", std::move(elements)}, {"connections", std::move(connections)}};
}

// A task for one named person. Naming usr-eva in the table gives an unassigned task and an
// "assignment" failure, so an id here has to be one that the fixtures can resolve.
json user_task(const std::string& id, const std::string& user) {
    return element(id, "humanTask", {{"assigneeType", "user"}, {"assignee", user}});
}

// Always "s", so every flow has to connect its first element from that id.
json start() {
    return element("s", "startEvent");
}

// Always "e". The default scope, "branch", ends the token that arrives; with "process" the whole
// request ends, and the tasks still open on other branches are cancelled.
json finish(const std::string& scope = "branch") {
    return element("e", "endEvent", {{"scope", scope}});
}

// A rule nested past the evaluator's depth limit.
json too_deep_rule() {
    // The innermost value is a valid rule by itself, so depth is the only thing the evaluator can
    // object to.
    json rule = true;
    // Wraps the value in max_rule_depth + 5 negations. Building on the constant keeps the rule too
    // deep if the limit is changed.
    for (int i = 0; i < logic::max_rule_depth + 5; ++i) {
        // json::array makes the operand an array of one element; a bare brace list around a single
        // value can be taken for the value itself.
        rule = json{{"!", json::array({rule})}};
    }
    return rule;
}

// s → g (exclusive) → a | b | c, each a task of Ana.
json three_way(json to_a, json to_b, json to_c, json gateway_config = json::object()) {
    // Takes the three paths' conditions separately, so that the rows differ only in them. With
    // valor 6000 both valor > 5000 (to a) and valor > 1000 (to b) hold, and by order a would win;
    // a conditionOrder of c_b, c_a in gateway_config sends the token to b instead.
    return flow({start(), element("g", "exclusiveGateway", std::move(gateway_config)),
                 user_task("a", "usr-ana"), user_task("b", "usr-ana"), user_task("c", "usr-ana")},
                {link("c_s", "s", "g"), link("c_a", "g", "a", std::move(to_a)),
                 link("c_b", "g", "b", std::move(to_b)), link("c_c", "g", "c", std::move(to_c))});
}

// s → p (parallel) → a (Ana) | b (Bia) → j (parallel) → e.
json parallel_pair() {
    // p splits into one token for each branch and j needs both. After a alone is completed the
    // live tokens are "b:task" and "j:join"; completing b as well gives a single gateway.joined
    // and the end, in whichever order the two are done.
    return flow({start(), element("p", "parallelGateway"), user_task("a", "usr-ana"),
                 user_task("b", "usr-bia"), element("j", "parallelGateway"), finish()},
                {link("c1", "s", "p"), link("c2", "p", "a"), link("c3", "p", "b"),
                 link("c4", "a", "j"), link("c5", "b", "j"), link("c6", "j", "e")});
}

// s → i (inclusive) → a (x > 0, Ana) | b (y > 0, Bia) | c (z > 0, Caio) → k (inclusive) → e;
// after c, an exclusive gateway sends the branch to a partial end when `fim` is 1.
json inclusive_three() {
    // Shows that the join k waits for tokens that can still arrive, not for a fixed number. With
    // x, y and z all 1 and a and b completed, two tokens sit at k while c is open. If c is
    // completed with fim = 1 its token ends at pe, nothing more can reach k, and the join fires
    // with the two it has.
    return flow(
        {start(), element("i", "inclusiveGateway"), user_task("a", "usr-ana"),
         user_task("b", "usr-bia"), user_task("c", "usr-caio"), element("gc", "exclusiveGateway"),
         element("pe", "partialEndEvent"), element("k", "inclusiveGateway"), finish()},
        {link("c1", "s", "i"), link("ca", "i", "a", when(above("x", 0), 1)),
         link("cb", "i", "b", when(above("y", 0), 2)), link("cc", "i", "c", when(above("z", 0), 3)),
         link("c2", "a", "k"), link("c3", "b", "k"), link("c4", "c", "gc"),
         link("c5", "gc", "pe", when(json{{"==", json::array({var("fim"), 1})}}, 1)),
         link("c6", "gc", "k", otherwise()), link("c7", "k", "e")});
}

// s → t (Ana; its decision into `decisao`) → g → sim (Bia) when approved, else nao (Caio).
json decision_flow() {
    // The action's type is written to `decisao` before the gateway reads it, so the decision
    // itself picks the path: "approve" leads to sim and "reject" falls to the default, nao.
    return flow({start(),
                 element("t", "humanTask",
                         {{"assigneeType", "user"},
                          {"assignee", "usr-ana"},
                          {"outputMapping", {{"decisao", "decision"}}}}),
                 element("g", "exclusiveGateway"), user_task("sim", "usr-bia"),
                 user_task("nao", "usr-caio")},
                {link("c1", "s", "t"), link("c2", "t", "g"),
                 link("c3", "g", "sim", when(json{{"==", {var("decisao"), "approve"}}}, 1)),
                 link("c4", "g", "nao", otherwise())});
}

// s → a (Ana) → b (Bia) → c (Caio) → e.
json three_steps() {
    // The base for the return rows, with a different person at each step, so the expected tasks
    // show whose turn it is. Sending b back to a and completing a again creates three tasks in
    // all, a, b and a new a, because b's task is resumed and not created anew.
    return flow(
        {start(), user_task("a", "usr-ana"), user_task("b", "usr-bia"), user_task("c", "usr-caio"),
         finish()},
        {link("c1", "s", "a"), link("c2", "a", "b"), link("c3", "b", "c"), link("c4", "c", "e")});
}

// s → a (Ana) → t (one task for each of role-fin: Bia, Caio) → e.
json individual_after_a() {
    // The step before t gives a place to return to. When Bia sends her task back, Caio's is
    // cancelled, and afterwards only hers is resumed; a rejection by either also cancels the
    // other's, while an approval leaves it open.
    return flow({start(), user_task("a", "usr-ana"),
                 element("t", "humanTask",
                         {{"assigneeType", "role"},
                          {"assignee", "role-fin"},
                          {"assignmentMode", "individual"}}),
                 finish()},
                {link("c1", "s", "a"), link("c2", "a", "t"), link("c3", "t", "e")});
}

// Has the signature of FlowCase::handlers, so that rows can name it directly. The delay of one
// millisecond lets the dev.slow row run its connector without holding up the tests.
void dev_connectors(Engine& engine) {
    register_dev_connectors(engine, std::chrono::milliseconds{1});
}

// Puts one step between start and end, so what the request ends as is the effect of that step
// alone.
json single_step(json step) {
    // The id has to be copied out before the step is moved into the flow on the next line.
    const std::string id = step["id"];
    return flow({start(), std::move(step), finish()}, {link("c1", "s", id), link("c2", id, "e")});
}

// A service or agent step whose error path leads to a task of Ana.
json job_step(const std::string& type, json config) {
    // Names the connection to h as the error path. The other outgoing connection, c2, is the
    // normal way on, so a task at h means that the error path was followed.
    config["errorConnectionId"] = "c_err";
    // h has no connection onwards; the rows that take the error path stop with its task open.
    return flow(
        {start(), element("svc", type, std::move(config)), finish(), user_task("h", "usr-ana")},
        {link("c1", "s", "svc"), link("c2", "svc", "e"), link("c_err", "svc", "h")});
}

// ---- What is done to a request

struct Action {
    // wait uses only `seconds`, and complete uses the other fields. The functions below fill the
    // struct by position, so a new field has to be added to each of them in the same place.
    enum class Kind { complete, wait } kind;
    std::string element;                 // complete: the step whose open task is completed
    std::string actor;                   // complete: empty for the assignee or first candidate
    // An empty object writes nothing, neither a new revision nor an event.
    json data = json::object();          // complete: merged into the request first
    // Kept apart from the outcome, so that a row can also build a "return" without a target, which
    // the engine must refuse.
    std::optional<std::string> back_to;  // complete: return to that element
    int seconds = 0;                     // wait: how long, then the due jobs run
    std::string outcome = "complete";    // complete: the action's type
};

// Completes the step's open task with the plain outcome "complete"; without an actor, act takes
// the first pending task at that step.
Action complete(const std::string& element, json data = json::object(),
                const std::string& actor = {}) {
    return Action{Action::Kind::complete, element, actor,     std::move(data),
                  std::nullopt,           0,       "complete"};
}

// An action of another type on the step's open task (of `actor` when given).
Action decide(const std::string& element, const std::string& outcome,
              const std::string& actor = {}) {
    // Such outcomes need no target: "approve", "reject" and "cancel". With "return" the target
    // stays empty, and the table uses exactly that for its refused row.
    return Action{Action::Kind::complete, element, actor, json::object(), std::nullopt, 0, outcome};
}

// Returns the token to the element `to`. The task sent back stays open as waiting_return until the
// token comes back, or is cancelled if the token ends first.
Action send_back(const std::string& element, const std::string& to, const std::string& actor = {}) {
    return Action{Action::Kind::complete, element, actor, json::object(), to, 0, "return"};
}

// The waits of a row add up. From 09:00Z a timer for midnight UTC is due after 15 hours, hence 14
// * 3600 and then 3600. One for 08:00 in São Paulo the next day, 11:00Z, is due after 26 hours.
// after(0) leaves the clock alone and runs what is due already.
Action after(int seconds) {
    return Action{Action::Kind::wait, {}, {}, json::object(), std::nullopt, seconds, {}};
}

// One row of the table. Rows use designated initialisers, so the fields must be named in the order
// declared here; those with a default may be left out.
struct FlowCase {
    // Also turned into the name of the test by case_name, so two names that differ only in
    // punctuation would collide.
    std::string name;
    json flow;
    // The request's data when it starts; an action may add to it later.
    json data = json::object();
    std::vector<Action> actions = {};
    std::string status;                   // what the request ends as
    // The whole list, duplicates included: two tokens at one join appear as "k:join" twice.
    std::vector<std::string> waiting;     // its live tokens, "element:wait"
    // The whole list as well. "t>-" is a task without anyone, "t>[usr-ana,usr-bia]" one shared by
    // its candidates, and a suffix such as "(waiting_return)" shows a status.
    std::vector<std::string> tasks;       // its open tasks, "element>who"
    // Fields that are not listed are not looked at.
    json expected_data = json::object();  // a subset of its data
    // Compared as a whole, so leaving it out claims that there were none. "job(resolved)" is a
    // failure that the error path dealt with; the same failure without the suffix is still
    // unresolved.
    std::vector<std::string> failures = {};
    // Other events may lie between these; for an exact number, use `counts`.
    std::vector<std::string> events = {};    // event types that appear in this order
    // A count of 0 is a real check: it states that the event did not happen.
    std::map<std::string, int> counts = {};  // how many events of a type
    // Left empty, no handler is registered, and a service job that runs then fails; the retry rows
    // make use of this.
    std::function<void(Engine&)> handlers = {};
    // Applies to the last action alone; those before it must succeed.
    bool refused = false;  // the last action is refused, writing nothing
};

// GoogleTest finds this function through FlowCase's namespace and prints the row's name instead of
// the bytes of the struct.
void PrintTo(const FlowCase& row, std::ostream* out) {
    *out << row.name;
}

// What a task execution does before completing: the action's data merged into the request.
void merge_data(Store& store, const std::string& request_id, const json& changes) {
    // Without changes no revision may be counted, because the test expects exactly one
    // data.changed event per revision.
    if (changes.empty()) {
        return;
    }
    // The request must exist, as the result is dereferenced unchecked. update replaces whole
    // top-level fields and leaves the others as they are.
    Request request = *store.load_request(request_id);
    request.data.update(changes);
    // Raised together with the event appended below; doing one without the other would break the
    // count that the test makes for every row.
    ++request.data_revision;
    store.update_request(request);
    // The new revision is part of the event's id, which keeps the ids apart when a row merges data
    // more than once.
    store.append_event(TimelineEvent{"evt-merge-" + std::to_string(request.data_revision),
                                     request_id,
                                     0,
                                     "data.changed",
                                     "",
                                     "",
                                     std::nullopt,
                                     {{"revision", request.data_revision}},
                                     request.updated_at});
}

// Carries out one action. A wait advances the clock and runs the jobs due by then; a completion
// finds the task, merges the action's data and completes the task in one transaction. An Error
// from the engine passes through to the caller, which the refused rows depend on.
void act(const Engine& engine, Backend& backend, TestClock& clock, const std::string& request,
         const Action& action) {
    if (action.kind == Action::Kind::wait) {
        // The clock moves first, so jobs that fall due exactly at the end of the wait are run: a
        // timer of PT1H fires after 3600 seconds and not after 3599.
        clock.advance(std::chrono::seconds{action.seconds});
        engine.run_due_jobs(backend.transact(), clock.now(), "worker-test");
        return;
    }
    // The step's open task that the actor may complete (any one when no actor is named).
    std::optional<Task> task;
    std::string actor;
    // Not const, because the task found is moved out of the list before the loop is left.
    for (Task& open : backend.store().load_open_tasks(request)) {
        // Open tasks include those in waiting_return, which cannot be acted on; in nested returns
        // the same step may have both kinds.
        if (open.status != TaskStatus::pending) {
            continue;
        }
        // Who would act: the assignee, else the first candidate, else an empty text for a task
        // that has nobody.
        const std::string may = open.assignee_id.value_or(
            open.candidates.empty() ? std::string{} : open.candidates.front());
        // An actor named in the row must equal that one person, so for a shared task a later
        // candidate is not found here.
        if (open.element_id == action.element && (action.actor.empty() || may == action.actor)) {
            actor = may;
            task = std::move(open);
            break;
        }
    }
    // An ASSERT leaves only this function: the row is marked as failed, and the calling test
    // carries on with its other checks.
    ASSERT_TRUE(task) << "no open task at " << action.element << " for " << action.actor;
    // The merge and the completion share a transaction and so stand or fall together, and the
    // gateways after the task already see the merged data.
    backend.transact()([&](Store& store, Directory& directory) {
        merge_data(store, request, action.data);
        // The result is always {"ok": true}, which is what a step's resultField receives. The
        // version is the one read above, before the transaction began.
        engine.complete_task(store, directory,
                             TaskCompletion{task->id, actor, action.outcome, json{{"ok", true}},
                                            task->version, action.back_to});
    });
}

// True when `wanted` is a subsequence of `all`: same order, gaps allowed. Taking the earliest
// match each time is enough, as it leaves the longest rest for the types still to come. An empty
// `wanted` gives true.
bool appear_in_order(const std::vector<std::string>& wanted, const std::vector<std::string>& all) {
    auto at = all.begin();
    for (const std::string& type : wanted) {
        at = std::find(at, all.end(), type);
        if (at == all.end()) {
            return false;
        }
        // Steps past the match, so that an event counts once: two "task.decision" entries in a row
        // need two such events in the timeline.
        ++at;
    }
    return true;
}

// Holds no state; it exists to give the table its parameter type.
class EngineFlows : public ::testing::TestWithParam<FlowCase> {};

// Plays one row on each backend, compares the result with the row, then checks rules that hold for
// every flow, and lastly compares the backends with each other.
TEST_P(EngineFlows, EndAsTheTableSaysOnBothStores) {
    const FlowCase& row = GetParam();
    // One timeline for each backend, in the order of both_backends; they are compared after the
    // loop.
    std::vector<std::vector<std::string>> timelines;
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        // Clock, engine and id source are made anew for each backend, so that both runs start
        // alike and can be expected to give the same timeline.
        Engine engine(clock.source(), Settings{}, counted_ids());
        // An empty std::function is false, so rows without handlers leave the engine as it was
        // built.
        if (row.handlers) {
            row.handlers(engine);
        }
        const std::string id = start_request(engine, *backend, row.flow, row.data);
        for (std::size_t i = 0; i < row.actions.size(); ++i) {
            // i + 1 == size() marks the last action; writing it this way avoids subtracting from
            // an unsigned size.
            if (row.refused && i + 1 == row.actions.size()) {
                // The number of events before the refused action. An equal number afterwards shows
                // that nothing reached the timeline although the call had already begun its
                // transaction.
                const std::size_t events = backend->store().load_events(id).size();
                EXPECT_THROW(act(engine, *backend, clock, id, row.actions[i]), Error);
                EXPECT_EQ(backend->store().load_events(id).size(), events);
            } else {
                act(engine, *backend, clock, id, row.actions[i]);
            }
        }

        // Everything below reads from the store again, so it is the stored state that is checked
        // and not what the engine returned.
        Store& store = backend->store();
        const Request request = *store.load_request(id);
        EXPECT_EQ(to_text(request.status), row.status);
        EXPECT_EQ(waiting_tokens(store, id), row.waiting);
        EXPECT_EQ(open_tasks(store, id), row.tasks);
        for (const auto& [field, value] : row.expected_data.items()) {
            // A missing field reads as "<absent>", which matches no expected value of the table,
            // so it fails with a clear message instead of throwing.
            EXPECT_EQ(request.data.value(field, json("<absent>")), value) << field;
        }
        EXPECT_EQ(failure_kinds(store, id), row.failures);
        const std::vector<std::string> types = event_types(store, id);
        // Prints all the event types on a mismatch, since a plain "false" would not tell where the
        // order broke.
        EXPECT_TRUE(appear_in_order(row.events, types)) << ::testing::PrintToString(types);
        for (const auto& [type, count] : row.counts) {
            EXPECT_EQ(std::count(types.begin(), types.end(), type), count) << type;
        }

        // Whatever the flow: events numbered 1…n, one data event per revision, nothing left
        // open once the request is over.
        const std::vector<TimelineEvent> events = store.load_events(id);
        // The numbering starts at 1 while i starts at 0, hence the added one; a gap or a duplicate
        // shows up at the first event that is out of step.
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].sequence, static_cast<std::int64_t>(i) + 1);
        }
        // Holds for changes made by steps as well as by merge_data. A script that writes 1 where 1
        // already stands must therefore raise neither the revision nor the number of events.
        EXPECT_EQ(std::count(types.begin(), types.end(), "data.changed"), request.data_revision);
        // Applies to completed, failed and cancelled requests alike: whichever way a request ends,
        // it must close its tokens and tasks and note when it ended.
        if (request.status != RequestStatus::running) {
            EXPECT_TRUE(store.load_live_tokens(id).empty());
            EXPECT_TRUE(store.load_open_tasks(id).empty());
            EXPECT_TRUE(request.completed_at.has_value());
        }
        timelines.push_back(timeline(store, id));
    }
    // With two backends, front and back are the two runs. The comparison covers the whole
    // timeline, so it also finds differences that the row's own fields do not mention.
    EXPECT_EQ(timelines.front(), timelines.back()) << "the stores disagree";
}

// The table is built on the first call and kept for the rest of the program. Its rows go from
// gateways and scripts through people, returns and ends to timers, services and the development
// connectors. A new row needs a name of its own and should state everything that is left open,
// because tokens, tasks and failures are compared as whole lists.
const std::vector<FlowCase>& flow_cases() {
    // Two rows rest on less visible rules. In the endless loop, inc adds 1 on each lap and the
    // move budget stops the request with n at 500, so a change of the budget or of the number of
    // elements in the loop changes that figure. In the retry rows the first back-off is 30 seconds
    // and the second 60: after(0), after(30), after(59) still waits, while 60 at the end reaches
    // the last of three attempts and the error path.
    static const std::vector<FlowCase> cases{
        {.name = "straight line to the end",
         .flow = single_step(element("x", "scriptTask",
                                     {{"expression", {{"+", {1, 1}}}}, {"targetField", "soma"}})),
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"soma", 2}},
         .events = {"request.opened", "token.created", "data.changed", "token.ended",
                    "request.completed"}},

        {.name = "exclusive: the first true condition in order",
         .flow =
             three_way(when(above("valor", 5000), 1), when(above("valor", 1000), 2), otherwise()),
         .data = {{"valor", 3000}},
         .status = "running",
         .waiting = {"b:task"},
         .tasks = {"b>usr-ana"}},
        {.name = "exclusive: conditionOrder before order",
         .flow = three_way(when(above("valor", 5000), 1), when(above("valor", 1000), 2),
                           otherwise(), {{"conditionOrder", json::array({"c_b", "c_a"})}}),
         .data = {{"valor", 6000}},
         .status = "running",
         .waiting = {"b:task"},
         .tasks = {"b>usr-ana"}},
        // c_b has no order: its position (2) + 1 puts it before c_a's 4.
        {.name = "exclusive: a missing order is the position plus one",
         .flow = three_way(when(above("valor", 0), 4), json{{"condition", above("valor", 0)}},
                           otherwise()),
         .data = {{"valor", 1}},
         .status = "running",
         .waiting = {"b:task"},
         .tasks = {"b>usr-ana"}},
        {.name = "exclusive: the default when nothing holds",
         .flow =
             three_way(when(above("valor", 5000), 1), when(above("valor", 1000), 2), otherwise()),
         .data = {{"valor", 10}},
         .status = "running",
         .waiting = {"c:task"},
         .tasks = {"c>usr-ana"}},
        {.name = "exclusive: no path fails the request",
         .flow = three_way(when(above("valor", 5000), 1), when(above("valor", 1000), 2),
                           when(above("valor", 100), 3)),
         .data = {{"valor", 10}},
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .failures = {"no_path"},
         .events = {"failure.recorded", "token.ended", "request.failed"}},

        {.name = "parallel: both branches get a task",
         .flow = parallel_pair(),
         .status = "running",
         .waiting = {"a:task", "b:task"},
         .tasks = {"a>usr-ana", "b>usr-bia"}},
        {.name = "parallel: one branch done waits at the join",
         .flow = parallel_pair(),
         .actions = {complete("a")},
         .status = "running",
         .waiting = {"b:task", "j:join"},
         .tasks = {"b>usr-bia"}},
        {.name = "parallel: the join fires once both arrived",
         .flow = parallel_pair(),
         .actions = {complete("b"), complete("a")},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .events = {"task.decision", "task.decision", "gateway.joined", "request.completed"},
         .counts = {{"gateway.joined", 1}}},

        {.name = "inclusive: two of three paths taken",
         .flow = inclusive_three(),
         .data = {{"x", 1}, {"y", 1}, {"z", 0}},
         .status = "running",
         .waiting = {"a:task", "b:task"},
         .tasks = {"a>usr-ana", "b>usr-bia"}},
        {.name = "inclusive: the join fires once after both",
         .flow = inclusive_three(),
         .data = {{"x", 1}, {"y", 1}, {"z", 0}},
         .actions = {complete("a"), complete("b")},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .counts = {{"gateway.joined", 1}, {"request.completed", 1}}},
        {.name = "inclusive: the join waits while a third branch can still arrive",
         .flow = inclusive_three(),
         .data = {{"x", 1}, {"y", 1}, {"z", 1}},
         .actions = {complete("a"), complete("b")},
         .status = "running",
         .waiting = {"c:task", "k:join", "k:join"},
         .tasks = {"c>usr-caio"},
         .counts = {{"gateway.joined", 0}}},
        {.name = "inclusive: the join fires when the third branch can no longer arrive",
         .flow = inclusive_three(),
         .data = {{"x", 1}, {"y", 1}, {"z", 1}},
         .actions = {complete("a"), complete("b"), complete("c", {{"fim", 1}})},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .events = {"token.ended", "gateway.joined", "request.completed"},
         .counts = {{"gateway.joined", 1}}},
        // c's branch never comes back to the join, so its open task holds nothing.
        {.name = "inclusive: a live branch that cannot reach the join does not hold it",
         .flow =
             flow({start(), element("i", "inclusiveGateway"), user_task("a", "usr-ana"),
                   user_task("b", "usr-bia"), user_task("c", "usr-caio"),
                   element("pe", "partialEndEvent"), element("k", "inclusiveGateway"), finish()},
                  {link("c1", "s", "i"), link("ca", "i", "a"), link("cb", "i", "b"),
                   link("cc", "i", "c"), link("c2", "a", "k"), link("c3", "b", "k"),
                   link("c4", "c", "pe"), link("c5", "k", "e")}),
         .actions = {complete("a"), complete("b")},
         .status = "running",
         .waiting = {"c:task"},
         .tasks = {"c>usr-caio"},
         .counts = {{"gateway.joined", 1}}},
        {.name = "inclusive: nothing true and no default fails",
         .flow = inclusive_three(),
         .data = {{"x", 0}, {"y", 0}, {"z", 0}},
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .failures = {"no_path"}},

        {.name = "a loop without a wait point is stopped by the budget",
         .flow = flow({start(),
                       element("inc", "scriptTask",
                               {{"expression", {{"+", {var("n"), 1}}}}, {"targetField", "n"}}),
                       element("g", "exclusiveGateway"), finish()},
                      {link("c1", "s", "inc"), link("c2", "inc", "g"),
                       link("c3", "g", "inc", when(true, 1)), link("c4", "g", "e", otherwise())}),
         .data = {{"n", 0}},
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"n", 500}},
         .failures = {"move_budget"},
         .events = {"failure.recorded", "request.failed"}},

        {.name = "script: inputs, target, result field and output mapping",
         .flow = single_step(element("x", "scriptTask",
                                     {{"expression", {{"*", {var("q"), var("p")}}}},
                                      {"inputMapping", {{"q", "quantidade"}, {"p", "preco"}}},
                                      {"targetField", "total"},
                                      {"resultField", "copia"},
                                      {"outputMapping", {{"outra", "result"}}}})),
         .data = {{"quantidade", 3}, {"preco", 5}},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"total", 15}, {"copia", 15}, {"outra", 15}, {"quantidade", 3}},
         .counts = {{"data.changed", 1}}},
        {.name = "script: a value already there changes nothing",
         .flow = single_step(
             element("x", "scriptTask", {{"expression", var("a")}, {"targetField", "b"}})),
         .data = {{"a", 1}, {"b", 1}},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .counts = {{"data.changed", 0}}},
        {.name = "script: a rule error fails the request",
         .flow = single_step(
             element("x", "scriptTask", {{"expression", too_deep_rule()}, {"targetField", "b"}})),
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .failures = {"rule"}},
        {.name = "script: retry reads as fail for an expression",
         .flow = job_step("scriptTask", {{"expression", too_deep_rule()}, {"onError", "retry"}}),
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .failures = {"rule"}},
        {.name = "script: a rule error takes the error path",
         .flow =
             job_step("scriptTask", {{"expression", too_deep_rule()}, {"onError", "error_path"}}),
         .status = "running",
         .waiting = {"h:task"},
         .tasks = {"h>usr-ana"},
         .failures = {"rule(resolved)"}},
        {.name = "script: failRequest false leaves the token on the failure",
         .flow = single_step(
             element("x", "scriptTask", {{"expression", too_deep_rule()}, {"failRequest", false}})),
         .status = "running",
         .waiting = {"x:failure"},
         .tasks = {},
         .failures = {"rule"}},

        {.name = "business rule: the first satisfied rule with its outputs",
         .flow = single_step(element(
             "r", "businessRuleTask",
             {{"rules",
               {{{"condition", above("valor", 1000)},
                 {"result", "alto"},
                 {"outputs", {{"faixa", "alta"}, {"limite", "valor"}}}},
                {{"condition", true}, {"result", "baixo"}, {"outputs", {{"faixa", "baixa"}}}}}},
              {"resultField", "nivel"}})),
         .data = {{"valor", 5000}},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"nivel", "alto"}, {"faixa", "alta"}, {"limite", 5000}}},
        {.name = "business rule: collect gathers every satisfied rule",
         .flow =
             single_step(element("r", "businessRuleTask",
                                 {{"hitPolicy", "collect"},
                                  {"rules",
                                   {{{"condition", above("valor", 1000)}, {"result", "alto"}},
                                    {{"condition", above("valor", 1)}, {"result", "positivo"}},
                                    {{"condition", above("valor", 9000)}, {"result", "enorme"}}}},
                                  {"resultField", "nivel"}})),
         .data = {{"valor", 5000}},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"nivel", json::array({"alto", "positivo"})}}},
        {.name = "business rule: a single expression",
         .flow = single_step(
             element("r", "businessRuleTask",
                     {{"expression", {{"if", {above("valor", 100), "gerencia", "equipe"}}}},
                      {"outputMapping", {{"alcada", "result"}}}})),
         .data = {{"valor", 500}},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"alcada", "gerencia"}}},

        {.name = "human: a team shares one task among its active members",
         .flow = single_step(
             element("t", "humanTask", {{"assigneeType", "team"}, {"assignee", "team-ops"}})),
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>[usr-ana,usr-bia]"}},
        {.name = "human: a role in individual mode gives each member a task",
         .flow = single_step(element("t", "humanTask",
                                     {{"assigneeType", "role"},
                                      {"assignee", "role-fin"},
                                      {"assignmentMode", "individual"}})),
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>usr-bia", "t>usr-caio"}},
        {.name = "human: individual tasks hold the token until all are done",
         .flow = single_step(element("t", "humanTask",
                                     {{"assigneeType", "role"},
                                      {"assignee", "role-fin"},
                                      {"assignmentMode", "individual"}})),
         .actions = {complete("t", json::object(), "usr-caio")},
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>usr-bia"}},
        {.name = "human: individual tasks all done go on",
         .flow = single_step(element("t", "humanTask",
                                     {{"assigneeType", "role"},
                                      {"assignee", "role-fin"},
                                      {"assignmentMode", "individual"}})),
         .actions = {complete("t", json::object(), "usr-caio"),
                     complete("t", json::object(), "usr-bia")},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .counts = {{"task.decision", 2}}},
        {.name = "human: a rule naming several people shares the task among the members",
         .flow = single_step(element(
             "t", "humanTask",
             {{"assigneeType", "rule"},
              {"assigneeRule",
               {{"if", {above("valor", 100), {"usr-caio", "usr-eva", "usr-ana"}, "usr-bia"}}}}})),
         .data = {{"valor", 500}},
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>[usr-ana,usr-caio]"}},
        {.name = "human: the legacy expression type reads the rule from its text",
         .flow = single_step(
             element("t", "humanTask",
                     {{"assigneeType", "expression"}, {"assignee", R"({"var": "gestor"})"}})),
         .data = {{"gestor", "usr-bia"}},
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>usr-bia"}},
        {.name = "human: nobody resolved leaves the task unassigned and records it",
         .flow = single_step(user_task("t", "usr-eva")),
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>-"},
         .failures = {"assignment"},
         .events = {"task.created", "failure.recorded", "token.waiting"}},
        {.name = "human: a team of another organisation resolves nobody",
         .flow = single_step(
             element("t", "humanTask", {{"assigneeType", "team"}, {"assignee", "team-far"}})),
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>-"},
         .failures = {"assignment"}},
        {.name = "human: a dynamic deadline without its value marks the task when asked to",
         .flow = single_step(
             element("t", "humanTask",
                     {{"assigneeType", "user"},
                      {"assignee", "usr-ana"},
                      {"deadline",
                       {{"type", "dynamic"},
                        {"dynamic",
                         {{"fieldId", "prazo"}, {"unit", "day"}, {"onMissing", "fail_task"}}}}}})),
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>usr-ana"},
         .failures = {"deadline"}},
        {.name = "human: a dynamic deadline without its value leaves the task without one",
         .flow = single_step(element(
             "t", "humanTask",
             {{"assigneeType", "user"},
              {"assignee", "usr-ana"},
              {"deadline",
               {{"type", "dynamic"},
                {"dynamic",
                 {{"fieldId", "prazo"}, {"unit", "day"}, {"onMissing", "no_deadline"}}}}}})),
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>usr-ana"},
         .failures = {}},
        {.name = "human: completing the task runs to the end with its outputs",
         .flow = single_step(element("t", "humanTask",
                                     {{"assigneeType", "user"},
                                      {"assignee", "usr-ana"},
                                      {"resultField", "parecer"},
                                      {"outputMapping", {{"decisao", "decision"}}}})),
         .actions = {complete("t", {{"comentario", "ok"}})},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"parecer", {{"ok", true}}},
                           {"decisao", "complete"},
                           {"comentario", "ok"}},
         .events = {"task.created", "token.waiting", "task.decision", "data.changed", "token.moved",
                    "request.completed"}},
        {.name = "actions: approve follows the path the decision chooses",
         .flow = decision_flow(),
         .actions = {decide("t", "approve")},
         .status = "running",
         .waiting = {"sim:task"},
         .tasks = {"sim>usr-bia"},
         .expected_data = {{"decisao", "approve"}}},
        {.name = "actions: reject follows the path the decision chooses",
         .flow = decision_flow(),
         .actions = {decide("t", "reject")},
         .status = "running",
         .waiting = {"nao:task"},
         .tasks = {"nao>usr-caio"},
         .expected_data = {{"decisao", "reject"}}},
        {.name = "actions: cancel ends the request and cancels what is open",
         .flow = flow({start(), element("p", "parallelGateway"), user_task("a", "usr-ana"),
                       user_task("b", "usr-bia"), element("svc", "serviceTask"), finish()},
                      {link("c1", "s", "p"), link("c2", "p", "a"), link("c3", "p", "b"),
                       link("c4", "p", "svc"), link("c5", "a", "e"), link("c6", "b", "e"),
                       link("c7", "svc", "e")}),
         .actions = {decide("a", "cancel")},
         .status = "cancelled",
         .waiting = {},
         .tasks = {},
         .events = {"task.decision", "token.ended", "task.cancelled", "job.cancelled",
                    "request.cancelled"},
         .counts = {{"task.cancelled", 1}, {"job.cancelled", 1}, {"request.completed", 0}}},
        {.name = "return: the task waits while the token goes back to the target",
         .flow = three_steps(),
         .actions = {complete("a"), send_back("b", "a")},
         .status = "running",
         .waiting = {"a:task"},
         .tasks = {"a>usr-ana", "b>usr-bia(waiting_return)"},
         .events = {"task.decision", "task.returned", "token.moved", "task.created"},
         .counts = {{"task.created", 3}}},
        {.name = "return: the target's completion resumes the waiting task, not the target's path",
         .flow = three_steps(),
         .actions = {complete("a"), send_back("b", "a"), complete("a")},
         .status = "running",
         .waiting = {"b:task"},
         .tasks = {"b>usr-bia"},
         .events = {"task.returned", "task.decision", "task.resumed", "token.waiting"},
         .counts = {{"task.created", 3}, {"task.resumed", 1}}},
        {.name = "return: the resumed task goes on along the flow once completed",
         .flow = three_steps(),
         .actions = {complete("a"), send_back("b", "a"), complete("a"), complete("b"),
                     complete("c")},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .counts = {{"task.created", 4}}},
        {.name = "return: returns inside a return come back in turn",
         .flow = three_steps(),
         .actions = {complete("a"), complete("b"), send_back("c", "b"), send_back("b", "a"),
                     complete("a")},
         .status = "running",
         .waiting = {"b:task"},
         .tasks = {"b>usr-bia", "c>usr-caio(waiting_return)"},
         .counts = {{"task.resumed", 1}}},
        {.name = "return: back from the inner return, the outer task resumes",
         .flow = three_steps(),
         .actions = {complete("a"), complete("b"), send_back("c", "b"), send_back("b", "a"),
                     complete("a"), complete("b")},
         .status = "running",
         .waiting = {"c:task"},
         .tasks = {"c>usr-caio"},
         .counts = {{"task.resumed", 2}, {"task.created", 5}}},
        {.name = "return: a token that ends where it was sent cancels the waiting task",
         .flow = three_steps(),
         .actions = {complete("a"), send_back("b", "e")},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .events = {"task.returned", "task.cancelled", "token.ended", "request.completed"}},
        {.name = "return: a return action without a target is refused",
         .flow = three_steps(),
         .actions = {complete("a"), decide("b", "return")},
         .status = "running",
         .waiting = {"b:task"},
         .tasks = {"b>usr-bia"},
         .refused = true},
        {.name = "individual: a return cancels the sibling tasks",
         .flow = individual_after_a(),
         .actions = {complete("a"), send_back("t", "a", "usr-bia")},
         .status = "running",
         .waiting = {"a:task"},
         .tasks = {"a>usr-ana", "t>usr-bia(waiting_return)"},
         .counts = {{"task.cancelled", 1}}},
        {.name = "individual: only the returned task resumes, and it alone closes the step",
         .flow = individual_after_a(),
         .actions = {complete("a"), send_back("t", "a", "usr-bia"), complete("a"),
                     complete("t", json::object(), "usr-bia")},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .counts = {{"task.cancelled", 1}, {"task.resumed", 1}}},
        {.name = "individual: a reject cancels the siblings and closes the step",
         .flow = individual_after_a(),
         .actions = {complete("a"), decide("t", "reject", "usr-caio")},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .counts = {{"task.cancelled", 1}, {"task.decision", 2}}},
        {.name = "individual: an approval leaves the step open until the siblings are done",
         .flow = individual_after_a(),
         .actions = {complete("a"), decide("t", "approve", "usr-caio")},
         .status = "running",
         .waiting = {"t:task"},
         .tasks = {"t>usr-bia"},
         .counts = {{"task.cancelled", 0}}},

        {.name = "process end cancels the other branch's open task",
         .flow = flow(
             {start(), element("p", "parallelGateway"), user_task("a", "usr-ana"),
              element("x", "scriptTask", {{"expression", 1}, {"targetField", "um"}}),
              finish("process")},
             {link("c1", "s", "p"), link("c2", "p", "a", {{"order", 1}}),
              link("c3", "p", "x", {{"order", 2}}), link("c4", "x", "e"), link("c5", "a", "e")}),
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .events = {"task.created", "token.ended", "task.cancelled", "request.completed"},
         .counts = {{"task.cancelled", 1}}},
        {.name = "a branch end leaves the other branch running",
         .flow = flow({start(), element("p", "parallelGateway"), user_task("a", "usr-ana"),
                       element("pe", "partialEndEvent"), finish()},
                      {link("c1", "s", "p"), link("c2", "p", "a"), link("c3", "p", "pe"),
                       link("c4", "a", "e")}),
         .status = "running",
         .waiting = {"a:task"},
         .tasks = {"a>usr-ana"}},
        {.name = "a parallel join that can never complete fails the request",
         .flow = flow({start(), element("g", "exclusiveGateway"), element("a", "milestoneEvent"),
                       element("b", "milestoneEvent"), element("j", "parallelGateway"), finish()},
                      {link("c1", "s", "g"), link("c2", "g", "a", otherwise()),
                       link("c3", "g", "b", when(false, 1)), link("c4", "a", "j"),
                       link("c5", "b", "j"), link("c6", "j", "e")}),
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .failures = {"deadlock"}},

        {.name = "milestones and published messages pass through",
         .flow = flow({start(), element("m", "milestoneEvent", {{"milestoneName", "Aprovado"}}),
                       element("msg", "intermediateMessageEvent",
                               {{"mode", "publish"},
                                {"messageName", "pedido_criado"},
                                {"correlationKey", "pedido.id"}}),
                       finish()},
                      {link("c1", "s", "m"), link("c2", "m", "msg"), link("c3", "msg", "e")}),
         .data = {{"pedido", {{"id", "P-7"}}}},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .events = {"milestone.reached", "message.published", "request.completed"}},
        {.name = "a message catch waits",
         .flow = single_step(element("mc", "intermediateMessageEvent",
                                     {{"mode", "wait"}, {"messageName", "resposta"}})),
         .status = "running",
         .waiting = {"mc:message"},
         .tasks = {}},
        {.name = "a subprocess of an application that does not exist fails the request",
         .flow = single_step(element("sub", "callActivity", {{"targetAppCode", "outro"}})),
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .failures = {"subprocess"}},

        {.name = "timer: waits until its duration has passed",
         .flow = single_step(
             element("tm", "intermediateTimerEvent", {{"mode", "duration"}, {"value", "PT1H"}})),
         .actions = {after(3599)},
         .status = "running",
         .waiting = {"tm:timer"},
         .tasks = {}},
        {.name = "timer: goes on once due",
         .flow = single_step(
             element("tm", "intermediateTimerEvent", {{"mode", "duration"}, {"value", "PT1H"}})),
         .actions = {after(3600)},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .events = {"job.queued", "job.completed", "request.completed"}},
        {.name = "timer: a UTC date is due at its midnight",
         .flow = single_step(element("tm", "intermediateTimerEvent", {{"date", "2025-03-11"}})),
         .actions = {after(14 * 3600), after(3600)},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .counts = {{"job.completed", 1}}},
        {.name = "timer: a date in another time zone waits for that zone's clock",
         .flow = single_step(element("tm", "intermediateTimerEvent",
                                     {{"mode", "datetime"},
                                      {"value", "2025-03-11T08:00"},
                                      {"timezone", "America/Sao_Paulo"}})),
         .actions = {after(26 * 3600 - 1)},
         .status = "running",
         .waiting = {"tm:timer"},
         .tasks = {}},
        {.name = "timer: a date in another time zone is due at that zone's clock",
         .flow = single_step(element("tm", "intermediateTimerEvent",
                                     {{"mode", "datetime"},
                                      {"value", "2025-03-11T08:00"},
                                      {"timezone", "America/Sao_Paulo"}})),
         .actions = {after(26 * 3600)},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .counts = {{"job.completed", 1}}},
        {.name = "timer: a time the zone's clock skips fails the request",
         .flow = single_step(element("tm", "intermediateTimerEvent",
                                     {{"mode", "datetime"},
                                      {"value", "2026-03-08T02:30"},
                                      {"timezone", "America/New_York"}})),
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .failures = {"timer"}},

        {.name = "service: a handler's outputs go into the data",
         .flow = single_step(element("svc", "serviceTask",
                                     {{"connectorId", "con-erp"},
                                      {"inputMapping", {{"valor", "total"}}},
                                      {"outputMapping", {{"numero_pedido", "pedido"}}},
                                      {"resultField", "retorno"}})),
         .data = {{"total", 120}},
         .actions = {after(0)},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"numero_pedido", "P-120"}, {"retorno", {{"pedido", "P-120"}}}},
         .handlers =
             [](Engine& engine) {
                 // Stands in for a real connector: total 120 arrives as `valor`, the answer is
                 // {"pedido": "P-120"}, the output mapping copies that to `numero_pedido`, and
                 // resultField keeps the whole answer.
                 engine.register_handler("serviceTask", [](const Job& job) {
                     // The job is const, so "inputs" must be present: reading a missing key of a
                     // const json object is not allowed.
                     const json& inputs = job.payload["inputs"];
                     // get<int> throws when the value is not a number, so the row has to supply a
                     // numeric total.
                     return JobOutcome::success(
                         {{"pedido", "P-" + std::to_string(inputs["valor"].get<int>())}});
                 });
             }},
        {.name = "service: waits for its job until a worker runs it",
         .flow = single_step(element("svc", "serviceTask")),
         .status = "running",
         .waiting = {"svc:job"},
         .tasks = {},
         .counts = {{"job.queued", 1}}},
        {.name = "service: without a handler the request fails",
         .flow = single_step(element("svc", "serviceTask")),
         .actions = {after(0)},
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .failures = {"job"},
         .events = {"job.failed", "failure.recorded", "request.failed"}},
        {.name = "service: a retry waits for its back-off",
         .flow = job_step("serviceTask", {{"onError", "retry"}, {"maxAttempts", 3}}),
         .actions = {after(0), after(29)},
         .status = "running",
         .waiting = {"svc:job"},
         .tasks = {},
         .counts = {{"job.retry_scheduled", 1}}},
        {.name = "service: the back-off doubles",
         .flow = job_step("serviceTask", {{"onError", "retry"}, {"maxAttempts", 3}}),
         .actions = {after(0), after(30), after(59)},
         .status = "running",
         .waiting = {"svc:job"},
         .tasks = {},
         .counts = {{"job.retry_scheduled", 2}}},
        {.name = "service: after the last attempt the error path is taken",
         .flow = job_step("serviceTask", {{"onError", "retry"}, {"maxAttempts", 3}}),
         .actions = {after(0), after(30), after(60)},
         .status = "running",
         .waiting = {"h:task"},
         .tasks = {"h>usr-ana"},
         .failures = {"job(resolved)"},
         .counts = {{"job.retry_scheduled", 2}, {"job.failed", 1}}},
        {.name = "dev connectors: dev.echo answers its inputs",
         .flow = single_step(element("svc", "serviceTask",
                                     {{"connectorId", "dev"},
                                      {"operationId", "dev.echo"},
                                      {"inputMapping", {{"valor", "total"}}},
                                      {"outputMapping", {{"eco", "valor"}}}})),
         .data = {{"total", 120}},
         .actions = {after(0)},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"eco", 120}},
         .handlers = dev_connectors},
        {.name = "dev connectors: dev.slow answers too, after its delay",
         .flow = single_step(element("svc", "serviceTask",
                                     {{"connectorId", "dev.slow"},
                                      {"inputMapping", {{"valor", "total"}}},
                                      {"resultField", "retorno"}})),
         .data = {{"total", 5}},
         .actions = {after(0)},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"retorno", {{"valor", 5}}}},
         .handlers = dev_connectors},
        {.name = "dev connectors: an agent step runs on them as well",
         .flow = single_step(element("ag", "agent",
                                     {{"agentId", "dev.echo"},
                                      {"inputMapping", {{"texto", "pedido"}}},
                                      {"outputMapping", {{"resumo", "texto"}}}})),
         .data = {{"pedido", "Comprar papel"}},
         .actions = {after(0)},
         .status = "completed",
         .waiting = {},
         .tasks = {},
         .expected_data = {{"resumo", "Comprar papel"}},
         .handlers = dev_connectors},
        {.name = "dev connectors: dev.fail is retried, then its error path taken",
         .flow = job_step("serviceTask",
                          {{"operationId", "dev.fail"}, {"onError", "retry"}, {"maxAttempts", 2}}),
         .actions = {after(0), after(30)},
         .status = "running",
         .waiting = {"h:task"},
         .tasks = {"h>usr-ana"},
         .failures = {"job(resolved)"},
         .counts = {{"job.retry_scheduled", 1}, {"job.failed", 1}},
         .handlers = dev_connectors},
        {.name = "dev connectors: with failRequest false dev.fail leaves the token on the failure",
         .flow = single_step(
             element("svc", "serviceTask", {{"operationId", "dev.fail"}, {"failRequest", false}})),
         .actions = {after(0)},
         .status = "running",
         .waiting = {"svc:failure"},
         .tasks = {},
         .failures = {"job"},
         .handlers = dev_connectors},
        {.name = "dev connectors: a connector they do not have fails the request",
         .flow = single_step(element("svc", "serviceTask", {{"operationId", "dev.nada"}})),
         .actions = {after(0)},
         .status = "failed",
         .waiting = {},
         .tasks = {},
         .failures = {"job"},
         .handlers = dev_connectors},
        {.name = "agent: error_path takes the error path after one attempt",
         .flow = job_step("agent", {{"agentId", "agt-1"}, {"onError", "error_path"}}),
         .actions = {after(0)},
         .status = "running",
         .waiting = {"h:task"},
         .tasks = {"h>usr-ana"},
         .failures = {"job(resolved)"},
         .counts = {{"job.retry_scheduled", 0}, {"job.failed", 1}}},
    };
    // A reference to the static table stays valid after the return, so callers need no copy.
    return cases;
}

// Makes the row's name acceptable to GoogleTest, which allows letters, digits and underscores:
// "timer: goes on once due" becomes "timer__goes_on_once_due".
std::string case_name(const ::testing::TestParamInfo<FlowCase>& row) {
    std::string name;
    for (const char c : row.param.name) {
        // The cast matters: isalnum is undefined for negative values, which a plain char can have
        // for bytes beyond ASCII.
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

// Makes one test of each row, so that a single flow can be run or filtered by its name.
INSTANTIATE_TEST_SUITE_P(Table, EngineFlows, ::testing::ValuesIn(flow_cases()), case_name);

// The task sent back is the same record all along (its checklist and opinions hang on its id):
// waiting_return, then pending again, its version raised each time, and it cannot be acted on
// while it waits.
TEST(EngineReturns, TheReturnedTaskIsTheSameTaskWithItsVersionRaised) {
    // Follows b's task by its id through three states: pending, waiting for the return, and
    // pending again.
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        Engine engine(clock.source(), Settings{}, counted_ids());
        const std::string id = start_request(engine, *backend, three_steps());
        // Brings the token to b; from here on b's task is the only one open, which at(0) relies
        // on.
        act(engine, *backend, clock, id, complete("a"));
        const Task sent = backend->store().load_open_tasks(id).at(0);
        ASSERT_EQ(sent.element_id, "b");

        act(engine, *backend, clock, id, send_back("b", "a"));
        // Loaded by id rather than found through its step, so the checks are about this record and
        // not about another task at b.
        const Task waiting = *backend->store().load_task(sent.id);
        EXPECT_EQ(waiting.status, TaskStatus::waiting_return);
        // The raised version makes a copy read before the return out of date.
        EXPECT_EQ(waiting.version, sent.version + 1);
        // The outcome is set although the task is not finished, so an outcome alone does not tell
        // that a task is completed; completed_at stays empty.
        EXPECT_EQ(waiting.outcome, "return");
        EXPECT_FALSE(waiting.completed_at.has_value());
        // usr-bia is the task's own assignee, so the refusal comes from its waiting state and not
        // from who is acting.
        EXPECT_THROW(backend->transact()([&](Store& store, Directory& directory) {
            engine.complete_task(store, directory,
                                 TaskCompletion{sent.id, "usr-bia", "complete", nullptr});
        }),
                     Error);

        // act skips tasks that are not pending and finds the new one at a; completing it brings
        // the token back to b instead of following a's connection.
        act(engine, *backend, clock, id, complete("a"));
        const Task resumed = *backend->store().load_task(sent.id);
        EXPECT_EQ(resumed.status, TaskStatus::pending);
        // One step for the return and one for the resumption; the refused completion in between
        // must not have raised it.
        EXPECT_EQ(resumed.version, sent.version + 2);
        // The task comes back to the same person, without the assignee being lost on the way.
        EXPECT_EQ(resumed.assignee_id, "usr-bia");
    }
}

}  // namespace
}  // namespace engine::testing
