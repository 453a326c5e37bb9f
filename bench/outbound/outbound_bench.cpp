// Cost of the outbound policy per call, alone and inside a whole connector operation test.
//
// 1. GETs to a small JSON endpoint of a cpp-httplib server on loopback, registered as the
//    development sandbox, through integrations::outbound::Client, against the same GETs made with
//    httplib::Client directly.
// 2. Operation tests as the connectors screen runs them (ConnectorRunner::run: connector,
//    operation and sealed credential loaded, template filled, bearer added, sent through the
//    policy client, output mapped, snapshots redacted, one execution row written) of a GET with
//    one query input and one output on the echo endpoint of the server's own sandbox, against
//    direct httplib::Client GETs of the same URL with the same headers. The server runs in this
//    process on a temporary file database; the connector is created through its HTTP routes.
//
// Every kind opens one connection per call (the policy client never reuses one, and the direct
// client runs without keep-alive, its default). All kinds run in alternating rounds so that drift
// of the machine falls on all. Then the parts of an operation test are timed one by one, to show
// where its time goes.
//
//   bench_outbound [--calls N] [--rounds R]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "bench_support.h"
#include "db/clock.h"
#include "dev_server.h"
#include "integrations/connectors/repository.h"
#include "integrations/connectors/runner.h"
#include "integrations/connectors/service.h"
#include "integrations/connectors/templates.h"
#include "integrations/outbound/client.h"
#include "integrations/vault/redact.h"
#include "integrations/vault/store.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace outbound = integrations::outbound;
namespace connectors = integrations::connectors;
namespace vault = integrations::vault;

// Upper bound for both ratios that print_ratio judges: the policy client against a plain GET, and
// the operation test against a direct echo GET.
constexpr double k_target_ratio = 1.3;
constexpr std::string_view k_body = R"({"id":"item-1","nome":"Item de teste","ativo":true})";
constexpr std::string_view k_password = "senha-de-bancada";
constexpr std::string_view k_organization = "org-demo";
// The same token is stored as the connector's secret, sent by the direct echo GETs and searched
// for by the redaction part, so the runner and its baseline carry equal Authorization headers.
constexpr std::string_view k_token = "token-de-bancada-0123456789";
// Travels the whole loop: input, query parameter, echo and mapped output. It holds only characters
// that need no percent-encoding, which lets main append it to a URL as it is.
constexpr std::string_view k_order = "PED-7";

struct Settings {
    int calls = 1000;
    int rounds = 10;
};

// Samples of one kind of call. The total is kept beside the list, so the mean and the ratios don't
// depend on the order of the samples or on sorting.
struct Figures {
    std::vector<double> micros;
    double total_seconds = 0;

    // Sorts the samples in place, which is why it is not const and why their time order is lost
    // after the first call. The index is rounded down: with 1000 samples, 0.99 * 999 = 989.01
    // picks index 989 and 0.5 * 999 = 499.5 picks 499. There must be at least one sample, because
    // size() - 1 wraps around on an empty vector.
    double percentile(double share) {
        std::sort(micros.begin(), micros.end());
        const auto index = static_cast<std::size_t>(share * static_cast<double>(micros.size() - 1));
        return micros[index];
    }
    double mean() const { return total_seconds * 1e6 / static_cast<double>(micros.size()); }
};

// Times `count` calls one after another and appends to `figures`, so several rounds can add up in
// the same Figures. A call reports success as a bool; the first false ends the run, and that call
// leaves no sample. The checks a call makes on its answer fall inside the measured time.
template <class Call>
bool run(int count, Figures& figures, Call&& call) {
    for (int i = 0; i < count; ++i) {
        const auto started = Clock::now();
        if (!call()) {
            return false;
        }
        const std::chrono::duration<double> took = Clock::now() - started;
        figures.micros.push_back(took.count() * 1e6);
        figures.total_seconds += took.count();
    }
    return true;
}

