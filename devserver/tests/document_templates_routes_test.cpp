/*
 * Drives the document template routes over HTTP, from creating, listing and updating templates to
 * uploading DOCX versions with their mappings. A version test first creates a template, takes the
 * id from the reply and sends multipart forms to it, then reads the stored state back. The fixture
 * holds one modeller's token, and further sign-ins show what another organisation or a person
 * without the right gets. Refusals are checked by status and often by the field they blame.
 */
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "document_templates_zip.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;
using namespace document_templates_zip;

// Goes into the form and into its Content-Type header, which have to agree for the form to be
// parsed.
constexpr std::string_view k_boundary = "----varnelbpmsmodelo0123";

// Builds the multipart body by hand, mapping first and file second. The line break before each
// delimiter belongs to the delimiter and not to the file, and the SHA-256 checks rely on that. Two
// more dashes after the last delimiter close the form.
std::string version_form(const std::string& mapping, const std::string& filename,
                         const std::string& bytes) {
    const std::string dash = "--" + std::string{k_boundary};
    return dash + "\r\nContent-Disposition: form-data; name=\"mapping\"\r\n\r\n" + mapping +
           "\r\n" + dash + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
           filename +
           "\"\r\nContent-Type: "
           "application/vnd.openxmlformats-officedocument.wordprocessingml.document\r\n\r\n" +
           bytes + "\r\n" + dash + "--\r\n";
}

// A value, and a table whose row holds its row marker and two cells.
std::string invoice_docx() {
    return docx_of(paragraph("Cliente: {{ cliente }}") +
                   table(row(paragraph("{{row:itens}}") + paragraph("{{itens.valor}}") +
                             paragraph("{{itens.qtd}}"))));
}

// Names exactly the markers of invoice_docx, as an accepted version requires. The required flag is
// spelled out because replies are compared with this object, and a reply carries the flag even
// where the request left it out.
const json k_invoice_mapping = json::parse(R"({
    "placeholders": [{"key": "cliente", "source": "campo_cliente", "required": true}],
    "tables": [{"key": "itens", "tableFieldId": "tabela_itens",
                "columns": [{"key": "valor", "columnId": "col_valor"},
                            {"key": "qtd", "columnId": "col_qtd"}]}]})");

// Signs a modeller in before each test and offers the two requests that the tests repeat.
class DocumentTemplates : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        m_bruno = sign_in("bruno.modelador");
    }

    // Returns the created template for 201, and the whole reply with its error object for another
    // expected status. An unexpected status is a non-fatal failure that prints the reply.
    json create(const json& body, int status = 201) const {
        const httplib::Result created = post("/api/document-templates", body.dump(), m_bruno);
        EXPECT_EQ(created->status, status) << created->body;
        return status == 201 ? data_of(created) : body_of(created);
    }

    // Returns the raw result, so callers can expect either success or a refusal. The file name can
    // be changed to test the extension on its own.
    httplib::Result send_version(const std::string& id, const std::string& mapping,
                                 const std::string& bytes,
                                 const std::string& filename = "modelo.docx") const {
        return client().Post("/api/document-templates/" + id + "/versions",
                             httplib::Headers{{"Authorization", "Bearer " + m_bruno}},
                             version_form(mapping, filename, bytes),
                             "multipart/form-data; boundary=" + std::string{k_boundary});
    }

    std::string m_bruno;
};

