/*
 * Serves the HTTP routes under /api/document-templates: paged lists, a short list of options,
 * create, read, update and the upload of a new version. A handler resolves the signed-in caller
 * and the organization, turns the request into typed input and hands both to the service or to its
 * list functions, where the permission checks run. The two POST routes go through the idempotency
 * store. The upload route is streamed, so that the caller is admitted before the body is read into
 * a VersionForm.
 */
#include "modelling/document_templates/routes.h"

#include <optional>
#include <string>

#include "auth/checks.h"
#include "auth/crypto.h"
#include "http/body_caps.h"
#include "http/errors.h"
#include "http/idempotency.h"
#include "http/json_body.h"
#include "http/paging.h"
#include "http/query.h"
#include "modelling/document_templates/json.h"
#include "modelling/document_templates/service.h"

// DOCX templates of documents and their versions. A version is a multipart upload of the DOCX
// and its mapping; its file is served by the files' download route.
namespace modelling::document_templates {
namespace {

using nlohmann::json;

// Room in a version's body for the mapping part, the boundaries and the part headers.
constexpr std::size_t k_mapping_part = 1024 * 1024;
// The limit for the whole body: 32 MiB of DOCX, 1 MiB of mapping and 64 KiB for the rest,
// 34,668,544 bytes in all. A DOCX of exactly k_max_docx bytes therefore still fits with its
// wrapping; VersionForm holds each part to its own limit.
constexpr std::size_t k_version_body = k_max_docx + k_mapping_part + 64 * 1024;
// Raising k_max_docx too far stops the build here instead of failing on a large upload.
static_assert(k_version_body <= http::k_max_streamed_body);

// Used for two limits: the streamed route takes it as the error of its body limit, and VersionForm
// throws it when the file part alone grows too large. The text names 32 MB, so it has to change
// along with k_max_docx.
http::ApiError docx_too_large() {
    return http::ApiError(413, "file_too_large", "O modelo do documento excede o limite de 32 MB.");
}

// Without a format the list stays unfiltered. A value other than the two known ones is a field
// error, so a mistyped filter is not mistaken for an empty list.
std::optional<std::string> format_filter(const httplib::Request& request) {
    std::optional<std::string> format = http::text_filter(request, "format");
    if (format && *format != "pdf" && *format != "docx") {
        throw http::invalid_fields(json{{"format", "Informe o formato: pdf ou docx."}});
    }
    return format;
}

// The listing keeps the address of the call's principal, not a copy, so it is good only while that
// principal lives. The organization comes from the caller and not from the query.
DocumentTemplateListing listing_of(const http::Call& call) {
    return DocumentTemplateListing{
        &call.who(),
        DocumentTemplateFilters{auth::require_organization_of(call).id,
                                http::search_text(call.request), http::active_filter(call.request),
                                http::text_filter(call.request, "applicationId"),
                                format_filter(call.request)}};
}

// The parts of a new version: the mapping's text and the file, both kept in memory (the file is
// read as a whole by the marker reader). Anything past the limits stops the reading.
struct VersionForm {
    std::string mapping;
    // Kept apart from the text, because a mapping part that came empty is still present and goes
    // on to template_mapping instead of being reported as missing.
    bool has_mapping = false;
    std::optional<UploadedDocx> file;
    // Where the next bytes go: the file, the mapping, or nowhere when null. It points into this
    // same object, so a form must not be copied or moved while it is being read.
    std::string* into = nullptr;
    std::size_t limit = 0;