// One kind of call and its figures.
struct Kind {
    // The label is kept as a bare pointer, so it must outlive the Kind; the callers pass string
    // literals. The callables capture locals by reference and must not be run after those are
    // gone.
    Kind(const char* label_, std::function<bool()> call_) : label(label_), call(std::move(call_)) {}
    const char* label;
    std::function<bool()> call;
    Figures figures;
};

// Takes the figures by non-const reference because percentile() sorts them.
void print_row(const char* label, Figures& f) {
    std::printf("%-38s total %8.1f ms   mean %7.1f us   p50 %7.1f us   p99 %7.1f us\n", label,
                f.total_seconds * 1e3, f.mean(), f.percentile(0.5), f.percentile(0.99));
}

// The verdict uses the unrounded ratio: 1.304 prints as x1.30 and still counts as NOT met, while
// exactly 1.3 is met.
void print_ratio(const char* what, double ratio) {
    std::printf("%s overhead ratio x%.2f (target <= x%.1f: %s)\n", what, ratio, k_target_ratio,
                ratio <= k_target_ratio ? "met" : "NOT met");
}

// The development server on a thread of its own, on a file database in a temporary folder, with
// its sandbox; signed in as the demo administrator.
class Stand {
  public:
    // The folder has to exist before the server's options are built from its path, which the
    // declaration order of the members ensures.
    Stand() : m_folder("outbound-bench"), m_server(options(m_folder)) {
        // The port is only known once bind() returns, since the options ask for port 0. Binding
        // before the thread starts also means m_port is set before anything else reads it.
        m_port = m_server.bind();
        m_thread = std::thread([this] { m_server.run(); });
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // sandbox_origin() dereferences this optional without a check of its own, so the
        // constructor must not succeed without it.
        if (!m_server.sandbox() || !m_server.context().sandbox_origin) {
            // A constructor that throws never reaches its destructor, and destroying a joinable
            // std::thread ends the process, so the thread is joined here first.
            stop();
            throw std::runtime_error("the server runs without its sandbox");
        }
        // m_session is still empty at this point, so call() sends the login without an
        // Authorization header; the later calls carry the token stored below.
        const json answer = call("POST", "/api/auth/login",
                                 json{{"login", "ana.admin"}, {"password", k_password}}, 200);
        m_session = answer.value("token", "");
        if (m_session.empty()) {
            stop();
            throw std::runtime_error("cannot sign in as ana.admin");
        }
    }
    // Runs before the members are destroyed, so the server object is still alive while its thread
    // finishes.
    ~Stand() { stop(); }
    // The server thread captured `this`, so the object must stay at one address. Deleting the
    // copies also leaves the class without implicit moves, and main builds it in place inside an
    // optional.
    Stand(const Stand&) = delete;
    Stand& operator=(const Stand&) = delete;

    // The answer's data; throws when the status is not the expected one.
    json call(const std::string& method, const std::string& path, const json& body,
              int expected) const {
        httplib::Client client("127.0.0.1", m_port);
        httplib::Headers headers;
        if (!m_session.empty()) {
            headers.emplace("Authorization", "Bearer " + m_session);
        }
        // Any method other than "PUT" goes out as a POST, so a GET needs a branch of its own here.
        const httplib::Result result =
            method == "PUT" ? client.Put(path, headers, body.dump(), "application/json")
                            : client.Post(path, headers, body.dump(), "application/json");
        // An empty result means that no HTTP answer came back; it is tested first because there is
        // no status to read then.
        if (!result || result->status != expected) {
            throw std::runtime_error(method + " " + path + " answered " +
                                     (result ? std::to_string(result->status) + ": " + result->body
                                             : std::string{"nothing"}));
        }
        // Parsing with exceptions turned off yields a discarded value for a malformed body. That
        // is not an object, so the caller gets a null json, just as it does when "data" is absent.
        const json parsed = json::parse(result->body, nullptr, false);
        return parsed.is_object() ? parsed.value("data", json()) : json();
    }

    const app::Context& context() const { return m_server.context(); }
    const std::string& sandbox_origin() const { return *m_server.context().sandbox_origin; }