TEST_F(DocumentTemplates, CreateListFilterAndUpdate) {
    const json contrato = create({{"name", "  Contrato  "},
                                  {"description", "Modelo de contrato"},
                                  {"applicationId", "app-compras"},
                                  {"outputs", {"docx", "pdf", "docx"}}});
    // The name comes back trimmed. The outputs were sent as docx, pdf, docx and come back without
    // the duplicate and with pdf first.
    EXPECT_EQ(contrato["name"], "Contrato");
    EXPECT_EQ(contrato["outputs"], json({"pdf", "docx"}));
    EXPECT_EQ(contrato["currentVersion"], 0);
    EXPECT_EQ(contrato["active"], true);
    const json recibo = create({{"name", "Recibo"}, {"outputs", {"pdf"}}});
    EXPECT_EQ(recibo["applicationId"], "");

    // Keeps the order of the listing, so the comparisons test order as well as content.
    const auto names = [&](const std::string& query) {
        const httplib::Result listed = get("/api/document-templates?" + query, m_bruno);
        EXPECT_EQ(listed->status, 200) << listed->body;
        std::vector<std::string> out;
        for (const json& item : data_of(listed)) {
            out.push_back(item["name"]);
        }
        return out;
    };
    EXPECT_EQ(names(""), (std::vector<std::string>{"Contrato", "Recibo"}));
    // The search ignores case. The format filter asks whether a template has that output, so
    // Contrato, which has both, is found under docx and under pdf. A format such as html is an
    // error and not an empty list.
    EXPECT_EQ(names("q=CONTRATO"), std::vector<std::string>{"Contrato"});
    EXPECT_EQ(names("format=docx"), std::vector<std::string>{"Contrato"});
    EXPECT_EQ(names("format=pdf"), (std::vector<std::string>{"Contrato", "Recibo"}));
    EXPECT_EQ(names("applicationId=app-compras"), std::vector<std::string>{"Contrato"});
    EXPECT_EQ(get("/api/document-templates?format=html", m_bruno)->status, 400);

    const std::string id = contrato["id"];
    // The body leaves out applicationId, which was app-compras, and the reply shows it empty: an
    // update replaces this field instead of keeping the old value.
    const httplib::Result updated = put(
        "/api/document-templates/" + id,
        json{{"name", "Contrato novo"}, {"outputs", {"pdf"}}, {"active", false}}.dump(), m_bruno);
    ASSERT_EQ(updated->status, 200) << updated->body;
    EXPECT_EQ(data_of(updated)["active"], false);
    EXPECT_EQ(data_of(updated)["applicationId"], "");
    EXPECT_EQ(names("active=false"), std::vector<std::string>{"Contrato novo"});
    EXPECT_EQ(names("active=true"), std::vector<std::string>{"Recibo"});
    EXPECT_EQ(data_of(get("/api/document-templates/paginator?active=true", m_bruno))["total"], 1);
    // Options list the active templates only.
    EXPECT_EQ(data_of(get("/api/document-templates/options", m_bruno)),
              json::array({{{"id", recibo["id"]}, {"name", "Recibo"}}}));

    const json detail = data_of(get("/api/document-templates/" + id, m_bruno));
    EXPECT_EQ(detail["name"], "Contrato novo");
    // The detail embeds the current version, which is null until one is uploaded.
    EXPECT_TRUE(detail["version"].is_null());

    // Another organisation does not see it; a person who may not model is refused.
    const std::string joana = sign_in("joana.segunda");
    // Reading and writing both give 404 and not 403, so the reply does not admit that the template
    // exists.
    EXPECT_EQ(get("/api/document-templates/" + id, joana)->status, 404);
    EXPECT_EQ(put("/api/document-templates/" + id, json{{"name", "x"}, {"outputs", {"pdf"}}}.dump(),
                  joana)
                  ->status,
              404);
    EXPECT_EQ(get("/api/document-templates", sign_in("diego.solicitante"))->status, 403);
}

TEST_F(DocumentTemplates, InvalidBodiesNameTheirFields) {
    const std::string long_name(81, 'a');
    // 500 two-byte characters are within the description's limit; 501 are not.
    std::string description;
    for (int i = 0; i < 500; ++i) {
        description += "é";
    }
    // The accepted side of the limit: these 500 characters take 1000 bytes in UTF-8, so the count
    // is of characters and not of bytes.
    create({{"name", "Ok"}, {"description", description}, {"outputs", {"pdf"}}});
    // Each pair holds a body and the field its error has to name. A name of blanks is refused like
    // a bad one, and outputs is refused when absent, empty, or holding one unknown format beside a
    // valid one.
    const std::vector<std::pair<json, std::string>> cases{
        {{{"name", "  "}, {"outputs", {"pdf"}}}, "name"},
        {{{"name", long_name}, {"outputs", {"pdf"}}}, "name"},
        {{{"name", "a"}, {"description", description + "é"}, {"outputs", {"pdf"}}}, "description"},
        {{{"name", "a"}}, "outputs"},
        {{{"name", "a"}, {"outputs", json::array()}}, "outputs"},
        {{{"name", "a"}, {"outputs", {"pdf", "html"}}}, "outputs"},
        {{{"name", "a"}, {"outputs", {"pdf"}}, {"applicationId", "app-contratos"}},
         "applicationId"},
    };
    for (const auto& [body, field] : cases) {
        SCOPED_TRACE(body.dump());
        const json error = create(body, 400);
        EXPECT_TRUE(error["error"]["fields"].contains(field)) << error.dump();
    }
}

