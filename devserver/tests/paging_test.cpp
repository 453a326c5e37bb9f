/*
 * Checks the page parameter and the paginator object on their own, then behind two lists: the
 * tasks routes, called through a running server, and a small numbers route built in the test. A
 * page becomes an offset and a limit of 12 for the list query, while a count under the same
 * filters gives total and pages. The numbers fixture keeps its own in-memory database, router,
 * admission flag and filter counter, so a test can tell which steps of a request ran. Refusals
 * arrive as an ApiError in-process and as status 400 with named fields from the server.
 */
#include <map>
#include <string>

#include "db/clock.h"
#include "http/errors.h"
#include "http/paging.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Without a value the parameter is left out altogether, which differs from an empty one: the cases
// accept an absent page and refuse "".
httplib::Request with_page(const std::optional<std::string>& page) {
    httplib::Request request;
    if (page) {
        request.params.emplace("page", *page);
    }
    return request;
}

struct PageCase {
    std::optional<std::string> page;
    std::int64_t expected_offset;  // -1: refused
};

// GoogleTest prints a parameter through this operator, and the quotes keep values such as " 2" and
// "" readable.
std::ostream& operator<<(std::ostream& out, const PageCase& c) {
    return out << '"' << c.page.value_or("<absent>") << '"';
}

class PageParameter : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageParameter, IsAnIntegerFromOne) {
    const httplib::Request request = with_page(GetParam().page);
    // A negative expected offset selects the refusal branch, which returns before the window is
    // read.
    if (GetParam().expected_offset < 0) {
        try {
            http::parse_page(request);
            // Reached only when parse_page returns; without it, an accepted bad page would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const http::ApiError& error) {
            EXPECT_EQ(error.status(), 400);
            EXPECT_EQ(error.code(), "validation");
            EXPECT_TRUE(error.fields()["page"].is_string());
        }
        return;
    }
    const http::PageWindow window = http::parse_page(request);
    EXPECT_EQ(window.offset, GetParam().expected_offset);
    EXPECT_EQ(window.limit, 12);
}

// The offset is (page - 1) * 12, so page 10 skips 108 rows. The number must fill the whole text: a
// sign, a leading blank, a fraction or a trailing letter is refused, and so is the last value,
// whose twenty digits exceed a 64-bit integer.
INSTANTIATE_TEST_SUITE_P(Paging, PageParameter,
                         ::testing::Values(PageCase{std::nullopt, 0}, PageCase{"1", 0},
                                           PageCase{"2", 12}, PageCase{"10", 108},
                                           PageCase{"0", -1}, PageCase{"-1", -1},
                                           PageCase{"+2", -1}, PageCase{"abc", -1},
                                           PageCase{"1.5", -1}, PageCase{"2x", -1},
                                           PageCase{" 2", -1}, PageCase{"", -1},
                                           PageCase{"99999999999999999999", -1}));

struct PaginatorCase {
    std::int64_t total;
    std::int64_t pages;
};

std::ostream& operator<<(std::ostream& out, const PaginatorCase& c) {
    return out << c.total << " items";
}

class Paginator : public ::testing::TestWithParam<PaginatorCase> {};

TEST_P(Paginator, HasAtLeastOnePage) {
    EXPECT_EQ(http::paginator(GetParam().total),
              (json{{"total", GetParam().total}, {"pages", GetParam().pages}, {"perPage", 12}}));
}

// Pages are the total divided by 12, rounded up, and at least 1: 12 items fit one page, 13 need
// two, and 0 still gives one.
INSTANTIATE_TEST_SUITE_P(Paging, Paginator,
                         ::testing::Values(PaginatorCase{0, 1}, PaginatorCase{1, 1},
                                           PaginatorCase{12, 1}, PaginatorCase{13, 2},
                                           PaginatorCase{24, 2}, PaginatorCase{25, 3}));

class TaskList : public ServerTest {
  protected:
    // Ids are the organisation, the assignee and an index from 0, so a second call for the same
    // pair would repeat them. The rows go straight into the server's database, without passing
    // through a route.
    void add_tasks(const std::string& organization, const std::string& assignee, int count) {
        m_server->server().database().write([&](db::Connection& connection) {
            for (int i = 0; i < count; ++i) {
                connection
                    .prepare(
                        "INSERT INTO tasks (id, organization_id, assignee_id, title, status,"
                        " created_at) VALUES (?1, ?2, ?3, ?4, 'pending', ?5)")
                    .bind(organization + assignee + std::to_string(i), organization, assignee,
                          "Tarefa " + std::to_string(i), db::now_text())
                    .run();
            }
        });
    }
};

