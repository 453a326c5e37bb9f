/*
 * Reads and writes connectors, their operations and the log of executions through SQL on one
 * borrowed connection. Each kind of row has a shared SELECT text and a function that builds the
 * row from the current result by column name. Lists such as headers, inputs and outputs live in
 * text columns as JSON, with a pair of helpers for writing and reading each shape. A page and its
 * count use the same condition, so they must change together. Optional filters are bound as null,
 * which switches their part of the condition off.
 */
#include "integrations/connectors/repository.h"

namespace integrations::connectors {
namespace {

using nlohmann::json;

// These names are stored inside inputs_json and outputs_json. Renaming one affects rows already
// written: a name that parse_value_type does not know is read back as `any`.
std::string_view type_text(ValueType type) {
    switch (type) {
        case ValueType::string:
            return "string";
        case ValueType::number:
            return "number";
        case ValueType::integer:
            return "integer";
        case ValueType::boolean:
            return "boolean";
        case ValueType::object:
            return "object";
        case ValueType::array:
            return "array";
        case ValueType::any:
            break;
    }
    return "any";
}

// Writes the shape that pairs_of reads; the keys "name" and "value" must stay the same in both.
json pairs_json(const std::vector<Pair>& pairs) {
    json list = json::array();
    for (const Pair& pair : pairs) {
        list.push_back(json{{"name", pair.name}, {"value", pair.value}});
    }
    return list;
}

// A missing key becomes an empty string, but text that is not valid JSON, or a value of the wrong
// type, throws. The column must therefore hold at least "[]".
std::vector<Pair> pairs_of(const std::string& text) {
    std::vector<Pair> pairs;
    for (const json& item : json::parse(text)) {
        pairs.push_back(Pair{item.value("name", ""), item.value("value", "")});
    }
    return pairs;
}

json inputs_json(const std::vector<InputSpec>& inputs) {
    json list = json::array();
    for (const InputSpec& input : inputs) {
        list.push_back(json{
            {"name", input.name}, {"type", type_text(input.type)}, {"required", input.required}});
    }
    return list;
}

// Lenient about missing or unknown parts: {"name":"id"} is read as an input called id, of type
// `any` and not required.
std::vector<InputSpec> inputs_of(const std::string& text) {
    std::vector<InputSpec> inputs;
    for (const json& item : json::parse(text)) {
        inputs.push_back(
            InputSpec{item.value("name", ""),
                      parse_value_type(item.value("type", "")).value_or(ValueType::any),
                      item.value("required", false)});
    }
    return inputs;
}

json outputs_json(const std::vector<OutputSpec>& outputs) {
    json list = json::array();
    for (const OutputSpec& output : outputs) {
        list.push_back(json{{"name", output.name},
                            {"type", type_text(output.type)},
                            {"required", output.required},
                            {"jsonPath", output.json_path}});
    }
    return list;
}

// Reads like inputs_of, with one more default: without a jsonPath the output gets "$", which is
// the root in JSONPath.
std::vector<OutputSpec> outputs_of(const std::string& text) {
    std::vector<OutputSpec> outputs;
    for (const json& item : json::parse(text)) {
        outputs.push_back(
            OutputSpec{item.value("name", ""),
                       parse_value_type(item.value("type", "")).value_or(ValueType::any),
                       item.value("required", false), item.value("jsonPath", "$")});
    }
    return outputs;
}

// Ends with a space so that a WHERE can be joined on directly. connector_of asks for these columns
// by name, so one removed here must go there too.
constexpr std::string_view k_connector_columns =
    "SELECT id, organization_id, slug, name, description, active, homolog_base_url,"
    " homolog_auth_type, production_base_url, production_auth_type, created_at, updated_at"
    " FROM connectors ";

// ?1 the organisation, ?2 a LIKE pattern or null, ?3 1/0 or null.
constexpr std::string_view k_connector_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR lower(name) LIKE lower(?2) ESCAPE '\\'"
    " OR lower(description) LIKE lower(?2) ESCAPE '\\') AND (?3 IS NULL OR active = ?3) ";

// The values fill ConnectorRow by position. Most are strings, so two in the wrong order would
// still compile; keep the order of the struct.
ConnectorRow connector_of(const db::Statement& row) {
    return ConnectorRow{row.text("id"),
                        row.text("organization_id"),
                        row.text("slug"),
                        row.text("name"),
                        row.text("description"),
                        row.flag("active"),
                        {row.text("homolog_base_url"), row.text("homolog_auth_type")},
                        {row.text("production_base_url"), row.text("production_auth_type")},
                        row.text("created_at"),
                        row.text("updated_at")};
}

// Shared by the list and by find_operation, both of which pass their rows to operation_of.
constexpr std::string_view k_operation_columns =
    "SELECT id, organization_id, connector_id, name, method, path, query_json, headers_json,"
    " body_template, timeout_ms, inputs_json, outputs_json, is_write, verify_operation_id,"
    " created_at, updated_at FROM connector_operations ";

// Also filled by position. The four JSON columns are parsed for each row, so one malformed text
// makes the whole read throw.
OperationRow operation_of(const db::Statement& row) {
    return OperationRow{row.text("id"),
                        row.text("organization_id"),
                        row.text("connector_id"),
                        row.text("name"),
                        row.text("method"),
                        row.text("path"),
                        pairs_of(row.text("query_json")),
                        pairs_of(row.text("headers_json")),
                        row.text("body_template"),
                        row.integer("timeout_ms"),
                        inputs_of(row.text("inputs_json")),
                        outputs_of(row.text("outputs_json")),
                        row.flag("is_write"),
                        row.optional_text("verify_operation_id"),
                        row.text("created_at"),
                        row.text("updated_at")};
}

// With optional_text below, maps SQL NULL to JSON null and back.
json optional_json(const std::optional<std::string>& text) {
    return text ? json::parse(*text) : json(nullptr);
}

// A JSON null is stored as SQL NULL and not as the text "null"; any other value is stored as its
// dump.
std::optional<std::string> optional_text(const json& value) {
    return value.is_null() ? std::nullopt : std::optional<std::string>{value.dump()};
}

// `seq` is not selected: it serves to order the log and is not part of ExecutionRow.
constexpr std::string_view k_execution_columns =
    "SELECT id, organization_id, connector_id, operation_id, operation_name, environment, status,"
    " attempt, at, duration_ms, source, request_id, element_id, request_json, response_json,"
    " output_json, error_json, verification_json FROM connector_executions ";

// A null ?2 or ?3 makes its part true for each row, so with both null the organisation's whole log
// matches.
constexpr std::string_view k_execution_where =
    "WHERE organization_id = ?1 AND (?2 IS NULL OR connector_id = ?2)"
    " AND (?3 IS NULL OR operation_id = ?3) ";

// The request is parsed directly because insert_execution always writes its text. The other four
// may be NULL and go through optional_json.
ExecutionRow execution_of(const db::Statement& row) {
    return ExecutionRow{row.text("id"),
                        row.text("organization_id"),
                        row.text("connector_id"),
                        row.text("operation_id"),
                        row.text("operation_name"),
                        row.text("environment"),
                        row.text("status"),
                        row.integer("attempt"),
                        row.text("at"),
                        row.integer("duration_ms"),
                        row.text("source"),
                        row.optional_text("request_id"),
                        row.optional_text("element_id"),
                        json::parse(row.text("request_json")),
                        optional_json(row.optional_text("response_json")),
                        optional_json(row.optional_text("output_json")),
                        optional_json(row.optional_text("error_json")),
                        optional_json(row.optional_text("verification_json"))};
}

// Keeps three states apart: true is 1, false is 0, and no filter is null. Turning false into null
// would list active connectors as well.
std::optional<std::int64_t> flag_filter(std::optional<bool> value) {
    return value ? std::optional<std::int64_t>{*value ? 1 : 0} : std::nullopt;
}

}  // namespace

// Builds a "contains" pattern in which the user's text is taken literally: 50%_a becomes
// %50\%\_a%. It relies on the ESCAPE '\' in the queries that use it. Empty text gives %%, which
// matches any name, while no text gives null and turns the filter off.
std::optional<std::string> like_pattern(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string pattern = "%";
    for (const char c : *text) {
        // The backslash must be escaped too, or one typed by the user would change the meaning of
        // the character after it.
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

std::vector<ConnectorRow> ConnectorRepository::list(const ConnectorFilters& filters,
                                                    const http::PageWindow& window) {
    // Numbers 1 to 3 belong to the shared condition, so the page takes ?4 and ?5. Ordering by id
    // after the name gives connectors with equal names a fixed order; without it a row could show
    // up on two pages or on none.
    db::Statement query =
        m_connection->prepare(std::string{k_connector_columns} + std::string{k_connector_where} +
                              "ORDER BY lower(name), id LIMIT ?4 OFFSET ?5");
    // Binds by position, so the arguments must follow the numbers in the SQL.
    query.bind(filters.organization_id, like_pattern(filters.q), flag_filter(filters.active),
               window.limit, window.offset);
    std::vector<ConnectorRow> rows;
    while (query.step()) {
        // The row is built before the next step, because the statement shows only its current
        // result.
        rows.push_back(connector_of(query));
    }
    return rows;
}

// Uses the condition of `list` without the page, so it gives the total over all pages.
std::int64_t ConnectorRepository::count(const ConnectorFilters& filters) {
    db::Statement query = m_connection->prepare("SELECT count(*) AS total FROM connectors " +
                                                std::string{k_connector_where});
    query.bind(filters.organization_id, like_pattern(filters.q), flag_filter(filters.active));
    // count(*) without grouping yields exactly one row, even when nothing matches, so the result
    // of step needs no test.
    query.step();
    return query.integer("total");
}

// An id that belongs to another organisation is simply not found.
std::optional<ConnectorRow> ConnectorRepository::find(const std::string& organization_id,
                                                      const std::string& id) {
    db::Statement query = m_connection->prepare(std::string{k_connector_columns} +
                                                "WHERE organization_id = ?1 AND id = ?2");
    query.bind(organization_id, id);
    if (!query.step()) {
        return std::nullopt;
    }
    return connector_of(query);
}

// Slugs are compared within one organisation, so two organisations may use the same one. Inactive
// connectors count as well.
bool ConnectorRepository::slug_taken(const std::string& organization_id, const std::string& slug) {
    return m_connection
        ->prepare("SELECT 1 AS found FROM connectors WHERE organization_id = ?1 AND slug = ?2")
        .bind(organization_id, slug)
        .step();
}

// Stores each environment's address and auth type only; the row carries no secret.
void ConnectorRepository::insert(const ConnectorRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO connectors (id, organization_id, slug, name, description, active,"
            " homolog_base_url, homolog_auth_type, production_base_url, production_auth_type,"
            " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
        .bind(row.id, row.organization_id, row.slug, row.name, row.description, row.active,
              row.homolog.base_url, row.homolog.auth_type, row.production.base_url,
              row.production.auth_type, row.created_at, row.updated_at)
        .run();
}

// The slug and created_at are not in the SET list, so changes to them in `row` are not saved. When
// no row matches, nothing is changed and the caller is not told.
void ConnectorRepository::update(const ConnectorRow& row) {
    m_connection
        ->prepare(
            "UPDATE connectors SET name = ?3, description = ?4, active = ?5, homolog_base_url = ?6,"
            " homolog_auth_type = ?7, production_base_url = ?8, production_auth_type = ?9,"
            " updated_at = ?10 WHERE organization_id = ?1 AND id = ?2")
        .bind(row.organization_id, row.id, row.name, row.description, row.active,
              row.homolog.base_url, row.homolog.auth_type, row.production.base_url,
              row.production.auth_type, row.updated_at)
        .run();
}

// Selects by connector alone, without the organisation, so the caller must already know that the
// connector belongs to the right one. The search looks at the name and the path.
std::vector<OperationRow> ConnectorRepository::operations(const std::string& connector_id,
                                                          const std::optional<std::string>& q,
                                                          std::optional<http::PageWindow> window) {
    db::Statement query = m_connection->prepare(
        std::string{k_operation_columns} +
        "WHERE connector_id = ?1 AND (?2 IS NULL OR lower(name) LIKE lower(?2) ESCAPE '\\'"
        " OR lower(path) LIKE lower(?2) ESCAPE '\\')"
        " ORDER BY lower(name), id LIMIT ?3 OFFSET ?4");
    // Without a window the limit is -1, which SQLite takes as no limit, so one query serves both a
    // page and the full list.
    query.bind(connector_id, like_pattern(q), window ? window->limit : -1,
               window ? window->offset : 0);
    std::vector<OperationRow> rows;
    while (query.step()) {
        rows.push_back(operation_of(query));
    }
    return rows;
}

// Repeats the condition written out in `operations`; a change to one must be made in the other, or
// the total will not fit the pages.
std::int64_t ConnectorRepository::operation_count(const std::string& connector_id,
                                                  const std::optional<std::string>& q) {
    db::Statement query = m_connection->prepare(
        "SELECT count(*) AS total FROM connector_operations WHERE connector_id = ?1"
        " AND (?2 IS NULL OR lower(name) LIKE lower(?2) ESCAPE '\\'"
        " OR lower(path) LIKE lower(?2) ESCAPE '\\')");
    query.bind(connector_id, like_pattern(q));
    query.step();
    return query.integer("total");
}

// Looks the operation up by organisation and id, without its connector; a caller that needs a
// certain connector must compare connector_id.
std::optional<OperationRow> ConnectorRepository::find_operation(const std::string& organization_id,
                                                                const std::string& id) {
    db::Statement query = m_connection->prepare(std::string{k_operation_columns} +
                                                "WHERE organization_id = ?1 AND id = ?2");
    query.bind(organization_id, id);
    if (!query.step()) {
        return std::nullopt;
    }
    return operation_of(query);
}

// The lists are dumped to JSON text, in the shapes operation_of parses. An empty list is stored as
// "[]", which reads back as empty.
void ConnectorRepository::insert_operation(const OperationRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO connector_operations (id, organization_id, connector_id, name, method,"
            " path, query_json, headers_json, body_template, timeout_ms, inputs_json,"
            " outputs_json, is_write, verify_operation_id, created_at, updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)")
        .bind(row.id, row.organization_id, row.connector_id, row.name, row.method, row.path,
              pairs_json(row.query).dump(), pairs_json(row.headers).dump(), row.body_template,
              row.timeout_ms, inputs_json(row.inputs).dump(), outputs_json(row.outputs).dump(),
              row.is_write, row.verify_operation_id, row.created_at, row.updated_at)
        .run();
}

// connector_id and created_at are left as stored, so an operation cannot be moved to another
// connector this way. The JSON columns are replaced whole, so `row` must hold the complete lists
// and not just the changed entries.
void ConnectorRepository::update_operation(const OperationRow& row) {
    m_connection
        ->prepare(
            "UPDATE connector_operations SET name = ?3, method = ?4, path = ?5, query_json = ?6,"
            " headers_json = ?7, body_template = ?8, timeout_ms = ?9, inputs_json = ?10,"
            " outputs_json = ?11, is_write = ?12, verify_operation_id = ?13, updated_at = ?14"
            " WHERE organization_id = ?1 AND id = ?2")
        .bind(row.organization_id, row.id, row.name, row.method, row.path,
              pairs_json(row.query).dump(), pairs_json(row.headers).dump(), row.body_template,
              row.timeout_ms, inputs_json(row.inputs).dump(), outputs_json(row.outputs).dump(),
              row.is_write, row.verify_operation_id, row.updated_at)
        .run();
}

// Does not look at operations that name this one in verify_operation_id; operations_verified_by is
// the query that finds them.
void ConnectorRepository::delete_operation(const std::string& organization_id,
                                           const std::string& id) {
    m_connection->prepare("DELETE FROM connector_operations WHERE organization_id = ?1 AND id = ?2")
        .bind(organization_id, id)
        .run();
}

// Gives the names, not the ids, of the connector's operations that use `id` as their verifying
// operation. Empty when there are none.
std::vector<std::string> ConnectorRepository::operations_verified_by(
    const std::string& connector_id, const std::string& id) {
    db::Statement query = m_connection->prepare(
        "SELECT name FROM connector_operations WHERE connector_id = ?1 AND verify_operation_id = ?2"
        " ORDER BY name");
    query.bind(connector_id, id);
    std::vector<std::string> names;
    while (query.step()) {
        names.push_back(query.text("name"));
    }
    return names;
}

// `seq` is worked out inside the INSERT as the highest so far plus one, across all organisations:
// an empty table gives 1, a highest of 41 gives 42. The request is always dumped, while response,
// output, error and verification become NULL when they are JSON null.
void ConnectorRepository::insert_execution(const ExecutionRow& row) {
    m_connection
        ->prepare(
            "INSERT INTO connector_executions (id, organization_id, connector_id, operation_id,"
            " operation_name, environment, status, attempt, at, duration_ms, source, request_id,"
            " element_id, request_json, response_json, output_json, error_json,"
            " verification_json, seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12,"
            " ?13, ?14, ?15, ?16, ?17, ?18,"
            " (SELECT coalesce(max(seq), 0) + 1 FROM connector_executions))")
        .bind(row.id, row.organization_id, row.connector_id, row.operation_id, row.operation_name,
              row.environment, row.status, row.attempt, row.at, row.duration_ms, row.source,
              row.request_id, row.element_id, row.request.dump(), optional_text(row.response),
              optional_text(row.output), optional_text(row.error), optional_text(row.verification))
        .run();
}

std::vector<ExecutionRow> ConnectorRepository::executions(const ExecutionFilters& filters,
                                                          const http::PageWindow& window) {
    // Sorted by `seq`, so the latest insert comes first even when several executions share the
    // same `at`.
    db::Statement query =
        m_connection->prepare(std::string{k_execution_columns} + std::string{k_execution_where} +
                              "ORDER BY seq DESC LIMIT ?4 OFFSET ?5");
    query.bind(filters.organization_id, filters.connector_id, filters.operation_id, window.limit,
               window.offset);
    std::vector<ExecutionRow> rows;
    while (query.step()) {
        rows.push_back(execution_of(query));
    }
    return rows;
}

// Takes the same filters and condition as `executions`, so its total covers the pages listed
// there.
std::int64_t ConnectorRepository::execution_count(const ExecutionFilters& filters) {
    db::Statement query = m_connection->prepare(
        "SELECT count(*) AS total FROM connector_executions " + std::string{k_execution_where});
    query.bind(filters.organization_id, filters.connector_id, filters.operation_id);
    query.step();
    return query.integer("total");
}

}  // namespace integrations::connectors