    // The first callback runs at the start of a part and picks the target and its limit; the
    // second appends the bytes that follow. The parts may come in either order, so whether one is
    // missing is known only after the whole body has been read.
    void read(const http::Call& call) {
        call.read_multipart(
            [this](const http::FormPart& part) {
                if (part.name == "file") {
                    // The optional is filled as soon as a file part begins, so a second one is
                    // refused even if the first was empty.
                    if (file) {
                        throw http::invalid_fields(json{{"file", "Envie um arquivo por vez."}});
                    }
                    file.emplace(UploadedDocx{part.filename, part.content_type, {}});
                    into = &file->bytes;
                    limit = k_max_docx;
                } else if (part.name == "mapping") {
                    has_mapping = true;
                    // A repeated mapping part replaces the earlier text, and its limit counts from
                    // zero again.
                    mapping.clear();
                    into = &mapping;
                    limit = k_mapping_part;
                } else {
                    // The bytes of a part with another name are dropped by the second callback,
                    // not refused.
                    into = nullptr;
                }
            },
            [this](std::string_view bytes) {
                if (into == nullptr) {
                    return;
                }
                // Tested before the append, so the buffer never passes its limit: with 1,048,570
                // bytes of mapping held, a chunk of 6 bytes still fits and one of 7 is refused.
                if (into->size() + bytes.size() > limit) {
                    // The target's address tells which part overflowed: the mapping gives the
                    // general invalid body error, the file gives the 413.
                    throw into == &mapping ? http::invalid_body() : docx_too_large();
                }
                into->append(bytes);
            });
        // Only presence is tested here. An empty file passes and is judged by add_version, which
        // tries to read its markers.
        if (!file) {
            throw http::invalid_fields(json{{"file", "Selecione o arquivo DOCX do modelo."}});
        }
        if (!has_mapping) {
            throw http::invalid_fields(json{{"mapping", "Envie o mapeamento dos marcadores."}});
        }
    }
};

}  // namespace

void add_routes(http::Router& router, const app::Context& context) {
    register_file_access();
    // Handlers capture the service by copy, but it holds pointers to the database and the file
    // store, as idempotency is a pointer too. The context's objects must therefore outlive the
    // routes.
    const DocumentTemplateService service(context.database, context.file_store, context.clock);
    const http::Idempotency* idempotency = &context.idempotency;
    using http::Access;
    using http::Call;
    using http::Method;

    // The page function and count_document_templates receive the same listing, so the total covers
    // what the filters match and not just the page.
    http::add_paged(router, context.database, "/api/document-templates",
                    http::PagedList<DocumentTemplateListing>{
                        auth::require_organization_of, listing_of,
                        [](db::Connection& connection, const DocumentTemplateListing& listing,
                           const http::PageWindow& window) {
                            json list = json::array();
                            for (const DocumentTemplateRow& row :
                                 list_document_templates(connection, listing, window)) {
                                list.push_back(document_template_json(row));
                            }
                            return list;
                        },
                        count_document_templates});

    router.add(Method::get, "/api/document-templates/options", Access::signed_in,
               [service](const Call& call) {
                   const auth::Principal& principal = call.who();
                   json list = json::array();
                   for (const DocumentTemplateRow& row :
                        service.options(principal, auth::require_organization(principal).id,
                                        http::search_text(call.request))) {
                       list.push_back(json{{"id", row.id}, {"name", row.name}});
                   }
                   return http::data_reply(list);
               });

    router.add(Method::post, "/api/document-templates", Access::signed_in,
               [service, idempotency](const Call& call) {
                   const auth::Principal& principal = call.who();
                   const auth::OrganizationRecord& organization =
                       auth::require_organization(principal);
                   // The organization is required before the idempotent part starts. Parsing and
                   // creating sit inside the callback, so neither happens when it is not run.
                   return idempotency->run(call, [&] {
                       const DocumentTemplateInput input =
                           document_template_input(http::parse_object(call.request.body));
                       // Only the fields are passed on: the service makes a new template active
                       // whatever the body says.
                       return http::data_reply(document_template_json(service.create(
                                                   principal, organization.id, input.fields)),
                                               201);
                   });
               });

    router.add(
        Method::get, "/api/document-templates/:id", Access::signed_in, [service](const Call& call) {
            const auth::Principal& principal = call.who();
            const DocumentTemplateService::Detail detail = service.detail(
                principal, auth::require_organization(principal).id, call.params.at("id"));
            json body = document_template_json(detail.row);
            // Without a published version the key is still sent, as null, so a client can count on
            // finding it.
            body["version"] = detail.version ? template_version_json(*detail.version) : json();
            return http::data_reply(body);
        });

    router.add(
        Method::put, "/api/document-templates/:id", Access::signed_in, [service](const Call& call) {
            const auth::Principal& principal = call.who();
            const auth::OrganizationRecord& organization = auth::require_organization(principal);
            const DocumentTemplateInput input =
                document_template_input(http::parse_object(call.request.body));
            // The active flag travels as an optional beside the fields, which lets the service
            // tell a flag left out from one sent as false.
            return http::data_reply(document_template_json(service.update(
                principal, organization.id, call.params.at("id"), input.fields, input.active)));
        });

    // Both functions throw not found for an unknown template, so an empty page means that it has
    // no versions or that the window lies past the last one.
    http::add_paged(router, context.database, "/api/document-templates/:id/versions",
                    http::PagedList<VersionListing>{
                        auth::require_organization_of,
                        [](const Call& call) {
                            return VersionListing{&call.who(),
                                                  auth::require_organization_of(call).id,
                                                  call.params.at("id")};
                        },
                        [](db::Connection& connection, const VersionListing& listing,
                           const http::PageWindow& window) {
                            json list = json::array();
                            for (const TemplateVersionRow& row :
                                 list_template_versions(connection, listing, window)) {
                                list.push_back(template_version_json(row));
                            }
                            return list;
                        },
                        count_template_versions});

    // Parts `mapping` (the mapping's JSON text) and `file` (the DOCX).
    router.add_streamed(
        Method::post, "/api/document-templates/:id/versions", Access::signed_in,
        http::BodyLimit{k_version_body, docx_too_large}, [service, idempotency](const Call& call) {
            const auth::Principal& principal = call.who();
            const std::string organization_id = auth::require_organization(principal).id;
            const std::string& id = call.params.at("id");
            // Must stay before form.read: a caller without the right is turned away before up to
            // 33 MiB is gathered in memory.
            service.admit_version(principal, organization_id, id);
            VersionForm form;
            form.read(call);
            const TemplateMapping mapping = template_mapping(form.mapping);
            // The print stands for the content of the upload: file name, mapping text, size and
            // SHA-256 of the bytes. Multipart boundaries may differ between two attempts at the
            // same upload, so the raw body would not do for recognising a repeat.
            const std::string print = form.file->name + "\n" + form.mapping + "\n" +
                                      std::to_string(form.file->bytes.size()) + "\n" +
                                      auth::hex(auth::sha256(form.file->bytes));
            return idempotency->run(call, print, [&] {
                return http::data_reply(template_version_json(service.add_version(
                                            principal, organization_id, id, mapping, *form.file)),
                                        201);
            });
        });
}

}  // namespace modelling::document_templates