TEST_F(TaskList, StartsEmptyWithOnePage) {
    const std::string token = sign_in("carla.executora");
    const httplib::Result list = get("/api/tasks?page=1", token);
    ASSERT_TRUE(list);
    // The whole body is compared, so an empty list must be an empty array under data, not null,
    // with nothing beside it.
    EXPECT_EQ(body_of(list), json({{"data", json::array()}}));
    const httplib::Result paginator = get("/api/tasks/paginator", token);
    ASSERT_TRUE(paginator);
    EXPECT_EQ(body_of(paginator),
              json::parse(R"({"data": {"total": 0, "pages": 1, "perPage": 12}})"));
}

TEST_F(TaskList, RefusesABadPage) {
    const std::string token = sign_in("carla.executora");
    // The loop variable is a std::string because the path is built with +, which cannot join two
    // character pointers.
    for (const std::string page : {"0", "abc", "-3"}) {
        const httplib::Result result = get("/api/tasks?page=" + page, token);
        // Checks that a response came back at all before it is dereferenced.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << page;
        EXPECT_TRUE(body_of(result)["error"]["fields"]["page"].is_string()) << page;
    }
}

TEST_F(TaskList, PagesOnlyTheCallersTasksInTheOrganisation) {
    // Thirteen tasks are one more than a page holds, so Carla gets 12 and then 1. The other five
    // belong to other people and would raise her total to 18 if they leaked in.
    add_tasks("org-demo", "usr-carla", 13);
    add_tasks("org-demo", "usr-diego", 2);
    add_tasks("org-segunda", "usr-gabi", 3);
    const std::string token = sign_in("carla.executora");

    EXPECT_EQ(data_of(get("/api/tasks?page=1", token)).size(), 12U);
    const json second = data_of(get("/api/tasks?page=2", token));
    // Stops the test here when the page is empty, since the next lines index its first element.
    ASSERT_EQ(second.size(), 1U);
    EXPECT_TRUE(second[0]["id"].is_string() && second[0]["title"].is_string());
    EXPECT_EQ(second[0]["assignee"], json({{"id", "usr-carla"}, {"name", "Carla Executora"}}));
    // A page past the end is an empty list, not a refusal.
    EXPECT_EQ(data_of(get("/api/tasks?page=3", token)), json::array());
    EXPECT_EQ(data_of(get("/api/tasks/paginator", token)),
              json::parse(R"({"total": 13, "pages": 2, "perPage": 12})"));

    // Gabi's three tasks are in org-segunda. The switch answers a new token, and the total of 0
    // under it shows that the organisation limits the list as well as the assignee.
    const std::string gabi_demo =
        data_of(post("/api/auth/switch-organization", R"({"orgId": "org-demo"})",
                     sign_in("gabi.duas")))["token"];
    EXPECT_EQ(data_of(get("/api/tasks/paginator", gabi_demo))["total"], 0);
}

// A list of the numbers 1..n at least `min`, behind add_paged, called through the router.
class PagedNumbers : public ::testing::Test {
  protected:
    struct Filters {
        std::int64_t min;
    };