  private:
    // Static because it runs in the constructor's initializer list, before m_server exists.
    static devserver::Options options(const bench::TempDir& folder) {
        devserver::Options out;
        out.port = 0;
        out.database = (folder.path() / "outbound.db").string();
        // Must be the password that the constructor signs in with.
        out.demo_password = std::string{k_password};
        out.hash_cost = auth::HashCost::minimal;
        return out;
    }

    // Can be called repeatedly: after the join the thread is no longer joinable and a second call
    // does nothing.
    void stop() {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }

    // The order of these two matters both ways: the server is built after the folder that holds
    // its database, and destroyed before it.
    bench::TempDir m_folder;
    devserver::DevServer m_server;
    int m_port = 0;
    std::thread m_thread;
    std::string m_session;
};

// A connector whose homologation calls the sandbox with a bearer credential, and its GET
// operation: the input "pedido" goes to the query as "numero", the output "numero" comes back
// from the echo. Returns the operation's id.
std::string create_operation(const Stand& stand) {
    // The operation's path "/echo" is relative to this base, which gives the /sandbox/echo address
    // that the direct GETs in main use.
    const std::string base = stand.sandbox_origin() + "/sandbox";
    const json connector =
        stand.call("POST", "/api/connectors",
                   json{{"name", "Bancada"},
                        {"description", "Sandbox"},
                        {"environments",
                         {{"homolog", {{"baseUrl", base}, {"auth", {{"type", "bearer"}}}}},
                          {"production", {{"baseUrl", base}, {"auth", {{"type", "none"}}}}}}}},
                   201);
    const std::string id = connector.value("id", "");
    // The token goes in through a route of its own, after the connector exists. Only homologation
    // gets one, as production is declared with auth type none.
    stand.call("PUT", "/api/connectors/" + id + "/secrets/homolog",
               json{{"secret", {{"token", k_token}}}}, 200);
    // With the input pedido = "PED-7" the template gives numero=PED-7 in the query, the echo
    // returns it under query.numero, and the mapping yields {"numero": "PED-7"}, the output main
    // expects. The extra pair of braces around query, inputs and outputs makes each a JSON array
    // with one object.
    const json operation = stand.call(
        "POST", "/api/connectors/" + id + "/operations",
        json{{"name", "Pedido"},
             {"path", "/echo"},
             {"query", {{{"name", "numero"}, {"value", "{{inputs.pedido}}"}}}},
             {"inputs", {{{"name", "pedido"}, {"type", "string"}, {"required", true}}}},
             {"outputs",
              {{{"name", "numero"}, {"type", "string"}, {"jsonPath", "$.query.numero"}}}}},
        201);
    return operation.value("id", "");
}

// An array of name and value pairs instead of one object, so that repeated header names and their
// order survive.
json headers_json(const outbound::HeaderList& headers) {
    json list = json::array();
    for (const auto& [name, value] : headers) {
        list.push_back(json{{"name", name}, {"value", value}});
    }
    return list;
}

