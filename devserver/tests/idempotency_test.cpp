/*
 * Checks that a write sent twice under one Idempotency-Key runs once and gives its first answer
 * again. Most tests call Idempotency::run directly, with an in-memory database, a clock moved by
 * hand and a replaceable write whose runs are counted. That count separates a replay from a second
 * run. Refusals reach the tests in two ways: those raised inside the write come back as a Reply,
 * while those run makes about the key itself are thrown as ApiError. The last test repeats the
 * main cases over HTTP.
 */
#include <string>

#include "auth/passwords.h"
#include "db/migrations.h"
#include "http/errors.h"
#include "http/idempotency.h"
#include "seed/demo_seed.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Handed to the database as its set-up step. Migrations come first because seeding needs the
// tables, and the minimal hash cost keeps building a database for every test cheap.
void migrate_and_seed(db::Connection& connection) {
    db::migrate(connection, db::embedded_migrations());
    seed::seed_if_empty(connection, auth::PasswordHasher(auth::HashCost::minimal), "x");
}

// Drives Idempotency::run directly, counting how often the write really runs.
class IdempotentWrite : public ::testing::Test {
  protected:
    // Builds a POST and its signed-in user, then passes both to run. An empty key sends no header,
    // which is how the tests leave the key out. The Call points at locals of this function, which
    // is enough because run is finished with them when it returns.
    http::Reply call(const std::string& user_id, const std::string& key, const std::string& body,
                     const std::string& target = "/api/coisas",
                     const std::string& organization_id = "org-demo",
                     const http::IdempotencyRule& rule = {}) {
        httplib::Request request;
        request.method = "POST";
        request.target = target;
        request.body = body;
        if (!key.empty()) {
            request.set_header("Idempotency-Key", key);
        }
        auth::Principal principal;
        principal.user.id = user_id;
        principal.organization = auth::OrganizationRecord{organization_id, "", "", "active"};
        const http::Call c{request, http::Method::post, {}, &principal};
        return m_idempotency.run(c, rule, [&] {
            // Counted before the write, so the write sees its own number: 1 on the first run.
            ++m_runs;
            return m_write(body);
        });
    }

    // The order of these members matters: m_idempotency is built from the database and the clock,
    // so both have to be declared above it. Each test gets a new fixture object, and with it an
    // empty key store and a count of 0.
    db::Database m_database{":memory:", migrate_and_seed};
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    http::Idempotency m_idempotency{m_database, [clock = m_clock] { return clock->now(); }};
    int m_runs = 0;
    // The run number is part of the answer, so a second real run would give a different body;
    // equal bodies therefore prove a replay.
    std::function<http::Reply(const std::string&)> m_write = [this](const std::string& body) {
        return http::data_reply(json{{"run", m_runs}, {"body", body}}, 201);
    };
};

TEST_F(IdempotentWrite, SameKeyAndBodyReplaysTheFirstAnswer) {
    const http::Reply first = call("usr-ana", "k-1", R"({"a":1})");
    const http::Reply again = call("usr-ana", "k-1", R"({"a":1})");
    EXPECT_EQ(m_runs, 1);
    EXPECT_EQ(again.status, 201);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.headers,
              (std::vector<std::pair<std::string, std::string>>{{"Idempotent-Replayed", "true"}}));
}

struct Reuse {
    std::string name;
    std::string body;
    std::string target;
};

std::ostream& operator<<(std::ostream& out, const Reuse& c) {
    return out << c.name;
}

// Each case repeats key k-1 after a first call with {"a":1} on /api/coisas. {"a": 1} is refused
// although it parses to the same data, so the body is compared as text, and the path counts as
// content too.
class KeyReuse : public IdempotentWrite, public ::testing::WithParamInterface<Reuse> {};

TEST_P(KeyReuse, WithOtherContentIsRefused) {
    call("usr-ana", "k-1", R"({"a":1})");
    try {
        call("usr-ana", "k-1", GetParam().body, GetParam().target);
        ADD_FAILURE() << "accepted";
    } catch (const http::ApiError& error) {
        EXPECT_EQ(error.status(), 409);
        EXPECT_EQ(error.code(), "idempotency_key_reused");
        EXPECT_EQ(error.message(), "Esta chave de idempotência já foi usada com outro conteúdo.");
    }
    EXPECT_EQ(m_runs, 1);
}