    // Registers the list and its paginator from four callbacks: admission, filters, list and
    // count. The callbacks that capture this use the fixture's members, which are all initialised
    // before this body runs.
    PagedNumbers() {
        http::add_paged(
            m_router, m_database, "/api/numbers",
            http::PagedList<Filters>{
                [this](const http::Call&) {
                    if (!m_admitted) {
                        throw http::forbidden();
                    }
                },
                [this](const http::Call& call) {
                    // Counted before the check below, so a refused filter still counts as read.
                    ++m_filter_reads;
                    const std::string min = call.request.get_param_value("min");
                    // Lets only digits through, so stoll never meets a letter or a sign. An absent
                    // min arrives as an empty string and becomes 0, which every stored number
                    // passes.
                    if (!min.empty() && min.find_first_not_of("0123456789") != std::string::npos) {
                        throw http::invalid_fields(json{{"min", "Use um número."}});
                    }
                    return Filters{min.empty() ? 0 : std::stoll(min)};
                },
                [](db::Connection& connection, const Filters& filters,
                   const http::PageWindow& window) {
                    // The order must be fixed, or consecutive pages could repeat or skip rows. The
                    // WHERE clause has to match the one in the count below, or total and list
                    // would disagree.
                    db::Statement query = connection.prepare(
                        "SELECT n FROM numbers WHERE n >= ?1 ORDER BY n LIMIT ?2 OFFSET ?3");
                    query.bind(filters.min, window.limit, window.offset);
                    json list = json::array();
                    while (query.step()) {
                        list.push_back(query.integer(0));
                    }
                    return list;
                },
                [](db::Connection& connection, const Filters& filters) {
                    db::Statement query =
                        connection.prepare("SELECT COUNT(*) FROM numbers WHERE n >= ?1");
                    query.bind(filters.min);
                    // COUNT(*) without grouping yields exactly one row, even when nothing matches,
                    // so the step needs no check.
                    query.step();
                    return query.integer(0);
                }});
    }

    // The answer's data, or the refusal as { status, field }.
    json get(const std::string& path, const std::map<std::string, std::string>& query = {}) {
        httplib::Request request;
        for (const auto& [name, value] : query) {
            request.params.emplace(name, value);
        }
        try {
            // Calls the router directly, so a refusal reaches the catch below as an exception.
            const http::Reply reply =
                m_router.dispatch(request, http::Method::get, *http::split_path(path));
            return json::parse(reply.body)["data"];
        } catch (const http::ApiError& error) {
            const json fields = error.fields();
            // Only the first key is reported, and json objects keep their keys sorted. If page and
            // min were refused together, the field would read "min", so "page" shows that the
            // filters were not refused as well. A refusal without fields gives an empty string.
            return json{{"status", error.status()},
                        {"field", fields.is_object() && !fields.empty() ? fields.begin().key()
                                                                        : std::string{}}};
        }
    }

    // The recursive query starts at 1 and adds one while n is below 30, which stores 1 to 30.
    db::Database m_database{":memory:", [](db::Connection& connection) {
                                connection.execute_script(
                                    "CREATE TABLE numbers (n INTEGER);"
                                    "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s"
                                    " WHERE n < 30) INSERT INTO numbers SELECT n FROM s;");
                            }};
    // Every request gets a default principal, so m_admitted alone decides who is let in.
    http::Router m_router{[](const httplib::Request&) { return auth::Principal{}; }};
    bool m_admitted = true;
    int m_filter_reads = 0;
};

TEST_F(PagedNumbers, ListAndPaginatorShareTheFilters) {
    // From 10 up there are 21 numbers. Page 2 skips the first twelve, 10 to 21, and returns the
    // remaining nine.
    EXPECT_EQ(get("/api/numbers", {{"min", "10"}, {"page", "2"}}),
              json({22, 23, 24, 25, 26, 27, 28, 29, 30}));
    EXPECT_EQ(get("/api/numbers/paginator", {{"min", "10"}}),
              json::parse(R"({"total": 21, "pages": 2, "perPage": 12})"));
    // Each of the two requests read the filters once.
    EXPECT_EQ(m_filter_reads, 2);
    // The paginator has no page to refuse.
    EXPECT_EQ(get("/api/numbers/paginator", {{"page", "x"}})["total"], 30);
}

// The caller first, then the page, then the filters.
TEST_F(PagedNumbers, RefusesInTheOrderTheRoutesAlwaysHave) {
    EXPECT_EQ(get("/api/numbers", {{"page", "0"}, {"min", "x"}}),
              json({{"status", 400}, {"field", "page"}}));
    EXPECT_EQ(get("/api/numbers/paginator", {{"page", "0"}, {"min", "x"}}),
              json({{"status", 400}, {"field", "min"}}));
    // From here the admission callback throws first, so the same bad page and min go unreported on
    // both paths.
    m_admitted = false;
    for (const std::string path : {"/api/numbers", "/api/numbers/paginator"}) {
        EXPECT_EQ(get(path, {{"page", "0"}, {"min", "x"}}), json({{"status", 403}, {"field", ""}}))
            << path;
    }
    // Only the paginator call above got as far as the filters: the list stopped at its page, and
    // the last two requests stopped at admission.
    EXPECT_EQ(m_filter_reads, 1);
}

}  // namespace
}  // namespace devserver::testing
