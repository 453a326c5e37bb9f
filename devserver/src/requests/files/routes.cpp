/*
 * Exposes attachments over HTTP: paged lists of files and versions, streamed uploads, conditional
 * downloads, and drafts that can own files. Handlers turn the call into a Caller and hand the work
 * to the service functions inside database->read or database->write. An upload goes through
 * UploadForm, which asks the service for limits when the file part starts and streams the bytes
 * into the store; the rows are written only after the whole body has been read. The handlers keep
 * pointers to members of the app::Context, so those must outlive the router.
 */
#include "requests/files/routes.h"

#include <charconv>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "auth/checks.h"
#include "http/errors.h"
#include "http/idempotency.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "requests/files/json.h"
#include "requests/files/service.h"
#include "requests/files/store.h"

namespace requests::files {
namespace {

using nlohmann::json;

// Room in an upload's body for what surrounds the file: boundaries, part headers, owner parts.
constexpr std::size_t k_form_allowance = 64 * 1024;
// A flat ceiling for the whole body, whatever the target. The target's own limit may be lower and
// is applied to the file's bytes alone, in UploadForm::add.
constexpr std::size_t k_upload_body = k_largest_upload + k_form_allowance;
// Were the server's cap smaller than this, a file of the largest size could be refused before the
// route's own limit applied, so the build stops instead.
static_assert(k_upload_body <= http::k_max_body);
// In bytes. Together with k_max_text_parts it bounds the text values held for one form to 16 *
// 1024 = 16384 bytes.
constexpr std::size_t k_max_text_part = 1024;
constexpr std::size_t k_max_id = 255;
constexpr std::size_t k_max_text_parts = 16;

using Texts = std::map<std::string, std::string, std::less<>>;

// The clock is read once per request here, so the expiry test of a draft and the time stamps
// written later all work from the same moment.
Caller caller_of(const http::Call& call, const db::TimeSource& clock) {
    const auth::Principal& principal = call.who();
    return Caller{principal, auth::require_organization(principal).id, clock()};
}

// A part that is absent and one that holds only blanks both give none, so later code has a single
// case for "not given".
std::optional<std::string> text_of(const Texts& texts, std::string_view name) {
    const auto found = texts.find(name);
    if (found == texts.end()) {
        return std::nullopt;
    }
    const std::string value{http::trim(found->second)};
    return value.empty() ? std::nullopt : std::optional{value};
}

// A missing owner type or id becomes an empty string rather than an error: require_owner refuses
// those with a message that names the field.
FileTarget target_of(const Texts& texts) {
    return FileTarget{
        Owner{text_of(texts, "ownerType").value_or(""), text_of(texts, "ownerId").value_or("")},
        text_of(texts, "fieldId")};
}

// An upload form read as it arrives: its text parts, then the file part, whose bytes go to the
// store as they come once `admit` (given the texts before it and the file's cleaned name)
// accepted it. Every refusal is thrown, which stops the reading.
class UploadForm {
  public:
    using Admit = std::function<UploadLimits(const Texts& texts, std::string_view name)>;

    UploadForm(const Store& store, Admit admit) : m_store(&store), m_admit(std::move(admit)) {}

    // Reads the body to its end; 400 when it carried no file.
    void read(const http::Call& call) {
        // Both callbacks work on this object's members: start sets where the bytes of a part go,
        // and add follows that setting until the next part begins.
        call.read_multipart([this](const http::FormPart& part) { start(part); },
                            [this](std::string_view bytes) { add(bytes); });
        // m_file is set only once a file part has been admitted, so an unset one at the end of the
        // body means that no file came.
        if (!m_file) {
            throw http::invalid_fields(json{{"file", "Envie o arquivo."}});
        }
        m_file->finish();
    }

    // The three accessors are for use after read has returned: file and received dereference
    // m_file, which is empty until then, and received needs the finish call that ends read.
    const UploadedContent& content() const { return m_content; }
    Store::Incoming& file() { return *m_file; }
    const Received& received() const { return *m_file->received(); }

