/*
 * Holds the rules for attachments: who may use a file, which uploads fit, how a version and its
 * bytes are saved together, and how drafts end. Access depends on the owner's type, through a
 * shared registry of OwnerAccess objects guarded by a mutex. An upload is admitted twice, first by
 * admit_new_file or admit_new_version before its bytes arrive, then again inside the transaction
 * of add_file or add_version. Bytes are kept under their hash and may serve several versions, so
 * blobs are removed only when nothing else needs them. The name and type cleaners at the end also
 * serve the routes.
 */
#include "requests/files/service.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "auth/crypto.h"
#include "http/json_body.h"
#include "logic/validation.h"
#include "modelling/forms/repository.h"
#include "modelling/versions/access.h"

namespace requests::files {
namespace {

using nlohmann::json;

// In bytes, not characters, as clean_file_name measures UTF-8 text.
constexpr std::size_t k_max_name_bytes = 255;
// Counts the dot too, so the longest extension that survives the shortening of a name has 15 bytes
// after it.
constexpr std::size_t k_max_kept_extension = 16;
constexpr std::size_t k_max_id = 255;

// Compared with the output of clean_content_type, so an entry must be in lower case and carry no
// parameters, or it would never match.
constexpr std::array<std::string_view, 9> k_shown_types{
    "application/pdf",
    "image/png",
    "image/jpeg",
    "image/gif",
    "image/webp",
    "text/plain",
    "text/csv",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
};

// A draft is its creator's alone, until it expires.
class DraftAccess final : public OwnerAccess {
  public:
    // An expired draft answers unknown even to its creator, which becomes a 404, as for one that
    // never existed. Reading and writing have the same rule, so the use is ignored.
    OwnerAnswer may(db::Connection& connection, const Caller& caller, std::string_view owner_id,
                    Use /*use*/) const override {
        const std::optional<DraftRecord> draft =
            repository::find_draft(connection, caller.organization_id, owner_id);
        // The times are compared as text, which relies on db::time_text giving strings that sort
        // in time order. A draft exactly at the limit still counts as alive.
        if (!draft || draft->created_at < db::time_text(caller.now - k_draft_lifetime)) {
            return OwnerAnswer::unknown;
        }
        return draft->created_by == caller.user_id() ? OwnerAnswer::allowed : OwnerAnswer::refused;
    }

    // Checks neither creator nor expiry: callers go through may first, by way of require_owner.
    std::optional<std::string> form_version(db::Connection& connection, const Caller& caller,
                                            std::string_view owner_id) const override {
        const std::optional<DraftRecord> draft =
            repository::find_draft(connection, caller.organization_id, owner_id);
        return draft ? draft->version_id : std::nullopt;
    }
};

struct AccessRegistry {
    std::shared_mutex mutex;
    std::map<std::string, const OwnerAccess*, std::less<>> types;
};

// Built on first use, so other code may register a type during start-up in whatever order it runs.
// The draft type is present from the beginning.
AccessRegistry& access_registry() {
    static const DraftAccess k_drafts;
    static AccessRegistry registry{{}, {{std::string{k_draft_owner}, &k_drafts}}};
    return registry;
}

// Touches A to Z only and ignores the locale, so the bytes of UTF-8 characters pass through
// unchanged.
std::string lower_ascii(std::string_view text) {
    std::string lower{text};
    std::ranges::transform(lower, lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

// The well-formed UTF-8 sequence at the start of the text: its code point and length; length 0
// when the first byte starts none (a stray continuation, an overlong form, a surrogate).
struct Decoded {
    char32_t point = 0;
    std::size_t length = 0;
};

// The text must not be empty, since its first byte is read at once. For C3 A9 the lead gives 0x03,
// and (0x03 << 6) | 0x29 = 0xE9, the letter "é", with length 2.
Decoded decode(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    // C0 and C1 are left out because they could only begin overlong forms; the last branch
    // likewise drops leads above F4, whose values would pass 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1FU;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0FU;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07U;
        least = 0x10000;
    } else {
        return {};
    }
    // A sequence cut off by the end of the text is malformed, and the test keeps the loop below
    // from reading past it.
    if (text.size() < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0U) != 0x80U) {
            return {};
        }
        point = (point << 6U) | (next & 0x3FU);
    }
    // least catches overlong forms that the lead byte alone doesn't reveal: E0 80 80 yields 0,
    // below 0x800. The other tests drop values above Unicode's range and the surrogates.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return {};
    }
    return {point, length};
}

