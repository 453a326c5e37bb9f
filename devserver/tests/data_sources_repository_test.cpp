/*
 * Runs the data source repositories against an in-memory database, without a server. The fixture
 * builds the schema from the embedded migrations and adds two organisations with their sources.
 * One group of tests lists, counts, updates and finds sources, with the organisation as part of
 * each query; the last reads suppliers through the resolver repository. Expected ids are given in
 * order, so the tests fix the sorting as well as the filtering.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/migrations.h"
#include "integrations/data_sources/repository.h"

namespace devserver::testing {
namespace {

using integrations::data_sources::DataSourceRepository;
using integrations::data_sources::DataSourceRow;
using integrations::data_sources::Item;
using integrations::data_sources::ListFilters;
using integrations::data_sources::Param;
using integrations::data_sources::ResolverRepository;
using integrations::data_sources::SourceType;
using integrations::data_sources::SupplierRow;
using nlohmann::json;

// The resolver is set for dynamic sources alone, and items and parameters start empty. Both
// timestamps are fixed, so a later update can be told apart by its own.
DataSourceRow source(std::string id, std::string organization, std::string name, SourceType type,
                     bool active) {
    return DataSourceRow{std::move(id),
                         std::move(organization),
                         std::move(name),
                         type,
                         {},
                         type == SourceType::dynamic ? "pessoas" : "",
                         {},
                         active,
                         "2024-01-01T00:00:00Z",
                         "2024-01-01T00:00:00Z"};
}

// org-a: two fixed sources (one with % and _ in its name) and two dynamic ones, one inactive;
// org-b: one source named like org-a's.
class DataSourcesRepository : public ::testing::Test {
  protected:
    // The order matters: the tables come from the migrations, and the organisations go in before
    // the sources that name them. ?1 is bound once and fills the id, code and name.
    void SetUp() override {
        db::migrate(m_connection, db::embedded_migrations());
        for (const std::string organization : {"org-a", "org-b"}) {
            m_connection
                .prepare(
                    "INSERT INTO organizations (id, code, name, status, timezone, locale,"
                    " date_format, time_format, number_format, currency, created_at)"
                    " VALUES (?1, ?1, ?1, 'active', 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm',"
                    " 'pt-BR', 'BRL', '2024-01-01T00:00:00Z')")
                .bind(organization)
                .run();
        }
        DataSourceRepository repository(m_connection);
        repository.insert(source("ds-cidades", "org-a", "Cidades", SourceType::fixed, true));
        repository.insert(
            source("ds-desconto", "org-a", "Desconto 100%_total", SourceType::fixed, true));
        repository.insert(
            source("ds-aprovadores", "org-a", "aprovadores", SourceType::dynamic, true));
        // The inactive source shares "aprovadores" with the one before it, so a search by that
        // name finds both unless the active filter is set.
        repository.insert(
            source("ds-antigos", "org-a", "Aprovadores antigos", SourceType::dynamic, false));
        repository.insert(source("ds-b-cidades", "org-b", "Cidades", SourceType::fixed, true));
    }

    // gtest builds a new fixture for each test, so each one gets its own empty in-memory database
    // and no change carries over.
    db::Connection m_connection = db::Connection::open(":memory:");
};

// The ids are listed in the order the repository must return them.
struct FilterCase {
    std::string name;
    ListFilters filters;
    std::vector<std::string> ids;
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const FilterCase& c) {
    return out << c.name;
}

// Joins the fixture's data with a parameter, so each case runs on freshly inserted sources.
class DataSourceFilters : public DataSourcesRepository,
                          public ::testing::WithParamInterface<FilterCase> {};

// The list asks for up to 12 rows from the start, more than any case yields, so the count, which
// takes no page, must equal the number of rows.
TEST_P(DataSourceFilters, SelectTheOrganisationsSourcesByName) {
    DataSourceRepository repository(m_connection);
    std::vector<std::string> ids;
    for (const DataSourceRow& row : repository.list(GetParam().filters, 12, 0)) {
        ids.push_back(row.id);
    }
    // Names sort without regard to case: "aprovadores" comes before "Aprovadores antigos" and
    // "Cidades". In byte order the lower-case name would come last.
    EXPECT_EQ(ids, GetParam().ids);
    EXPECT_EQ(repository.count(GetParam().filters), static_cast<std::int64_t>(ids.size()));
}

INSTANTIATE_TEST_SUITE_P(
    DataSourcesRepository, DataSourceFilters,
    ::testing::Values(
        FilterCase{"All",
                   {"org-a", std::nullopt, std::nullopt, std::nullopt},
                   {"ds-aprovadores", "ds-antigos", "ds-cidades", "ds-desconto"}},
        FilterCase{"NameInAnyCase",
                   {"org-a", "APROV", std::nullopt, std::nullopt},
                   {"ds-aprovadores", "ds-antigos"}},
        FilterCase{"ActiveDynamic",
                   {"org-a", std::nullopt, SourceType::dynamic, true},
                   {"ds-aprovadores"}},
        FilterCase{"Inactive", {"org-a", std::nullopt, std::nullopt, false}, {"ds-antigos"}},
        FilterCase{"Fixed",
                   {"org-a", std::nullopt, SourceType::fixed, std::nullopt},
                   {"ds-cidades", "ds-desconto"}},
        // LIKE's wildcards in the search text are taken as the characters they are.
        FilterCase{"APercentSign", {"org-a", "0%", std::nullopt, std::nullopt}, {"ds-desconto"}},
        FilterCase{"AnUnderscore", {"org-a", "_", std::nullopt, std::nullopt}, {"ds-desconto"}},
        FilterCase{"ABackslash", {"org-a", "\\", std::nullopt, std::nullopt}, {}},
        FilterCase{"AnotherOrganisation",
                   {"org-b", std::nullopt, std::nullopt, std::nullopt},
                   {"ds-b-cidades"}}),
    [](const auto& param_info) { return param_info.param.name; });

// An update writes items, parameters and time together, and hits a row only if both the id and the
// organisation match.
TEST_F(DataSourcesRepository, KeepsItemsAndParametersAndWritesOnlyInItsOrganisation) {
    DataSourceRepository repository(m_connection);
    DataSourceRow row = *repository.find("org-a", "ds-cidades");
    row.items = {Item{"sp", "São Paulo", json{{"uf", "SP"}, {"ddd", json::array({11, 12})}}},
                 Item{"rj", "Rio de Janeiro", nullptr}};
    row.params = {Param{"pais", "campo_pais"}};
    row.updated_at = "2024-02-01T00:00:00Z";
    ASSERT_TRUE(repository.update(row));

    const DataSourceRow read = *repository.find("org-a", "ds-cidades");
    ASSERT_EQ(read.items.size(), 2U);
    EXPECT_EQ(read.items[0].data, row.items[0].data);
    // An item without data comes back with null, and not with an empty object or the text "null".
    EXPECT_TRUE(read.items[1].data.is_null());
    ASSERT_EQ(read.params.size(), 1U);
    EXPECT_EQ(read.params[0].from_field_id, "campo_pais");
    EXPECT_EQ(read.updated_at, "2024-02-01T00:00:00Z");

    EXPECT_FALSE(repository.find("org-b", "ds-cidades"));
    row.organization_id = "org-b";
    // The id exists, but under org-a; with org-b in the row the update matches nothing and returns
    // false.
    EXPECT_FALSE(repository.update(row));
}

// SetUp adds no suppliers: the ones read here are present once the migrations have run.
TEST_F(DataSourcesRepository, SuppliersAreNarrowedByTheirCategoryAsAValue) {
    ResolverRepository repository(m_connection);
    // The callback returns false to end the walk. With stop_after 2 it goes on after the first row
    // (1 < 2) and stops after the second; 99 never stops it here.
    const auto names = [&](const std::optional<std::string>& category, std::size_t stop_after) {
        std::vector<std::string> ids;
        repository.each_supplier(category, [&](const SupplierRow& row) {
            ids.push_back(row.id);
            return ids.size() < stop_after;
        });
        return ids;
    };
    EXPECT_EQ(names("Viagens", 99), (std::vector<std::string>{"forn-009", "forn-008"}));
    EXPECT_EQ(names(std::nullopt, 2), (std::vector<std::string>{"forn-006", "forn-010"}));
    // Read as SQL this text would let every row through; bound as a value it is just a category
    // that no supplier has.
    EXPECT_EQ(names("' OR 1=1 --", 99), std::vector<std::string>{});
    // "viagens" here and "Viagens" above find the same supplier, so categories match in any case.
    EXPECT_EQ(repository.supplier("forn-008", "viagens")->email,
              "reservas@rumo-viagens.example.com");
    EXPECT_FALSE(repository.supplier("forn-008", "materiais"));
}

}  // namespace
}  // namespace devserver::testing
