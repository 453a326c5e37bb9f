/*
 * Runs small JSON flows through an Engine on both stores and checks the requests they leave
 * behind: status, data, waiting tokens, failures and timeline. The helpers build the flows and
 * wrap engine calls in backend.transact(), which supplies the store and directory; the checks read
 * backend.store() once that call has returned. Subprocess tests install the called applications,
 * start a parent and find its child through the parent's waiting token or its timeline. Message
 * tests either leave a token waiting and then deliver to it, or deliver first and start the
 * request later. Each store gets its own clock and engine, so one run does not carry over into the
 * next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/engine/backends.h"
#include "logic/rules.h"

// What tokens wait for besides tasks and jobs, on both stores: child requests of subprocess steps
// and messages under a correlation value.
namespace engine::testing {
namespace {

// The id is written as the name too. Config defaults to an empty object, not null, so a step
// without settings still has an object there.
json element(const std::string& id, const std::string& type, json config = json::object()) {
    return json{{"id", id}, {"type", type}, {"name", id}, {"config", std::move(config)}};
}

// Has no `condition` key; the gateway flow of ver-f3 writes its second connection by hand because
// it needs one.
json link(const std::string& id, const std::string& source, const std::string& target) {
    return json{{"id", id}, {"sourceId", source}, {"targetId", target}};
}

// s → the step → e.
json around(json step) {
    // Copied before the step is moved into the elements: both links need the id, and reading it
    // from the moved-from step would fail.
    const std::string id = step["id"];
    return json{
        {"elements", {element("s", "startEvent"), std::move(step), element("e", "endEvent")}},
        {"connections", {link("c1", "s", id), link("c2", id, "e")}}};
}

// `extra` is merged last, so a key given there replaces assigneeType or assignee instead of being
// ignored.
json user_task(const std::string& id, const std::string& user, json extra = json::object()) {
    json config{{"assigneeType", "user"}, {"assignee", user}};
    config.update(extra);
    return element(id, "humanTask", std::move(config));
}

// The expression may be a plain literal: script("x", 2, "marca") sets `marca` to 2.
json script(const std::string& id, json expression, const std::string& target) {
    return element(id, "scriptTask",
                   {{"expression", std::move(expression)}, {"targetField", target}});
}

// A subprocess step whose error path leads to a task of Ana.
json call_with_error_path(json config) {
    // Set for all callers, whatever their config says, and must equal the id of the third link
    // below. The row's own onFailure then decides whether that link is taken: rows that go on
    // normally end as completed, with nobody waiting at `h`.
    config["errorConnectionId"] = "c_err";
    return json{{"elements",
                 {element("s", "startEvent"), element("sub", "callActivity", std::move(config)),
                  element("e", "endEvent"), user_task("h", "usr-ana")}},
                {"connections",
                 {link("c1", "s", "sub"), link("c2", "sub", "e"), link("c_err", "sub", "h")}}};
}

// Reads the store anew at each call, so a Request taken before an engine call does not show what
// that call changed. The id must belong to a stored request, since the result is dereferenced
// directly.
Request request_of(Backend& backend, const std::string& id) {
    return *backend.store().load_request(id);
}

// Starts a version that put_version has already stored, always as usr-ana; the fixture's
// start_request takes the flow itself instead. The new id is assigned inside the transaction
// callback and returned after it.
std::string start_on(const Engine& engine, Backend& backend, const std::string& application,
                     const std::string& version, const json& data = json::object()) {
    const json flow = *backend.store().load_flow(version);
    std::string id;
    backend.transact()([&](Store& store, Directory& directory) {
        id = engine.start_request(store, directory, flow,
                                  StartRequest{k_org, application, version, "usr-ana", data});
    });
    return id;
}

// The child a waiting subprocess token waits for.
std::string child_of(Backend& backend, const std::string& parent) {
    // Works while the parent still waits: the child's id is the wait_ref of the live token. Once
    // the child has ended there is no such token and the result is empty, so tests call this
    // before they complete or cancel anything.
    for (const Token& token : backend.store().load_live_tokens(parent)) {
        if (token.wait_kind == WaitKind::child) {
            return token.wait_ref;
        }
    }
    return {};
}

// The request a request started, from its timeline; "" when it started none.
std::string started_by(Backend& backend, const std::string& parent) {
    // The timeline keeps the event after both requests have ended, which is why the test of nested
    // calls uses this and not child_of. The first matching event wins.
    for (const TimelineEvent& event : backend.store().load_events(parent)) {
        if (event.type == "subprocess.started") {
            return event.payload.value("childRequestId", "");
        }
    }
    return {};
}

// Acts as the task's own assignee, so the task must have one. Takes the first open task of the
// request; at(0) throws when there is none, which ends the test with an error instead of
// completing nothing.
void complete_open_task(const Engine& engine, Backend& backend, const std::string& request,
                        const std::string& outcome = "approve") {
    const Task task = backend.store().load_open_tasks(request).at(0);
    backend.transact()([&](Store& store, Directory& directory) {
        engine.complete_task(store, directory,
                             TaskCompletion{task.id, *task.assignee_id, outcome, nullptr});
    });
}

// The called application "filho" of org-1 and its versions:
//   ver-f1 (default) a task of Bia whose decision goes into `resposta`;
//   ver-f2 (published) a script that writes `marca` = 2;
//   ver-f3 (published) a gateway without a path: it fails;
//   ver-f4 a draft. And "alheio" of org-2 with its published ver-x1.
void put_called_applications(Backend& backend) {
    backend.put_application(k_org, "app-filho", "filho");
    // The last flag marks the default version, the one a call gets when it names the application
    // without a version. The mapping reads target first: the task's `decision` is written to
    // `resposta`.
    backend.put_version(
        k_org, "app-filho", "ver-f1", 1, "published", true,
        around(user_task("t", "usr-bia", {{"outputMapping", {{"resposta", "decision"}}}})));
    // Nobody has to act in this flow, so a child on it ends during the start of its parent.
    backend.put_version(k_org, "app-filho", "ver-f2", 2, "published", false,
                        around(script("x", 2, "marca")));
    // The gateway's single way out has the literal condition false and there is no default
    // connection, so the child fails while it is being started.
    backend.put_version(
        k_org, "app-filho", "ver-f3", 3, "published", false,
        json{{"elements",
              {element("s", "startEvent"), element("g", "exclusiveGateway"),
               element("e", "endEvent")}},
             {"connections",
              {link("c1", "s", "g"),
               json{{"id", "c2"}, {"sourceId", "g"}, {"targetId", "e"}, {"condition", false}}}}});
    backend.put_version(k_org, "app-filho", "ver-f4", 4, "draft", false,
                        around(script("x", 4, "marca")));
    // Published and default like ver-f1, so the organisation is the one reason left for refusing
    // it.
    backend.put_application("org-2", "app-alheio", "alheio");
    backend.put_version("org-2", "app-alheio", "ver-x1", 1, "published", true,
                        around(script("x", 9, "marca")));
}

// The decision travels through two mappings: the child's task writes "approve" to `resposta`, and
// the parent's step copies that to `resposta_filho`. The timelines of the two stores must then
// match line for line.
TEST(EngineSubprocess, TheParentWaitsForItsChildAndTakesWhatItsOutputMappingNames) {
    std::vector<std::vector<std::string>> timelines;
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source(), Settings{}, counted_ids());
        put_called_applications(*backend);
        // The code is given in capitals although the application was stored as "filho", so the
        // lookup must ignore case. `segredo` is in the parent's data but not in the input mapping;
        // the child must end up with {"valor": 10} and nothing else. Both mappings are lists of
        // from/to entries here, unlike the objects keyed by target field that tasks and messages
        // use.
        const std::string parent = start_request(
            engine, *backend,
            around(
                element("sub", "callActivity",
                        {{"targetAppCode", "FILHO"},
                         {"inputMapping", {{{"from", "pedido.valor"}, {"to", "valor"}}}},
                         {"outputMapping", {{{"from", "resposta"}, {"to", "resposta_filho"}}}}})),
            {{"pedido", {{"valor", 10}}}, {"segredo", "s3nha"}});

        EXPECT_EQ(waiting_tokens(backend->store(), parent), std::vector<std::string>{"sub:child"});
        // Read now, while the parent waits; after the child's completion the token is gone.
        const std::string child_id = child_of(*backend, parent);
        ASSERT_FALSE(child_id.empty());
        const Request child = request_of(*backend, child_id);
        EXPECT_EQ(child.version_id, "ver-f1") << "not the default published version";
        EXPECT_EQ(child.data, json({{"valor", 10}})) << "the child got more than its inputs";
        EXPECT_EQ(child.parent_request_id, parent);
        EXPECT_EQ(child.depth, 1);
        // rfind from position 0 tests the start of the text alone, so the digits that follow the
        // year are left open.
        EXPECT_EQ(child.number.rfind("FILHO-2025-", 0), 0U) << child.number;

        // Nothing else is called for the parent: completing the child's last task also resumes and
        // finishes the parent.
        complete_open_task(engine, *backend, child_id);

        EXPECT_EQ(request_of(*backend, child_id).status, RequestStatus::completed);
        const Request done = request_of(*backend, parent);
        EXPECT_EQ(done.status, RequestStatus::completed);
        // The null default makes a missing field show up as a plain mismatch with "approve".
        EXPECT_EQ(done.data.value("resposta_filho", json()), "approve");
        const std::vector<std::string> types = event_types(backend->store(), parent);
        EXPECT_EQ(std::count(types.begin(), types.end(), "subprocess.finished"), 1);

        // The child's lines are prefixed so that they cannot be mistaken for the parent's when the
        // two lists are compared as one.
        std::vector<std::string> both = timeline(backend->store(), parent);
        for (std::string& line : timeline(backend->store(), child_id)) {
            both.push_back("child " + line);
        }
        timelines.push_back(std::move(both));
    }
    EXPECT_EQ(timelines.front(), timelines.back()) << "the stores disagree";
}

// One configuration of the calling step and what it does to the parent. The config is merged into
// the flow of call_with_error_path.
struct ChildCase {
    const char* name;
    json config;
    const char* status;  // the parent's
    // Written as step:wait kind, so "h:task" means that the error path was taken and Ana has a
    // task.
    std::vector<std::string> waiting;
    // Failure kinds; "(resolved)" is appended when the error path dealt with the failure and the
    // parent kept running.
    std::vector<std::string> failures;
    // Checks the named fields alone. Rows that leave it empty say nothing about the data.
    json expected_data = json::object();
};

// None of these children waits for a person or a job, so the parent has already reached its final
// state, or Ana's task, when start_request returns. That is why nothing happens between the start
// and the checks.
TEST(EngineSubprocess, HowTheParentGoesOnAfterItsChildEnds) {
    // Rows with targetVersionId alone show that the version is enough to find the target. When an
    // application is named as well, both must agree: ver-f2 belongs to "filho", so naming "outro"
    // is refused. Ignoring a child's failure leaves no failure on the parent, while the error path
    // keeps one marked as resolved.
    const std::vector<ChildCase> cases{
        {"a child that completes at once lets the parent go straight on",
         {{"targetAppCode", "filho"},
          {"targetVersionId", "ver-f2"},
          {"outputMapping", {{{"from", "marca"}, {"to", "marca"}}}}},
         "completed",
         {},
         {},
         {{"marca", 2}}},
        {"the legacy keys name the target",
         {{"applicationId", "app-filho"},
          {"versionId", "ver-f2"},
          {"outputMapping", {{{"from", "marca"}, {"to", "m"}}}}},
         "completed",
         {},
         {},
         {{"m", 2}}},
        {"a draft version is not started",
         {{"targetVersionId", "ver-f4"}},
         "failed",
         {},
         {"subprocess"}},
        {"a version of another organisation is not started",
         {{"targetVersionId", "ver-x1"}},
         "failed",
         {},
         {"subprocess"}},
        {"an application of another organisation is not found",
         {{"targetAppCode", "alheio"}},
         "failed",
         {},
         {"subprocess"}},
        {"a version of another application than the one named is not started",
         {{"targetAppCode", "outro"}, {"targetVersionId", "ver-f2"}},
         "failed",
         {},
         {"subprocess"}},
        {"a failed child fails the parent",
         {{"targetVersionId", "ver-f3"}},
         "failed",
         {},
         {"subprocess"}},
        {"a failed child with onFailure ignore goes on",
         {{"targetVersionId", "ver-f3"}, {"onFailure", "ignore"}},
         "completed",
         {},
         {}},
        {"a failed child with resumeWhen failed goes on",
         {{"targetVersionId", "ver-f3"}, {"resumeWhen", "failed"}},
         "completed",
         {},
         {}},
        {"a failed child with onFailure error_path takes the error path",
         {{"targetVersionId", "ver-f3"}, {"onFailure", "error_path"}, {"onError", "error_path"}},
         "running",
         {"h:task"},
         {"subprocess(resolved)"}},
        {"a start problem also takes the error path",
         {{"targetVersionId", "ver-f4"}, {"onFailure", "error_path"}},
         "running",
         {"h:task"},
         {"subprocess(resolved)"}},
    };
    for (const ChildCase& row : cases) {
        SCOPED_TRACE(row.name);
        for (const auto& backend : both_backends()) {
            SCOPED_TRACE(backend->name());
            TestClock clock;
            const Engine engine(clock.source());
            // Stored again for each row and store, because both_backends() is called inside the
            // loop over the rows.
            put_called_applications(*backend);
            const std::string parent =
                start_request(engine, *backend, call_with_error_path(row.config));
            const Request request = request_of(*backend, parent);
            EXPECT_EQ(to_text(request.status), row.status);
            EXPECT_EQ(waiting_tokens(backend->store(), parent), row.waiting);
            EXPECT_EQ(failure_kinds(backend->store(), parent), row.failures);
            // The text "<absent>" stands in for a missing field, so a mapping that wrote nothing
            // shows as such in the failure message.
            for (const auto& [field, value] : row.expected_data.items()) {
                EXPECT_EQ(request.data.value(field, json("<absent>")), value) << field;
            }
        }
    }
}

// Covers both directions: cancel_request on the parent reaches down to the child and its task, and
// a child cancelled through its own task reaches up to the parent.
TEST(EngineSubprocess, CancellingEitherEndReachesTheOther) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source(), Settings{}, counted_ids());
        put_called_applications(*backend);
        backend->put_application(k_org, "app-pai", "pai");
        // ver-p1 and ver-p2 differ in resumeWhen alone, so the different ends of the parent below
        // come from that setting.
        backend->put_version(k_org, "app-pai", "ver-p1", 1, "published", true,
                             around(element("sub", "callActivity", {{"targetAppCode", "filho"}})));
        backend->put_version(k_org, "app-pai", "ver-p2", 2, "published", false,
                             around(element("sub", "callActivity",
                                            {{"targetAppCode", "filho"}, {"resumeWhen", "any"}})));

        // The parent cancelled: its child and the child's task are cancelled with it.
        const std::string parent = start_on(engine, *backend, "app-pai", "ver-p1");
        // The child and its task are looked up before the cancellation; afterwards the token no
        // longer waits and the task is no longer open, so neither lookup would find them.
        const std::string child = child_of(*backend, parent);
        const std::string child_task = backend->store().load_open_tasks(child).at(0).id;
        backend->transact()([&](Store& store, Directory& directory) {
            engine.cancel_request(store, directory, parent, "usr-ana");
        });
        EXPECT_EQ(request_of(*backend, parent).status, RequestStatus::cancelled);
        EXPECT_EQ(request_of(*backend, child).status, RequestStatus::cancelled);
        EXPECT_EQ(backend->store().load_task(child_task)->status, TaskStatus::cancelled);

        // The child cancelled: by default the parent fails; with resumeWhen any it goes on.
        for (const auto& [version, status] : {std::pair{"ver-p1", RequestStatus::failed},
                                              std::pair{"ver-p2", RequestStatus::completed}}) {
            // A new parent for each version; the one cancelled above plays no part here.
            const std::string waiting = start_on(engine, *backend, "app-pai", version);
            const std::string called = child_of(*backend, waiting);
            // Cancels through the task's outcome "cancel", not through cancel_request, so the
            // parent learns of it by the same route as a normal completion.
            complete_open_task(engine, *backend, called, "cancel");
            EXPECT_EQ(request_of(*backend, called).status, RequestStatus::cancelled);
            EXPECT_EQ(request_of(*backend, waiting).status, status) << version;
        }
    }
}

// An application that calls itself: ten calls deep the next one is refused, and each level's
// failure fails the level above.
TEST(EngineSubprocess, CallsStopTenLevelsDeep) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        backend->put_application(k_org, "app-eco", "eco");
        // The step calls its own application by code, and the only version is the default one, so
        // each start leads to another.
        backend->put_version(k_org, "app-eco", "ver-eco", 1, "published", true,
                             around(element("sub", "callActivity", {{"targetAppCode", "eco"}})));

        // The whole descent and the failures climbing back up happen inside this one start; no
        // task or job interrupts it.
        const std::string top = start_on(engine, *backend, "app-eco", "ver-eco");

        std::vector<std::string> chain{top};
        // Follows the timelines down until a request has started no child. The bound of 20 keeps
        // the loop finite if the engine's limit stopped working, and the size check below would
        // then fail.
        while (chain.size() < 20 && !started_by(*backend, chain.back()).empty()) {
            chain.push_back(started_by(*backend, chain.back()));
        }
        // The top request has depth 0 and each call adds one, so the eleventh entry has depth 10.
        // It runs, but its own call is refused, which is why the failure with the limit in its
        // message is on this request.
        ASSERT_EQ(chain.size(), 11U) << "the top request and ten levels of calls";
        const Request deepest = request_of(*backend, chain.back());
        EXPECT_EQ(deepest.depth, 10);
        const std::vector<Failure> failures = backend->store().load_failures(deepest.id);
        // Must stop the test when the count differs, since front() on an empty list is undefined.
        ASSERT_EQ(failures.size(), 1U);
        EXPECT_NE(failures.front().message.find("10 chamadas"), std::string::npos)
            << failures.front().message;
        for (const std::string& id : chain) {
            EXPECT_EQ(request_of(*backend, id).status, RequestStatus::failed) << id;
        }
    }
}

// ---- Messages

// s → mc (waits for `pagamento` under pedido.id, its `valor` into valor_pago) → e.
json payment_catch() {
    // The key is a path into the request's data: with {"pedido": {"id": 7}} the token waits under
    // 7. The output mapping goes from target field to a path in the message's payload.
    return around(element("mc", "intermediateMessageEvent",
                          {{"mode", "catch"},
                           {"messageName", "pagamento"},
                           {"correlationKey", "pedido.id"},
                           {"outputMapping", {{"valor_pago", "valor"}}}}));
}

// Returns how many waiting tokens took the message. Zero does not mean that it was lost: it is
// kept for a token that starts to wait later.
std::size_t deliver(const Engine& engine, Backend& backend, const std::string& organization,
                    const std::string& name, const json& correlation, const json& payload) {
    std::size_t delivered = 0;
    backend.transact()([&](Store& store, Directory& directory) {
        delivered =
            engine.deliver_message(store, directory, organization, name, correlation, payload);
    });
    return delivered;
}

TEST(EngineMessages, AWaitingTokenTakesOnlyTheMessageOfItsNameAndCorrelation) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        const std::string request =
            start_request(engine, *backend, payment_catch(), {{"pedido", {{"id", 7}}}});

        // Each of the three deliveries differs from the awaited message in one respect: the
        // correlation, the name, then the organisation. All carry `valor` 1, so a wrong match
        // would also show in `valor_pago`, which must be 50 at the end.
        EXPECT_EQ(deliver(engine, *backend, k_org, "pagamento", "8", {{"valor", 1}}), 0U);
        EXPECT_EQ(deliver(engine, *backend, k_org, "estorno", 7, {{"valor", 1}}), 0U);
        EXPECT_EQ(deliver(engine, *backend, "org-2", "pagamento", 7, {{"valor", 1}}), 0U);
        EXPECT_EQ(waiting_tokens(backend->store(), request),
                  std::vector<std::string>{"mc:message"});

        // The number 7 the key read and the text "7" are the same correlation.
        EXPECT_EQ(deliver(engine, *backend, k_org, "pagamento", "7", {{"valor", 50}}), 1U);
        const Request done = request_of(*backend, request);
        EXPECT_EQ(done.status, RequestStatus::completed);
        EXPECT_EQ(done.data.value("valor_pago", json()), 50);
        const std::vector<std::string> types = event_types(backend->store(), request);
        EXPECT_EQ(std::count(types.begin(), types.end(), "message.received"), 1);
    }
}

// Goes through the life of a kept message on the test's clock: taken after 23 hours, not given out
// twice, and no longer there one second past 24 hours.
TEST(EngineMessages, AMessageNothingWaitsForIsKeptADayForTheFirstTokenThatWaits) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        // Stored as a second, non-default version so that start_on can start the same flow several
        // times by its id.
        backend->put_version(k_org, k_application, "ver-catch", 2, "published", false,
                             payment_catch());
        const json data{{"pedido", {{"id", "P-1"}}}};

        // No request exists yet, so the count is 0 and the message is kept from this moment.
        EXPECT_EQ(deliver(engine, *backend, k_org, "pagamento", "P-1", {{"valor", 30}}), 0U);
        clock.advance(std::chrono::hours{23});
        // The token finds the kept message as soon as it reaches the step, so the request
        // completes within its start.
        const std::string first = start_on(engine, *backend, k_application, "ver-catch", data);
        EXPECT_EQ(request_of(*backend, first).status, RequestStatus::completed);
        EXPECT_EQ(request_of(*backend, first).data.value("valor_pago", json()), 30);

        // Taken once: the next one waits.
        const std::string second = start_on(engine, *backend, k_application, "ver-catch", data);
        EXPECT_EQ(waiting_tokens(backend->store(), second), std::vector<std::string>{"mc:message"});

        // Past 24 hours a kept message is gone.
        EXPECT_EQ(deliver(engine, *backend, k_org, "pagamento", "P-2", {{"valor", 1}}), 0U);
        // `second` still waits, but under P-1, so it did not take the P-2 message. That message is
        // now 24 hours and one second old.
        clock.advance(std::chrono::hours{24} + std::chrono::seconds{1});
        const std::string late =
            start_on(engine, *backend, k_application, "ver-catch", {{"pedido", {{"id", "P-2"}}}});
        EXPECT_EQ(waiting_tokens(backend->store(), late), std::vector<std::string>{"mc:message"});
    }
}

// A mapping that cannot be evaluated fails the step and writes none of its fields.
TEST(EngineMessages, AMappingThatCannotBeEvaluatedWritesNothing) {
    json too_deep = true;
    // Wraps `true` in more negations than logic::max_rule_depth allows, so evaluation is refused
    // for depth, whatever the result would have been.
    for (int i = 0; i < logic::max_rule_depth + 5; ++i) {
        too_deep = json{{"!", json::array({too_deep})}};
    }
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        // `a_primeiro` comes before `z_depois` and maps without trouble. An engine that wrote each
        // field as it went would leave it behind, so its absence shows that all fields are
        // evaluated before the first is written.
        const std::string request = start_request(
            engine, *backend,
            around(
                element("mc", "intermediateMessageEvent",
                        {{"mode", "catch"},
                         {"messageName", "aviso"},
                         {"outputMapping", {{"a_primeiro", "valor"}, {"z_depois", too_deep}}}})));

        // The step has no correlationKey, and null is what matches it. The count is 1 although the
        // step then fails: the token did take the message.
        EXPECT_EQ(deliver(engine, *backend, k_org, "aviso", nullptr, {{"valor", 1}}), 1U);

        const Request failed = request_of(*backend, request);
        EXPECT_EQ(failed.status, RequestStatus::failed);
        EXPECT_FALSE(failed.data.contains("a_primeiro")) << failed.data.dump();
        EXPECT_EQ(failure_kinds(backend->store(), request), std::vector<std::string>{"rule"});
    }
}

// A request publishes and ends at once; the delivery, a job of its own, still reaches the
// request that waits for it.
TEST(EngineMessages, APublishedMessageReachesTheRequestWaitingForIt) {
    for (const auto& backend : both_backends()) {
        SCOPED_TRACE(backend->name());
        TestClock clock;
        const Engine engine(clock.source());
        backend->put_version(k_org, k_application, "ver-catch", 2, "published", false,
                             payment_catch());
        // The publisher uses the same name and key path as payment_catch, so equal `pedido.id`
        // values meet. It has no mapping, yet its own `valor` is what the receiver gets.
        backend->put_version(k_org, k_application, "ver-publish", 3, "published", false,
                             json{{"elements",
                                   {element("s", "startEvent"),
                                    element("mp", "intermediateMessageEvent",
                                            {{"mode", "publish"},
                                             {"messageName", "pagamento"},
                                             {"correlationKey", "pedido.id"}}),
                                    element("e", "endEvent", {{"scope", "process"}})}},
                                  {"connections", {link("c1", "s", "mp"), link("c2", "mp", "e")}}});

        const std::string waiting =
            start_on(engine, *backend, k_application, "ver-catch", {{"pedido", {{"id", "P-9"}}}});
        // Started second, so a token is already waiting when the message is published.
        const std::string publisher = start_on(engine, *backend, k_application, "ver-publish",
                                               {{"pedido", {{"id", "P-9"}}}, {"valor", 75}});
        EXPECT_EQ(request_of(*backend, publisher).status, RequestStatus::completed);
        // Still waiting after the publisher has ended: publishing leaves a job and does not touch
        // the other request.
        EXPECT_EQ(waiting_tokens(backend->store(), waiting),
                  std::vector<std::string>{"mc:message"});

        // The clock has not moved, so the delivery job must be due as soon as it is created.
        // Without this call the request would go on waiting.
        engine.run_due_jobs(backend->transact(), clock.now(), "worker-test");

        const Request done = request_of(*backend, waiting);
        EXPECT_EQ(done.status, RequestStatus::completed);
        EXPECT_EQ(done.data.value("valor_pago", json()), 75);
    }
}

}  // namespace
}  // namespace engine::testing