bool is_token_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view{"!#$%&'*+-.^_`|~"}.find(c) != std::string_view::npos;
}

// Lists the extensions as the form wrote them, joined like ".pdf, .png". check_extension throws it
// only when the list isn't empty.
http::ApiError file_type_not_allowed(const UploadLimits& limits) {
    std::string accepted;
    for (const std::string& extension : limits.accept) {
        accepted += accepted.empty() ? "" : ", ";
        accepted += extension;
    }
    return http::ApiError(415, "file_type_not_allowed",
                          "Formato não aceito. Aceitos: " + accepted + ".");
}

http::ApiError file_count_exceeded(const UploadLimits& limits) {
    return http::ApiError(409, "file_count_exceeded",
                          "Limite de " + std::to_string(limits.max_files) + " arquivos atingido.");
}

// The caller supplies the message for a missing id, as it differs by field; a malformed one gets
// the same text everywhere.
void check_id(const std::string& field, std::string_view id, std::string_view missing) {
    if (id.empty()) {
        throw http::invalid_fields(json{{field, missing}});
    }
    if (id.size() > k_max_id || http::name_error(id, k_max_id, http::LetterOrDigit::not_required)) {
        throw http::invalid_fields(json{{field, "Identificador inválido."}});
    }
}

// Tests run from the shape of the request to the rights of the caller, so bad input gets a 400
// naming its field before an OwnerAccess is asked. Returning normally means that the use is
// allowed.
void require_owner(db::Connection& connection, const Caller& caller, const FileTarget& target,
                   Use use) {
    if (target.owner.type.empty()) {
        throw http::invalid_fields(json{{"ownerType", "Informe o tipo do dono do arquivo."}});
    }
    const OwnerAccess* access = owner_access(target.owner.type);
    if (access == nullptr) {
        throw http::invalid_fields(json{{"ownerType", "Tipo de dono de arquivo não aceito."}});
    }
    check_id("ownerId", target.owner.id, "Informe o dono do arquivo.");
    if (target.field_id) {
        check_id("fieldId", *target.field_id, "Informe o campo.");
    }
    // Refused and unknown stay apart on purpose: the first tells the caller that the owner exists
    // but is closed to them (403), the second that there is nothing to find (404).
    switch (access->may(connection, caller, target.owner.id, use)) {
        case OwnerAnswer::allowed:
            return;
        case OwnerAnswer::refused:
            throw http::forbidden();
        case OwnerAnswer::unknown:
            throw http::not_found();
    }
}

// A file of the organisation whose owner the caller may use; an owner type that has lost its
// access (none registered) holds its files from everyone.
FileRecord require_file(db::Connection& connection, const Caller& caller, std::string_view file_id,
                        Use use) {
    std::optional<FileRecord> file =
        repository::find_file(connection, caller.organization_id, file_id);
    if (!file) {
        throw http::not_found();
    }
    // Tested here because require_owner would answer with an error about ownerType, a field that a
    // caller who sent only a file id never filled in.
    if (owner_access(file->owner.type) == nullptr) {
        throw http::forbidden();
    }
    require_owner(connection, caller, FileTarget{file->owner, file->field_id}, use);
    return std::move(*file);
}

void check_extension(const UploadLimits& limits, std::string_view name) {
    if (limits.accept.empty()) {
        return;
    }
    const std::optional<std::string> extension = extension_of(name);
    // Entries of the list are compared with their dot, since extension_of returns one: ".PDF"
    // matches "a.pdf", but an entry "pdf" matches nothing. A name without an extension fails
    // whenever a list is set.
    if (!extension || std::ranges::none_of(limits.accept, [&](const std::string& accepted) {
            return lower_ascii(accepted) == *extension;
        })) {
        throw file_type_not_allowed(limits);
    }
}

// UploadForm::read has already finished this upload, so finish() must bear a repeated call. The
// size is tested again because the limits may have been lowered while the bytes came in.
const Received& checked_size(Store::Incoming& incoming, const UploadLimits& limits) {
    const Received& received = incoming.finish();
    if (received.size > limits.max_size) {
        throw file_too_large();
    }
    return received;
}