  private:
    void start(const http::FormPart& part) {
        // Both destinations are reset first, so the bytes of this part can't land in the previous
        // one if it is refused below.
        m_text = nullptr;
        m_in_file = false;
        if (part.name != "file") {
            // Only a new name counts against the limit: with 16 names held, a repeated one still
            // passes, because it reuses its entry.
            if (m_texts.size() >= k_max_text_parts && !m_texts.contains(part.name)) {
                throw http::invalid_body();
            }
            // The pointer stays valid while other parts are added, since inserting into a std::map
            // doesn't move its elements. A repeated name is emptied first, so its last value wins.
            m_text = &m_texts[part.name];
            m_text->clear();
            return;
        }
        if (m_file) {
            throw http::invalid_fields(json{{"file", "Envie um arquivo por vez."}});
        }
        m_content =
            UploadedContent{clean_file_name(part.filename), clean_content_type(part.content_type)};
        // Admission comes before receive(), so a refused file never starts an entry in the store.
        // It sees only the text parts sent so far, which is why clients must send the file last.
        m_limits = m_admit(m_texts, m_content.name);
        m_file.emplace(m_store->receive());
        m_in_file = true;
    }

    void add(std::string_view bytes) {
        if (m_in_file) {
            // Refused here, while the body streams: the rest is never read.
            if (m_file->size() + bytes.size() > m_limits.max_size) {
                throw file_too_large();
            }
            m_file->write(bytes);
        } else if (m_text != nullptr) {
            // The sum is tested before appending, as one part may arrive in several pieces: 1000
            // bytes held and 30 more make 1030, over 1024, and the form is refused.
            if (m_text->size() + bytes.size() > k_max_text_part) {
                throw http::invalid_body();
            }
            m_text->append(bytes);
        }
    }

    const Store* m_store;
    Admit m_admit;
    Texts m_texts;
    std::string* m_text = nullptr;  // the text part being read
    bool m_in_file = false;
    UploadedContent m_content;
    UploadLimits m_limits;
    std::optional<Store::Incoming> m_file;
};

// What an upload's retry must repeat to replay its first answer: the bytes by their hash.
std::string upload_fingerprint(std::initializer_list<std::string_view> parts) {
    // Each part ends in a newline, so neighbouring values can't run together: "ab", "c" and "a",
    // "bc" give different texts. An empty part still leaves its newline and keeps the later ones
    // in position.
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
        text += '\n';
    }
    return text;
}

std::optional<std::int64_t> version_param(const httplib::Request& request) {
    if (!request.has_param("version")) {
        return std::nullopt;
    }
    const std::string text = request.get_param_value("version");
    std::int64_t version = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, version);
    // The number must fill the whole text: "3" passes, while "3x" stops early, "+3" and "" don't
    // parse, a value beyond 64 bits reports an error, and "0" is below the first version.
    if (text.empty() || error != std::errc{} || stop != end || version < 1) {
        throw http::invalid_fields(json{{"version", "Informe uma versão válida, a partir de 1."}});
    }
    return version;
}

// Whether If-None-Match names the entity tag (weakly, as the header compares; "*" names any).
bool if_none_match_names(std::string_view header, std::string_view etag) {
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        std::string_view tag = http::trim(header.substr(0, comma));
        // After the last entry the header becomes empty, which ends the loop. For W/"a", "b" the
        // first pass compares "a" without its W/ prefix and the second compares "b".
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        if (tag.starts_with("W/")) {
            tag.remove_prefix(2);
        }
        if (tag == "*" || tag == etag) {
            return true;
        }
    }
    return false;
}

// attachment, with the name twice: percent-encoded UTF-8 for clients that read filename*, and
// printable ASCII for the rest (every other character one "_"; no quote, backslash or "%").
std::string content_disposition(std::string_view name) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string fallback;
    std::string encoded;
    // Works byte by byte, building both forms in one pass: "relatório.pdf" gives relat_rio.pdf and
    // relat%C3%B3rio.pdf.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '%') {
            fallback += c;
        } else if ((byte & 0xC0U) != 0x80U) {
            // Only a byte that isn't a UTF-8 continuation adds the "_", so the two bytes C3 B3 of
            // "ó" leave one mark and not two.
            fallback += '_';
        }
        // The characters that the filename* syntax allows bare. The apostrophe and "%" are left
        // out because they have a meaning of their own there, and so is the space.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view{"!#$&+-.^_`|~"}.find(c) != std::string_view::npos;
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4U];
            encoded += hex[byte & 0x0FU];
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

