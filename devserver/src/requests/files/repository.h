#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

// The SQL of the file records: files, their versions and usages, and request drafts.
namespace requests::files {

// The owner of files attached while a request's start form is filled, before the request exists,
// and the owner they move to when it does.
inline constexpr std::string_view k_draft_owner = "request_draft";
inline constexpr std::string_view k_request_owner = "request";

// The record a file belongs to.
struct Owner {
    std::string type;
    std::string id;

    friend bool operator==(const Owner&, const Owner&) = default;
};

struct FileRecord {
    std::string id;
    std::string organization_id;
    Owner owner;
    std::optional<std::string> field_id;  // none: the owner's own attachments
    std::string name;
    std::int64_t current_version = 1;
    // Filled when read: how many versions there are, and the current one's size and type.
    std::int64_t versions_count = 1;
    std::int64_t size = 0;
    std::string content_type;
    std::string created_by;  // "" once the person is gone
    std::string created_at;
};

// A step in which a version was used.
struct Usage {
    std::string kind;
    std::string task_id;
    std::string at;

    friend bool operator==(const Usage&, const Usage&) = default;
};

struct Person {
    std::string id;
    std::string name;
};

struct FileVersion {
    std::string file_id;
    std::int64_t version = 1;
    std::string name;
    std::int64_t size = 0;
    std::string content_type;
    std::string sha256;
    std::string status = "ready";
    Person uploaded_by;
    std::string uploaded_at;
    std::vector<Usage> used_in;  // filled when read, oldest first
};

struct DraftRecord {
    std::string id;
    std::string organization_id;
    std::string created_by;
    std::string created_at;
    std::optional<std::string> version_id;  // the version whose start form it is filled for
};

namespace repository {

// The file of the main database; "" for an in-memory one.
std::string database_file(db::Connection& connection);

void insert_draft(db::Connection& connection, const DraftRecord& draft);
std::optional<DraftRecord> find_draft(db::Connection& connection, std::string_view organization_id,
                                      std::string_view id);
void delete_draft(db::Connection& connection, std::string_view id);

// Files of an owner with that field, or (field none) of the owner itself, newest first.
std::vector<FileRecord> list_files(db::Connection& connection, std::string_view organization_id,
                                   const Owner& owner, const std::optional<std::string>& field_id,
                                   std::int64_t limit, std::int64_t offset);
std::int64_t count_files(db::Connection& connection, std::string_view organization_id,
                         const Owner& owner, const std::optional<std::string>& field_id);
std::optional<FileRecord> find_file(db::Connection& connection, std::string_view organization_id,
                                    std::string_view id);
void insert_file(db::Connection& connection, const FileRecord& file);
// Raises the file's current version by one and names the file after it; the new number, none
// for no such file. One statement, so two writers never get the same number.
std::optional<std::int64_t> next_version(db::Connection& connection,
                                         std::string_view organization_id, std::string_view file_id,
                                         std::string_view name);
// Moves every file of one owner to another; how many.
std::int64_t move_files(db::Connection& connection, std::string_view organization_id,
                        const Owner& from, const Owner& to);

void insert_version(db::Connection& connection, const FileVersion& version);
// Newest first.
std::vector<FileVersion> list_versions(db::Connection& connection, std::string_view file_id,
                                       std::int64_t limit, std::int64_t offset);
std::int64_t count_versions(db::Connection& connection, std::string_view file_id);
std::optional<FileVersion> find_version(db::Connection& connection, std::string_view file_id,
                                        std::int64_t version);
void insert_usage(db::Connection& connection, std::string_view file_id, std::int64_t version,
                  const Usage& usage);

// What the purge of drafts created before a time (and of files whose draft is gone) removes.
// The hashes their versions name, then the files and drafts themselves; counts of each.
std::vector<std::string> expired_draft_hashes(db::Connection& connection,
                                              std::string_view created_before);
std::int64_t delete_expired_draft_files(db::Connection& connection,
                                        std::string_view created_before);
std::int64_t delete_drafts_before(db::Connection& connection, std::string_view created_before);
// Whether any version still names the blob.
bool hash_in_use(db::Connection& connection, std::string_view sha256);

}  // namespace repository
}  // namespace requests::files
