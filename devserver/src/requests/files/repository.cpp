/*
 * Runs the SQL for request drafts, files, their numbered versions and the usages of each version.
 * Reads of files and versions share column lists and become records through file_row and
 * version_row. No function opens a transaction, so a caller with several steps, such as taking a
 * number and inserting its version, has to hold them together. A purge must collect the hashes
 * before it deletes the files, because they are found through the file rows, and ask hash_in_use
 * only afterwards.
 */
#include "requests/files/repository.h"

namespace requests::files::repository {
namespace {

// A file with what its current version and its version count add.
constexpr std::string_view k_file_columns =
    "SELECT f.id, f.organization_id, f.owner_type, f.owner_id, f.field_id, f.name,"
    " f.current_version, COALESCE(f.created_by, '') AS created_by, f.created_at,"
    " v.size, v.content_type,"
    " (SELECT COUNT(*) FROM file_versions c WHERE c.file_id = f.id) AS versions_count"
    " FROM files f JOIN file_versions v ON v.file_id = f.id AND v.version = f.current_version ";

// In SQL a null never equals anything, so the case without a field needs its own branch. With ?4
// null only rows without a field pass; with ?4 set to "photo" only the rows of that field do. The
// text relies on the alias f and takes ?1 to ?4, so further parameters start at ?5.
constexpr std::string_view k_owner_where =
    "WHERE f.organization_id = ?1 AND f.owner_type = ?2 AND f.owner_id = ?3"
    " AND ((?4 IS NULL AND f.field_id IS NULL) OR f.field_id = ?4) ";

// The LEFT JOIN keeps versions whose uploader has no users row. COALESCE turns the nulls into
// empty text, because version_row reads both columns as plain text.
constexpr std::string_view k_version_columns =
    "SELECT v.file_id, v.version, v.name, v.size, v.content_type, v.sha256, v.status,"
    " COALESCE(v.uploaded_by, '') AS uploaded_by, COALESCE(u.name, '') AS uploader_name,"
    " v.uploaded_at FROM file_versions v LEFT JOIN users u ON u.id = v.uploaded_by ";

// Files of owner types whose drafts are gone: none alive since the time.
constexpr std::string_view k_expired_draft_files =
    "owner_type = ?1 AND owner_id NOT IN (SELECT id FROM request_drafts WHERE created_at >= ?2)";

// Reads columns by name, so it fits only queries built on k_file_columns, including the computed
// versions_count.
FileRecord file_row(const db::Statement& row) {
    return FileRecord{row.text("id"),
                      row.text("organization_id"),
                      Owner{row.text("owner_type"), row.text("owner_id")},
                      row.optional_text("field_id"),
                      row.text("name"),
                      row.integer("current_version"),
                      row.integer("versions_count"),
                      row.integer("size"),
                      row.text("content_type"),
                      row.text("created_by"),
                      row.text("created_at")};
}

// The id settles the order of usages recorded at the same time.
std::vector<Usage> usages(db::Connection& connection, std::string_view file_id,
                          std::int64_t version) {
    db::Statement query = connection.prepare(
        "SELECT kind, task_id, at FROM file_usages WHERE file_id = ?1 AND version = ?2"
        " ORDER BY at, id");
    query.bind(file_id, version);
    std::vector<Usage> list;
    while (query.step()) {
        list.push_back(Usage{query.text("kind"), query.text("task_id"), query.text("at")});
    }
    return list;
}

// The usages come from a second query on the same connection, run for each version while the
// caller's statement is still open. Listing 20 versions therefore takes 21 queries.
FileVersion version_row(db::Connection& connection, const db::Statement& row) {
    FileVersion version{
        row.text("file_id"),      row.integer("version"),
        row.text("name"),         row.integer("size"),
        row.text("content_type"), row.text("sha256"),
        row.text("status"),       Person{row.text("uploaded_by"), row.text("uploader_name")},
        row.text("uploaded_at"),  {}};
    version.used_in = usages(connection, version.file_id, version.version);
    return version;
}

// COUNT(*) without GROUP BY gives exactly one row, even when nothing matches, so the result of
// step needs no test. The query has to name its column total.
std::int64_t single_count(db::Statement& query) {
    query.step();
    return query.integer("total");
}

}  // namespace

// SQLite lists temporary and attached databases here too, so the entry is picked by name and not
// by position.
std::string database_file(db::Connection& connection) {
    db::Statement query = connection.prepare("PRAGMA database_list");
    while (query.step()) {
        if (query.text("name") == "main") {
            return query.text("file");
        }
    }
    return {};
}

void insert_draft(db::Connection& connection, const DraftRecord& draft) {
    connection
        .prepare(
            "INSERT INTO request_drafts (id, organization_id, created_by, created_at, version_id)"
            " VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(draft.id, draft.organization_id, draft.created_by, draft.created_at, draft.version_id)
        .run();
}

// The organization is part of the condition, so another organization's draft looks the same as a
// missing one.
std::optional<DraftRecord> find_draft(db::Connection& connection, std::string_view organization_id,
                                      std::string_view id) {
    db::Statement query = connection.prepare(
        "SELECT id, organization_id, created_by, created_at, version_id FROM request_drafts"
        " WHERE id = ?1 AND organization_id = ?2");
    query.bind(id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return DraftRecord{query.text("id"), query.text("organization_id"), query.text("created_by"),
                       query.text("created_at"), query.optional_text("version_id")};
}

void delete_draft(db::Connection& connection, std::string_view id) {
    connection.prepare("DELETE FROM request_drafts WHERE id = ?1").bind(id).run();
}

std::vector<FileRecord> list_files(db::Connection& connection, std::string_view organization_id,
                                   const Owner& owner, const std::optional<std::string>& field_id,
                                   std::int64_t limit, std::int64_t offset) {
    // The id breaks ties between files created at the same time; without it, such files could
    // repeat or go missing between pages. A limit of 20 with offset 20 gives the 21st to the 40th
    // file.
    db::Statement query =
        connection.prepare(std::string{k_file_columns} + std::string{k_owner_where} +
                           "ORDER BY f.created_at DESC, f.id DESC LIMIT ?5 OFFSET ?6");
    query.bind(organization_id, owner.type, owner.id, field_id, limit, offset);
    std::vector<FileRecord> list;
    while (query.step()) {
        list.push_back(file_row(query));
    }
    return list;
}

// Shares its condition with list_files, so the total and the pages describe the same set of files.
std::int64_t count_files(db::Connection& connection, std::string_view organization_id,
                         const Owner& owner, const std::optional<std::string>& field_id) {
    db::Statement query =
        connection.prepare("SELECT COUNT(*) AS total FROM files f " + std::string{k_owner_where});
    query.bind(organization_id, owner.type, owner.id, field_id);
    return single_count(query);
}

std::optional<FileRecord> find_file(db::Connection& connection, std::string_view organization_id,
                                    std::string_view id) {
    db::Statement query = connection.prepare(std::string{k_file_columns} +
                                             "WHERE f.id = ?1 AND f.organization_id = ?2");
    query.bind(id, organization_id);
    if (!query.step()) {
        return std::nullopt;
    }
    return file_row(query);
}

// The file appears in find_file and list_files only once insert_version has stored the row for its
// current_version, because their query joins the two. Size, content type and version count are not
// written here, since reads take them from the versions.
void insert_file(db::Connection& connection, const FileRecord& file) {
    connection
        .prepare(
            "INSERT INTO files (id, organization_id, owner_type, owner_id, field_id, name,"
            " current_version, created_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .bind(file.id, file.organization_id, file.owner.type, file.owner.id, file.field_id,
              file.name, file.current_version, file.created_by, file.created_at)
        .run();
}

// A file at version 3 moves to 4 and 4 is returned, for which the caller then has to insert the
// version row. Until that row exists, the join in k_file_columns does not find the file.
std::optional<std::int64_t> next_version(db::Connection& connection,
                                         std::string_view organization_id, std::string_view file_id,
                                         std::string_view name) {
    db::Statement query = connection.prepare(
        "UPDATE files SET current_version = current_version + 1, name = ?3"
        " WHERE id = ?1 AND organization_id = ?2 RETURNING current_version");
    query.bind(file_id, organization_id, name);
    if (!query.step()) {
        return std::nullopt;
    }
    const std::int64_t number = query.integer("current_version");
    // Runs the UPDATE to its end instead of leaving it after its one row. The number is read
    // beforehand, as the row is gone after the next step.
    while (query.step()) {
    }
    return number;
}

// The field ids stay as they are, so a file attached to a form field is still listed under that
// field for its new owner.
std::int64_t move_files(db::Connection& connection, std::string_view organization_id,
                        const Owner& from, const Owner& to) {
    connection
        .prepare(
            "UPDATE files SET owner_type = ?4, owner_id = ?5"
            " WHERE organization_id = ?1 AND owner_type = ?2 AND owner_id = ?3")
        .bind(organization_id, from.type, from.id, to.type, to.id)
        .run();
    // Reports on the latest change made through this connection, so no other write may come
    // between the update and this call.
    return connection.changes();
}

// Only the uploader's id is stored, since the name is joined in on reading. The used_in list is
// not saved here; usages go in through insert_usage.
void insert_version(db::Connection& connection, const FileVersion& version) {
    connection
        .prepare(
            "INSERT INTO file_versions (file_id, version, name, size, content_type, sha256,"
            " status, uploaded_by, uploaded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .bind(version.file_id, version.version, version.name, version.size, version.content_type,
              version.sha256, version.status, version.uploaded_by.id, version.uploaded_at)
        .run();
}

// Selects by file id alone, so the file's organization has to be checked beforehand, as find_file
// does.
std::vector<FileVersion> list_versions(db::Connection& connection, std::string_view file_id,
                                       std::int64_t limit, std::int64_t offset) {
    db::Statement query = connection.prepare(std::string{k_version_columns} +
                                             "WHERE v.file_id = ?1 ORDER BY v.version DESC"
                                             " LIMIT ?2 OFFSET ?3");
    query.bind(file_id, limit, offset);
    std::vector<FileVersion> list;
    while (query.step()) {
        list.push_back(version_row(connection, query));
    }
    return list;
}

std::int64_t count_versions(db::Connection& connection, std::string_view file_id) {
    db::Statement query =
        connection.prepare("SELECT COUNT(*) AS total FROM file_versions WHERE file_id = ?1");
    query.bind(file_id);
    return single_count(query);
}

std::optional<FileVersion> find_version(db::Connection& connection, std::string_view file_id,
                                        std::int64_t version) {
    db::Statement query = connection.prepare(std::string{k_version_columns} +
                                             "WHERE v.file_id = ?1 AND v.version = ?2");
    query.bind(file_id, version);
    if (!query.step()) {
        return std::nullopt;
    }
    return version_row(connection, query);
}

void insert_usage(db::Connection& connection, std::string_view file_id, std::int64_t version,
                  const Usage& usage) {
    connection
        .prepare(
            "INSERT INTO file_usages (file_id, version, kind, task_id, at)"
            " VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(file_id, version, usage.kind, usage.task_id, usage.at)
        .run();
}

// DISTINCT names a blob once even if several expired versions share it. A hash in the list may
// also belong to a file that stays, so the list alone does not show which blobs can go.
std::vector<std::string> expired_draft_hashes(db::Connection& connection,
                                              std::string_view created_before) {
    db::Statement query = connection.prepare(
        "SELECT DISTINCT sha256 FROM file_versions WHERE file_id IN"
        " (SELECT id FROM files WHERE " +
        std::string{k_expired_draft_files} + ")");
    // Binding the draft owner type limits the purge to files still held by drafts; those that
    // move_files gave to a request no longer match.
    query.bind(k_draft_owner, created_before);
    std::vector<std::string> hashes;
    while (query.step()) {
        hashes.push_back(query.text("sha256"));
    }
    return hashes;
}

// Uses the same condition as expired_draft_hashes, so both must be given the same time to cover
// the same files. Files whose draft was already deleted match as well, because their owner id is
// not among the remaining drafts.
std::int64_t delete_expired_draft_files(db::Connection& connection,
                                        std::string_view created_before) {
    connection.prepare("DELETE FROM files WHERE " + std::string{k_expired_draft_files})
        .bind(k_draft_owner, created_before)
        .run();
    return connection.changes();
}

// The strict comparison mirrors the >= in k_expired_draft_files: with a limit of 10:00, a draft
// from 09:59 goes and one from exactly 10:00 stays with its files. The limit is bound as text, so
// it must be written in the same form as created_at.
std::int64_t delete_drafts_before(db::Connection& connection, std::string_view created_before) {
    connection.prepare("DELETE FROM request_drafts WHERE created_at < ?1")
        .bind(created_before)
        .run();
    return connection.changes();
}

// Looks across all files and organizations, so a blob shared by two files counts as in use until
// the last version naming it is gone. One matching row is enough, hence the limit.
bool hash_in_use(db::Connection& connection, std::string_view sha256) {
    db::Statement query =
        connection.prepare("SELECT 1 FROM file_versions WHERE sha256 = ?1 LIMIT 1");
    query.bind(sha256);
    return query.step();
}

}  // namespace requests::files::repository