INSTANTIATE_TEST_SUITE_P(Idempotency, KeyReuse,
                         ::testing::Values(Reuse{"other_body", R"({"a":2})", "/api/coisas"},
                                           Reuse{"same_data_other_spacing", R"({"a": 1})",
                                                 "/api/coisas"},
                                           Reuse{"other_path", R"({"a":1})", "/api/outras"}),
                         [](const auto& param_info) { return param_info.param.name; });

TEST_F(IdempotentWrite, KeysBelongToTheirUser) {
    call("usr-ana", "k-1", "{}");
    call("usr-bruno", "k-1", "{}");
    EXPECT_EQ(m_runs, 2);
}

// The third call goes back to the first organisation and must replay run 1, so the use in the
// second one has not overwritten the stored answer.
TEST_F(IdempotentWrite, KeysBelongToTheOrganisationTheyWereUsedIn) {
    const http::Reply first = call("usr-ana", "k-1", "{}", "/api/coisas", "org-demo");
    call("usr-ana", "k-1", "{}", "/api/coisas", "org-segunda");
    EXPECT_EQ(m_runs, 2);
    EXPECT_EQ(call("usr-ana", "k-1", "{}", "/api/coisas", "org-demo").body, first.body);
    EXPECT_EQ(m_runs, 2);
}

// A first try that stands still holds the key as one whose process stopped mid-write would.
TEST_F(IdempotentWrite, AReservationLapsesAfterItsLease) {
    std::vector<std::string> retries;
    m_write = [&](const std::string& body) {
        // Only the first run makes retries; without this check the run started by the second retry
        // would start more of its own.
        if (m_runs == 1) {
            // The waits add up. After one minute the key is still held and the retry is refused;
            // after a further full lease it has lapsed, so the retry runs the write as run 2 and
            // gets 201. This needs a lease longer than a minute, and one of the same duration
            // type, since the braced list deduces a single type.
            for (const auto wait : {std::chrono::minutes(1), http::k_idempotency_lease}) {
                m_clock->advance(wait);
                try {
                    retries.push_back(std::to_string(call("usr-ana", "k-1", body).status));
                } catch (const http::ApiError& error) {
                    retries.push_back(error.code());
                }
            }
        }
        return http::data_reply(json{{"run", m_runs}}, 201);
    };
    call("usr-ana", "k-1", "{}");
    EXPECT_EQ(retries, (std::vector<std::string>{"idempotency_in_progress", "201"}));
    EXPECT_EQ(m_runs, 2);
}

TEST_F(IdempotentWrite, WithoutAKeyEveryCallRuns) {
    call("usr-ana", "", "{}");
    call("usr-ana", "", "{}");
    EXPECT_EQ(m_runs, 2);
}

TEST_F(IdempotentWrite, ARefusalIsKeptAndReplayed) {
    // The return type has to be spelled out: a lambda that only throws would deduce void, which
    // doesn't fit m_write.
    m_write = [](const std::string&) -> http::Reply { throw http::not_found(); };
    const http::Reply first = call("usr-ana", "k-1", "{}");
    const http::Reply again = call("usr-ana", "k-1", "{}");
    EXPECT_EQ(first.status, 404);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(m_runs, 1);
}

// Traced under one key: {"a":1} runs and gives 400, which is not kept; {"a":2} runs and gives 201,
// which is; repeating it replays, and {"a":3} is refused. That makes two runs in five calls, the
// last being the one without a key, which is refused before the write.
TEST_F(IdempotentWrite, UnderSuccessesOnlyARefusalIsNotKeptSoACorrectedRetryRuns) {
    const http::IdempotencyRule successes{http::IdempotencyRule::Key::required,
                                          http::IdempotencyRule::Kept::successes};
    const auto send = [&](const std::string& body) {
        return call("usr-ana", "k-1", body, "/api/coisas", "org-demo", successes);
    };
    m_write = [](const std::string&) -> http::Reply {
        throw http::invalid_fields(json{{"valor", "Obrigatório."}});
    };
    EXPECT_EQ(send(R"({"a":1})").status, 400);
    m_write = [](const std::string& body) { return http::data_reply(json::parse(body), 201); };
    const http::Reply corrected = send(R"({"a":2})");
    EXPECT_EQ(corrected.status, 201);
    // The success is kept: a repeat replays it, other content is refused.
    EXPECT_EQ(send(R"({"a":2})").body, corrected.body);
    EXPECT_THROW(send(R"({"a":3})"), http::ApiError);
    EXPECT_EQ(m_runs, 2);
    // Such a route needs a key.
    try {
        call("usr-ana", "", "{}", "/api/coisas", "org-demo", successes);
        ADD_FAILURE() << "accepted without a key";
    } catch (const http::ApiError& error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_TRUE(error.fields().contains("Idempotency-Key"));
    }
}