TEST_F(DocumentTemplates, VersionsAreNumberedStoredAndDownloadable) {
    const std::string id = create({{"name", "Fatura"}, {"outputs", {"pdf"}}})["id"];
    const std::string first = invoice_docx();
    const httplib::Result added = send_version(id, k_invoice_mapping.dump(), first);
    ASSERT_EQ(added->status, 201) << added->body;
    const json one = data_of(added);
    EXPECT_EQ(one["version"], 1);
    EXPECT_EQ(one["templateId"], id);
    EXPECT_EQ(one["file"]["version"], 1);
    // The digest of the bytes sent shows that taking the form apart left the file unchanged.
    EXPECT_EQ(one["file"]["sha256"], auth::hex(auth::sha256(first)));
    EXPECT_EQ(one["placeholders"], k_invoice_mapping["placeholders"]);
    EXPECT_EQ(one["tables"], k_invoice_mapping["tables"]);

    // The second version has one value more; a mapping that leaves it out is not completed from
    // the first version, it is refused.
    const std::string second =
        docx_of(paragraph("{{cliente}} {{data}}") +
                table(row(paragraph("{{row:itens}}{{itens.valor}}{{itens.qtd}}"))));
    const httplib::Result partial = send_version(id, k_invoice_mapping.dump(), second);
    EXPECT_EQ(partial->status, 400);
    EXPECT_TRUE(body_of(partial)["error"]["fields"].contains("mapping")) << partial->body;
    json mapping = k_invoice_mapping;
    mapping["placeholders"].push_back({{"key", "data"}, {"source", "campo_data"}});
    // The refused attempt used up no number, so this version is 2. Its new placeholder is sent
    // without the required flag, which comes back as false.
    const httplib::Result again = send_version(id, mapping.dump(), second);
    ASSERT_EQ(again->status, 201) << again->body;
    const json two = data_of(again);
    EXPECT_EQ(two["version"], 2);
    // Both uploads are versions of one file, so the file id stays and only the version number
    // moves on.
    EXPECT_EQ(two["file"]["fileId"], one["file"]["fileId"]);
    EXPECT_EQ(two["file"]["version"], 2);
    EXPECT_EQ(two["placeholders"][1],
              json({{"key", "data"}, {"source", "campo_data"}, {"required", false}}));

    const json detail = data_of(get("/api/document-templates/" + id, m_bruno));
    EXPECT_EQ(detail["currentVersion"], 2);
    EXPECT_EQ(detail["version"], two);
    const json versions = data_of(get("/api/document-templates/" + id + "/versions", m_bruno));
    // Asserted before the list is indexed. It runs from newest to oldest, so version 1 is at index
    // 1 and equals the reply to its upload.
    ASSERT_EQ(versions.size(), 2U);
    EXPECT_EQ(versions[0]["version"], 2);
    EXPECT_EQ(versions[1], one);
    EXPECT_EQ(
        data_of(get("/api/document-templates/" + id + "/versions/paginator", m_bruno))["total"], 2);

    const std::string file_id = one["file"]["fileId"];
    const httplib::Result download = get("/api/files/" + file_id + "/download?version=1", m_bruno);
    ASSERT_EQ(download->status, 200);
    EXPECT_EQ(download->body, first);
    const std::string joana = sign_in("joana.segunda");
    EXPECT_EQ(get("/api/files/" + file_id + "/download", joana)->status, 404);
    EXPECT_EQ(get("/api/document-templates/" + id + "/versions", joana)->status, 404);
    // A template's file takes new versions only as versions of the template.
    const httplib::Result direct = client().Post(
        "/api/files/" + file_id + "/versions",
        httplib::Headers{{"Authorization", "Bearer " + m_bruno}},
        "--" + std::string{k_boundary} +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.docx\"\r\n\r\n" +
            second + "\r\n--" + std::string{k_boundary} + "--\r\n",
        "multipart/form-data; boundary=" + std::string{k_boundary});
    EXPECT_EQ(direct->status, 403) << direct->body;
}