// The parts of one operation test, each repeated `calls` times on its own: the mean of each, their
// sum and what the whole run costs beyond it.
bool time_parts(const Stand& stand, const std::string& operation_id, int calls,
                double runner_mean) {
    const app::Context& context = stand.context();
    const vault::SecretStore secrets(context.vault);
    const std::string organization{k_organization};
    const json inputs{{"pedido", k_order}};

    const std::optional<connectors::OperationRow> found =
        context.database.read([&](db::Connection& connection) {
            return connectors::ConnectorRepository(connection)
                .find_operation(organization, operation_id);
        });
    // The connector is looked up only when the operation was found, so a filled `owner` implies a
    // filled `found`, and the single check below covers both.
    const std::optional<connectors::ConnectorRow> owner =
        found ? context.database.read([&](db::Connection& connection) {
            return connectors::ConnectorRepository(connection)
                .find(organization, found->connector_id);
        })
              : std::nullopt;
    if (!owner) {
        return false;
    }
    // These references point into the optionals above, which live until the function ends; the
    // timed lambdas use them by reference.
    const connectors::OperationRow& operation = *found;
    const connectors::ConnectorRow& connector = *owner;
    const std::string base_url = connector.environment("homolog").base_url;
    // Shared by the preparation of the request and by the timed template part, so both go through
    // the same filling code.
    const auto fill = [&] {
        return connectors::fill_request(operation.request_template(), inputs, base_url,
                                        "Authorization");
    };
    outbound::Request request;
    request.organization_id = organization;
    request.url = fill().url;
    request.timeout = std::chrono::milliseconds{operation.timeout_ms};
    request.headers = {{"Accept", "application/json"},
                       {"Authorization", "Bearer " + std::string{k_token}}};
    // One real answer is fetched up front. The parsing and redaction parts work on this copy, so
    // their figures hold no network time.
    const outbound::Result sample = context.outbound.send(request);
    if (!sample.ok() || sample.answer().status != 200) {
        return false;
    }
    const json answer_body = json::parse(sample.answer().body, nullptr, false);
    const json snapshot_request{{"method", "GET"},
                                {"url", request.url},
                                {"headers", headers_json(request.headers)},
                                {"body", nullptr}};
    const json snapshot_response{{"statusCode", 200},
                                 {"headers", headers_json(sample.answer().headers)},
                                 {"body", answer_body}};
    const json output{{"numero", k_order}};
    const std::vector<std::string> known{std::string{k_token}};

    // All fields that stay the same are set once, outside the timing. The snapshots are redacted
    // here already, so the insert part does not pay for redaction a second time.
    connectors::ExecutionRow row;
    row.organization_id = organization;
    row.connector_id = connector.id;
    row.operation_id = operation.id;
    row.operation_name = operation.name;
    row.environment = "homolog";
    row.status = "success";
    row.source = "test";
    row.request = vault::redact(snapshot_request, known);
    row.response = vault::redact(snapshot_response, known);
    row.output = output;

    std::vector<Kind> parts;
    parts.emplace_back("load operation and connector rows", [&] {
        return context.database.read([&](db::Connection& connection) {
            connectors::ConnectorRepository repository(connection);
            // Both lookups share one read call, and the part succeeds only if both rows are found.
            return repository.find_operation(organization, operation_id) &&
                   repository.find(organization, connector.id);
        });
    });
    parts.emplace_back("vault open (both environments)", [&] {
        return context.database.read([&](db::Connection& connection) {
            bool opened = false;
            for (const char* name : connectors::k_environments) {
                // open() stands on the left of the || on purpose: the other way round, a
                // credential found for one environment would skip the lookup of the next. One that
                // opens is enough for success, since only homologation has a secret.
                opened = secrets.open(connection, connectors::secret_identity(connector, name))
                             .has_value() ||
                         opened;
            }
            return opened;
        });
    });
    parts.emplace_back("input check and template fill", [&] {
        return connectors::check_inputs(operation.inputs, inputs).empty() && !fill().url.empty();
    });
    // Uses the client of the stand's own server, not the one main builds for the plain endpoint.
    parts.emplace_back("policy client send", [&] {
        const outbound::Result result = context.outbound.send(request);
        return result.ok() && result.answer().status == 200;
    });
    parts.emplace_back("answer parse and output mapping", [&] {
        const json parsed = json::parse(sample.answer().body, nullptr, false);
        return connectors::map_outputs(operation.outputs, parsed) == output;
    });
    // Six passes: request, response, output, two null values and the known-secret pass over the
    // output. The output contains no token, and the check expects both functions to give the same
    // result for it.
    parts.emplace_back("redaction of the snapshots", [&] {
        const json a = vault::redact(snapshot_request, known);
        const json b = vault::redact(snapshot_response, known);
        const json c = vault::redact(output, known);
        const json d = vault::redact(json(nullptr), known);
        const json e = vault::redact(json(nullptr), known);
        const json f = vault::redact_known_secrets(output, known);
        return !a.is_null() && !b.is_null() && c == f && d.is_null() && e.is_null();
    });
    parts.emplace_back("execution insert (write transaction)", [&] {
        // A fresh id for each insert, because the same row object is written again and again. The
        // rows stay in the temporary database, so the table grows during the measurement.
        row.id = auth::new_id("cex");
        row.at = db::time_text(context.clock());
        context.database.write([&](db::Connection& connection) {
            connectors::ConnectorRepository(connection).insert_execution(row);
        });
        return true;
    });

    // Each part makes all its calls before the next begins, unlike the alternating rounds in main.
    for (Kind& part : parts) {
        if (!run(calls, part.figures, part.call)) {
            std::cerr << "bench_outbound: the part \"" << part.label << "\" failed\n";
            return false;
        }
    }
    // The same insert timed just after a policy send, as it comes in an operation test: what the
    // thread pays when its caches and core went cold while it waited on the network.
    Figures insert_after_send;
    for (int i = 0; i < calls; ++i) {
        const outbound::Result result = context.outbound.send(request);
        if (!result.ok()) {
            std::cerr << "bench_outbound: a send before an insert failed\n";
            return false;
        }
        // The clock starts after the send has returned, so the network time stays out of this
        // figure.
        const auto started = Clock::now();
        // Relies on the insert being the last part added; a part appended after it would be timed
        // here instead.
        parts.back().call();
        const std::chrono::duration<double> took = Clock::now() - started;
        insert_after_send.micros.push_back(took.count() * 1e6);
        insert_after_send.total_seconds += took.count();
    }
    std::printf("\nwhere an operation test's time goes (each part %d times on its own):\n", calls);
    // For a runner mean of 500 us, a part of 100 us shows as 20.0 %, and parts that sum to 450 us
    // leave a rest of 50 us. The rest turns negative if the parts cost more alone than inside a
    // run.
    double sum = 0;
    for (Kind& part : parts) {
        const double mean = part.figures.mean();
        sum += mean;
        std::printf("  %-38s mean %7.1f us  (%4.1f %% of the runner's mean)\n", part.label, mean,
                    100.0 * mean / runner_mean);
    }
    std::printf("  %-38s mean %7.1f us\n", "sum of the parts", sum);
    std::printf("  %-38s mean %7.1f us\n", "rest (runner mean - sum)", runner_mean - sum);
    // Printed for comparison and left out of the sum, which already counts the insert once.
    std::printf("  %-38s mean %7.1f us   p50 %7.1f us\n", "execution insert right after a send",
                insert_after_send.mean(), insert_after_send.percentile(0.5));
    return true;
}

}  // namespace

