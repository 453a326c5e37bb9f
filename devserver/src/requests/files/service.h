#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/identity.h"
#include "db/clock.h"
#include "db/database.h"
#include "http/errors.h"
#include "requests/files/repository.h"
#include "requests/files/store.h"

// The rules of attachments: who may read and attach files of an owner, what an upload may be,
// and the transactions that store files, versions, usages and drafts.
namespace requests::files {

// A draft, and the files attached to it, are purged this long after it was created.
inline constexpr std::chrono::hours k_draft_lifetime{24};

// The largest file any field may take: it bounds what an upload's body may carry, which stays
// under the server's cap on every body.
inline constexpr std::uint64_t k_largest_upload = 15 * 1024 * 1024;
// The organisation's largest file, for a field that sets none and for an owner's own attachments.
inline constexpr std::uint64_t k_default_max_size = 10 * 1024 * 1024;

// What one upload may be. These are the organisation's defaults; a field brings its own.
struct UploadLimits {
    std::uint64_t max_size = k_default_max_size;
    std::int64_t max_files = 100;  // per owner and field
    // Extensions with their dot, in lower case; empty takes any.
    std::vector<std::string> accept{".pdf", ".png", ".jpg",  ".jpeg", ".gif",
                                    ".txt", ".csv", ".docx", ".xlsx"};
};

// Who acts, in which organisation (the session's), and when.
struct Caller {
    const auth::Principal& principal;
    std::string organization_id;
    db::Clock::time_point now;

    const std::string& user_id() const { return principal.user.id; }
};

enum class Use { read, write };
enum class OwnerAnswer { allowed, refused, unknown };

// Who may list and download (read) or attach (write) the files of the owners of one type.
// Owners of other organisations are unknown.
class OwnerAccess {
  public:
    virtual ~OwnerAccess() = default;
    virtual OwnerAnswer may(db::Connection& connection, const Caller& caller,
                            std::string_view owner_id, Use use) const = 0;
    // The version whose form has the owner's file fields; none for an owner without fields.
    virtual std::optional<std::string> form_version(db::Connection& connection,
                                                    const Caller& caller,
                                                    std::string_view owner_id) const = 0;
};

// The access of an owner type; none for a type that cannot hold files (400 on ownerType). Request
// drafts are built in; the areas that own other types register theirs.
const OwnerAccess* owner_access(std::string_view type);
// Makes the access answer for the type from now on; it must outlive every server.
void register_owner_access(std::string_view type, const OwnerAccess& access);

// Where a new file goes.
struct FileTarget {
    Owner owner;
    std::optional<std::string> field_id;  // none: the owner's own attachments
};

// What an upload says of itself, cleaned: clean_file_name and clean_content_type.
struct UploadedContent {
    std::string name;
    std::string content_type;
};

struct UploadResult {
    FileRecord file;
    FileVersion version;
};

http::ApiError file_too_large();

// The limits of a file field as its props give them, each missing or unusable one taking the
// organisation's (a size above k_largest_upload is cut to it).
UploadLimits field_limits(const nlohmann::json& props);

// The checks made at a file part's headers, before any of its bytes are read, and made again
// when it is stored: the caller may attach to the owner (404 unknown, 403 refused, 400 for an
// owner type without access), a field is a file field of the owner's form (400 fieldId), the
// owner and field hold fewer files than max_files (409 file_count_exceeded) and the name has an
// accepted extension (415 file_type_not_allowed). Answers the limits in force: the field's,
// else the organisation's.
UploadLimits admit_new_file(db::Connection& connection, const Caller& caller,
                            const FileTarget& target, std::string_view name);
// The same for a new version of a file (404 for a file of another organisation); no count.
UploadLimits admit_new_version(db::Connection& connection, const Caller& caller,
                               std::string_view file_id, std::string_view name);

// In one transaction: the checks again, the records, and the received bytes kept in the store
// under their hash (413 file_too_large past max_size). A failure keeps neither a blob nor a row.
UploadResult add_file(db::Connection& connection, const Store& store, const Caller& caller,
                      const FileTarget& target, const UploadedContent& content,
                      Store::Incoming& incoming);
// Version numbers are given inside the transaction, so concurrent versions get distinct ones.
UploadResult add_version(db::Connection& connection, const Store& store, const Caller& caller,
                         std::string_view file_id, const UploadedContent& content,
                         Store::Incoming& incoming);

// Reading, for a caller who may read the owner. Without a field, the owner's own files.
std::vector<FileRecord> list_files(db::Connection& connection, const Caller& caller,
                                   const FileTarget& target, std::int64_t limit,
                                   std::int64_t offset);
std::int64_t count_files(db::Connection& connection, const Caller& caller,
                         const FileTarget& target);
std::vector<FileVersion> list_versions(db::Connection& connection, const Caller& caller,
                                       std::string_view file_id, std::int64_t limit,
                                       std::int64_t offset);
std::int64_t count_versions(db::Connection& connection, const Caller& caller,
                            std::string_view file_id);
// The version to download: the given one, else the current one; 404 when there is none.
FileVersion find_download(db::Connection& connection, const Caller& caller,
                          std::string_view file_id, std::optional<std::int64_t> version);

// Records that a step used one exact version; 404 for a version not in the organisation.
void record_usage(db::Connection& connection, std::string_view organization_id,
                  std::string_view file_id, std::int64_t version, const Usage& usage);

// A draft owner for the caller, filled for the start form of the version (404 for a version of
// another organisation); its id. Without a version it takes no file of a field.
std::string create_draft(db::Connection& connection, const Caller& caller,
                         const std::optional<std::string>& version_id);
// Moves every file of the caller's draft to the request (owner `request`, request_id) and
// removes the draft, inside the caller's transaction; 404 for a draft not in the organisation,
// 403 for another person's. How many files moved.
std::int64_t adopt_draft(db::Connection& connection, std::string_view organization_id,
                         std::string_view draft_id, std::string_view caller_id,
                         std::string_view request_id);

struct Purged {
    std::int64_t drafts = 0;
    std::int64_t files = 0;
    std::int64_t blobs = 0;

    friend bool operator==(const Purged&, const Purged&) = default;
};

// Removes the drafts older than k_draft_lifetime and their files, then the blobs no version
// names any more. Under the database's writer, so no upload takes a blob it removes.
Purged purge_drafts(db::Database& database, const Store& store, db::Clock::time_point now);

// The name an upload is kept under: the last segment after any slash or backslash, without
// control characters or bytes that are not UTF-8, trimmed, at most 255 bytes (cut at a character
// boundary, keeping an extension of up to 16 bytes); "arquivo" when nothing, or only dots, is
// left.
std::string clean_file_name(std::string_view name);
// The lower-cased text from the last dot; none when there is no dot or it is first or last.
std::optional<std::string> extension_of(std::string_view name);
// The media type of a part's Content-Type, lower-cased and without parameters;
// "application/octet-stream" for one that is not type/subtype.
std::string clean_content_type(std::string_view content_type);
// The type a download is sent with: the stored one when a browser shows it as the data it is
// (images, PDF, plain text, office documents), else "application/octet-stream", so nothing
// uploaded runs as a page or a script.
std::string download_content_type(std::string_view stored);

}  // namespace requests::files