// Keeps the blob and commits; a failed commit takes back a blob it added.
UploadResult keep_and_commit(db::Connection& connection, db::Transaction& transaction,
                             const Store& store, Store::Incoming& incoming, const Caller& caller,
                             const std::string& file_id, std::int64_t version) {
    // The blob is put in place before the commit, so a committed version doesn't point at bytes
    // that have yet to be stored.
    const Store::Kept kept = store.keep(incoming);
    try {
        transaction.commit();
    } catch (...) {
        // A blob that was already there may belong to other versions with the same bytes, so only
        // one added by this call is taken back.
        if (kept == Store::Kept::added) {
            store.remove(incoming.received()->sha256);
        }
        throw;
    }
    // Both rows were written in the transaction just committed, which is why the results are
    // dereferenced untested. Reading them back gives the answer what the repository returns, not
    // the records built here.
    return UploadResult{*repository::find_file(connection, caller.organization_id, file_id),
                        *repository::find_version(connection, file_id, version)};
}

// The limits of the target: its field's, from the form of the owner's version, else the
// organisation's for the owner's own attachments.
UploadLimits limits_of(db::Connection& connection, const Caller& caller, const FileTarget& target) {
    if (!target.field_id) {
        return UploadLimits{};
    }
    // Requires that require_owner has passed for this target: the result of owner_access isn't
    // tested, and an unregistered type would give a null pointer.
    const std::optional<std::string> version =
        owner_access(target.owner.type)->form_version(connection, caller, target.owner.id);
    // Only the form is read: the version's flow may be large and has nothing to say here.
    const std::optional<modelling::forms::FormRow> form =
        version ? modelling::forms::FormRepository(connection)
                      .find_form(caller.organization_id, *version)
                : std::nullopt;
    // An owner without a version, a version without a form and a form without the field all end as
    // a null field and get the same refusal as a field of another type.
    const json* field = form ? logic::form_field(form->document, *target.field_id) : nullptr;
    if (field == nullptr || field->value("type", "") != "file") {
        throw http::invalid_fields(json{{"fieldId", "Este campo não recebe arquivos."}});
    }
    return field_limits(field->value("props", json::object()));
}

// Fills only the id of the uploader and takes the time from the caller, so the version and the
// file created with it carry the same time stamp.
FileVersion new_version(const std::string& file_id, std::int64_t number, const Caller& caller,
                        const UploadedContent& content, const Received& received) {
    FileVersion version;
    version.file_id = file_id;
    version.version = number;
    version.name = content.name;
    version.size = static_cast<std::int64_t>(received.size);
    version.content_type = content.content_type;
    version.sha256 = received.sha256;
    version.uploaded_by.id = caller.user_id();
    version.uploaded_at = db::time_text(caller.now);
    return version;
}

}  // namespace

// The lock covers only the lookup; the pointer is used after it is released, which works as long
// as registered objects stay alive.
const OwnerAccess* owner_access(std::string_view type) {
    AccessRegistry& registry = access_registry();
    const std::shared_lock lock(registry.mutex);
    const auto found = registry.types.find(type);
    return found == registry.types.end() ? nullptr : found->second;
}

// Keeps the address, not a copy, so the object must outlive every later use of the registry.
// Registering a type again replaces its access, and this includes the draft type.
void register_owner_access(std::string_view type, const OwnerAccess& access) {
    AccessRegistry& registry = access_registry();
    const std::unique_lock lock(registry.mutex);
    registry.types.insert_or_assign(std::string{type}, &access);
}

http::ApiError file_too_large() {
    return http::ApiError(413, "file_too_large", "Arquivo maior que o limite permitido.");
}

