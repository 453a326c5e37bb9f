/*
 * Reads and writes provider, agent and run rows through prepared statements on a connection the
 * repositories borrow. Each table read in full has a column list paired with a function that turns
 * the current row into a struct, and a WHERE text that list and count share, so a total agrees
 * with its pages. Filters that are absent are bound as NULL, which switches their condition off.
 * Nested values travel as JSON text and costs as whole billionths. No method opens a transaction,
 * so steps that must hold together rely on the caller's.
 */
#include "integrations/ai/repository.h"

#include <cmath>

#include "integrations/ai/json.h"

namespace integrations::ai {
namespace {

// Costs are stored as whole billionths so that SUM in SQL adds integers and gathers no rounding
// error: 0.0000015 is kept as 1500.
constexpr double k_nanos = 1e9;

// Parses with exceptions off: malformed text gives a discarded JSON value instead of throwing, so
// one bad column does not abort the reading of a whole page here. The code that receives the value
// has to cope with a discarded one.
json stored(const std::string& text) {
    return json::parse(text, nullptr, false);
}

// NaN and infinity have no integer form and llround gives no defined result for them, so they are
// recorded as 0.
std::int64_t nanos(double cost) {
    return std::isfinite(cost) ? std::llround(cost * k_nanos) : 0;
}

double from_nanos(std::int64_t value) {
    return static_cast<double>(value) / k_nanos;
}

// The search text as a LIKE pattern that matches it anywhere, its own % and _ taken literally.
std::optional<std::string> like_pattern(const std::optional<std::string>& text) {
    // Nullopt is bound as NULL and disables the search, whereas an empty text becomes "%%", which
    // matches every non-null value.
    if (!text) {
        return std::nullopt;
    }
    std::string pattern = "%";
    for (const char c : *text) {
        // The backslash is escaped as well because the queries name it as their ESCAPE character.
        // A search for 50%_a becomes %50\%\_a%.
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

// provider_of reads these columns by name, so a column added or renamed there must change here
// too.
constexpr std::string_view k_provider_columns =
    "SELECT id, organization_id, supplier, name, models_json, active, created_at, updated_at"
    " FROM ai_providers ";
// Numbered placeholders let one bound value serve several places. The parentheses around the name
// and supplier alternatives matter: AND binds tighter than OR, so without them a supplier match
// would escape the organisation condition. ?1 to ?3 are taken here, and list continues with ?4.
constexpr std::string_view k_provider_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR lower(name) LIKE lower(?2) ESCAPE '\\'"
    " OR lower(supplier) LIKE lower(?2) ESCAPE '\\') AND (?3 IS NULL OR active = ?3) ";

// Fills the struct by position, so the order must follow the fields of ProviderRow. Several
// neighbours are strings, and a swapped pair would still compile.
ProviderRow provider_of(const db::Statement& row) {
    return ProviderRow{row.text("id"),
                       row.text("organization_id"),
                       row.text("supplier"),
                       row.text("name"),
                       models_from_json(stored(row.text("models_json"))),
                       row.flag("active"),
                       row.text("created_at"),
                       row.text("updated_at")};
}

constexpr std::string_view k_agent_columns =
    "SELECT id, organization_id, slug, name, instructions, provider_id, model, inputs_json,"
    " output_schema_json, on_failure_json, limits_json, active, revision, created_at, updated_at"
    " FROM agents ";
// Unlike the provider search, the text is matched against the name alone. ?1 to ?4 are taken here,
// and list continues with ?5.
constexpr std::string_view k_agent_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR lower(name) LIKE lower(?2) ESCAPE '\\')"
    " AND (?3 IS NULL OR provider_id = ?3) AND (?4 IS NULL OR active = ?4) ";

// Reads the row the statement currently stands on, so it must follow a step that returned true.
// The JSON columns pass through stored before their own readers rebuild the typed parts.
AgentRow agent_of(const db::Statement& row) {
    AgentRow agent;
    agent.id = row.text("id");
    agent.organization_id = row.text("organization_id");
    agent.slug = row.text("slug");
    agent.name = row.text("name");
    agent.instructions = row.text("instructions");
    agent.provider_id = row.text("provider_id");
    agent.model = row.text("model");
    agent.inputs = inputs_from_json(stored(row.text("inputs_json")));
    // SQL NULL means the agent has no output schema and leaves the field empty, which differs from
    // a schema whose JSON is null or {}.
    if (const std::optional<std::string> schema = row.optional_text("output_schema_json")) {
        agent.output_schema = stored(*schema);
    }
    agent.on_failure = on_failure_from_json(stored(row.text("on_failure_json")));
    agent.limits = limits_from_json(stored(row.text("limits_json")));
    agent.active = row.flag("active");
    agent.revision = row.integer("revision");
    agent.created_at = row.text("created_at");
    agent.updated_at = row.text("updated_at");
    return agent;
}

// The counterpart of the schema reading in agent_of: no schema is written as SQL NULL, not as the
// JSON text null.
std::optional<std::string> schema_column(const AgentRow& row) {
    return row.output_schema ? std::optional{row.output_schema->dump()} : std::nullopt;
}

constexpr std::string_view k_execution_columns =
    "SELECT id, organization_id, agent_id, agent_name, agent_revision, config_json, input_json,"
    " output_json, valid, input_tokens, output_tokens, cost_nanos, estimated, status, error,"
    " limit_name, request_id, request_number, task_id, at FROM agent_executions ";
// ?2 agent, ?3 status, ?4 request, ?5 from (inclusive), ?6 to (exclusive).
constexpr std::string_view k_execution_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR agent_id = ?2) AND (?3 IS NULL OR status = ?3)"
    " AND (?4 IS NULL OR request_id = ?4) AND (?5 IS NULL OR at >= ?5)"
    " AND (?6 IS NULL OR at < ?6) ";

// Rebuilds a run from its own columns, without a look at the agents table: name, revision and
// configuration are those recorded with the run.
ExecutionRow execution_of(const db::Statement& row) {
    ExecutionRow execution;
    execution.id = row.text("id");
    execution.organization_id = row.text("organization_id");
    execution.agent_id = row.text("agent_id");
    execution.agent_name = row.text("agent_name");
    execution.agent_revision = row.integer("agent_revision");
    execution.config_snapshot = stored(row.text("config_json"));
    execution.input = stored(row.text("input_json"));
    if (const std::optional<std::string> output = row.optional_text("output_json")) {
        execution.output = stored(*output);
    }
    execution.valid = row.flag("valid");
    execution.usage = RunUsage{row.integer("input_tokens"), row.integer("output_tokens"),
                               from_nanos(row.integer("cost_nanos")), row.flag("estimated")};
    // A status text that parse_status does not know reads as error, so one odd row cannot make the
    // listing fail.
    execution.status = parse_status(row.text("status")).value_or(RunStatus::error);
    execution.error = row.optional_text("error");
    execution.limit = row.optional_text("limit_name");
    execution.request_id = row.optional_text("request_id");
    execution.request_number = row.optional_text("request_number");
    execution.task_id = row.optional_text("task_id");
    execution.at = row.text("at");
    return execution;
}

}  // namespace

std::optional<ProviderRow> ProviderRepository::find(std::string_view organization_id,
                                                    std::string_view id) {
    db::Statement query = m_connection->prepare(std::string{k_provider_columns} +
                                                "WHERE id = ?1 AND organization_id = ?2");
    query.bind(id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return provider_of(query);
}

// The id settles the order of providers whose names are equal when lowercased. Without it they
// could change places between two queries, and a page might repeat one and skip another.
std::vector<ProviderRow> ProviderRepository::list(const ProviderFilters& filters,
                                                  const http::PageWindow& window) {
    db::Statement query =
        m_connection->prepare(std::string{k_provider_columns} + std::string{k_provider_where} +
                              "ORDER BY lower(name), id LIMIT ?4 OFFSET ?5");
    query.bind(filters.organization_id, like_pattern(filters.q), filters.active, window.limit,
               window.offset);
    std::vector<ProviderRow> rows;
    while (query.step()) {
        rows.push_back(provider_of(query));
    }
    return rows;
}

// Binds the same first three values as list. An aggregate without GROUP BY returns one row even
// when nothing matches, so the result of step needs no check.
std::int64_t ProviderRepository::count(const ProviderFilters& filters) {
    db::Statement query = m_connection->prepare("SELECT COUNT(*) AS total FROM ai_providers " +
                                                std::string{k_provider_where});
    query.bind(filters.organization_id, like_pattern(filters.q), filters.active);
    query.step();
    return query.integer("total");
}

// Values are bound in the order of the placeholders, so a new column needs its place in the column
// list, in VALUES and in bind alike.
void ProviderRepository::insert(const ProviderRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO ai_providers (id, organization_id, supplier, name, models_json, active,"
            " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(row.id, row.organization_id, row.supplier, row.name, models_json(row.models).dump(),
              row.active, row.created_at, row.updated_at)
        .run();
}

// Supplier and created_at are not in the SET list, so a change to them in the given row is not
// stored. When no row has this id and organisation nothing is written, and the caller is not told.
void ProviderRepository::update(const ProviderRow& row) {
    m_connection
        ->prepare(
            "UPDATE ai_providers SET name = ?3, models_json = ?4, active = ?5, updated_at = ?6"
            " WHERE id = ?1 AND organization_id = ?2")
        .bind(row.id, row.organization_id, row.name, models_json(row.models).dump(), row.active,
              row.updated_at)
        .run();
}

std::optional<AgentRow> AgentRepository::find(std::string_view organization_id,
                                              std::string_view id) {
    db::Statement query = m_connection->prepare(std::string{k_agent_columns} +
                                                "WHERE id = ?1 AND organization_id = ?2");
    query.bind(id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return agent_of(query);
}

// The name order has the id as its tie-break, for steady pages as with providers. The limit and
// offset are ?5 and ?6 because the shared filter has one placeholder more than the provider one.
std::vector<AgentRow> AgentRepository::list(const AgentFilters& filters,
                                            const http::PageWindow& window) {
    db::Statement query =
        m_connection->prepare(std::string{k_agent_columns} + std::string{k_agent_where} +
                              "ORDER BY lower(name), id LIMIT ?5 OFFSET ?6");
    query.bind(filters.organization_id, like_pattern(filters.q), filters.provider_id,
               filters.active, window.limit, window.offset);
    std::vector<AgentRow> rows;
    while (query.step()) {
        rows.push_back(agent_of(query));
    }
    return rows;
}

std::int64_t AgentRepository::count(const AgentFilters& filters) {
    db::Statement query =
        m_connection->prepare("SELECT COUNT(*) AS total FROM agents " + std::string{k_agent_where});
    query.bind(filters.organization_id, like_pattern(filters.q), filters.provider_id,
               filters.active);
    query.step();
    return query.integer("total");
}

// Inactive agents count as well, so deactivating an agent does not free its slug. The answer
// describes the moment of the query; an insert that relies on it belongs in the same transaction.
bool AgentRepository::slug_taken(std::string_view organization_id, std::string_view slug) {
    db::Statement query = m_connection->prepare(
        "SELECT COUNT(*) AS total FROM agents WHERE organization_id = ?1 AND slug = ?2");
    query.bind(organization_id, slug);
    query.step();
    return query.integer("total") > 0;
}

// Stores the revision as given in the row; numbering starts from whatever the caller set, which is
// 1 for a default AgentRow.
void AgentRepository::insert(const AgentRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO agents (id, organization_id, slug, name, instructions, provider_id, model,"
            " inputs_json, output_schema_json, on_failure_json, limits_json, active, revision,"
            " created_at, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)")
        .bind(row.id, row.organization_id, row.slug, row.name, row.instructions, row.provider_id,
              row.model, inputs_json(row.inputs).dump(), schema_column(row),
              on_failure_json(row.on_failure).dump(), limits_json(row.limits).dump(), row.active,
              row.revision, row.created_at, row.updated_at)
        .run();
}

// Guards against lost updates by matching the old revision in the WHERE clause. The caller puts
// the new number in row.revision: with 4 stored, expected 4 and row.revision 5, the first writer
// leaves 5, and a second one still expecting 4 matches nothing and gets false. An id missing from
// the organisation gives false too. The slug and created_at are not in the SET list and keep their
// stored values.
bool AgentRepository::update(const AgentRow& row, std::int64_t expected_revision) {
    m_connection
        ->prepare(
            "UPDATE agents SET name = ?3, instructions = ?4, provider_id = ?5, model = ?6,"
            " inputs_json = ?7, output_schema_json = ?8, on_failure_json = ?9, limits_json = ?10,"
            " active = ?11, revision = ?12, updated_at = ?13"
            " WHERE id = ?1 AND organization_id = ?2 AND revision = ?14")
        .bind(row.id, row.organization_id, row.name, row.instructions, row.provider_id, row.model,
              inputs_json(row.inputs).dump(), schema_column(row),
              on_failure_json(row.on_failure).dump(), limits_json(row.limits).dump(), row.active,
              row.revision, row.updated_at, expected_revision)
        .run();
    // Must directly follow the update on this connection, since another write in between would
    // replace the count.
    return m_connection->changes() == 1;
}

// Gives each run the next sequence number, counted over all organisations and starting at 1 in an
// empty table. It exists to order runs that carry the same time text. The number is read first and
// written by a second statement, so both need to sit in one write transaction for numbers to stay
// distinct.
void ExecutionRepository::insert(const ExecutionRow& row) {
    db::Statement next = m_connection->prepare(
        "SELECT COALESCE(MAX(sequence), 0) + 1 AS next FROM agent_executions");
    next.step();
    const std::int64_t sequence = next.integer("next");
    m_connection
        ->prepare(
            "INSERT INTO agent_executions (id, organization_id, agent_id, agent_name,"
            " agent_revision, config_json, input_json, output_json, valid, input_tokens,"
            " output_tokens, cost_nanos, estimated, status, error, limit_name, request_id,"
            " request_number, task_id, at, sequence) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
            " ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)")
        .bind(row.id, row.organization_id, row.agent_id, row.agent_name, row.agent_revision,
              row.config_snapshot.dump(), row.input.dump(),
              row.output ? std::optional{row.output->dump()} : std::nullopt, row.valid,
              row.usage.input_tokens, row.usage.output_tokens, nanos(row.usage.cost),
              row.usage.estimated, status_name(row.status), row.error, row.limit, row.request_id,
              row.request_number, row.task_id, row.at, sequence)
        .run();
}

std::optional<ExecutionRow> ExecutionRepository::find(std::string_view organization_id,
                                                      std::string_view id) {
    db::Statement query = m_connection->prepare(std::string{k_execution_columns} +
                                                "WHERE id = ?1 AND organization_id = ?2");
    query.bind(id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return execution_of(query);
}

// The sequence decides between runs with an equal time, so the one inserted later comes first and
// paging stays steady.
std::vector<ExecutionRow> ExecutionRepository::list(const ExecutionFilters& filters,
                                                    const http::PageWindow& window) {
    db::Statement query =
        m_connection->prepare(std::string{k_execution_columns} + std::string{k_execution_where} +
                              "ORDER BY at DESC, sequence DESC LIMIT ?7 OFFSET ?8");
    query.bind(filters.organization_id, filters.agent_id, filters.status, filters.request_id,
               filters.from, filters.to, window.limit, window.offset);
    std::vector<ExecutionRow> rows;
    while (query.step()) {
        rows.push_back(execution_of(query));
    }
    return rows;
}

std::int64_t ExecutionRepository::count(const ExecutionFilters& filters) {
    db::Statement query = m_connection->prepare("SELECT COUNT(*) AS total FROM agent_executions " +
                                                std::string{k_execution_where});
    query.bind(filters.organization_id, filters.agent_id, filters.status, filters.request_id,
               filters.from, filters.to);
    query.step();
    return query.integer("total");
}

// Sums the runs in SQL, grouped by agent. The left join keeps runs whose agent has no row any
// more; their name then comes from the runs themselves, while an existing agent appears under its
// current name. MAX over estimated marks the sum as estimated once a single run in it was.
std::vector<UsageRow> ExecutionRepository::usage_by_agent(const ExecutionFilters& filters) {
    // Repeats the conditions of k_execution_where with the e. prefix, because both joined tables
    // have columns such as organization_id and the bare names would be ambiguous. A change to one
    // filter has to be made in the other.
    db::Statement query = m_connection->prepare(
        "SELECT e.agent_id AS agent_id, COALESCE(a.name, MAX(e.agent_name)) AS agent_name,"
        " COUNT(*) AS executions, SUM(e.input_tokens) AS input_tokens,"
        " SUM(e.output_tokens) AS output_tokens, SUM(e.cost_nanos) AS cost_nanos,"
        " MAX(e.estimated) AS estimated FROM agent_executions e"
        " LEFT JOIN agents a ON a.id = e.agent_id "
        "WHERE e.organization_id = ?1 AND (?2 IS NULL OR e.agent_id = ?2)"
        " AND (?3 IS NULL OR e.status = ?3) AND (?4 IS NULL OR e.request_id = ?4)"
        " AND (?5 IS NULL OR e.at >= ?5) AND (?6 IS NULL OR e.at < ?6)"
        " GROUP BY e.agent_id, a.name ORDER BY lower(COALESCE(a.name, MAX(e.agent_name))),"
        " e.agent_id");
    query.bind(filters.organization_id, filters.agent_id, filters.status, filters.request_id,
               filters.from, filters.to);
    std::vector<UsageRow> rows;
    while (query.step()) {
        rows.push_back(UsageRow{query.text("agent_id"), query.text("agent_name"),
                                query.integer("executions"), query.integer("input_tokens"),
                                query.integer("output_tokens"),
                                from_nanos(query.integer("cost_nanos")), query.flag("estimated")});
    }
    return rows;
}

// Totals one agent, or the whole organisation when agent_id is absent, from the start bound up to
// but excluding the end. Runs of every status count, failed ones included.
PeriodUsage ExecutionRepository::usage(std::string_view organization_id,
                                       const std::optional<std::string>& agent_id,
                                       std::string_view from, std::string_view to) {
    // SUM over no rows is NULL, so COALESCE turns an idle period into zeros. usage_by_agent can do
    // without it because a group holds at least one run.
    db::Statement query = m_connection->prepare(
        "SELECT COALESCE(SUM(input_tokens), 0) AS input_tokens,"
        " COALESCE(SUM(output_tokens), 0) AS output_tokens,"
        " COALESCE(SUM(cost_nanos), 0) AS cost_nanos FROM agent_executions"
        " WHERE organization_id = ?1 AND (?2 IS NULL OR agent_id = ?2) AND at >= ?3 AND at < ?4");
    query.bind(organization_id, agent_id, from, to);
    query.step();
    return PeriodUsage{query.integer("input_tokens"), query.integer("output_tokens"),
                       from_nanos(query.integer("cost_nanos"))};
}

}  // namespace integrations::ai