TEST_F(DocumentTemplates, RefusedVersionsStoreNothing) {
    const std::string id = create({{"name", "Fatura"}, {"outputs", {"pdf"}}})["id"];
    const std::string good = invoice_docx();
    const std::string mapping = k_invoice_mapping.dump();
    // Each tuple holds the mapping, the file name, the bytes and the field blamed. The first three
    // spoil the file, by its extension, its content or a cell marker outside a row. The last three
    // spoil the mapping, with cut JSON, a wrong type, and valid lists that name none of the
    // markers.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases{
        {mapping, "modelo.pdf", good, "file"},
        {mapping, "modelo.docx", "não é um zip", "file"},
        {mapping, "modelo.docx", docx_of(paragraph("{{itens.valor}}")), "file"},
        {"{", "modelo.docx", good, "mapping"},
        {R"({"placeholders": 3})", "modelo.docx", good, "mapping"},
        {R"({"placeholders": [], "tables": []})", "modelo.docx", good, "mapping"},
    };
    for (const auto& [text, filename, bytes, field] : cases) {
        SCOPED_TRACE(filename + " " + text);
        const httplib::Result refused = send_version(id, text, bytes, filename);
        EXPECT_EQ(refused->status, 400) << refused->body;
        EXPECT_TRUE(body_of(refused)["error"]["fields"].contains(field)) << refused->body;
    }
    // Read after all six refusals: the template is still at version 0 and its version list is
    // empty.
    EXPECT_EQ(data_of(get("/api/document-templates/" + id, m_bruno))["currentVersion"], 0);
    EXPECT_EQ(
        data_of(get("/api/document-templates/" + id + "/versions/paginator", m_bruno))["total"], 0);
}

TEST_F(DocumentTemplates, ALargeDocxIsTakenUpToItsLimit) {
    const std::string id = create({{"name", "Grande"}, {"outputs", {"docx"}}})["id"];
    // 20 MiB of media that does not compress, beside the document part.
    std::string media(20 * 1024 * 1024, '\0');
    // A linear congruential generator, where unsigned arithmetic wraps by definition. The top byte
    // is used because the low bits of such a generator repeat after short cycles.
    unsigned state = 12345;
    for (char& byte : media) {
        state = state * 1103515245U + 12345U;
        byte = static_cast<char>(state >> 24U);
    }
    const std::string big = zip_of({{"word/document.xml", document_xml(paragraph("{{a}}"))},
                                    {"word/media/image1.bin", media, true}});
    const json mapping = json::parse(R"({"placeholders":[{"key":"a","source":"f"}],"tables":[]})");
    const httplib::Result taken = send_version(id, mapping.dump(), big);
    ASSERT_EQ(taken->status, 201) << taken->body;
    EXPECT_EQ(data_of(taken)["file"]["sha256"], auth::hex(auth::sha256(big)));

    // These letters are no DOCX either, so 413 instead of 400 shows that the size is judged before
    // the content.
    const std::string too_big(33 * 1024 * 1024, 'x');
    EXPECT_EQ(send_version(id, mapping.dump(), too_big)->status, 413);
    // Other routes keep their own cap.
    const httplib::Result huge =
        post("/api/document-templates", std::string(17 * 1024 * 1024, ' '), m_bruno);
    // This body is smaller than the upload accepted above and is still refused, so the larger cap
    // does not extend to this route.
    EXPECT_EQ(huge->status, 413) << huge->body;
}

}  // namespace
}  // namespace devserver::testing