// The versionId of a draft's body, trimmed; none for an empty body or a blank id.
std::optional<std::string> draft_version(const std::string& body) {
    // An empty body is accepted before parsing, since parse_object is meant for a JSON object and
    // a draft needs no version.
    if (http::trim(body).empty()) {
        return std::nullopt;
    }
    const json object = http::parse_object(body);
    const json& value = object.value("versionId", json());
    if (value.is_null()) {
        return std::nullopt;
    }
    // The view points into the string held by value, so value must stay alive until the copy in
    // the return below. Anything but a string gets an empty view here and is refused next.
    const std::string_view text =
        value.is_string() ? http::trim(value.get_ref<const std::string&>()) : std::string_view{};
    if (!value.is_string() || text.size() > k_max_id) {
        throw http::invalid_fields(json{{"versionId", "Informe uma versão válida."}});
    }
    return text.empty() ? std::nullopt : std::optional<std::string>{text};
}

struct OwnerFilters {
    Caller caller;
    FileTarget target;
};

struct VersionFilters {
    Caller caller;
    std::string file_id;
};

}  // namespace

// Handlers capture plain pointers rather than the context reference, so what must live on is the
// database, clock, idempotency and store behind them, not the context object's name here.
void add_routes(http::Router& router, const app::Context& context) {
    db::Database* database = &context.database;
    const db::TimeSource* clock = &context.clock;
    const http::Idempotency* idempotency = &context.idempotency;
    const Store* store = &context.file_store;
    using http::Access;
    using http::Call;
    using http::Method;

    // ?ownerType&ownerId[&fieldId]: without fieldId, the owner's own attachments.
    http::add_paged(
        router, *database, "/api/files",
        http::PagedList<OwnerFilters>{
            auth::require_organization_of,
            [clock](const Call& call) {
                // Built once from the call and then given to both the page and the count function,
                // so the two describe the same target for the same caller.
                return OwnerFilters{
                    caller_of(call, *clock),
                    FileTarget{Owner{http::text_filter(call.request, "ownerType").value_or(""),
                                     http::text_filter(call.request, "ownerId").value_or("")},
                               http::text_filter(call.request, "fieldId")}};
            },
            [](db::Connection& connection, const OwnerFilters& filters,
               const http::PageWindow& window) {
                json list = json::array();
                for (const FileRecord& file : list_files(connection, filters.caller, filters.target,
                                                         window.limit, window.offset)) {
                    list.push_back(file_json(file));
                }
                return list;
            },
            [](db::Connection& connection, const OwnerFilters& filters) {
                // Goes through the same owner check as the list, so a total can't be learnt by
                // someone who may not see the files.
                return count_files(connection, filters.caller, filters.target);
            }});

    http::add_paged(router, *database, "/api/files/:id/versions",
                    http::PagedList<VersionFilters>{
                        auth::require_organization_of,
                        [clock](const Call& call) {
                            return VersionFilters{caller_of(call, *clock), call.params.at("id")};
                        },
                        [](db::Connection& connection, const VersionFilters& filters,
                           const http::PageWindow& window) {
                            json list = json::array();
                            for (const FileVersion& version :
                                 list_versions(connection, filters.caller, filters.file_id,
                                               window.limit, window.offset)) {
                                list.push_back(version_json(version));
                            }
                            return list;
                        },
                        [](db::Connection& connection, const VersionFilters& filters) {
                            return count_versions(connection, filters.caller, filters.file_id);
                        }});

    // Parts ownerType, ownerId, fieldId (only for a field), then file.
    router.add_streamed(
        Method::post, "/api/files", Access::signed_in,
        http::BodyLimit{k_upload_body, file_too_large},
        [database, clock, idempotency, store](const Call& call) {
            // Taken before the body is read, so a caller without an organization is turned away
            // without an upload being received.
            const Caller caller = caller_of(call, *clock);
            FileTarget target;
            // Runs in the middle of form.read, when the file part starts. It fills target as a
            // side effect, which the fingerprint and add_file use afterwards.
            UploadForm form(*store, [&](const Texts& texts, std::string_view name) {
                target = target_of(texts);
                // This read ends before the file's bytes are streamed, so a slow upload doesn't
                // sit inside a database call. The price is that its result may be out of date by
                // the end, and add_file admits again.
                return database->read([&](db::Connection& connection) {
                    return admit_new_file(connection, caller, target, name);
                });
            });
            form.read(call);
            const Received& received = form.received();
            // Built from the cleaned name and the trimmed owner values, so a retry that differs
            // only in surrounding blanks has the same fingerprint. The content type takes no part
            // in it.
            const std::string print = upload_fingerprint(
                {target.owner.type, target.owner.id, target.field_id.value_or(""),
                 form.content().name, std::to_string(received.size), received.sha256});
            return idempotency->run(call, print, [&] {
                return http::data_reply(
                    upload_json(database->write([&](db::Connection& connection) {
                        return add_file(connection, *store, caller, target, form.content(),
                                        form.file());
                    })),
                    201);
            });
        });

    // Only the file part.
    router.add_streamed(
        Method::post, "/api/files/:id/versions", Access::signed_in,
        http::BodyLimit{k_upload_body, file_too_large},
        [database, clock, idempotency, store](const Call& call) {
            const Caller caller = caller_of(call, *clock);
            const std::string& file_id = call.params.at("id");
            // No text part is looked at: the owner and the field come from the stored file, so a
            // form can't redirect a version to another target.
            UploadForm form(*store, [&](const Texts& /*texts*/, std::string_view name) {
                return database->read([&](db::Connection& connection) {
                    return admit_new_version(connection, caller, file_id, name);
                });
            });
            form.read(call);
            const Received& received = form.received();
            const std::string print = upload_fingerprint(
                {form.content().name, std::to_string(received.size), received.sha256});
            return idempotency->run(call, print, [&] {
                return http::data_reply(
                    upload_json(database->write([&](db::Connection& connection) {
                        return add_version(connection, *store, caller, file_id, form.content(),
                                           form.file());
                    })),
                    201);
            });
        });

    // ?version=N, else the current version. The version's hash is its strong entity tag.
    router.add(
        Method::get, "/api/files/:id/download", Access::signed_in,
        [database, clock, store](const Call& call) {
            const Caller caller = caller_of(call, *clock);
            const std::optional<std::int64_t> wanted = version_param(call.request);
            // The access check is part of this lookup and precedes the If-None-Match test, so
            // knowing a hash doesn't earn a 304 for a file the caller may not read.
            const FileVersion version = database->read([&](db::Connection& connection) {
                return find_download(connection, caller, call.params.at("id"), wanted);
            });
            http::Reply reply;
            const std::string etag = "\"" + version.sha256 + "\"";
            // X-Content-Type-Options: nosniff is on every answer (the server's default headers).
            reply.headers = {{"ETag", etag}, {"Cache-Control", "private, no-cache"}};
            // Answered before the blob is opened. The no-cache directive makes a browser ask each
            // time, and this short reply is what it gets while the version is unchanged.
            if (if_none_match_names(call.header("If-None-Match"), etag)) {
                reply.status = 304;
                return reply;
            }
            std::shared_ptr<std::istream> bytes = store->open(version.sha256);
            if (!bytes) {
                throw http::not_found();  // purged since the row was read
            }
            // The stored type came from the uploader, so it is narrowed to the list of types that
            // may be sent as they are.
            reply.content_type = download_content_type(version.content_type);
            reply.headers.emplace_back("Content-Disposition", content_disposition(version.name));
            reply.file = http::FileBody{std::move(bytes), static_cast<std::uint64_t>(version.size)};
            return reply;
        });

    // An owner for the files of a request start form that is being filled: { versionId }, the
    // version of the form, whose file fields set the limits; answers { id }.
    router.add(Method::post, "/api/files/drafts", Access::signed_in,
               [database, clock, idempotency](const Call& call) {
                   const Caller caller = caller_of(call, *clock);
                   // Checked outside the idempotent part, so a malformed version is refused before
                   // any draft is written.
                   const std::optional<std::string> version = draft_version(call.request.body);
                   return idempotency->run(call, [&] {
                       return http::data_reply(
                           json{{"id", database->write([&](db::Connection& connection) {
                                     return create_draft(connection, caller, version);
                                 })}},
                           201);
                   });
               });
}

}  // namespace requests::files