// The 500 is returned here, not thrown, and still isn't kept, although the same default rule does
// keep a 404.
TEST_F(IdempotentWrite, AServerFailureIsNotKeptSoARetryRuns) {
    m_write = [](const std::string&) { return http::error_reply(http::internal_error()); };
    EXPECT_EQ(call("usr-ana", "k-1", "{}").status, 500);
    m_write = [](const std::string&) { return http::data_reply(nullptr); };
    EXPECT_EQ(call("usr-ana", "k-1", "{}").status, 200);
    EXPECT_EQ(m_runs, 2);
}

// An exception other than ApiError passes through run to the caller. If the key stayed reserved,
// the second call would be refused as in progress instead of giving 200.
TEST_F(IdempotentWrite, AnExceptionReleasesTheKey) {
    m_write = [](const std::string&) -> http::Reply { throw std::runtime_error("falhou"); };
    EXPECT_THROW(call("usr-ana", "k-1", "{}"), std::runtime_error);
    m_write = [](const std::string&) { return http::data_reply(nullptr); };
    EXPECT_EQ(call("usr-ana", "k-1", "{}").status, 200);
    EXPECT_EQ(m_runs, 2);
}

// The retry is made from inside the write, on the same thread, so the overlap is certain and needs
// no timing. It works only while run holds nothing during the write that would block a second
// call.
TEST_F(IdempotentWrite, ARetryWhileTheFirstRunsIsRefused) {
    int nested_status = 0;
    m_write = [&](const std::string&) {
        try {
            // Refused before it reaches the write; otherwise the write would call itself without
            // end.
            call("usr-ana", "k-1", "{}");
        } catch (const http::ApiError& error) {
            nested_status = error.status();
            EXPECT_EQ(error.code(), "idempotency_in_progress");
        }
        return http::data_reply(nullptr);
    };
    call("usr-ana", "k-1", "{}");
    EXPECT_EQ(nested_status, 409);
}

// Keys of 256 characters, or with a space, a tab or non-ASCII letters, are refused before the
// write, so the count stays 0. These strings couldn't be used in test names, so the cases go by
// number.
class BadKey : public IdempotentWrite, public ::testing::WithParamInterface<std::string> {};

TEST_P(BadKey, IsAValidationError) {
    try {
        call("usr-ana", GetParam(), "{}");
        ADD_FAILURE() << "accepted";
    } catch (const http::ApiError& error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_TRUE(error.fields().contains("Idempotency-Key"));
    }
    EXPECT_EQ(m_runs, 0);
}

INSTANTIATE_TEST_SUITE_P(Idempotency, BadKey,
                         ::testing::Values(std::string(256, 'k'), "com espaço", "tab\tkey",
                                           "acentuação"));

// Through the server: the one write of this step that takes a key.
TEST_F(ServerTest, ReadAllReplaysForTheSameKeyAndRefusesAnotherBody) {
    const std::string token = sign_in("ana.admin");
    const httplib::Headers key{{"Idempotency-Key", "ler-tudo-1"}};
    const httplib::Result first = post("/api/notifications/read-all", "{}", token, key);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    // The header marks replays only, so a client can tell a first answer from a repeated one with
    // the same status and body.
    EXPECT_FALSE(first->has_header("Idempotent-Replayed"));

    const httplib::Result again = post("/api/notifications/read-all", "{}", token, key);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body, first->body);
    EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");

    const httplib::Result other = post("/api/notifications/read-all", R"({"x":1})", token, key);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 409);
    EXPECT_EQ(error_code_of(other), "idempotency_key_reused");
    EXPECT_EQ(body_of(other)["error"]["message"],
              "Esta chave de idempotência já foi usada com outro conteúdo.");

    // The first call did mark everything as read, and neither the replay nor the refused request
    // changed that.
    EXPECT_EQ(data_of(get("/api/notifications/unread-count", token))["count"], 0);
}

}  // namespace
}  // namespace devserver::testing
