/*
 * Runs the SQL on app_versions and step_field_rules and turns their rows into the structs the
 * services work with. The record reads share one SELECT and one row reader, so a column added to
 * one has to be added to the other; list and count share one WHERE, so a page and its total speak
 * of the same rows. Documents leave as raw text when they are to be copied and parsed when they
 * are to be used. No method opens a transaction: a caller that needs several steps to hold
 * together, such as next_number and then insert, wraps them itself.
 */
#include "modelling/versions/repository.h"

#include <array>
#include <utility>

#include "db/names.h"

#include "modelling/versions/access.h"

namespace modelling::versions {
namespace {

using nlohmann::json;

// These names are the text kept in the status column. The SQL in set_published, set_unpublished
// and published spells its status out by hand, so renaming one here means changing those
// statements and the stored rows as well. The 4 is the number of rows: a new status needs its own
// row and a larger count.
constexpr db::NameTable<VersionStatus, 4> k_status_names{{
    {VersionStatus::draft, "draft"},
    {VersionStatus::published, "published"},
    {VersionStatus::unpublished, "unpublished"},
    {VersionStatus::retired, "retired"},
}};

// The columns read_version reads, from the version `v` with its source `b` and the people `u`
// (author) and `pu` (publisher).
constexpr std::string_view k_version_select =
    "SELECT v.id AS id, v.application_id AS application_id, v.organization_id AS organization_id,"
    " v.number AS number, v.status AS status, v.change_description AS change_description,"
    " v.based_on_version_id AS based_on_version_id, b.number AS based_on_number,"
    " v.created_by AS created_by, u.name AS created_by_name, v.created_at AS created_at,"
    " v.is_default AS is_default, v.published_at AS published_at,"
    " v.published_by AS published_by, pu.name AS published_by_name FROM app_versions v"
    " LEFT JOIN app_versions b ON b.id = v.based_on_version_id"
    " LEFT JOIN users u ON u.id = v.created_by"
    " LEFT JOIN users pu ON pu.id = v.published_by ";

// The filter's conditions on `v`, with the organisation at ?1, the application at ?2, the status
// at ?3 and the text at ?4.
constexpr std::string_view k_filter_where =
    "WHERE v.organization_id = ?1 AND v.application_id = ?2 AND (?3 IS NULL OR v.status = ?3)"
    " AND (?4 IS NULL OR instr(lower(v.change_description), lower(?4)) > 0)";

// Tells two kinds of missing apart. A null id means nobody is named and gives none; an id whose
// user the LEFT JOIN did not find still gives a person, with that id and an empty name.
std::optional<PersonRef> read_person(const db::Statement& row, std::string_view id_column,
                                     std::string_view name_column) {
    if (row.is_null(id_column)) {
        return std::nullopt;
    }
    return PersonRef{row.text(id_column), row.optional_text(name_column).value_or("")};
}

// Needs a row of k_version_select, since it reads the columns by their aliases. A status outside
// k_status_names throws and does not fall back to a default, so a single such row makes the whole
// find or list fail.
VersionRow read_version(const db::Statement& row) {
    const std::optional<VersionStatus> status = parse_status(row.text("status"));
    if (!status) {
        throw db::Error("unknown version status " + row.text("status"));
    }
    // based_on_number comes from the joined source version, not from the version's own row. It is
    // null when there is no source, and also when the source row is gone, in which case
    // based_on_version_id still holds the id.
    return VersionRow{
        .id = row.text("id"),
        .application_id = row.text("application_id"),
        .organization_id = row.text("organization_id"),
        .number = row.integer("number"),
        .status = *status,
        .change_description = row.text("change_description"),
        .based_on_version_id = row.optional_text("based_on_version_id"),
        .based_on_number = row.is_null("based_on_number")
                               ? std::nullopt
                               : std::optional{row.integer("based_on_number")},
        .created_by = read_person(row, "created_by", "created_by_name"),
        .created_at = row.text("created_at"),
        .is_default = row.flag("is_default"),
        .published_at = row.optional_text("published_at"),
        .published_by = read_person(row, "published_by", "published_by_name"),
    };
}

// None has to reach the statement as a null, because the filter takes `?3 IS NULL` to mean that
// every status passes.
std::optional<std::string> status_text(const std::optional<VersionStatus>& status) {
    if (!status) {
        return std::nullopt;
    }
    return std::string{status_name(*status)};
}

json stored_list(const std::string& text) {
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // is not an array. Broken text and an object such as {"a":1} therefore both end as an empty
    // list.
    json document = json::parse(text, nullptr, false);
    return document.is_array() ? document : json::array();
}

}  // namespace

std::string_view status_name(VersionStatus status) {
    return db::name_in(k_status_names, status);
}

// None for a name outside the table, and the caller decides what that means: read_version treats
// it as bad data, the status filter of the routes as a bad request.
std::optional<VersionStatus> parse_status(std::string_view name) {
    return db::value_in(k_status_names, name);
}

std::optional<VersionRow> VersionRepository::find(std::string_view organization_id,
                                                  std::string_view version_id) {
    // The organisation is part of the condition, so a version of another organisation looks
    // exactly like one that does not exist.
    db::Statement query = m_connection->prepare(std::string{k_version_select} +
                                                "WHERE v.id = ?1 AND v.organization_id = ?2");
    query.bind(version_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_version(query);
}

std::vector<VersionRow> VersionRepository::list(const VersionFilter& filter, std::int64_t limit,
                                                std::int64_t offset) {
    // k_filter_where owns ?1 to ?4, so the page window takes ?5 and ?6; a new filter condition
    // with its own parameter has to keep this numbering and the bind order in step. With limit 20
    // and offset 20 the page starts at the 21st highest number that passes the filter.
    db::Statement query =
        m_connection->prepare(std::string{k_version_select} + std::string{k_filter_where} +
                              " ORDER BY v.number DESC LIMIT ?5 OFFSET ?6");
    query.bind(filter.organization_id, filter.application_id, status_text(filter.status),
               filter.text, limit, offset);
    std::vector<VersionRow> rows;
    while (query.step()) {
        rows.push_back(read_version(query));
    }
    return rows;
}

std::int64_t VersionRepository::count(const VersionFilter& filter) {
    // The filter names only columns of `v`, so the count does without the joins of
    // k_version_select.
    db::Statement query = m_connection->prepare("SELECT COUNT(*) AS total FROM app_versions v " +
                                                std::string{k_filter_where});
    query.bind(filter.organization_id, filter.application_id, status_text(filter.status),
               filter.text);
    // COUNT(*) without GROUP BY gives one row even when nothing matches, with 0 as the total, so
    // there is no empty case to test.
    query.step();
    return query.integer("total");
}

bool VersionRepository::application_exists(std::string_view organization_id,
                                           std::string_view application_id) {
    db::Statement query = m_connection->prepare(
        "SELECT EXISTS (SELECT 1 FROM applications WHERE id = ?1 AND organization_id = ?2)"
        " AS found");
    query.bind(application_id, organization_id);
    query.step();
    return query.flag("found");
}

std::optional<StoredDocuments> VersionRepository::stored_documents(std::string_view organization_id,
                                                                   std::string_view application_id,
                                                                   std::string_view version_id) {
    // The application is in the condition because create_draft relies on this read to check the
    // source: a version of another application gives none, even within the same organisation.
    db::Statement query = m_connection->prepare(
        "SELECT form_json, form_revision, form_updated_at, flow_json, flow_revision,"
        " autofill_json, autofill_updated_at FROM app_versions"
        " WHERE id = ?1 AND application_id = ?2 AND organization_id = ?3");
    query.bind(version_id, application_id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return StoredDocuments{
        .form_json = query.text("form_json"),
        .form_revision = query.integer("form_revision"),
        .form_updated_at = query.optional_text("form_updated_at"),
        .flow_json = query.text("flow_json"),
        .flow_revision = query.integer("flow_revision"),
        .fill_rules_json = query.text("autofill_json"),
        .fill_rules_updated_at = query.optional_text("autofill_updated_at"),
    };
}

std::optional<ParsedDocuments> VersionRepository::documents(std::string_view version_id) {
    db::Statement query = m_connection->prepare(
        "SELECT form_json, flow_json, autofill_json FROM app_versions WHERE id = ?1");
    query.bind(version_id);
    if (!query.step()) {
        return std::nullopt;
    }
    // The three texts are read independently, so one of the wrong shape comes out empty without
    // affecting the other two.
    return ParsedDocuments{stored_object(query.text("form_json")),
                           stored_object(query.text("flow_json")),
                           stored_list(query.text("autofill_json"))};
}

std::optional<json> VersionRepository::step_field_states(std::string_view version_id,
                                                         std::string_view step_id) {
    db::Statement query = m_connection->prepare(
        "SELECT fields_json FROM step_field_rules WHERE version_id = ?1 AND step_id = ?2");
    query.bind(version_id, step_id);
    // No row and an empty object are different answers: none means nothing is stored for the step,
    // while a stored {} comes back as an object without fields.
    if (!query.step()) {
        return std::nullopt;
    }
    return stored_object(query.text("fields_json"));
}

std::int64_t VersionRepository::next_number(std::string_view application_id) {
    // Versions of every status count towards the maximum, and gaps are not filled: numbers 1, 2
    // and 5 give 6, and an application without versions gives 0 + 1 = 1. The number is only
    // computed, not reserved, so the insert that uses it belongs in the same transaction.
    db::Statement query = m_connection->prepare(
        "SELECT COALESCE(MAX(number), 0) + 1 AS next FROM app_versions WHERE application_id = ?1");
    query.bind(application_id);
    query.step();
    return query.integer("next");
}

// The 19 values are bound by position, so the column list, the placeholders and the bind arguments
// must stay in the same order. The fill rules go into the autofill columns.
void VersionRepository::insert(const NewVersion& version) {
    const StoredDocuments& documents = version.documents;
    m_connection
        ->prepare(
            "INSERT INTO app_versions (id, application_id, organization_id, number, status,"
            " change_description, based_on_version_id, created_by, is_default, created_at,"
            " published_at, published_by, form_json, form_revision, form_updated_at, flow_json,"
            " flow_revision, autofill_json, autofill_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6,"
            " ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)")
        .bind(version.id, version.application_id, version.organization_id, version.number,
              status_name(version.status), version.change_description, version.based_on_version_id,
              version.created_by, version.is_default, version.created_at, version.published_at,
              version.published_by, documents.form_json, documents.form_revision,
              documents.form_updated_at, documents.flow_json, documents.flow_revision,
              documents.fill_rules_json, documents.fill_rules_updated_at)
        .run();
}

// Copies inside the database without parsing, and keeps the source's updated_at. The target is ?1
// and the source ?2, which is why `to` is bound first.
void VersionRepository::copy_step_field_states(std::string_view from, std::string_view to) {
    m_connection
        ->prepare(
            "INSERT INTO step_field_rules (version_id, step_id, fields_json, updated_at)"
            " SELECT ?1, step_id, fields_json, updated_at FROM step_field_rules"
            " WHERE version_id = ?2")
        .bind(to, from)
        .run();
}

void VersionRepository::set_change_description(std::string_view version_id,
                                               std::string_view description) {
    m_connection->prepare("UPDATE app_versions SET change_description = ?2 WHERE id = ?1")
        .bind(version_id, description)
        .run();
}

// Publishing again replaces the earlier time and person. The default flag is dropped even if the
// version had it, so the caller has to follow up with set_default.
void VersionRepository::set_published(std::string_view version_id, std::string_view published_at,
                                      std::string_view published_by) {
    m_connection
        ->prepare(
            "UPDATE app_versions SET status = 'published', published_at = ?2, published_by = ?3,"
            " is_default = 0 WHERE id = ?1")
        .bind(version_id, published_at, published_by)
        .run();
}

// published_at and published_by stay as they were, so a withdrawn version still tells when and by
// whom it was last published.
void VersionRepository::set_unpublished(std::string_view version_id) {
    m_connection
        ->prepare("UPDATE app_versions SET status = 'unpublished', is_default = 0 WHERE id = ?1")
        .bind(version_id)
        .run();
}

std::vector<PublishedVersion> VersionRepository::published(std::string_view application_id) {
    db::Statement query = m_connection->prepare(
        "SELECT id, is_default FROM app_versions WHERE application_id = ?1"
        " AND status = 'published' ORDER BY number DESC");
    query.bind(application_id);
    std::vector<PublishedVersion> list;
    while (query.step()) {
        list.push_back(PublishedVersion{query.text("id"), query.flag("is_default")});
    }
    return list;
}

// One UPDATE over the application's versions sets and clears together, so two defaults cannot
// remain. With none, `id = NULL` is not true for any row and the ELSE clears them all; an id from
// another application has the same effect. The status is not looked at here.
void VersionRepository::set_default(std::string_view application_id,
                                    const std::optional<std::string>& version_id) {
    m_connection
        ->prepare(
            "UPDATE app_versions SET is_default = CASE WHEN id = ?2 THEN 1 ELSE 0 END"
            " WHERE application_id = ?1")
        .bind(application_id, version_id)
        .run();
}

}  // namespace modelling::versions