// Props come from a form's document, so each value is checked for its kind and one that doesn't
// fit leaves the default in place: a maxSize of "10" or 0.5 changes nothing.
UploadLimits field_limits(const json& props) {
    UploadLimits limits;
    if (!props.is_object()) {
        return limits;
    }
    const json& size = props.value("maxSize", json());
    // Compared as a double before the conversion, because casting a value too large for the
    // integer type is undefined. Fractions are dropped: 2048.7 becomes 2048.
    if (size.is_number() && size.get<double>() >= 1) {
        limits.max_size = size.get<double>() >= static_cast<double>(k_largest_upload)
                              ? k_largest_upload
                              : static_cast<std::uint64_t>(size.get<double>());
    }
    const json& count = props.value("maxFiles", json());
    // The same guard for the count, with a ceiling of 1e9: 2.9 allows 2 files, and 1e300 is held
    // at 1000000000.
    if (count.is_number() && count.get<double>() >= 1) {
        limits.max_files = count.get<double>() >= 1e9
                               ? std::int64_t{1'000'000'000}
                               : static_cast<std::int64_t>(count.get<double>());
    }
    std::vector<std::string> accept;
    // Items that aren't strings, and empty strings, are skipped. Iterating a JSON string visits
    // the string itself, so a lone ".pdf" works like a list of one.
    for (const json& item : props.value("accept", json::array())) {
        if (item.is_string() && !item.get_ref<const std::string&>().empty()) {
            accept.push_back(item.get<std::string>());
        }
    }
    // A list left with no usable item doesn't replace the default, so it isn't read as "accept
    // nothing".
    if (!accept.empty()) {
        limits.accept = std::move(accept);
    }
    return limits;
}

// The count is compared with >=, as the new file isn't among those counted: with a limit of 3, two
// files let a third in and three refuse a fourth. The owner check comes first, so a count isn't
// revealed to a stranger.
UploadLimits admit_new_file(db::Connection& connection, const Caller& caller,
                            const FileTarget& target, std::string_view name) {
    require_owner(connection, caller, target, Use::write);
    const UploadLimits in_force = limits_of(connection, caller, target);
    if (repository::count_files(connection, caller.organization_id, target.owner,
                                target.field_id) >= in_force.max_files) {
        throw file_count_exceeded(in_force);
    }
    check_extension(in_force, name);
    return in_force;
}

// The number of files isn't tested, since a version adds none. The extension is, because a version
// may bring a new name.
UploadLimits admit_new_version(db::Connection& connection, const Caller& caller,
                               std::string_view file_id, std::string_view name) {
    const FileRecord file = require_file(connection, caller, file_id, Use::write);
    const UploadLimits in_force =
        limits_of(connection, caller, FileTarget{file.owner, file.field_id});
    check_extension(in_force, name);
    return in_force;
}

UploadResult add_file(db::Connection& connection, const Store& store, const Caller& caller,
                      const FileTarget& target, const UploadedContent& content,
                      Store::Incoming& incoming) {
    // Opened before the admission, so its checks and the inserts below belong to one transaction.
    // A throw before the commit leaves no rows and no blob kept.
    db::Transaction transaction(connection);
    // The first admission ran before the upload was streamed. Another upload may have filled the
    // last place since, or the draft may have expired, so the rules are applied again.
    const UploadLimits in_force = admit_new_file(connection, caller, target, content.name);
    const Received& received = checked_size(incoming, in_force);
    FileRecord file;
    file.id = auth::new_id("fil");
    file.organization_id = caller.organization_id;
    file.owner = target.owner;
    file.field_id = target.field_id;
    file.name = content.name;
    file.current_version = 1;
    file.created_by = caller.user_id();
    file.created_at = db::time_text(caller.now);
    // The file goes in before its version, which refers to it by id. Its current_version of 1
    // matches the number given to that first version.
    repository::insert_file(connection, file);
    repository::insert_version(connection, new_version(file.id, 1, caller, content, received));
    return keep_and_commit(connection, transaction, store, incoming, caller, file.id, 1);
}

UploadResult add_version(db::Connection& connection, const Store& store, const Caller& caller,
                         std::string_view file_id, const UploadedContent& content,
                         Store::Incoming& incoming) {
    db::Transaction transaction(connection);
    const UploadLimits in_force = admit_new_version(connection, caller, file_id, content.name);
    const Received& received = checked_size(incoming, in_force);
    // The number is taken inside the transaction that inserts the version, after access has been
    // checked. None means that the file can't be found for this organization, answered as a 404.
    const std::optional<std::int64_t> number =
        repository::next_version(connection, caller.organization_id, file_id, content.name);
    if (!number) {
        throw http::not_found();
    }
    const std::string id{file_id};
    repository::insert_version(connection, new_version(id, *number, caller, content, received));
    return keep_and_commit(connection, transaction, store, incoming, caller, id, *number);
}

std::vector<FileRecord> list_files(db::Connection& connection, const Caller& caller,
                                   const FileTarget& target, std::int64_t limit,
                                   std::int64_t offset) {
    // Repeated in count_files, since each is called on its own and neither can rely on the other
    // having checked.
    require_owner(connection, caller, target, Use::read);
    return repository::list_files(connection, caller.organization_id, target.owner, target.field_id,
                                  limit, offset);
}

std::int64_t count_files(db::Connection& connection, const Caller& caller,
                         const FileTarget& target) {
    require_owner(connection, caller, target, Use::read);
    return repository::count_files(connection, caller.organization_id, target.owner,
                                   target.field_id);
}

std::vector<FileVersion> list_versions(db::Connection& connection, const Caller& caller,
                                       std::string_view file_id, std::int64_t limit,
                                       std::int64_t offset) {
    // The repository call below gets no organization, so this check is what keeps the versions of
    // another organization's file out of reach.
    require_file(connection, caller, file_id, Use::read);
    return repository::list_versions(connection, file_id, limit, offset);
}

std::int64_t count_versions(db::Connection& connection, const Caller& caller,
                            std::string_view file_id) {
    require_file(connection, caller, file_id, Use::read);
    return repository::count_versions(connection, file_id);
}

FileVersion find_download(db::Connection& connection, const Caller& caller,
                          std::string_view file_id, std::optional<std::int64_t> version) {
    const FileRecord file = require_file(connection, caller, file_id, Use::read);
    // Without a number the file's current version is taken. The lookup uses the id of the file
    // that passed the check, so a number that belongs only to some other file isn't found.
    std::optional<FileVersion> found =
        repository::find_version(connection, file.id, version.value_or(file.current_version));
    if (!found) {
        throw http::not_found();
    }
    return std::move(*found);
}

void record_usage(db::Connection& connection, std::string_view organization_id,
                  std::string_view file_id, std::int64_t version, const Usage& usage) {
    // The file is looked up with its organization first, because the version lookup has no such
    // condition. No owner access is asked here: callers must have settled that.
    if (!repository::find_file(connection, organization_id, file_id) ||
        !repository::find_version(connection, file_id, version)) {
        throw http::not_found();
    }
    repository::insert_usage(connection, file_id, version, usage);
}

std::string create_draft(db::Connection& connection, const Caller& caller,
                         const std::optional<std::string>& version_id) {
    // Called for its check alone; the result isn't used. A version that it refuses stops the draft
    // before it is inserted.
    if (version_id) {
        modelling::versions::require_version(connection, caller.organization_id, *version_id);
    }
    const DraftRecord draft{auth::new_id("rdr"), caller.organization_id, caller.user_id(),
                            db::time_text(caller.now), version_id};
    repository::insert_draft(connection, draft);
    return draft.id;
}

// Hands the files of a draft to a request and returns how many moved, which may be zero. It starts
// no transaction itself, so a caller that needs the move and its own writes to stand or fall
// together must open one.
std::int64_t adopt_draft(db::Connection& connection, std::string_view organization_id,
                         std::string_view draft_id, std::string_view caller_id,
                         std::string_view request_id) {
    const std::optional<DraftRecord> draft =
        repository::find_draft(connection, organization_id, draft_id);
    if (!draft) {
        throw http::not_found();
    }
    if (draft->created_by != caller_id) {
        throw http::forbidden();
    }
    // Files move before the draft is deleted, so they have their new owner by the time the old one
    // goes. Only the owner changes; the blobs stay where they are.
    const std::int64_t moved = repository::move_files(
        connection, organization_id, Owner{std::string{k_draft_owner}, draft->id},
        Owner{std::string{k_request_owner}, std::string{request_id}});
    repository::delete_draft(connection, draft->id);
    return moved;
}

Purged purge_drafts(db::Database& database, const Store& store, db::Clock::time_point now) {
    // The same lifetime that DraftAccess::may applies, so what is purged here was already out of
    // its creator's reach.
    const std::string cutoff = db::time_text(now - k_draft_lifetime);
    return database.write([&](db::Connection& connection) {
        Purged purged;
        std::vector<std::string> hashes;
        {
            // The block ends the transaction before any blob is touched: removing bytes first
            // would leave rows without content if the commit then failed.
            db::Transaction transaction(connection);
            // Read before the deletes, which take away the rows that tell which blobs the drafts
            // used.
            hashes = repository::expired_draft_hashes(connection, cutoff);
            purged.files = repository::delete_expired_draft_files(connection, cutoff);
            purged.drafts = repository::delete_drafts_before(connection, cutoff);
            transaction.commit();
        }
        for (const std::string& hash : hashes) {
            // Asked after the commit, so the deleted rows no longer count as uses. A hash shared
            // with a living file is kept, and the tally grows only when remove reports success.
            if (!repository::hash_in_use(connection, hash) && store.remove(hash)) {
                ++purged.blobs;
            }
        }
        return purged;
    });
}

// Keeps what follows the last slash or backslash, as some clients send a whole path:
// "C:\docs\a.pdf" becomes "a.pdf". The result is never empty and has at most 255 bytes.
std::string clean_file_name(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    std::string kept;
    while (!name.empty()) {
        const Decoded decoded = decode(name);
        // Drops a single byte and tries again from the next one, so a broken sequence doesn't take
        // the well-formed characters after it along.
        if (decoded.length == 0) {
            name.remove_prefix(1);
            continue;
        }
        if (!http::is_control_character(decoded.point)) {
            kept.append(name.substr(0, decoded.length));
        }
        name.remove_prefix(decoded.length);
    }
    std::string cleaned{http::trim(kept)};
    // True for an empty name as well as for "." and "..", which mean directories on common file
    // systems; all of them get the fixed name.
    if (cleaned.find_first_not_of('.') == std::string::npos) {
        return "arquivo";
    }
    if (cleaned.size() <= k_max_name_bytes) {
        return cleaned;
    }
    // The extension is set aside so that shortening keeps it. A dot at the start or a tail above
    // 16 bytes doesn't count as one, and the name is then simply cut.
    const std::size_t dot = cleaned.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > 0 && cleaned.size() - dot <= k_max_kept_extension
            ? cleaned.substr(dot)
            : std::string{};
    // For 296 letters and ".pdf", 300 bytes in all, cut is 255 - 4 = 251, and 251 + 4 gives 255
    // again.
    std::size_t cut = k_max_name_bytes - extension.size();
    // cleaned[cut] is the first byte to be dropped; if it continues a character, that character
    // would be split. The index is in range, as the name is longer than 255 bytes here.
    while (cut > 0 && (static_cast<unsigned char>(cleaned[cut]) & 0xC0U) == 0x80U) {
        --cut;  // back to the start of the character the cut falls in
    }
    return cleaned.substr(0, cut) + extension;
}

// Returns the last extension with its dot, in lower case: "Foto.JPG" gives ".jpg" and "a.tar.gz"
// gives ".gz". Names like ".profile" and "a." have none.
std::optional<std::string> extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return std::nullopt;
    }
    return lower_ascii(name.substr(dot));
}

// Parameters are cut off and the rest put in lower case before the check, as is_token_character
// knows no capitals: "Text/CSV; charset=utf-8" becomes "text/csv". A missing half or a second
// slash, as in "a/b/c", gives the general binary type.
std::string clean_content_type(std::string_view content_type) {
    const std::string type =
        lower_ascii(http::trim(content_type.substr(0, content_type.find(';'))));
    const std::size_t slash = type.find('/');
    const bool valid =
        slash != std::string::npos && slash > 0 && slash + 1 < type.size() && type.size() <= 127 &&
        std::ranges::all_of(type, [](char c) { return c == '/' || is_token_character(c); }) &&
        type.find('/', slash + 1) == std::string::npos;
    return valid ? type : "application/octet-stream";
}

// Cleans the stored value again, so the comparison holds whatever form the row has. A valid type
// outside the list, such as "text/html", goes out as plain bytes and isn't rendered as a page.
std::string download_content_type(std::string_view stored) {
    const std::string type = clean_content_type(stored);
    return std::ranges::find(k_shown_types, type) != k_shown_types.end()
               ? type
               : "application/octet-stream";
}

}  // namespace requests::files