// Exits with 2 for bad options, 1 for any failed call or caught exception and 0 otherwise. A ratio
// above the target is printed but does not change the exit code.
int main(int argc, char** argv) {
    Settings settings;
    if (!bench::parse_options(
            argc, argv,
            {{"--calls", &settings.calls, 10, 1000000}, {"--rounds", &settings.rounds, 1, 1000}})) {
        std::cerr << "usage: bench_outbound [--calls N] [--rounds R]\n";
        return 2;
    }
    try {
        httplib::Server server;
        server.Get("/item", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string{k_body}, "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread listener([&] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        // Has no joinable() check, so a second call would make join() throw; each path that calls
        // it does so once.
        const auto stop_listener = [&] {
            server.stop();
            listener.join();
        };

        outbound::Options options;
        options.sandbox_origin = origin;
        const outbound::Client policy(options);
        outbound::Request request;
        request.organization_id = "bench";
        request.url = origin + "/item";
        request.timeout = std::chrono::seconds(10);

        httplib::Client direct("127.0.0.1", port);

        // An optional, so that the stand can be built inside the inner try and still outlive it.
        // If its set-up throws, the listener has to be joined before the exception leaves this
        // scope, or the std::thread destructor would end the process.
        std::optional<Stand> stand;
        std::string operation_id;
        try {
            stand.emplace();
            operation_id = create_operation(*stand);
        } catch (...) {
            stop_listener();
            throw;
        }
        // Declared after the stand whose context it is given, so it is destroyed first.
        const connectors::ConnectorRunner runner(stand->context());
        const json inputs{{"pedido", k_order}};
        const json expected_output{{"numero", k_order}};
        const std::string sandbox_origin = stand->sandbox_origin();
        httplib::Client sandbox_direct(sandbox_origin);
        const std::string echo_path = "/sandbox/echo?numero=" + std::string{k_order};
        const httplib::Headers echo_headers{{"Accept", "application/json"},
                                            {"Authorization", "Bearer " + std::string{k_token}}};

        // The order counts: the report reads the kinds by index, 0 and 1 as one pair and 2 and 3
        // as the other, with the baseline first in each.
        std::vector<Kind> kinds;
        // Checks status and full body just as the policy client's call does, so the checking
        // weighs the same on both sides of the ratio.
        kinds.emplace_back("direct cpp-httplib (baseline)", [&] {
            const auto result = direct.Get("/item");
            return result && result->status == 200 && result->body == k_body;
        });
        kinds.emplace_back("outbound policy client", [&] {
            const outbound::Result result = policy.send(request);
            return result.ok() && result.answer().status == 200 && result.answer().body == k_body;
        });
        kinds.emplace_back("direct cpp-httplib to sandbox echo", [&] {
            const auto result = sandbox_direct.Get(echo_path, echo_headers);
            return result && result->status == 200 &&
                   result->body.find(k_order) != std::string::npos;
        });
        // Success alone is not enough: comparing the mapped output proves that the input went
        // through the template, the echo and the mapping.
        kinds.emplace_back("connector operation test (runner)", [&] {
            const connectors::CallOutcome outcome =
                runner.run(std::string{k_organization}, operation_id, "homolog", inputs,
                           connectors::CallOrigin{});
            return outcome.status == connectors::CallStatus::success &&
                   outcome.output == expected_output;
        });

        // Fifty calls of each kind go into figures that are thrown away. A kind that cannot work
        // is also caught here, before the long run.
        for (Kind& kind : kinds) {
            Figures warm;
            if (!run(50, warm, kind.call)) {
                std::cerr << "bench_outbound: the warm-up calls of \"" << kind.label
                          << "\" failed\n";
                stop_listener();
                return 1;
            }
        }

        // At least one call per round, or the loop below would not advance when there are fewer
        // calls than rounds: 10 calls with 1000 rounds would give 0.
        const int per_round = std::max(1, settings.calls / settings.rounds);
        bool ok = true;
        for (int done = 0; ok && done < settings.calls; done += per_round) {
            // Trims the last round to what is left: 1005 calls in 10 rounds make ten rounds of 100
            // and one of 5, so each kind gets exactly the requested number.
            const int count = std::min(per_round, settings.calls - done);
            for (Kind& kind : kinds) {
                // After a failure the short circuit skips the remaining kinds, and the loop
                // condition then ends the rounds.
                ok = ok && run(count, kind.figures, kind.call);
            }
        }
        // The plain endpoint is no longer needed: time_parts sends its requests to the stand's
        // server, which keeps running.
        stop_listener();
        if (!ok) {
            std::cerr << "bench_outbound: a call failed\n";
            return 1;
        }

        std::printf(
            "%d calls of each kind to loopback sandbox endpoints, one connection per call, %d "
            "rounds\n",
            settings.calls, settings.rounds);
        std::printf("GETs to a local endpoint registered as the sandbox:\n");
        print_row(kinds[0].label, kinds[0].figures);
        print_row(kinds[1].label, kinds[1].figures);
        // Both kinds made the same number of calls, so the ratio of the totals equals that of the
        // means: 120 ms against 100 ms gives x1.20.
        print_ratio("policy client",
                    kinds[1].figures.total_seconds / kinds[0].figures.total_seconds);
        std::printf(
            "\noperation tests of a GET with one query input and one output on the "
            "server's sandbox (file database):\n");
        print_row(kinds[2].label, kinds[2].figures);
        print_row(kinds[3].label, kinds[3].figures);
        print_ratio("operation test",
                    kinds[3].figures.total_seconds / kinds[2].figures.total_seconds);

        if (!time_parts(*stand, operation_id, settings.calls, kinds[3].figures.mean())) {
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_outbound: " << error.what() << '\n';
        return 1;
    }
}
