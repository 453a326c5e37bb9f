/*
 * Moves one request through its flow by walking tokens from step to step, writing token, task, job
 * and data changes to the store together with timeline events. A pass has a fixed order: open() a
 * new request or load() a stored one, apply what happened (a finished task or job, a delivered
 * message, a cancellation), call run() until nothing can move, then settle(). run() feeds queued
 * tokens to execute(), whose branches park the token with wait(), pass it on through leave() and
 * split(), or end it. Tokens, join arrivals and the queue live in memory for the pass and mirror
 * the stored rows. What a pass causes in parent or child requests is noted as follow-ups, which
 * settle() plays out in a Run of their own.
 */
#include "engine/run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <variant>

#include "engine/deadline.h"
#include "engine/step_config.h"
#include "engine/timer.h"
#include "logic/rules.h"
#include "logic/text.h"

namespace engine::detail {
namespace {

std::string in_quotes(const std::string& text) {
    return "“" + text + "”";
}

// A waiting token counts as live: it keeps the request from completing in run() and can hold back
// an inclusive join that it may still reach.
bool is_live(const Token& token) {
    return token.status != TokenStatus::done;
}

// Why a rule was given up, for the failure's message.
std::string rule_problem(const logic::RuleNotEvaluated& error) {
    // The deeper-nesting error is a subclass of the one caught, so it is told apart by cast;
    // whatever else arrives here gets the general limit text.
    if (dynamic_cast<const logic::RuleTooDeep*>(&error) != nullptr) {
        return "a regra tem níveis demais";
    }
    return "a regra excede o limite de trabalho ou de tamanho";
}

// Gives a null value when the key is missing, so callers handle a missing key and an explicit null
// alike. The result is a reference into the object or to the static null: it must not outlive the
// object, and a temporary must not be passed in.
const json& member(const json& object, const char* key) {
    static const json none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// A mapping source read from a document: a text names a key, else a dotted path, else is a rule
// when it reads as one; a list or object is a rule. Discarded when it names nothing.
json mapped_value(const json& source, const json& document) {
    // A text is tried in a fixed order, and the first reading that fits wins. With the document
    // {"a.b": 1, "a": {"b": 2}}, the source "a.b" gives 1, because a literal key comes before the
    // path.
    if (source.is_string()) {
        const std::string text{logic::text::trim_blanks(source.get_ref<const std::string&>())};
        if (text.empty()) {
            return json(json::value_t::discarded);
        }
        if (document.is_object() && document.contains(text)) {
            return document[text];
        }
        if (text.front() == '{' || text.front() == '[') {
            // Parsing with exceptions off turns malformed JSON into a discarded value, and the
            // text then falls through to the path lookup below instead of raising an error.
            const json rule = json::parse(text, nullptr, false);
            if (!rule.is_discarded()) {
                return storable(logic::evaluate_or_throw(rule, document));
            }
        }
        // The discarded default lets mapped_fields() tell a path that leads nowhere from one that
        // leads to a null.
        return logic::lookup_path(document, json(text), json(json::value_t::discarded));
    }
    if (source.is_object() || source.is_array()) {
        return storable(logic::evaluate_or_throw(source, document));
    }
    // Numbers, booleans and null are not accepted as sources, so a constant written that way maps
    // nothing.
    return json(json::value_t::discarded);
}

// The fields a mapping writes (destination, trimmed → source) with their values from the
// document, leaving out the sources that name nothing there.
std::vector<std::pair<std::string, json>> mapped_fields(const json& mapping, const json& document) {
    std::vector<std::pair<std::string, json>> fields;
    for (const auto& [field, source] : mapping_pairs(mapping)) {
        json value = mapped_value(source, document);
        // A null held by the document under a named key is not discarded, so it is written and
        // overwrites the destination; a source that names nothing leaves the destination as it
        // was.
        if (!value.is_discarded()) {
            fields.emplace_back(std::string{logic::text::trim_blanks(field)}, std::move(value));
        }
    }
    return fields;
}

// The second key is read when the first gives an empty text, so a configuration holding both uses
// the first.
std::string config_text(const json& config, const char* key, const char* legacy) {
    std::string value = trimmed_text(config, key);
    return value.empty() ? trimmed_text(config, legacy) : value;
}

// Changes A to Z alone and does not depend on the locale, so the bytes of accented UTF-8 letters
// pass through whole.
std::string lower_case(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

}  // namespace

// Code "abc", year 2025 and number 42 give "ABC-2025-000042"; an empty code gives "2025-000042"
// without a leading dash. Six digits are a minimum width, so 1234567 is written in full and not
// cut.
std::string tracking_number(std::string_view code, int year, std::int64_t number) {
    // A year from year_of() takes at most six characters and a 64-bit number twenty, so with the
    // dash and terminator the text fits, and the size snprintf returns is the length really
    // written.
    std::array<char, 32> text{};
    const int size = std::snprintf(text.data(), text.size(), "%04d-%06lld", year,
                                   static_cast<long long>(number));
    std::string tracking;
    for (const char c : code) {
        tracking += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (!tracking.empty()) {
        tracking += '-';
    }
    tracking.append(text.data(), static_cast<std::size_t>(size));
    return tracking;
}

// The year is that of the UTC date: 22:00 on 31 December at UTC-3 already belongs to the next
// year. floor() rounds towards the past, which keeps dates before 1970 right as well.
int year_of(db::Clock::time_point time) {
    return static_cast<int>(
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(time)}.year());
}

// Offers the message to the tokens waiting for this name and correlation, with a separate Run for
// each wait found. Returns how many took it; zero means it was kept for a token that arrives
// later.
std::size_t deliver_message(const Settings& settings, const IdSource& ids, Store& store,
                            Directory& directory, db::Clock::time_point now,
                            const std::string& organization_id, const std::string& name,
                            const std::string& correlation, const json& payload,
                            const std::optional<std::string>& source_request_id) {
    const std::string now_text = db::time_text(now);
    // The payload and the message id are prepared once, so the receivers and a kept copy share the
    // same content and id.
    const json stored = storable(payload);
    const std::string message_id = ids("msg");
    std::size_t delivered = 0;
    for (const MessageWait& waiting : store.message_waits(organization_id, name, correlation)) {
        std::optional<Request> request = store.load_request(waiting.request_id);
        std::optional<json> document =
            request ? store.load_flow(request->version_id) : std::nullopt;
        // A wait whose request is gone, has no stored flow or has already ended is passed over and
        // does not count as a delivery.
        if (!request || !document || request->status != RequestStatus::running) {
            continue;
        }
        const Flow flow(*document);
        Run run(settings, ids, store, directory, flow, std::move(*request), now);
        run.load();
        // The state is loaded afresh for each wait, because an earlier delivery in this loop may
        // have moved this token on or closed its request; deliver() then answers false and the
        // count stays as it is.
        if (run.deliver(waiting.token_id, stored, message_id)) {
            ++delivered;
            // deliver() just puts the token back in motion. run() carries it to its next wait or
            // end, and settle() then tells parent and child requests.
            run.run();
            run.settle();
        }
    }
    // Keeping the message after a delivery would let a token that arrives later take it a second
    // time through catch_message().
    if (delivered == 0) {
        store.delete_expired_messages(now_text);
        // The kept message expires 24 hours after this pass's time.
        store.insert_message(Message{message_id, organization_id, name, correlation, stored,
                                     source_request_id, now_text,
                                     db::time_text(now + std::chrono::hours{24})});
    }
    return delivered;
}

// Sets up the pass without reading stored state. open() or load() must follow before run(): with
// no tokens in memory, run() would find nothing alive and close a running request as completed.
// The time is fixed here, so what the pass writes carries one timestamp however long it takes.
Run::Run(const Settings& settings, const IdSource& ids, Store& store, Directory& directory,
         const Flow& flow, Request request, db::Clock::time_point now)
    : m_settings(settings),
      m_ids(ids),
      m_store(store),
      m_directory(directory),
      m_flow(flow),
      m_request(std::move(request)),
      m_now(now),
      m_now_text(db::time_text(now)) {}

// Starts a new request: its row goes in first, since the event and the token that follow carry its
// id. The first token is queued but not executed until run() is called.
void Run::open(const FlowElement& start) {
    m_store.insert_request(m_request);
    json payload{{"number", m_request.number}, {"versionId", m_request.version_id}};
    if (m_request.parent_request_id) {
        payload["parentRequestId"] = *m_request.parent_request_id;
    }
    event("request.opened", "", std::move(payload), {}, m_request.requester_id);
    m_queue.push_back(&create_token(start.id, "", ""));
}

void Run::load() {
    // Waiting tokens are loaded too, although just the active ones are queued: the joins, the
    // completion test and the deadlock test in run() have to see them.
    for (Token& token : m_store.load_live_tokens(m_request.id)) {
        m_tokens.push_back(std::move(token));
        if (m_tokens.back().status == TokenStatus::active) {
            m_queue.push_back(&m_tokens.back());
        }
    }
    m_arrivals = m_store.load_arrivals(m_request.id);
}

// Null stands for both an unknown token and one that has ended. Results that come back late rely
// on this to notice that their token is gone.
Token* Run::live_token(const std::string& token_id) {
    const auto found = std::find_if(m_tokens.begin(), m_tokens.end(), [&](const Token& token) {
        return token.id == token_id && is_live(token);
    });
    return found == m_tokens.end() ? nullptr : &*found;
}

// ---- Tokens

Token& Run::create_token(const std::string& element_id, const std::string& via,
                         const std::string& from) {
    // The new token is active and stored but not queued. open() and route() queue it themselves,
    // while fire_join() hands it straight to split(); queuing it here would run the gateway again
    // with the token as a fresh arrival.
    Token token{m_ids("tok"),   m_request.id, element_id, TokenStatus::active,
                WaitKind::none, "",           via,        m_now_text,
                m_now_text,     "",           {}};
    m_store.insert_token(token);
    json payload{{"tokenId", token.id}};
    if (!via.empty()) {
        payload["connectionId"] = via;
    }
    if (!from.empty()) {
        payload["from"] = from;
    }
    event("token.created", element_id, std::move(payload));
    // m_queue and the callers hold pointers and references to tokens while more are added, so the
    // container behind m_tokens must keep its elements in place as it grows. One that relocates
    // them, such as a vector, would leave those pointers dangling.
    m_tokens.push_back(std::move(token));
    return m_tokens.back();
}

// Puts the token on another step and queues it, whatever it was waiting for before. An empty `via`
// means that it did not come along a connection, as when a task sends it back.
void Run::move(Token& token, const std::string& target, const std::string& via) {
    // Built before the token changes, because "from" needs the step that it is leaving.
    json payload{{"tokenId", token.id}, {"from", token.element_id}};
    if (!via.empty()) {
        payload["connectionId"] = via;
    }
    token.element_id = target;
    token.status = TokenStatus::active;
    token.wait_kind = WaitKind::none;
    // Clearing the reference also cuts the tie to an earlier job: finish_job() compares it with
    // the job's id and cancels a result that no longer matches.
    token.wait_ref.clear();
    token.wait_key.clear();
    token.arrived_by = via;
    token.updated_at = m_now_text;
    m_store.update_token(token);
    event("token.moved", target, std::move(payload));
    m_queue.push_back(&token);
}

// Parks the token and stores it; run() skips it until something moves it again. `ref` is the job's
// id for jobs and timers, the child request's id, the message name or the failure's id, and is
// empty for tasks and joins. A correlation key has to be set on the token before this call, as it
// is stored here too.
void Run::wait(Token& token, WaitKind kind, const std::string& ref) {
    token.status = TokenStatus::waiting;
    token.wait_kind = kind;
    token.wait_ref = ref;
    token.updated_at = m_now_text;
    m_store.update_token(token);
    json payload{{"tokenId", token.id}, {"waitsFor", to_text(kind)}};
    if (!ref.empty()) {
        payload["ref"] = ref;
    }
    event("token.waiting", token.element_id, std::move(payload));
}

// Closes the token for good and undoes what depends on it: tasks waiting for its return and its
// place at a join. It does not cancel the job or child request that the token waits for;
// close_everything_but() deals with those.
void Run::end(Token& token, const char* reason) {
    // Tasks waiting for this token to come back can no longer resume.
    for (const std::string& task_id : token.returns) {
        std::optional<Task> task = m_store.load_task(task_id);
        if (task && task->status == TaskStatus::waiting_return) {
            cancel_task(std::move(*task));
        }
    }
    token.returns.clear();
    token.status = TokenStatus::done;
    token.wait_kind = WaitKind::none;
    token.wait_ref.clear();
    token.wait_key.clear();
    token.updated_at = m_now_text;
    m_store.update_token(token);
    // Firing a join ends the consumed tokens through this function, and this is where their
    // arrivals disappear. An arrival left behind would count again towards the next firing.
    const auto arrival = std::find_if(m_arrivals.begin(), m_arrivals.end(),
                                      [&](const JoinArrival& a) { return a.token_id == token.id; });
    if (arrival != m_arrivals.end()) {
        m_store.delete_arrival(token.id);
        m_arrivals.erase(arrival);
    }
    event("token.ended", token.element_id, {{"tokenId", token.id}, {"reason", reason}});
}

// The token itself takes the first path and a new one is made for each further path: three paths
// give two new tokens. `paths` must not be empty, which split() ensures. Pending returns stay with
// the original token, since new ones start with none.
void Run::route(Token& token, const std::vector<const FlowConnection*>& paths) {
    // Copied because move() overwrites the element id that the new tokens still report as their
    // origin.
    const std::string from = token.element_id;
    move(token, paths.front()->target, paths.front()->id);
    for (std::size_t i = 1; i < paths.size(); ++i) {
        m_queue.push_back(&create_token(paths[i]->target, paths[i]->id, from));
    }
}

// ---- Elements

void Run::run() {
    // Drains the queue, then lets one inclusive join fire, which may refill the queue, and repeats
    // until nothing changes. It then either completes the request, fails it as deadlocked, or
    // leaves it running because some token waits for an outside event.
    while (m_request.status == RequestStatus::running) {
        while (!m_queue.empty() && m_request.status == RequestStatus::running) {
            Token* token = m_queue.front();
            m_queue.pop_front();
            // A token may have been parked or ended after it was queued, so its status is checked
            // again when its turn comes.
            if (token->status == TokenStatus::active) {
                execute(*token);
            }
        }
        // Inclusive joins are tried with an empty queue, since an active token might still be on
        // its way to one. They fire one at a time because the token leaving one join may be
        // heading for another.
        if (m_request.status != RequestStatus::running || fire_inclusive_joins()) {
            continue;
        }
        // This test has to come before the deadlock test: only_joins_left() is also true when no
        // live token remains.
        if (std::none_of(m_tokens.begin(), m_tokens.end(), is_live)) {
            finish_request(RequestStatus::completed, "request.completed", "", json::object());
        } else if (only_joins_left()) {
            fail_request("", "deadlock",
                         "A solicitação não pode mais avançar: os caminhos em aberto aguardam "
                         "junções que nenhum outro caminho vai completar.");
        }
        break;
    }
}

// Runs the step where the token stands. A step that cannot finish at once parks the token; the
// others move it, end it or close the request, so on return the token may be done and its request
// no longer running.
void Run::execute(Token& token) {
    const FlowElement* found = m_flow.element(token.element_id);
    if (found == nullptr) {
        fail_request(token.element_id, "unknown_element",
                     "A etapa " + in_quotes(token.element_id) + " não existe no fluxo da versão.");
        return;
    }
    const FlowElement& element = *found;
    // The count is shared by the tokens of this Run and covers executed steps, not distinct ones.
    // It stops a loop without a wait point from keeping the pass going forever, and a very wide
    // flow uses it up as well.
    if (++m_moves > m_settings.move_budget) {
        fail_request(element.id, "move_budget",
                     "A solicitação passou de " + std::to_string(m_settings.move_budget) +
                         " etapas seguidas sem ponto de espera; o fluxo deve ter um laço sem "
                         "saída.");
        return;
    }
    const std::string& type = element.type;
    // More than one incoming connection makes a parallel or inclusive gateway a join. One that
    // also has several outgoing connections joins first and splits afterwards, inside fire_join().
    // An exclusive gateway ignores this and passes tokens one by one.
    const bool joins = m_flow.incoming(element.id).size() > 1;
    if (type == "exclusiveGateway") {
        split(token, element, Choice::first);
    } else if (type == "inclusiveGateway") {
        // The join fires in run() once no other token can reach it.
        if (joins) {
            arrive_at_join(token, element);
        } else {
            split(token, element, Choice::every_true);
        }
    } else if (type == "parallelGateway") {
        if (joins) {
            // The arrival has to be recorded first, because the firing test looks at the recorded
            // arrivals, this one included.
            arrive_at_join(token, element);
            fire_parallel_join(element);
        } else {
            split(token, element, Choice::all);
        }
    } else if (type == "scriptTask") {
        run_script(token, element);
    } else if (type == "businessRuleTask") {
        run_business_rule(token, element);
    } else if (type == "humanTask") {
        create_tasks(token, element);
    } else if (type == "serviceTask" || type == "agent") {
        queue_job(token, element);
    } else if (type == "intermediateTimerEvent") {
        start_timer(token, element);
    } else if (type == "intermediateMessageEvent") {
        const std::string mode = trimmed_text(element.config, "mode");
        // A message step with another mode, or with none, publishes instead of waiting.
        if (mode == "catch" || mode == "wait") {
            catch_message(token, element);
        } else {
            publish_message(token, element);
        }
    } else if (type == "callActivity" || type == "subprocess") {
        start_child(token, element);
    } else if (type == "partialEndEvent") {
        end(token, "end");
    } else if (type == "endEvent") {
        // Without the "process" scope an end event closes just its own branch, and run() completes
        // the request once no live token is left.
        if (trimmed_text(element.config, "scope") == "process") {
            end_process(token, element);
        } else {
            end(token, "end");
        }
    } else if (type == "milestoneEvent") {
        const std::string name = trimmed_text(element.config, "milestoneName");
        event("milestone.reached", element.id,
              {{"milestoneName", name.empty() ? element.label() : name}});
        leave(token, element);
    } else {
        // startEvent, and kinds without behaviour of their own, pass the token on.
        leave(token, element);
    }
}

// Normal way out of a step whose work is done. Gateways call split() themselves, so a token sent
// back to a gateway is routed onward and keeps its pending return until a later step leaves
// through here.
void Run::leave(Token& token, const FlowElement& element) {
    if (!resume_returned(token)) {
        split(token, element, Choice::every_true);
    }
}

// A token sent back by a task goes back to that task once it leaves the step it was sent to:
// the task is pending again and the token waits for it. A task that was closed meanwhile is
// passed over.
bool Run::resume_returned(Token& token) {
    // The list works as a stack, so nested returns unwind in reverse. If task T1 sent the token to
    // step A and A's task T2 sent it on to B, the list is [T1, T2]: leaving B reopens T2, and
    // completing T2 then reopens T1.
    while (!token.returns.empty()) {
        const std::string task_id = token.returns.back();
        // Removed before the task is checked, so a task that was closed meanwhile does not come up
        // again.
        token.returns.pop_back();
        std::optional<Task> task = m_store.load_task(task_id);
        if (!task || task->status != TaskStatus::waiting_return) {
            continue;
        }
        json payload{{"tokenId", token.id}, {"from", token.element_id}, {"taskId", task->id}};
        token.element_id = task->element_id;
        token.arrived_by.clear();
        event("token.moved", token.element_id, std::move(payload));
        task->status = TaskStatus::pending;
        ++task->version;
        task->updated_at = m_now_text;
        m_store.update_task(*task);
        event("task.resumed", task->element_id, {{"taskId", task->id}}, task->id);
        // This call also stores the changes made above to the token's step, its arrival connection
        // and its shortened list of returns.
        wait(token, WaitKind::task, "");
        return true;
    }
    return false;
}

// Turns the answer of choose() into action: no value fails the request, an empty list ends the
// branch, and a filled list routes the token.
void Run::split(Token& token, const FlowElement& element, Choice choice) {
    std::optional<std::vector<const FlowConnection*>> paths;
    try {
        // The paths are settled before a token moves, so a condition that cannot be evaluated
        // leaves no half-made split behind.
        paths = choose(element, choice);
    } catch (const logic::RuleNotEvaluated& error) {
        // Trouble in an outgoing condition fails the request directly; the step's onError setting
        // is not consulted, unlike for errors in the step's own work.
        fail_request(element.id, "rule",
                     "Uma condição de saída de " + in_quotes(element.label()) +
                         " não pôde ser avaliada: " + rule_problem(error) + ".");
        return;
    }
    if (!paths) {
        fail_request(element.id, "no_path",
                     "Nenhum caminho de saída de " + in_quotes(element.label()) +
                         " atende às condições, e não há caminho padrão.");
    } else if (paths->empty()) {
        end(token, "no_outgoing");  // an element without a way out ends its branch
    } else {
        route(token, *paths);
    }
}

// The connections to take: none when the element has no way out (its error path aside), no
// value when conditions leave nothing to take.
std::optional<std::vector<const FlowConnection*>> Run::choose(const FlowElement& element,
                                                              Choice choice) {
    // Suppose connection A is true, B is true and D is the default. Choice::first takes A,
    // every_true takes A and B, and with both false the two take D. Choice::all takes the three
    // without looking at conditions or the default mark.
    const std::string error_path = error_connection_id(element.config);
    std::vector<const FlowConnection*> chosen;
    const FlowConnection* fallback = nullptr;
    bool any = false;
    for (const FlowConnection* connection : m_flow.outgoing(element.id)) {
        // The error path belongs to failure handling. It is left out before `any` is set, so a
        // step whose sole connection is its error path ends its branch normally instead of failing
        // for lack of a path.
        if (!error_path.empty() && connection->id == error_path) {
            continue;
        }
        any = true;
        if (choice == Choice::all) {
            chosen.push_back(connection);
        } else if (connection->is_default) {
            // The default is put aside and not taken in its turn, since a connection further on
            // may still match. If several are marked as default, the first one counts.
            fallback = fallback == nullptr ? connection : fallback;
        } else if (!connection->condition || logic::truthy(logic::evaluate_or_throw(
                                                 *connection->condition, m_request.data))) {
            chosen.push_back(connection);
            if (choice == Choice::first) {
                break;
            }
        }
    }
    if (!any) {
        return std::vector<const FlowConnection*>{};
    }
    // Connections exist but none matched: the default steps in, and without one the caller fails
    // the request.
    if (chosen.empty()) {
        if (fallback == nullptr) {
            return std::nullopt;
        }
        chosen.push_back(fallback);
    }
    return chosen;
}

// Records that the token has reached the join and parks it there. Firing is decided elsewhere:
// right after this call for parallel joins, in run() for inclusive ones.
void Run::arrive_at_join(Token& token, const FlowElement& element) {
    std::int64_t position = 1;
    for (const JoinArrival& arrival : m_arrivals) {
        // The new position is one above the highest among the request's remaining arrivals, across
        // its joins: 1, 2 and 5 give 6. Gaps do no harm, as positions serve to compare arrivals
        // with each other.
        position = std::max(position, arrival.position + 1);
    }
    // The connection the token came along is kept, because a parallel join matches its arrivals to
    // its incoming connections by it.
    JoinArrival arrival{m_request.id, element.id, token.arrived_by, token.id, position};
    m_store.insert_arrival(arrival);
    m_arrivals.push_back(std::move(arrival));
    wait(token, WaitKind::join, "");
}

// Fires with the earliest arrival of every incoming connection, once each has one; later
// arrivals on the same connection stay for the next firing.
void Run::fire_parallel_join(const FlowElement& element) {
    // With incoming c1 and c2 and arrivals c1 at 1, c1 at 2 and c2 at 3, the join consumes 1 and 3
    // and leaves 2 for later. One firing per call is enough: the test runs after each arrival, and
    // a single arrival can complete just one set.
    std::vector<JoinArrival> consumed;
    for (const FlowConnection* connection : m_flow.incoming(element.id)) {
        const JoinArrival* earliest = nullptr;
        for (const JoinArrival& arrival : m_arrivals) {
            if (arrival.element_id == element.id && arrival.connection_id == connection->id &&
                (earliest == nullptr || arrival.position < earliest->position)) {
                earliest = &arrival;
            }
        }
        // A connection without an arrival means the join is not ready, and nothing has been
        // changed up to this point.
        if (earliest == nullptr) {
            return;
        }
        // Copied by value because fire_join() ends the tokens, which erases entries from
        // m_arrivals while the list is still being used.
        consumed.push_back(*earliest);
    }
    fire_join(element, consumed, Choice::all);
}

// An inclusive join fires with all its arrivals once no other live token can reach it without
// passing through it.
bool Run::fire_inclusive_joins() {
    // Fires at most one join per call and returns true if it did, so that run() processes the
    // resulting tokens before another join is judged.
    const FlowElement* ready = nullptr;
    for (const JoinArrival& arrival : m_arrivals) {
        const FlowElement* element = m_flow.element(arrival.element_id);
        if (element == nullptr || element->type != "inclusiveGateway") {
            continue;
        }
        // Tokens already parked at this join do not hold it back, but one waiting elsewhere does,
        // even at another join, as long as the flow leads from there to here.
        const bool reachable = std::any_of(m_tokens.begin(), m_tokens.end(), [&](const Token& t) {
            const bool waits_here = t.element_id == element->id && t.wait_kind == WaitKind::join;
            return is_live(t) && !waits_here && m_flow.reaches(t.element_id, element->id);
        });
        if (!reachable) {
            ready = element;
            break;
        }
    }
    if (ready == nullptr) {
        return false;
    }
    std::vector<JoinArrival> consumed;
    // Unlike a parallel join, this one takes several arrivals on the same connection together, and
    // connections that brought none are not required.
    std::copy_if(m_arrivals.begin(), m_arrivals.end(), std::back_inserter(consumed),
                 [&](const JoinArrival& a) { return a.element_id == ready->id; });
    fire_join(*ready, consumed, Choice::every_true);
    return true;
}

// Replaces the consumed tokens with one new token that leaves the gateway. `consumed` must be a
// copy and not a view of m_arrivals, since ending a token removes its arrival from there.
void Run::fire_join(const FlowElement& element, const std::vector<JoinArrival>& consumed,
                    Choice choice) {
    json tokens = json::array();
    for (const JoinArrival& arrival : consumed) {
        tokens.push_back(arrival.token_id);
        if (Token* token = live_token(arrival.token_id)) {
            end(*token, "joined");
        }
    }
    event("gateway.joined", element.id, {{"tokens", std::move(tokens)}});
    // The new token enters at the split and not through execute(), so it is not taken for another
    // arrival at the same join. Parallel joins pass Choice::all, inclusive ones every_true.
    split(create_token(element.id, "", ""), element, choice);
}

// Nothing can move any more when every live token waits at a join.
bool Run::only_joins_left() const {
    // Ended tokens are ignored. A live token waiting for a task, job, timer, message, child or
    // failure makes this false, because an outside event can still move it.
    return std::all_of(m_tokens.begin(), m_tokens.end(), [](const Token& token) {
        return !is_live(token) || token.wait_kind == WaitKind::join;
    });
}

// Evaluates the step's expression on the request data with the mapped inputs laid over it, writes
// the result to the configured fields and moves on. The inputs themselves are not stored in the
// request.
void Run::run_script(Token& token, const FlowElement& element) {
    json value;
    try {
        value = storable(
            logic::evaluate_or_throw(member(element.config, "expression"), scope_of(element)));
    } catch (const logic::RuleNotEvaluated& error) {
        // RetriesSpent::no matters for a step set to retry: its error path is kept for spent job
        // attempts, so a rule error there fails the request or parks the token instead.
        step_failed(token, element, "rule",
                    "A expressão de " + in_quotes(element.label()) +
                        " não pôde ser avaliada: " + rule_problem(error) + ".",
                    0, RetriesSpent::no);
        return;
    }
    const std::string target = trimmed_text(element.config, "targetField");
    // targetField is written before resultField and the output mapping, so where they name the
    // same field the later write stands.
    if (!target.empty()) {
        set_field(target, value);
    }
    write_outputs(element.config, json{{"result", value}}, value);
    // Committing before leave() gathers the step's writes into one revision and places the data
    // change ahead of the token's move in the timeline.
    commit_data(element);
    leave(token, element);
}

// Evaluates a table of rules, or a single expression when "rules" is not a list. The first
// matching rule decides, unless hitPolicy is "collect", which gathers the results of the matching
// rules.
void Run::run_business_rule(Token& token, const FlowElement& element) {
    json value;
    // Writes are gathered here and applied after the whole table has been evaluated. If a later
    // rule fails, the request data is still untouched.
    std::vector<std::pair<std::string, json>> writes;
    try {
        // The scope is taken once, so a field written by one rule is not seen by the conditions or
        // sources of the next.
        const json scope = scope_of(element);
        const json& rules = member(element.config, "rules");
        if (!rules.is_array()) {
            value = storable(logic::evaluate_or_throw(member(element.config, "expression"), scope));
        } else {
            const bool collect = trimmed_text(element.config, "hitPolicy") == "collect";
            // This is the value when no rule matches: an empty list for collect, null otherwise.
            // If rules 1 and 3 of three match, collect gives a list of their two results in table
            // order, and first-match gives the result of rule 1.
            value = collect ? json::array() : json(nullptr);
            for (const json& rule : rules) {
                if (!rule.is_object()) {
                    continue;
                }
                const json& condition = member(rule, "condition");
                // A rule without a condition matches, so placed last it serves as the catch-all.
                if (!condition.is_null() &&
                    !logic::truthy(logic::evaluate_or_throw(condition, scope))) {
                    continue;
                }
                // "outputs" takes precedence as soon as the key is present, even with an empty
                // value; "output" is read just when it is absent.
                const json& outputs =
                    rule.contains("outputs") ? member(rule, "outputs") : member(rule, "output");
                for (const auto& [field, source] : mapping_pairs(outputs)) {
                    writes.emplace_back(field, source_value(source, scope));
                }
                const json result = storable(member(rule, "result"));
                if (!collect) {
                    value = result;
                    break;
                }
                value.push_back(result);
            }
        }
    } catch (const logic::RuleNotEvaluated& error) {
        step_failed(token, element, "rule",
                    "A regra de " + in_quotes(element.label()) +
                        " não pôde ser avaliada: " + rule_problem(error) + ".",
                    0, RetriesSpent::no);
        return;
    }
    // Applied in table order: when two collected rules write the same field, the later one stands.
    for (auto& [field, written] : writes) {
        set_field(field, std::move(written));
    }
    write_outputs(element.config, json{{"result", value}}, value);
    commit_data(element);
    leave(token, element);
}

std::vector<std::string> Run::rule_assignees(const json& config) {
    // An assigneeRule is used when present; otherwise the assignee text itself is read as a JSON
    // rule. Text that is not JSON, including an empty one, gives nobody, and create_tasks() then
    // makes an unassigned task.
    json rule = member(config, "assigneeRule");
    if (rule.is_null()) {
        rule = json::parse(trimmed_text(config, "assignee"), nullptr, false);
        if (rule.is_discarded()) {
            return {};
        }
    }
    json value;
    try {
        value = logic::evaluate_or_throw(rule, m_request.data);
    } catch (const logic::RuleNotEvaluated&) {
        return {};  // nobody: recorded as an assignment failure
    }
    std::vector<std::string> people;
    const auto add = [&](const json& item) {
        if (!item.is_string()) {
            return;
        }
        std::string id{logic::text::trim_blanks(item.get_ref<const std::string&>())};
        // Duplicates and people who are not active members of the organisation are dropped here,
        // so the caller can count the list to tell a single assignee from a group.
        if (!id.empty() && std::find(people.begin(), people.end(), id) == people.end() &&
            m_directory.is_active_member(m_request.organization_id, id)) {
            people.push_back(std::move(id));
        }
    };
    if (value.is_array()) {
        for (const json& item : value) {
            add(item);
        }
    } else {
        add(value);
    }
    // Sorting makes the order of tasks and candidates independent of the order in which the rule
    // named the people.
    std::sort(people.begin(), people.end());
    return people;
}

// Works in stages: find the people, compute the deadline, build the tasks, store them, record what
// went wrong, and park the token. A missing assignee or a deadline problem does not stop the step,
// because the tasks are created in either case.
void Run::create_tasks(Token& token, const FlowElement& element) {
    const json& config = element.config;
    std::string type = trimmed_text(config, "assigneeType");
    type = type == "expression" ? "rule" : type;
    const std::string assignee = trimmed_text(config, "assignee");
    const std::string& organization = m_request.organization_id;
    const AssignmentMode mode = trimmed_text(config, "assignmentMode") == "individual"
                                    ? AssignmentMode::individual
                                    : AssignmentMode::shared;

    std::vector<std::string> people;
    // For a team of three, individual mode gives three tasks with one assignee each, while shared
    // mode gives one task with three candidates and no assignee.
    bool group = false;  // the people are candidates of one shared task, not its assignee
    if (type == "team" || type == "role") {
        people = type == "team" ? m_directory.active_team_members(organization, assignee)
                                : m_directory.active_role_members(organization, assignee);
        group = true;
    } else if (type == "rule") {
        people = rule_assignees(config);
        // A rule that names one person assigns the task directly. Teams and roles stay groups even
        // with a single member, who is then a candidate.
        group = people.size() > 1;
    } else if (!assignee.empty() && m_directory.is_active_member(organization, assignee)) {
        people.push_back(assignee);
    }

    const json& deadline = member(config, "deadline");
    // Computed once for the step, so tasks created side by side share the same due time and
    // deadline record.
    const DeadlineResult counted = compute_deadline(
        m_store, deadline, m_request.data,
        DeadlineSubject{organization, m_request.id, element.id, element.label(), m_now, m_now});
    const std::optional<std::string> due_at =
        counted.due ? std::optional{db::time_text(*counted.due)} : std::nullopt;
    std::vector<Task> tasks;
    const auto add = [&](std::optional<std::string> assigned, std::vector<std::string> candidates) {
        Task task;
        task.id = m_ids("tsk");
        task.organization_id = organization;
        task.request_id = m_request.id;
        task.element_id = element.id;
        task.token_id = token.id;
        task.title = element.label();
        task.mode = mode;
        task.assignee_id = std::move(assigned);
        task.candidates = std::move(candidates);
        task.created_at = m_now_text;
        task.updated_at = m_now_text;
        task.due_at = due_at;
        task.deadline = counted.record;
        tasks.push_back(std::move(task));
    };
    if (people.empty()) {
        // A task is made even with nobody to do it, which leaves something to redistribute and
        // keeps tasks.front() valid for the failures recorded below.
        add(std::nullopt, {});
    } else if (mode == AssignmentMode::individual) {
        for (const std::string& person : people) {
            add(person, {});
        }
    } else if (group) {
        add(std::nullopt, people);
    } else {
        add(people.front(), {});
    }

    for (const Task& task : tasks) {
        m_store.insert_task(task);
        json payload{{"taskId", task.id},
                     {"assignmentMode", to_text(task.mode)},
                     {"candidates", task.candidates}};
        if (task.assignee_id) {
            payload["assigneeId"] = *task.assignee_id;
        }
        if (task.due_at) {
            payload["dueAt"] = *task.due_at;
        }
        if (const TaskDeadline& record = task.deadline; !record.origin.empty()) {
            payload["deadline"] = {{"origin", record.origin},
                                   {"calendarId", record.calendar_id},
                                   {"calendarRevision", record.calendar_revision},
                                   {"timezone", record.timezone},
                                   {"businessTime", record.business_time},
                                   {"fallback", record.fallback}};
            if (!record.issue.code.empty()) {
                payload["deadlineNote"] = record.issue.message;
            }
        }
        event("task.created", element.id, std::move(payload), task.id);
    }
    if (people.empty()) {
        // The task waits unassigned for someone to redistribute it.
        record_failure(element.id, "assignment",
                       "Nenhum responsável ativo foi encontrado para " +
                           in_quotes(element.label()) + "; a tarefa aguarda redistribuição.",
                       Resolved::no, tasks.front().id);
    }
    if (counted.record.issue.blocking) {
        record_failure(element.id, "deadline", counted.record.issue.message, Resolved::no,
                       tasks.front().id);
    }
    // The token carries no reference to its tasks; they point to it through token_id.
    // finish_task() uses that to find the sibling tasks and lets the token go when none is
    // pending.
    wait(token, WaitKind::task, "");
}

// Packs what the worker needs into a job and parks the token on that job. The inputs and
// configuration are copied now, so later changes to the request data do not reach a job already
// queued.
void Run::queue_job(Token& token, const FlowElement& element) {
    json inputs = json::object();
    try {
        for (const auto& [name, source] : mapping_pairs(member(element.config, "inputMapping"))) {
            inputs[name] = source_value(source, m_request.data);
        }
    } catch (const logic::RuleNotEvaluated& error) {
        step_failed(token, element, "rule",
                    "As entradas de " + in_quotes(element.label()) +
                        " não puderam ser avaliadas: " + rule_problem(error) + ".",
                    0, RetriesSpent::no);
        return;
    }
    Job job;
    job.kind = element.type;
    job.payload = {{"organizationId", m_request.organization_id},
                   {"applicationId", m_request.application_id},
                   {"versionId", m_request.version_id},
                   {"requestNumber", m_request.number},
                   {"elementName", element.name},
                   {"config", element.config},
                   {"inputs", std::move(inputs)}};
    // A second attempt is allowed just for steps whose onError is retry; the others get a single
    // attempt.
    job.max_attempts =
        on_error(element.config) == OnError::retry ? max_attempts(element.config) : 1;
    // The job's id becomes what the token waits for, and finish_job() accepts a result just from
    // the job with that id.
    wait(token, WaitKind::job, add_job(token, element, std::move(job), m_now));
}

// A timer is a job with a later run time. When it comes back, finish_job() moves the token on
// without writing outputs.
void Run::start_timer(Token& token, const FlowElement& element) {
    const auto due = timer_due(element.config, m_now);
    if (const auto* problem = std::get_if<TimerProblem>(&due)) {
        step_failed(token, element, "timer", problem->message, 0, RetriesSpent::no);
        return;
    }
    Job job;
    job.kind = "timer";
    // A due time already in the past is raised to the present: due at 09:00 with the pass at 10:00
    // gives a run time of 10:00.
    wait(token, WaitKind::timer,
         add_job(token, element, std::move(job),
                 std::max(std::get<db::Clock::time_point>(due), m_now)));
}

// Fills in identity, status and times; kind, payload and attempt limit are the caller's to set
// beforehand. It does not park the token, because publish_message() lets its token go on.
std::string Run::add_job(const Token& token, const FlowElement& element, Job job,
                         db::Clock::time_point run_at) {
    job.id = m_ids("job");
    job.request_id = m_request.id;
    job.element_id = element.id;
    job.token_id = token.id;
    job.status = JobStatus::queued;
    job.run_at = db::time_text(run_at);
    job.created_at = m_now_text;
    job.updated_at = m_now_text;
    m_store.insert_job(job);
    event("job.queued", element.id, {{"jobId", job.id}, {"kind", job.kind}, {"runAt", job.run_at}});
    return job.id;
}

// A kept message that came before the token takes it at once; otherwise the token waits under
// the message's name and the correlation value its key reads now.
void Run::catch_message(Token& token, const FlowElement& element) {
    const std::string name = trimmed_text(element.config, "messageName");
    const std::string key = trimmed_text(element.config, "correlationKey");
    // An empty key gives an empty correlation, so the wait matches by message name and that empty
    // value. publish_message() passes its value through the same conversion, so the two sides are
    // compared as texts.
    const std::string correlation =
        key.empty() ? std::string{}
                    : correlation_text(logic::lookup_path(m_request.data, json(key), json()));
    // Looking for a kept message first covers the case where the message came before the token;
    // deliver_message() covers the opposite one.
    if (std::optional<Message> kept = m_store.take_message(m_request.organization_id, name,
                                                           correlation, m_now_text, token.id)) {
        receive_message(token, element, kept->payload, kept->id);
        return;
    }
    // Set before wait(), which is what stores the token; set afterwards, the key would be missing
    // from the stored row.
    token.wait_key = correlation;
    wait(token, WaitKind::message, name);
}

// outputMapping takes fields from the payload: destination → source.
void Run::receive_message(Token& token, const FlowElement& element, const json& payload,
                          const std::string& message_id) {
    // A token that was waiting has the name in its reference. One that took a kept message on
    // arrival was not parked, so the name comes from the configuration. The event must precede
    // leave(), which clears the reference.
    event("message.received", element.id,
          {{"messageName", token.wait_kind == WaitKind::message
                               ? token.wait_ref
                               : trimmed_text(element.config, "messageName")},
           {"messageId", message_id},
           {"tokenId", token.id},
           {"payload", payload}});
    std::vector<std::pair<std::string, json>> writes;
    try {
        // The whole mapping is evaluated before the first field is written, so an error leaves the
        // request data as it was. The message is used up in that case too.
        writes = mapped_fields(member(element.config, "outputMapping"), payload);
    } catch (const logic::RuleNotEvaluated& error) {
        step_failed(token, element, "rule",
                    "O mapeamento da mensagem em " + in_quotes(element.label()) +
                        " não pôde ser avaliado: " + rule_problem(error) + ".",
                    0, RetriesSpent::no);
        return;
    }
    for (auto& [field, value] : writes) {
        set_field(field, std::move(value));
    }
    commit_data(element);
    leave(token, element);
}

// Delivery runs as a job of its own: the receivers are other passes (other requests, or this one
// later), and a message answered by a message cannot loop inside one transaction.
void Run::publish_message(Token& token, const FlowElement& element) {
    const std::string name = trimmed_text(element.config, "messageName");
    const std::string key = trimmed_text(element.config, "correlationKey");
    const json value =
        key.empty() ? json() : storable(logic::lookup_path(m_request.data, json(key), json()));
    Job job;
    job.kind = "message";
    // The message carries the request's data as it stands now, so changes made before the job runs
    // do not reach the receiver.
    job.payload = {{"organizationId", m_request.organization_id},
                   {"messageName", name},
                   {"correlation", correlation_text(value)},
                   {"payload", m_request.data}};
    const std::string job_id = add_job(token, element, std::move(job), m_now);
    event("message.published", element.id,
          {{"messageName", name},
           {"correlationKey", key},
           {"correlationValue", value},
           {"jobId", job_id}});
    // The publisher does not wait for its delivery job and goes straight on.
    leave(token, element);
}

// Starts a request of the called application: on targetVersionId when set (a published version
// of the organisation's), else on the application's default published version. The child gets
// only what inputMapping passes ({from: a field or path of this request, to: its field}).
void Run::start_child(Token& token, const FlowElement& element) {
    // Checks first and creates afterwards: the depth, the version or application, the start event
    // and the inputs are settled before a number is drawn or a row written, so a refused call
    // leaves no child behind.
    const json& config = element.config;
    const std::string failure_option = trimmed_text(config, "onFailure");
    const std::string application_id = config_text(config, "targetApplicationId", "applicationId");
    const std::string code = config_text(config, "targetAppCode", "applicationCode");
    std::string version_id = config_text(config, "targetVersionId", "versionId");
    const std::string& organization = m_request.organization_id;
    const std::string label = in_quotes(element.label());

    // Stops an application that calls itself directly or in a circle. If the limit were 5, a
    // request at depth 4 could still start a child at depth 5, and that child could call nobody.
    if (m_request.depth >= k_most_call_depth) {
        child_problem(token, element, failure_option,
                      "O subprocesso de " + label + " passaria de " +
                          std::to_string(k_most_call_depth) +
                          " chamadas aninhadas; a chamada foi recusada.");
        return;
    }
    std::optional<ApplicationRef> application;
    if (!version_id.empty()) {
        const std::optional<VersionRef> version = m_store.load_version(version_id);
        // A version from another organisation, or from an application other than the one
        // configured, leaves `application` empty and is reported in the same way as one that does
        // not exist.
        if (version && version->organization_id == organization &&
            (application_id.empty() || version->application_id == application_id)) {
            application = m_store.find_application(organization, version->application_id, "");
        }
        if (!version || !application || (!code.empty() && application->code != lower_case(code))) {
            child_problem(token, element, failure_option,
                          "A versão chamada por " + label + " não existe neste aplicativo.");
            return;
        }
        if (!version->published) {
            child_problem(token, element, failure_option,
                          "A versão chamada por " + label + " não está publicada.");
            return;
        }
    } else {
        if (!application_id.empty() || !code.empty()) {
            application = m_store.find_application(organization, application_id, code);
        }
        if (!application) {
            child_problem(token, element, failure_option,
                          "O aplicativo chamado por " + label + " não foi encontrado.");
            return;
        }
        // The version is chosen at the moment of the call and stored with the child, so a later
        // change of the default does not affect a child already running.
        version_id = m_store.default_published_version(application->id).value_or("");
        if (version_id.empty()) {
            child_problem(token, element, failure_option,
                          "O aplicativo chamado por " + label + " não tem versão publicada.");
            return;
        }
    }
    const std::optional<json> document = m_store.load_flow(version_id);
    // A version without a stored document is given an empty one, so it goes through the same
    // start-event check as the rest.
    const Flow child_flow(document.value_or(json::object()));
    const FlowElement* first = child_flow.start();
    if (first == nullptr) {
        child_problem(token, element, failure_option,
                      "O fluxo chamado por " + label + " não tem evento de início.");
        return;
    }
    json data = json::object();
    try {
        for (auto& [field, value] : mapped_fields(member(config, "inputMapping"), m_request.data)) {
            data[field] = std::move(value);
        }
    } catch (const logic::RuleNotEvaluated& error) {
        child_problem(
            token, element, failure_option,
            "As entradas de " + label + " não puderam ser avaliadas: " + rule_problem(error) + ".");
        return;
    }

    const int year = year_of(m_now);
    Request child;
    child.id = m_ids("req");
    child.organization_id = organization;
    child.application_id = application->id;
    child.version_id = version_id;
    // The number comes from the organisation's sequence for the year, so the child is numbered
    // alongside ordinary requests, with the called application's code in front.
    child.number =
        tracking_number(application->code, year, m_store.next_request_number(organization, year));
    child.requester_id = m_request.requester_id;
    child.data = storable(std::move(data));
    child.created_at = m_now_text;
    child.updated_at = m_now_text;
    child.parent_request_id = m_request.id;
    child.parent_token_id = token.id;
    child.depth = m_request.depth + 1;
    // Kept aside because `child` is moved into its Run below, while the id is still needed
    // afterwards.
    const std::string child_id = child.id;
    event("subprocess.started", element.id,
          {{"childRequestId", child_id}, {"number", child.number}, {"versionId", version_id}});
    {
        // The child runs inside this pass up to its first waiting point or its end. This recursion
        // is what the depth limit above bounds.
        Run run(m_settings, m_ids, m_store, m_directory, child_flow, std::move(child), m_now);
        run.open(*first);
        run.run();
        run.settle();
    }
    // The Run took the Request over, so its final state is read back from the store. The row
    // exists because open() inserted it.
    const Request started = *m_store.load_request(child_id);
    // While the child ran, this token was not yet waiting for it, so a child that finished at once
    // could not resume it through settle(). That case is handled directly here; otherwise the
    // token now starts to wait.
    if (started.status == RequestStatus::running) {
        wait(token, WaitKind::child, child_id);
    } else {
        resume_from_child(token, element, started);
    }
}

// A completed child, or one that ended as resumeWhen names, takes the flow on with what
// outputMapping brings back ({from: its field or path, to: a field here}); otherwise onFailure or
// onCancel decides: ignore goes on all the same, error_path takes the error connection, fail (or
// an error path that does not exist) fails this request.
void Run::resume_from_child(Token& token, const FlowElement& element, const Request& child) {
    const std::string status{to_text(child.status)};
    event("subprocess.finished", element.id,
          {{"childRequestId", child.id}, {"status", status}, {"number", child.number}});
    const std::string resume_when = trimmed_text(element.config, "resumeWhen");
    // resumeWhen is compared with the child's status text, and "any" accepts whatever end it had.
    // A completed child goes on without needing the setting.
    const bool resumes =
        child.status == RequestStatus::completed || resume_when == "any" || resume_when == status;
    if (!resumes) {
        const bool failed = child.status == RequestStatus::failed;
        const std::string option = trimmed_text(element.config, failed ? "onFailure" : "onCancel");
        if (option != "ignore") {
            child_problem(token, element, option,
                          "O subprocesso " + child.number + " de " + in_quotes(element.label()) +
                              (failed ? " terminou com falha." : " foi cancelado."));
            return;
        }
        // Going on under "ignore" skips the output mapping, so nothing from the unsuccessful child
        // reaches this request.
        leave(token, element);
        return;
    }
    std::vector<std::pair<std::string, json>> writes;
    try {
        writes = mapped_fields(member(element.config, "outputMapping"), child.data);
    } catch (const logic::RuleNotEvaluated& error) {
        // By now the child's end was accepted, so the trouble lies in the mapping, and onFailure
        // decides whatever the child's status was.
        child_problem(token, element, trimmed_text(element.config, "onFailure"),
                      "As saídas de " + in_quotes(element.label()) +
                          " não puderam ser avaliadas: " + rule_problem(error) + ".");
        return;
    }
    for (auto& [field, value] : writes) {
        set_field(field, std::move(value));
    }
    commit_data(element);
    leave(token, element);
}

// Shared by calls that could not start, children that ended badly and output mappings that failed.
// An option other than "error_path" fails the request here, and so does an error path whose
// connection cannot be found.
void Run::child_problem(Token& token, const FlowElement& element, const std::string& option,
                        const std::string& message) {
    const FlowConnection* error_path =
        option == "error_path"
            ? m_flow.outgoing_connection(element.id, error_connection_id(element.config))
            : nullptr;
    if (error_path != nullptr) {
        // Recorded as resolved, since the flow itself takes care of the problem through its error
        // path.
        record_failure(element.id, "subprocess", message, Resolved::yes);
        move(token, error_path->target, error_path->id);
    } else {
        fail_request(element.id, "subprocess", message);
    }
}

void Run::end_process(Token& token, const FlowElement& element) {
    // The arriving token is spared here and ended on the next line, so its own reason reads "end"
    // while the cut-off branches read "process_end".
    close_everything_but(&token, "process_end");
    end(token, "end");
    finish_request(RequestStatus::completed, "request.completed", element.id, json::object());
}

// ---- Data

json Run::scope_of(const FlowElement& element) const {
    // Works on a copy, so inputs shadow request fields of the same name without changing them.
    // Sources read the request data and not the growing copy, so one input cannot refer to
    // another. A rule may throw here, and the callers therefore call it inside their try block.
    json scope = m_request.data;
    for (const auto& [name, source] : mapping_pairs(member(element.config, "inputMapping"))) {
        scope[name] = source_value(source, m_request.data);
    }
    return scope;
}

// Changes the data in memory and notes the field name; commit_data() must follow to store it.
// Writing the value a field already has is not a change and causes no new revision.
void Run::set_field(const std::string& field, json value) {
    value = storable(std::move(value));
    const auto found = m_request.data.find(field);
    if (found != m_request.data.end() && *found == value) {
        return;
    }
    m_request.data[field] = std::move(value);
    // A field written twice in one step is listed once in the event.
    if (std::find(m_changed_fields.begin(), m_changed_fields.end(), field) ==
        m_changed_fields.end()) {
        m_changed_fields.push_back(field);
    }
}

// resultField takes the whole result; each outputMapping destination the output it names, looked
// up in `outputs`, then in the result when that is an object.
void Run::write_outputs(const json& config, const json& outputs, const json& result) {
    const std::string result_field = trimmed_text(config, "resultField");
    if (!result_field.empty()) {
        set_field(result_field, result);
    }
    for (const auto& [field, name] : mapping_pairs(member(config, "outputMapping"))) {
        // The mapping here goes from a destination field to an output name, so a source that is
        // not text is skipped instead of being evaluated as a rule.
        if (!name.is_string()) {
            continue;
        }
        const std::string& key = name.get_ref<const std::string&>();
        // The named outputs come first. For a script result {"result": 1, "x": 2}, the name
        // "result" gives the whole object and "x" gives 2. A name found in neither place leaves
        // its field alone.
        if (outputs.is_object() && outputs.contains(key)) {
            set_field(field, outputs[key]);
        } else if (result.is_object() && result.contains(key)) {
            set_field(field, result[key]);
        }
    }
}

// Closes a batch of set_field() calls: three changed fields raise the revision by one, and with
// none changed there is no store write and no event.
void Run::commit_data(const FlowElement& element) {
    if (m_changed_fields.empty()) {
        return;
    }
    ++m_request.data_revision;
    m_request.updated_at = m_now_text;
    m_store.update_request(m_request);
    event("data.changed", element.id,
          {{"revision", m_request.data_revision}, {"fields", m_changed_fields}});
    m_changed_fields.clear();
}

// ---- Tasks and jobs coming back

// approve, complete and reject go on along the flow (a reject, or the last open task of the
// step, closes the step); cancel ends the request; a return (or any completion that names a
// return target) leaves the task waiting for the token to come back from that target.
void Run::finish_task(Task task, const TaskCompletion& completion) {
    // Applies a person's decision to a task and moves the token accordingly; run() and settle()
    // must follow. The checks come before the first write, so an exception leaves the request as
    // it was. The task must belong to a live token that is waiting for a task.
    const FlowElement* element = m_flow.element(task.element_id);
    Token* token = live_token(task.token_id);
    if (element == nullptr || token == nullptr || token->wait_kind != WaitKind::task) {
        throw Error(ErrorCode::task_not_open, "A tarefa não está mais pendente.");
    }
    // A named target makes it a return whatever the outcome says, and "return" without a target is
    // an error.
    const bool returning =
        completion.return_to_element_id.has_value() || completion.outcome == "return";
    const FlowElement* back = nullptr;
    if (returning) {
        const std::string target = completion.return_to_element_id.value_or("");
        back = target.empty() ? nullptr : m_flow.element(target);
        if (back == nullptr) {
            throw Error(ErrorCode::unknown_element,
                        target.empty() ? "A devolução não indica a etapa de destino."
                                       : "A etapa de destino da devolução não existe no fluxo.");
        }
    }

    task.status = returning ? TaskStatus::waiting_return : TaskStatus::completed;
    if (!returning) {
        task.completed_at = m_now_text;
        task.completed_by = completion.actor_id;
    }
    task.outcome = completion.outcome;
    task.result = storable(completion.result);
    // A shared task nobody had taken is credited to the person who decided it; an existing
    // assignee is kept even if someone else acted.
    task.assignee_id = task.assignee_id.value_or(completion.actor_id);
    ++task.version;
    task.updated_at = m_now_text;
    m_store.update_task(task);
    event("task.decision", element->id, {{"outcome", completion.outcome}, {"result", task.result}},
          task.id, completion.actor_id);

    // The decision is written as data before the token leaves, so the step's outgoing conditions
    // can depend on it. This is how an approval and a rejection can take different paths. Returns
    // and cancellations write their outputs too.
    write_outputs(element->config,
                  json{{"result", task.result},
                       {"decision", completion.outcome},
                       {"outcome", completion.outcome}},
                  task.result);
    commit_data(*element);

    // Comes after the data is committed, so the cancelled request keeps what the person entered. A
    // "cancel" that names a return target is treated as a return.
    if (completion.outcome == "cancel" && !returning) {
        cancel(completion.actor_id, {{"taskId", task.id}});
        return;
    }
    std::vector<Task> open_siblings;
    for (Task& other : m_store.load_open_tasks(m_request.id)) {
        // A task waiting for a return shares the token but belongs to a later step.
        if (other.token_id == token->id && other.id != task.id &&
            other.status == TaskStatus::pending) {
            open_siblings.push_back(std::move(other));
        }
    }
    // One rejection or return settles the step for everybody, so the siblings are cancelled and
    // their answers are not awaited.
    if (returning || completion.outcome == "reject") {
        for (Task& other : open_siblings) {
            cancel_task(std::move(other));
        }
        open_siblings.clear();
    }
    if (returning) {
        event("task.returned", element->id, {{"taskId", task.id}, {"to", back->id}}, task.id,
              completion.actor_id);
        // Added before move(), which stores the token; otherwise the stored row would lack the
        // task to come back to.
        token->returns.push_back(task.id);
        move(*token, back->id, "");
    } else if (open_siblings.empty()) {
        leave(*token, *element);
    }
}

// Answers false when the token no longer waits for a message, so the sender can count real
// deliveries. True means that the message was taken, even if its mapping then failed. The caller
// still has to call run() and settle().
bool Run::deliver(const std::string& token_id, const json& payload, const std::string& message_id) {
    Token* token = live_token(token_id);
    const FlowElement* element = token == nullptr ? nullptr : m_flow.element(token->element_id);
    if (element == nullptr || token->status != TokenStatus::waiting ||
        token->wait_kind != WaitKind::message) {
        return false;
    }
    receive_message(*token, *element, payload, message_id);
    return true;
}

// Closes the tokens, tasks and jobs before the request takes its final status, so the closing
// events come ahead of the cancellation in the timeline. Child requests are told later, in
// settle().
void Run::cancel(const std::optional<std::string>& actor, json payload) {
    close_everything_but(nullptr, "request_cancelled");
    finish_request(RequestStatus::cancelled, "request.cancelled", "", std::move(payload), actor);
}

// Takes the outcome of one attempt at a job: success moves the token on, a retryable error puts
// the job back in the queue, and a final failure follows the route given in the outcome.
void Run::finish_job(Job job, const JobOutcome& outcome) {
    Token* token = live_token(job.token_id);
    const FlowElement* element = m_flow.element(job.element_id);
    job.updated_at = m_now_text;
    // A result may come after its token has ended, moved on or begun to wait for another job. It
    // is dropped, and the job is closed as cancelled.
    if (token == nullptr || token->wait_ref != job.id || element == nullptr) {
        job.status = JobStatus::cancelled;
        m_store.update_job(job);
        event("job.cancelled", job.element_id, {{"jobId", job.id}});
        return;
    }
    if (outcome.succeeded) {
        job.status = JobStatus::done;
        m_store.update_job(job);
        event("job.completed", element->id, {{"jobId", job.id}, {"kind", job.kind}});
        // A timer has no result to map, so its step writes no fields.
        if (job.kind != "timer") {
            const json result = storable(outcome.result);
            write_outputs(element->config, result, result);
            commit_data(*element);
        }
        leave(*token, *element);
        return;
    }
    job.last_error = outcome.error;
    if (outcome.retryable && job.attempts < job.max_attempts) {
        std::chrono::seconds delay = m_settings.retry_delay;
        // The delay doubles with each attempt made. With 10 s and a cap of 60 s, attempts 1 to 4
        // wait 10, 20, 40 and 60 s, the last cut down from 80. Stopping at the cap also keeps a
        // high attempt count from overflowing the delay.
        for (std::int64_t i = 1; i < job.attempts && delay < m_settings.retry_delay_cap; ++i) {
            delay *= 2;
        }
        job.status = JobStatus::queued;
        job.run_at = db::time_text(m_now + std::min(delay, m_settings.retry_delay_cap));
        // The claim is removed so that the job can be picked up again. The token is left alone: it
        // still waits for the same job id.
        job.claimed_by.reset();
        job.claimed_at.reset();
        m_store.update_job(job);
        event("job.retry_scheduled", element->id,
              {{"jobId", job.id},
               {"attempt", job.attempts},
               {"error", outcome.error},
               {"runAt", job.run_at}});
        return;
    }
    job.status = JobStatus::failed;
    m_store.update_job(job);
    event("job.failed", element->id,
          {{"jobId", job.id}, {"attempts", job.attempts}, {"error", outcome.error}});
    switch (outcome.route) {
        case FailureRoute::step:
            // RetriesSpent::yes opens the error path for a step set to retry, which step_failed()
            // refuses while attempts have not been used.
            step_failed(*token, *element, "job", outcome.error, job.attempts, RetriesSpent::yes);
            return;
        case FailureRoute::error_path:
            // This route goes to the error connection whatever the step's onError says, and fails
            // the request when there is no such connection.
            if (const FlowConnection* path =
                    m_flow.outgoing_connection(element->id, error_connection_id(element->config))) {
                record_failure(element->id, "job", outcome.error, Resolved::yes, {}, job.attempts);
                move(*token, path->target, path->id);
                return;
            }
            fail_request(element->id, "job", outcome.error, job.attempts);
            return;
        case FailureRoute::fail:
            fail_request(element->id, "job", outcome.error, job.attempts);
            return;
        // Parks the token for a person to decide, even when the step is set to fail the request.
        case FailureRoute::review: {
            const std::string failure =
                record_failure(element->id, "job", outcome.error, Resolved::no, {}, job.attempts);
            wait(*token, WaitKind::failure, failure);
            return;
        }
    }
}

// Does not look at the current status, so callers must pass a task that is still open or waiting
// for a return. Raising the version marks the row as changed for whoever read it before.
void Run::cancel_task(Task task) {
    task.status = TaskStatus::cancelled;
    ++task.version;
    task.updated_at = m_now_text;
    m_store.update_task(task);
    event("task.cancelled", task.element_id, {{"taskId", task.id}}, task.id);
}

// ---- Failures and the request's end

// The step's onError decides: an error path (error_path, or retry once its attempts are spent)
// takes the token on; otherwise the request fails, unless failRequest is false, when the token
// waits on the recorded failure for someone to reprocess it.
void Run::step_failed(Token& token, const FlowElement& element, const std::string& kind,
                      const std::string& message, std::int64_t attempts, RetriesSpent spent) {
    const OnError mode = on_error(element.config);
    const FlowConnection* error_path = nullptr;
    // A step set to retry that fails before its attempts are spent, for example on a rule error
    // with no job involved, does not get the error path and goes to the choice below.
    if (mode == OnError::error_path || (mode == OnError::retry && spent == RetriesSpent::yes)) {
        error_path = m_flow.outgoing_connection(element.id, error_connection_id(element.config));
    }
    if (error_path != nullptr) {
        record_failure(element.id, kind, message, Resolved::yes, {}, attempts);
        move(token, error_path->target, error_path->id);
    } else if (fails_request(element.config)) {
        fail_request(element.id, kind, message, attempts);
    } else {
        const std::string failure =
            record_failure(element.id, kind, message, Resolved::no, {}, attempts);
        wait(token, WaitKind::failure, failure);
    }
}

// Stores the failure and returns its id, which a parked token then uses as its wait reference.
// `resolved` is yes when an error path already deals with it and no when it ends the request or
// waits for a person.
std::string Run::record_failure(const std::string& element_id, const std::string& kind,
                                const std::string& message, Resolved resolved,
                                const std::string& task_id, std::int64_t attempts) {
    Failure failure{m_ids("fal"), m_request.organization_id,
                    m_request.id, element_id,
                    task_id,      kind,
                    message,      attempts,
                    m_now_text,   resolved == Resolved::yes};
    m_store.insert_failure(failure);
    event("failure.recorded", element_id,
          {{"failureId", failure.id},
           {"kind", kind},
           {"message", message},
           {"resolved", failure.resolved}},
          task_id);
    return failure.id;
}

// The failure is recorded first, so the timeline shows the cause before the closures it brings and
// the final event can name its id. Afterwards the tokens are ended and the queue is empty, so
// callers return without touching the token further.
void Run::fail_request(const std::string& element_id, const std::string& kind,
                       const std::string& message, std::int64_t attempts) {
    const std::string failure =
        record_failure(element_id, kind, message, Resolved::no, {}, attempts);
    close_everything_but(nullptr, "request_failed");
    finish_request(RequestStatus::failed, "request.failed", element_id,
                   {{"failureId", failure}, {"kind", kind}, {"message", message}});
}

// Ends every live token but `kept`, cancels the open tasks and the queued or running jobs.
void Run::close_everything_but(const Token* kept, const char* reason) {
    for (Token& token : m_tokens) {
        if (&token != kept && is_live(token)) {
            // Read before end(), which clears the reference. The child is just noted here and
            // cancelled in settle(), once this request's own end has been stored.
            if (token.wait_kind == WaitKind::child && !token.wait_ref.empty()) {
                m_followups.push_back(
                    Followup{Followup::Kind::cancel_child, token.wait_ref, std::string{}});
            }
            end(token, reason);
        }
    }
    for (Task& task : m_store.load_open_tasks(m_request.id)) {
        cancel_task(std::move(task));
    }
    for (const std::string& job : m_store.cancel_jobs(m_request.id, m_now_text)) {
        event("job.cancelled", "", {{"jobId", job}});
    }
    // The kept token loses its place in the queue too, so the caller has to finish with it
    // directly.
    m_queue.clear();
}

// Sets the final status, which also stops the loops in run(). Tokens, tasks and jobs are expected
// to be closed already. A request with a parent leaves a follow-up whatever its status, because
// the parent decides by that status how to go on.
void Run::finish_request(RequestStatus status, const char* event_type,
                         const std::string& element_id, json payload,
                         const std::optional<std::string>& actor) {
    m_request.status = status;
    m_request.completed_at = m_now_text;
    m_request.updated_at = m_now_text;
    m_store.update_request(m_request);
    event(event_type, element_id, std::move(payload), {}, actor);
    if (m_request.parent_request_id) {
        m_followups.push_back(Followup{Followup::Kind::resume_parent, *m_request.parent_request_id,
                                       m_request.parent_token_id});
    }
}

// Passes this request's end on to related requests, and must come after run(), when its final
// state is stored. Each follow-up gets a Run that settles in turn, so a cancellation works down
// through nested children and a completion works up through the parents.
void Run::settle() {
    std::vector<Followup> followups = std::move(m_followups);
    // Emptied so that a second call does not repeat the same follow-ups.
    m_followups.clear();
    for (const Followup& followup : followups) {
        std::optional<Request> other = m_store.load_request(followup.request_id);
        std::optional<json> document = other ? m_store.load_flow(other->version_id) : std::nullopt;
        // This also stops the echo: a child cancelled here leaves a follow-up to resume its
        // parent, finds that parent already closed, and goes no further.
        if (!other || !document || other->status != RequestStatus::running) {
            continue;
        }
        const Flow flow(*document);
        Run run(m_settings, m_ids, m_store, m_directory, flow, std::move(*other), m_now);
        run.load();
        if (followup.kind == Followup::Kind::cancel_child) {
            run.cancel(std::nullopt, {{"reason", "parent_ended"}});
            run.settle();
            continue;
        }
        // Only a parent token still waiting for this very request resumes: one that started
        // it in its own pass, or that ended meanwhile, has nothing to wait for.
        Token* token = run.live_token(followup.token_id);
        const FlowElement* element = token == nullptr ? nullptr : flow.element(token->element_id);
        if (element == nullptr || token->status != TokenStatus::waiting ||
            token->wait_kind != WaitKind::child || token->wait_ref != m_request.id) {
            continue;
        }
        // The finished request is handed over from memory, so the parent maps its outputs from the
        // same data that was just stored.
        run.resume_from_child(*token, *element, m_request);
        run.run();
        run.settle();
    }
}

// Adds an entry to this request's timeline. Entries of one pass share a timestamp, so the order of
// these calls, and not the time, shows what led to what.
void Run::event(const std::string& type, const std::string& element_id, json payload,
                const std::string& task_id, const std::optional<std::string>& actor) {
    m_store.append_event(TimelineEvent{m_ids("evt"), m_request.id, 0, type, element_id, task_id,
                                       actor, std::move(payload), m_now_text});
}

}  // namespace engine::detail
