/*
 * Drives the file endpoints of a running server over HTTP: uploads, versions, lists, downloads and
 * the refusals of each. The fixture puts the database and its file store in a temporary folder,
 * signs Ana in and opens a draft for her, and the helpers send requests as her unless given
 * another token. Multipart bodies are built by hand, and a raw socket takes over where a test
 * needs an unfinished body or the exact header bytes. After a refusal, tests often look into the
 * store folder as well as at the answer, so a blob left behind fails them too. Derived fixtures
 * add parameters or a form with a limited file field.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/crypto.h"
#include "raw_connection.h"
#include "requests/files/repository.h"
#include "requests/files/service.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// The same text goes into the Content-Type header and the body, where each delimiter puts two more
// hyphens in front, so a delimiter line starts with six. A file's bytes must not contain that
// line, or the part would end early.
constexpr std::string_view k_boundary = "----varnelbpmsteste0123";
// That is 10,485,760 bytes. One test stores a file of exactly this size and another is refused
// with 4096 bytes more, so the value has to equal the limit the server applies.
constexpr std::size_t k_max_size = 10 * 1024 * 1024;

// The tests expect this digest in three places: the version's sha256 field, the quoted ETag of a
// download, and the blob's name under blobs/ in the store.
std::string sha256_hex(std::string_view bytes) {
    return auth::hex(auth::sha256(bytes));
}

// The name and type are pasted into the part's headers with no escaping, so a test can send
// hostile text exactly as written. An empty type leaves the Content-Type line out instead of
// sending it blank.
struct FilePart {
    std::string filename;
    std::string type;
    std::string bytes;
};

using Texts = std::vector<std::pair<std::string, std::string>>;

// Built as the page builds it: the text parts, then the file, then the closing boundary.
std::string form_head(const Texts& texts, const FilePart& file) {
    // The result stops right where the file's bytes begin. That lets a caller append the bytes and
    // the tail for a whole form, or stop short to imitate a body that is cut off or still on its
    // way.
    std::string body;
    for (const auto& [name, value] : texts) {
        body += "--" + std::string{k_boundary} + "\r\nContent-Disposition: form-data; name=\"" +
                name + "\"\r\n\r\n" + value + "\r\n";
    }
    body += "--" + std::string{k_boundary} +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file.filename +
            "\"\r\n";
    if (!file.type.empty()) {
        body += "Content-Type: " + file.type + "\r\n";
    }
    // This empty line ends the part's headers; whatever follows it is file content.
    return body + "\r\n";
}

// The leading line break belongs to the delimiter and not to the file, so the stored size equals
// the number of bytes given. The two hyphens after the boundary mark the end of the whole form.
std::string form_tail() {
    return "\r\n--" + std::string{k_boundary} + "--\r\n";
}

std::string form_body(const Texts& texts, const FilePart& file) {
    return form_head(texts, file) + file.bytes + form_tail();
}

// The name a Content-Disposition gives in filename*=UTF-8''…, percent-decoded.
std::string extended_filename(const std::string& header) {
    const std::string marker = "filename*=UTF-8''";
    const std::size_t start = header.find(marker);
    if (start == std::string::npos) {
        return "<none>";
    }
    std::string name;
    for (std::size_t i = start + marker.size(); i < header.size() && header[i] != ';'; ++i) {
        // Both hex digits must lie inside the header, otherwise the percent sign is copied as it
        // is. "%C3%B3" gives the two bytes C3 and B3, which together are one "ó"; skipping 2 here
        // plus the loop's own step passes the three characters of an escape.
        if (header[i] == '%' && i + 2 < header.size()) {
            name += static_cast<char>(std::stoi(header.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            name += header[i];
        }
    }
    return name;
}

// A test server on a database file, so that its file store has a known folder beside it.
class Files : public ServerTest {
  protected:
    // The order matters: the folder must exist before the server opens its database there, the
    // server must run before Ana can sign in, and her token is needed to create the draft.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "files-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, which is why it gets the string's own
        // buffer and why the folder is read from pattern afterwards. Each test thus has a folder
        // of its own.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        Options options = test_options();
        options.database = (m_folder / "varnel.db").string();
        // The lambda holds its own copy of the clock pointer. The server then stamps times from
        // the clock the tests read through now(), so exact timestamps can be compared.
        options.clock = [clock = m_clock] { return clock->now(); };
        m_server = std::make_unique<RunningServer>(options);
        m_ana = sign_in("ana.admin");
        m_draft = draft(m_ana);
    }

    // The base class is torn down first and the folder removed after it. The error_code overload
    // keeps a failed removal from throwing out of the tear-down.
    void TearDown() override {
        ServerTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Every file in the store, uploads on their way in included, by its path in the store.
    std::vector<std::string> stored() const {
        // Directory order is unspecified, so the callers compare against an empty list or a single
        // name. The iterator throws if the store folder does not exist, so the folder has to be
        // there even before the first upload.
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(m_folder / "varnel.db-files")) {
            if (entry.is_regular_file()) {
                names.push_back(entry.path().lexically_relative(m_folder / "varnel.db-files"));
            }
        }
        return names;
    }

    // With no body the draft is made without a form version; a JSON body with versionId ties it to
    // one. A status other than 201 is recorded as a failure, but the function still goes on to
    // read the id.
    std::string draft(const std::string& token, const std::string& body = {}) const {
        const httplib::Result created = post("/api/files/drafts", body, token);
        EXPECT_EQ(created->status, 201) << created->body;
        return data_of(created)["id"];
    }

    Texts owner() const { return {{"ownerType", "request_draft"}, {"ownerId", m_draft}}; }

    // The headers are taken by value, so adding the token changes only this call's copy and a
    // caller can reuse its own set, as the idempotency test does.
    httplib::Result send_form(const std::string& path, const std::string& token,
                              const std::string& body, httplib::Headers headers = {}) const {
        headers.emplace("Authorization", "Bearer " + token);
        return client().Post(path, headers, body,
                             "multipart/form-data; boundary=" + std::string{k_boundary});
    }

    // Leaving texts out sends the owner fields of Ana's draft, while passing a list replaces them
    // entirely: a caller that adds a field must repeat ownerType and ownerId.
    httplib::Result upload(const FilePart& file, const std::string& token = {},
                           std::optional<Texts> texts = std::nullopt,
                           const httplib::Headers& headers = {}) const {
        return send_form("/api/files", token.empty() ? m_ana : token,
                         form_body(texts.value_or(owner()), file), headers);
    }

    // No text parts are sent, because the file id in the path already says which file the version
    // belongs to.
    httplib::Result upload_version(const std::string& file_id, const FilePart& file,
                                   const std::string& token = {}) const {
        return send_form("/api/files/" + file_id + "/versions", token.empty() ? m_ana : token,
                         form_body({}, file));
    }

    // Uploads to Ana's draft and returns the file's id.
    std::string uploaded(const FilePart& file) const {
        const httplib::Result result = upload(file);
        EXPECT_EQ(result->status, 201) << result->body;
        return data_of(result)["file"]["id"];
    }

    // The path is the part after /api/files/, so the caller adds "/download" and, when needed,
    // "?version=1".
    httplib::Result download(const std::string& path, const std::string& token = {},
                             httplib::Headers headers = {}) const {
        headers.emplace("Authorization", "Bearer " + (token.empty() ? m_ana : token));
        return client().Get("/api/files/" + path, headers);
    }

    // A header of Ana's download as it went over the wire: httplib::Client percent-decodes the
    // values it reads.
    std::string sent_header(const std::string& path, const std::string& name) const {
        const RawConnection connection(m_server->port());
        // Asking the server to close the connection is what ends the read below; with keep-alive
        // the socket would stay open after the answer.
        connection.send_text("GET /api/files/" + path +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_ana +
                             "\r\nConnection: close\r\n\r\n");
        const std::string answer = connection.read_until_closed(milliseconds(3000));
        // The preceding line break ties the match to the start of a header line, so the name is
        // not found inside another header's value. The comparison is case-sensitive.
        const std::string marker = "\r\n" + name + ": ";
        const std::size_t at = answer.find(marker);
        if (at == std::string::npos) {
            return "<none>";
        }
        const std::size_t start = at + marker.size();
        return answer.substr(start, answer.find("\r\n", start) - start);
    }

    json list(const std::string& token = {}) const {
        const httplib::Result result = get("/api/files?ownerType=request_draft&ownerId=" + m_draft,
                                           token.empty() ? m_ana : token);
        EXPECT_EQ(result->status, 200) << result->body;
        return data_of(result);
    }

    std::filesystem::path m_folder;
    std::string m_ana;
    std::string m_draft;
};

TEST_F(Files, AnUploadIsListedVersionedAndDownloadedAsAnAttachment) {
    const FilePart pdf{"relatório final.pdf", "application/pdf", "%PDF-1.4 conteúdo"};
    const std::string sha = sha256_hex(pdf.bytes);
    const httplib::Result created = upload(pdf);
    ASSERT_EQ(created->status, 201) << created->body;
    const json result = data_of(created);
    const json& file = result["file"];
    // The id is generated by the server, so the expected object borrows it from the answer. The
    // other values are fixed, and comparing whole objects also fails on an unexpected extra field.
    EXPECT_EQ(file, json({{"id", file["id"]},
                          {"ownerType", "request_draft"},
                          {"ownerId", m_draft},
                          {"name", pdf.filename},
                          {"currentVersion", 1},
                          {"versionsCount", 1},
                          {"size", pdf.bytes.size()},
                          {"contentType", "application/pdf"},
                          {"createdBy", "usr-ana"},
                          {"createdAt", db::time_text(now())}}));
    EXPECT_EQ(result["version"],
              json({{"fileId", file["id"]},
                    {"version", 1},
                    {"name", pdf.filename},
                    {"size", pdf.bytes.size()},
                    {"contentType", "application/pdf"},
                    {"sha256", sha},
                    {"status", "ready"},
                    {"uploadedBy", {{"id", "usr-ana"}, {"name", "Ana Administradora"}}},
                    {"uploadedAt", db::time_text(now())},
                    {"usedIn", json::array()}}));
    EXPECT_EQ(result["ref"], json({{"fileId", file["id"]}, {"version", 1}, {"sha256", sha}}));

    EXPECT_EQ(list(), json::array({file}));
    const std::string id = file["id"];
    EXPECT_EQ(
        data_of(get("/api/files/paginator?ownerType=request_draft&ownerId=" + m_draft, m_ana)),
        json({{"total", 1}, {"pages", 1}, {"perPage", 12}}));
    EXPECT_EQ(data_of(get("/api/files/" + id + "/versions", m_ana)),
              json::array({result["version"]}));

    // The Origin makes this a cross-origin request. Page script can read Content-Disposition from
    // such an answer only if the answer exposes that header, which is checked below.
    const httplib::Result bytes =
        download(id + "/download", {}, {{"Origin", "varnelbpms://varnelbpms.localhost"}});
    ASSERT_EQ(bytes->status, 200) << bytes->body;
    EXPECT_EQ(bytes->body, pdf.bytes);
    EXPECT_EQ(bytes->get_header_value("Content-Type"), "application/pdf");
    // The count is checked as well as the value, since reading the value returns one entry and
    // would hide the header being sent twice.
    EXPECT_EQ(bytes->get_header_value_count("X-Content-Type-Options"), 1U);
    EXPECT_EQ(bytes->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(bytes->get_header_value("ETag"), "\"" + sha + "\"");
    // The plain filename is the ASCII fallback: "ó" takes two bytes in UTF-8 but becomes a single
    // underscore. The extended form carries the real name, with those bytes as %C3%B3 and the
    // space as %20.
    EXPECT_EQ(sent_header(id + "/download", "Content-Disposition"),
              "attachment; filename=\"relat_rio final.pdf\"; "
              "filename*=UTF-8''relat%C3%B3rio%20final.pdf");
    EXPECT_EQ(bytes->get_header_value("Access-Control-Expose-Headers"), "Content-Disposition");

    // The tag the client holds, strong or weak, among others: nothing to send again.
    for (const std::string& tag :
         {"\"" + sha + "\"", "\"x\", W/\"" + sha + "\"", std::string{"*"}}) {
        // If-None-Match compares weakly, so the W/ prefix makes no difference, one match in a list
        // is enough, and "*" matches whatever version exists. A 304 carries the ETag but no body.
        const httplib::Result again = download(id + "/download", {}, {{"If-None-Match", tag}});
        EXPECT_EQ(again->status, 304) << tag;
        EXPECT_TRUE(again->body.empty()) << tag;
        EXPECT_EQ(again->get_header_value("ETag"), "\"" + sha + "\"");
    }
    EXPECT_EQ(download(id + "/download", {}, {{"If-None-Match", "\"outra\""}})->status, 200);
}

struct TypeCase {
    std::string declared;
    std::string sent;
};

// GoogleTest prints a parameter through this operator when it names a case in its output; the
// quotes keep the empty type visible.
std::ostream& operator<<(std::ostream& out, const TypeCase& c) {
    return out << '"' << c.declared << '"';
}

class DownloadType : public Files, public ::testing::WithParamInterface<TypeCase> {};

// Whatever the uploader declared, only a type a browser shows as data goes back out.
TEST_P(DownloadType, IsTheStoredOneOnlyWhenItIsSafe) {
    // The .txt name is accepted by the upload check in every case, so the declared type is the one
    // thing that varies.
    const std::string id = uploaded(FilePart{"pagina.txt", GetParam().declared, "<b>oi</b>"});
    const httplib::Result bytes = download(id + "/download");
    ASSERT_EQ(bytes->status, 200) << bytes->body;
    EXPECT_EQ(bytes->get_header_value("Content-Type"), GetParam().sent);
}

// An accepted type goes back in lower case and without its parameters: "IMAGE/PNG; name=x" becomes
// "image/png". HTML and SVG can run script in a browser, so they go out as plain bytes, as do a
// type with a control character and a missing one.
INSTANTIATE_TEST_SUITE_P(Files, DownloadType,
                         ::testing::Values(TypeCase{"text/plain", "text/plain"},
                                           TypeCase{"IMAGE/PNG; name=x", "image/png"},
                                           TypeCase{"text/html", "application/octet-stream"},
                                           TypeCase{"image/svg+xml", "application/octet-stream"},
                                           TypeCase{"text/plain\x01", "application/octet-stream"},
                                           TypeCase{"", "application/octet-stream"}));

TEST_F(Files, NewVersionsAreNumberedAndEveryVersionStaysDownloadable) {
    const std::string id = uploaded(FilePart{"contrato.pdf", "application/pdf", "versão 1"});
    const httplib::Result second =
        upload_version(id, FilePart{"contrato-assinado.pdf", "application/pdf", "versão 2"});
    ASSERT_EQ(second->status, 201) << second->body;
    const json result = data_of(second);
    EXPECT_EQ(result["version"]["version"], 2);
    EXPECT_EQ(result["ref"]["version"], 2);
    EXPECT_EQ(result["file"]["currentVersion"], 2);
    EXPECT_EQ(result["file"]["versionsCount"], 2);
    // The file takes the name of its newest version, so the listed name changes with the upload.
    EXPECT_EQ(result["file"]["name"], "contrato-assinado.pdf");

    json numbers = json::array();
    for (const json& version : data_of(get("/api/files/" + id + "/versions", m_ana))) {
        numbers.push_back(version["version"]);
    }
    // Versions are listed newest first.
    EXPECT_EQ(numbers, json::array({2, 1}));
    EXPECT_EQ(download(id + "/download")->body, "versão 2");
    EXPECT_EQ(download(id + "/download?version=1")->body, "versão 1");
    // Version 3 is a valid number that does not exist yet, hence 404. Numbers start at 1, so 0 is
    // a malformed request and gets 400.
    EXPECT_EQ(download(id + "/download?version=3")->status, 404);
    EXPECT_EQ(download(id + "/download?version=0")->status, 400);
}

TEST_F(Files, ConcurrentNewVersionsGetDistinctNumbers) {
    const std::string id = uploaded(FilePart{"planilha.csv", "text/csv", "v1"});
    constexpr int k_writers = 6;
    // The vector has its full size before the threads start and each thread writes only its own
    // slot, so no lock is needed. Growing it inside the threads would be a data race.
    std::vector<int> numbers(k_writers, 0);
    std::vector<std::thread> writers;
    for (int i = 0; i < k_writers; ++i) {
        writers.emplace_back([&, i] {
            const httplib::Result result =
                upload_version(id, FilePart{"planilha.csv", "text/csv", "v-" + std::to_string(i)});
            // A failed request is recorded as -1, which makes the comparison below fail after the
            // threads are joined. An exception leaving a thread would end the whole test program.
            numbers[static_cast<std::size_t>(i)] =
                result && result->status == 201 ? data_of(result)["version"]["version"].get<int>()
                                                : -1;
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // The order in which the writers get their numbers is not fixed, so only the set is compared.
    // The first upload is version 1 and the six writers must take 2 to 7, with no gap and no
    // repeat.
    std::ranges::sort(numbers);
    EXPECT_EQ(numbers, (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(data_of(get("/api/files/" + id + "/versions/paginator", m_ana))["total"], 7);
}

struct OverLimitCase {
    std::string name;
    std::size_t announced_extra;  // body bytes announced beyond what is sent
    std::size_t file_bytes;       // file bytes sent
};

std::ostream& operator<<(std::ostream& out, const OverLimitCase& c) {
    return out << c.name;
}

class OverLimit : public Files, public ::testing::WithParamInterface<OverLimitCase> {};

// The client sends part of its body and waits: the refusal must come while the body streams.
TEST_P(OverLimit, IsRefusedBeforeTheBodyEndsAndLeavesNoBlobAndNoRow) {
    const FilePart file{"grande.pdf", "application/pdf", ""};
    const std::string head = form_head(owner(), file);
    // The announced length counts bytes that are never sent, so the server cannot reach the end of
    // the body. An answer therefore proves that it refused without waiting for the rest.
    const std::size_t length = head.size() + GetParam().file_bytes + GetParam().announced_extra;
    const RawConnection connection(m_server->port());
    ASSERT_TRUE(connection.send_text(
        "POST /api/files HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_ana +
        "\r\nContent-Type: multipart/form-data; boundary=" + std::string{k_boundary} +
        "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n"));
    // With no file bytes, not even the form's head goes out: the server has only the request
    // headers and must refuse on Content-Length alone.
    if (GetParam().file_bytes > 0) {
        // This send is not asserted, because the server may answer and close before it has taken
        // the whole run of bytes.
        connection.send_text(head + std::string(GetParam().file_bytes, 'x'));
    }
    const std::string answer = connection.read_until_closed(milliseconds(3000));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer.substr(0, 300);
    EXPECT_NE(answer.find("file_too_large"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_EQ(stored(), std::vector<std::string>{});
    EXPECT_EQ(list(), json::array());
}

// The first case sends 10,485,760 + 4096 file bytes and announces 1000 more, so the file itself
// crosses the limit. The second announces 100,000 bytes beyond the largest upload plus the form's
// head, and sends none of them.
INSTANTIATE_TEST_SUITE_P(
    Files, OverLimit,
    // Past the limit by more than the parser holds back while it looks for the boundary.
    ::testing::Values(OverLimitCase{"file_past_its_limit", 1000, k_max_size + 4096},
                      OverLimitCase{"body_announced_past_the_routes_limit",
                                    requests::files::k_largest_upload + 100'000, 0}),
    [](const auto& param_info) { return param_info.param.name; });

// A draft filled for a version whose form has a file field "recibos" of at most 2 files of 64
// bytes, PDF only, and a text field.
class FieldLimits : public Files {
  protected:
    // The rows go in through the running server's own database, so the base set-up has to come
    // first. The draft comes last because it refers to the version inserted here.
    void SetUp() override {
        Files::SetUp();
        m_server->server().database().write([&](db::Connection& connection) {
            // The local variable hides the fixture's now() from its own initialiser onward, so the
            // call needs this-> to reach the method.
            const std::string now = db::time_text(this->now());
            connection
                .prepare(
                    "INSERT INTO app_versions (id, application_id, organization_id, number,"
                    " status, is_default, created_at, published_at, form_json, flow_json)"
                    " VALUES ('ver-limites', 'app-reembolso', 'org-demo', 90, 'draft', 0, ?1,"
                    " ?1, ?2, '{}')")
                .bind(now, json{{"fields", json::array({{{"id", "recibos"},
                                                         {"type", "file"},
                                                         {"props",
                                                          {{"maxFiles", 2},
                                                           {"maxSize", 64},
                                                           {"accept", json::array({".pdf"})}}}},
                                                        {{"id", "nota"}, {"type", "text"}}})}}
                               .dump())
                .run();
            // This version belongs to another organisation and exists so that a test can ask for
            // it as Ana and get 404.
            connection
                .prepare(
                    "INSERT INTO app_versions (id, application_id, organization_id, number,"
                    " status, is_default, created_at, form_json, flow_json)"
                    " VALUES ('ver-segunda', 'app-contratos', 'org-segunda', 90, 'draft', 0, ?1,"
                    " '{}', '{}')")
                .bind(now)
                .run();
        });
        m_field_draft = draft(m_ana, R"({"versionId":"ver-limites"})");
    }

    // The draft parameter hides the draft() method inside this function. Left empty, it means the
    // draft made for the version with the limited field.
    httplib::Result to_field(const std::string& field, const FilePart& file,
                             const std::string& draft = {}) const {
        return upload(file, {},
                      Texts{{"ownerType", "request_draft"},
                            {"ownerId", draft.empty() ? m_field_draft : draft},
                            {"fieldId", field}});
    }

    std::string m_field_draft;
};

TEST_F(FieldLimits, TheFieldsPropsBoundItsUploadsAndItsVersions) {
    const FilePart small{"a.pdf", "application/pdf", "%PDF"};
    EXPECT_EQ(error_code_of(to_field("recibos", FilePart{"a.png", "image/png", "png"})),
              "file_type_not_allowed");
    // 65 bytes is one more than the field's maxSize of 64, far below the general limit, so the 413
    // can only come from the field.
    const httplib::Result large =
        to_field("recibos", FilePart{"b.pdf", "application/pdf", std::string(65, 'x')});
    EXPECT_EQ(large->status, 413) << large->body;
    const httplib::Result first = to_field("recibos", small);
    ASSERT_EQ(first->status, 201) << first->body;
    // The two refused uploads above do not count towards maxFiles. This one is the second stored
    // file and fills the field, so the next is refused for the count.
    EXPECT_EQ(to_field("recibos", FilePart{"c.pdf", "application/pdf", "2"})->status, 201);
    EXPECT_EQ(error_code_of(to_field("recibos", FilePart{"d.pdf", "application/pdf", "3"})),
              "file_count_exceeded");
    // A new version is held to the field it belongs to, not to the organisation's list.
    const std::string id = data_of(first)["file"]["id"];
    EXPECT_EQ(error_code_of(upload_version(id, FilePart{"a.txt", "text/plain", "v2"})),
              "file_type_not_allowed");
    EXPECT_EQ(
        upload_version(id, FilePart{"a.pdf", "application/pdf", std::string(65, 'x')})->status,
        413);
    // The field is already full, yet this is accepted: a new version adds no file to the count.
    EXPECT_EQ(upload_version(id, FilePart{"a.pdf", "application/pdf", "v2"})->status, 201);
}

TEST_F(FieldLimits, OnlyAFileFieldOfTheDraftsFormTakesFiles) {
    const FilePart file{"a.pdf", "application/pdf", "%PDF"};
    for (const auto& [field, draft] : std::vector<std::pair<std::string, std::string>>{
             {"nota", m_field_draft},         // a text field
             {"inexistente", m_field_draft},  // not in the form
             {"recibos", m_draft}}) {         // a draft made without a version
        const httplib::Result refused = to_field(field, file, draft);
        EXPECT_EQ(refused->status, 400) << field << " " << refused->body;
        // The error must name fieldId, which tells this refusal apart from a 400 for some other
        // reason.
        EXPECT_TRUE(body_of(refused)["error"]["fields"].contains("fieldId")) << refused->body;
    }
    EXPECT_EQ(stored(), std::vector<std::string>{});
    // A version of another organisation is not found.
    EXPECT_EQ(post("/api/files/drafts", R"({"versionId":"ver-segunda"})", m_ana)->status, 404);
    // The id must be a string; a number is a malformed body and not an unknown version, so the
    // answer is 400 and not 404.
    EXPECT_EQ(post("/api/files/drafts", R"({"versionId":7})", m_ana)->status, 400);
}

TEST_F(Files, AFileOfExactlyTheLimitIsStored) {
    const httplib::Result result =
        upload(FilePart{"limite.pdf", "application/pdf", std::string(k_max_size, 'x')});
    ASSERT_EQ(result->status, 201) << result->body;
    EXPECT_EQ(data_of(result)["file"]["size"], k_max_size);
    // The blob is named after the digest of its content, so neither the uploaded file name nor the
    // file's id shows up in the store.
    EXPECT_EQ(stored(),
              std::vector<std::string>{"blobs/" + sha256_hex(std::string(k_max_size, 'x'))});
}

struct NameCase {
    std::string filename;
    int status;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << '"' << c.filename << '"';
}

class Extension : public Files, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Extension, IsCheckedAgainstTheAcceptedList) {
    // The declared type is the same neutral one in each case, so the outcome depends on the file
    // name alone.
    const httplib::Result result =
        upload(FilePart{GetParam().filename, "application/octet-stream", "conteúdo"});
    ASSERT_EQ(result->status, GetParam().status) << result->body;
    if (GetParam().status == 415) {
        EXPECT_EQ(error_code_of(result), "file_type_not_allowed");
        EXPECT_EQ(stored(), std::vector<std::string>{});
    }
}

// Only the last extension counts, so "nota.pdf.exe" is an exe, and case is ignored, so "FOTO.JPG"
// passes. A name that is nothing but ".pdf" has no extension in front of which a name stands, and
// a trailing dot leaves the extension empty; both are refused.
INSTANTIATE_TEST_SUITE_P(Files, Extension,
                         ::testing::Values(NameCase{"programa.exe", 415},
                                           NameCase{"sem-extensao", 415}, NameCase{".pdf", 415},
                                           NameCase{"arquivo.pdf.", 415},
                                           NameCase{"nota.pdf.exe", 415}, NameCase{"FOTO.JPG", 201},
                                           NameCase{"planilha.xlsx", 201}));

TEST_F(Files, AnOwnerAndFieldTakeAtMostTheirCountOfFiles) {
    // 99 files already there, written as the store would.
    m_server->server().database().write([&](db::Connection& connection) {
        // Writing the rows directly skips 99 uploads and puts no blobs in the store, which is why
        // one blob is all that is expected at the end. The files have no field, so they count
        // against the draft itself.
        for (int i = 0; i < 99; ++i) {
            requests::files::FileRecord file;
            file.id = "fil-" + std::to_string(i);
            file.organization_id = "org-demo";
            file.owner = {"request_draft", m_draft};
            file.name = "f.txt";
            file.created_by = "usr-ana";
            file.created_at = db::time_text(now());
            requests::files::repository::insert_file(connection, file);
            requests::files::FileVersion version;
            version.file_id = file.id;
            version.name = file.name;
            version.sha256 = sha256_hex("x");
            version.uploaded_by.id = "usr-ana";
            version.uploaded_at = file.created_at;
            requests::files::repository::insert_version(connection, version);
        }
    });
    const FilePart file{"cem.txt", "text/plain", "100"};
    // This is the 100th file and still fits; the next would be the 101st and gets 409. Its content
    // differs, so a leftover blob would show up as a second name in the store.
    EXPECT_EQ(upload(file)->status, 201);
    const httplib::Result refused = upload(FilePart{"cento-e-um.txt", "text/plain", "101"});
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(error_code_of(refused), "file_count_exceeded");
    EXPECT_EQ(stored(), std::vector<std::string>{"blobs/" + sha256_hex("100")});
}

// sent is the raw name put in the form and kept is what the server must store and give back; name
// only labels the case.
struct HostileName {
    std::string name;
    std::string sent;
    std::string kept;
};

std::ostream& operator<<(std::ostream& out, const HostileName& c) {
    return out << c.name;
}

class HostileFileName : public Files, public ::testing::WithParamInterface<HostileName> {};

TEST_P(HostileFileName, IsKeptCleanAndNeverReachesAPathOrAHeader) {
    const httplib::Result result = upload(FilePart{GetParam().sent, "application/pdf", "%PDF"});
    ASSERT_EQ(result->status, 201) << result->body;
    EXPECT_EQ(data_of(result)["file"]["name"], GetParam().kept);
    EXPECT_EQ(stored(), std::vector<std::string>{"blobs/" + sha256_hex("%PDF")});

    const std::string header = sent_header(
        data_of(result)["file"]["id"].get<std::string>() + "/download", "Content-Disposition");
    // Only printable ASCII may appear, 0x20 to 0x7e. Bytes of a UTF-8 character fail the test
    // whether char is signed or not, being negative in one case and above 0x7f in the other.
    EXPECT_TRUE(std::ranges::all_of(header, [](char c) { return c >= 0x20 && c < 0x7f; }))
        << header;
    // The fallback is everything before the extended name. Exactly two quotes means the opening
    // and closing ones, so the file name cannot have ended its own value early.
    const std::string fallback = header.substr(0, header.find("; filename*="));
    EXPECT_EQ(std::ranges::count(fallback, '"'), 2) << header;
    EXPECT_EQ(fallback.find_first_of("\\/%"), std::string::npos) << header;
    EXPECT_EQ(extended_filename(header), GetParam().kept);
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// The NUL case passes its length, 9, because a string built from a plain literal would stop after
// "ev". In the long case 125 characters of two bytes make the 250 kept, and ".pdf" brings the name
// to 254 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileName,
    ::testing::Values(
        HostileName{"parent_segments", "../../x.pdf", "x.pdf"},
        HostileName{"both_slashes", "a/b\\c.pdf", "c.pdf"},
        HostileName{"nul", std::string("ev\0il.pdf", 9), "evil.pdf"},
        HostileName{"terminal_escape", "cor\x1b[31m.pdf", "cor[31m.pdf"},
        HostileName{"right_to_left_override", "fatura\u202Efdp.pdf", "faturafdp.pdf"},
        HostileName{"not_utf8", "caf\xe9.pdf", "caf.pdf"},
        // 300 two-byte characters: cut to 250 bytes, on a character boundary, and the extension.
        HostileName{"three_hundred_characters", repeated("ç", 300) + ".pdf",
                    repeated("ç", 125) + ".pdf"}),
    [](const auto& param_info) { return param_info.param.name; });

// Another organisation gets 404 rather than 403, so the answer does not reveal that the file or
// draft exists. The single blob at the end shows that neither refused upload left its bytes.
TEST_F(Files, AnotherOrganisationsFilesAreNotFound) {
    const std::string id = uploaded(FilePart{"a.pdf", "application/pdf", "a"});
    const std::string joana = sign_in("joana.segunda");
    EXPECT_EQ(get("/api/files/" + id + "/versions", joana)->status, 404);
    EXPECT_EQ(download(id + "/download", joana)->status, 404);
    EXPECT_EQ(upload_version(id, FilePart{"b.pdf", "application/pdf", "b"}, joana)->status, 404);
    EXPECT_EQ(get("/api/files?ownerType=request_draft&ownerId=" + m_draft, joana)->status, 404);
    EXPECT_EQ(upload(FilePart{"b.pdf", "application/pdf", "b"}, joana)->status, 404);
    EXPECT_EQ(stored(), std::vector<std::string>{"blobs/" + sha256_hex("a")});
}

// Inside the same organisation the refusal is 403: Bruno may learn that the draft exists but may
// not read or add to it.
TEST_F(Files, SomeoneElsesDraftIsRefused) {
    const std::string id = uploaded(FilePart{"a.pdf", "application/pdf", "a"});
    const std::string bruno = sign_in("bruno.modelador");
    EXPECT_EQ(get("/api/files?ownerType=request_draft&ownerId=" + m_draft, bruno)->status, 403);
    EXPECT_EQ(get("/api/files/" + id + "/versions", bruno)->status, 403);
    EXPECT_EQ(download(id + "/download", bruno)->status, 403);
    EXPECT_EQ(upload(FilePart{"b.pdf", "application/pdf", "b"}, bruno)->status, 403);
    EXPECT_EQ(upload_version(id, FilePart{"b.pdf", "application/pdf", "b"}, bruno)->status, 403);
    EXPECT_EQ(stored(), std::vector<std::string>{"blobs/" + sha256_hex("a")});
    // Bruno's own draft is his.
    const Texts his{{"ownerType", "request_draft"}, {"ownerId", draft(bruno)}};
    // The upload that was refused above now succeeds with only the owner changed, so it was the
    // ownership that decided.
    EXPECT_EQ(upload(FilePart{"b.pdf", "application/pdf", "b"}, bruno, his)->status, 201);
}

TEST_F(Files, OwnerTypesWithoutAccessAreRefused) {
    // An unknown type and an empty one are both refused, on upload and on listing alike, with the
    // upload's error naming ownerType.
    for (const std::string type : {"outro", ""}) {
        const httplib::Result result = upload(FilePart{"a.pdf", "application/pdf", "a"}, {},
                                              Texts{{"ownerType", type}, {"ownerId", m_draft}});
        EXPECT_EQ(result->status, 400) << type;
        EXPECT_TRUE(body_of(result)["error"]["fields"].contains("ownerType")) << result->body;
        EXPECT_EQ(get("/api/files?ownerType=" + type + "&ownerId=x", m_ana)->status, 400) << type;
    }
    EXPECT_EQ(stored(), std::vector<std::string>{});
}

TEST_F(Files, ARetriedUploadWithTheSameKeyReplaysTheFirstAnswer) {
    const FilePart file{"a.pdf", "application/pdf", "a"};
    const httplib::Headers key{{"Idempotency-Key", "envio-1"}};
    const httplib::Result first = upload(file, {}, std::nullopt, key);
    // The fixed boundary makes both bodies identical byte for byte, so this counts as a retry of
    // the same request and the list still holds one file.
    const httplib::Result retry = upload(file, {}, std::nullopt, key);
    ASSERT_EQ(first->status, 201) << first->body;
    EXPECT_EQ(retry->status, 201);
    EXPECT_EQ(retry->body, first->body);
    EXPECT_EQ(retry->get_header_value("Idempotent-Replayed"), "true");
    EXPECT_EQ(list().size(), 1U);

    // Only the content changes, from "a" to "b", under the same key. Replaying the first answer
    // would wrongly tell the client that "b" was stored, so the server answers with a conflict.
    const httplib::Result other =
        upload(FilePart{"a.pdf", "application/pdf", "b"}, {}, std::nullopt, key);
    EXPECT_EQ(other->status, 409);
    EXPECT_EQ(error_code_of(other), "idempotency_key_reused");
    EXPECT_EQ(list().size(), 1U);
    EXPECT_EQ(stored(), std::vector<std::string>{"blobs/" + sha256_hex("a")});
}

// The cases are built outside the fixture, before a draft exists, so the body carries a
// placeholder that the test swaps for the real id.
struct BadBodyCase {
    std::string name;
    std::string content_type;
    std::string body;  // "{draft}" stands for the draft's id
    int status;
    std::string code;
};

std::ostream& operator<<(std::ostream& out, const BadBodyCase& c) {
    return out << c.name;
}

class BadUploadBody : public Files, public ::testing::WithParamInterface<BadBodyCase> {};

TEST_P(BadUploadBody, IsRefusedAndLeavesNothing) {
    std::string body = GetParam().body;
    if (const std::size_t at = body.find("{draft}"); at != std::string::npos) {
        // 7 is the length of "{draft}"; only its first occurrence is replaced.
        body.replace(at, 7, m_draft);
    }
    // The request is posted directly because send_form would always declare multipart, and here
    // the content type is part of the case.
    const httplib::Result result = client().Post(
        "/api/files", {{"Authorization", "Bearer " + m_ana}}, body, GetParam().content_type);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, GetParam().status) << result->body;
    EXPECT_EQ(error_code_of(result), GetParam().code);
    EXPECT_EQ(stored(), std::vector<std::string>{});
}

const std::string k_multipart = "multipart/form-data; boundary=" + std::string{k_boundary};

// The cut-short body is complete as an HTTP request, its length matching what is sent, but it has
// no closing boundary, so the form cannot be read. The last case is a well-formed form without a
// file, and so fails as validation instead.
INSTANTIATE_TEST_SUITE_P(
    Files, BadUploadBody,
    ::testing::Values(
        BadBodyCase{"json", "application/json", "{}", 400, "invalid_body"},
        BadBodyCase{"cut_short", k_multipart,
                    form_head({{"ownerType", "request_draft"}, {"ownerId", "{draft}"}},
                              FilePart{"a.pdf", "", ""}) +
                        "abc",
                    400, "invalid_body"},
        BadBodyCase{"no_file_part", k_multipart,
                    "--" + std::string{k_boundary} +
                        "\r\nContent-Disposition: form-data; name=\"ownerType\"\r\n\r\nx\r\n--" +
                        std::string{k_boundary} + "--\r\n",
                    400, "validation"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(Files, AnUploadWithoutALengthIsRefused) {
    const RawConnection connection(m_server->port());
    // The chunk size is hexadecimal, so "10" announces the 16 bytes that follow. The closing
    // zero-size chunk is never sent, so the refusal has to come while the body is still open.
    ASSERT_TRUE(connection.send_text(
        "POST /api/files HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_ana +
        "\r\nContent-Type: " + k_multipart + "\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
        std::string(16, 'x') + "\r\n"));
    const std::string answer = connection.read_until_closed(milliseconds(3000));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 411 ")) << answer.substr(0, 300);
    EXPECT_NE(answer.find("length_required"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
}

}  // namespace
}  // namespace devserver::testing
