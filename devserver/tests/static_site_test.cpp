/*
 * Checks how a folder of web files is loaded and served, first on the site object alone and then
 * through the running server. Loading either refuses the folder or gives a site that answers
 * paths, falling back to the index page for those it does not know. Pages carry a content security
 * policy, which is set after loading and before the first request. Expected bodies are read from
 * the same fixture folder, so its files can change without touching the tests.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "assets/brotli.h"
#include "assets/policy.h"
#include "assets/script_hashes.h"
#include "http/static_site.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, since they are compared with served bodies. A
// file that cannot be opened gives an empty string and no error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file "outside.txt" lies in the parent of this folder. The path tests use it as the target
// that must not be reached.
const fs::path k_web = fixtures() / "web";

// The one inline script of the fixture page, cut out by hand.
std::string inline_script_of_index() {
    // The cut leaves out both tags but keeps all white space between them, because a browser
    // hashes the script's text exactly as it stands. The opening tag must have no attributes to be
    // found.
    const std::string html = read_file(k_web / "index.html");
    const std::size_t start = html.find("<script>") + std::string_view{"<script>"}.size();
    return html.substr(start, html.find("</script>", start) - start);
}

// Names are compared exactly, including case, and the first match wins. A missing header and an
// empty one both give an empty string.
std::string header(const http::Reply& reply, std::string_view name) {
    for (const auto& [key, value] : reply.headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

struct ServeCase {
    std::string request;
    std::string file;  // relative to the fixture folder
    std::string type;
};

std::ostream& operator<<(std::ostream& out, const ServeCase& c) {
    return out << c.request;
}

class Serving : public ::testing::TestWithParam<ServeCase> {
  protected:
    // The folder is loaded once for all cases. They can share the site because they do nothing but
    // read from it.
    static void SetUpTestSuite() {
        s_site = std::make_unique<http::StaticSite>(http::StaticSite::load(k_web));
        s_site->set_policy(assets::production_policy("http://127.0.0.1:8080", ""));
    }
    static void TearDownTestSuite() { s_site.reset(); }
    static inline std::unique_ptr<http::StaticSite> s_site;
};

TEST_P(Serving, ResolvesLikeTheShellAndOnlyPagesCarryThePolicy) {
    const http::Reply reply = s_site->get(GetParam().request);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, GetParam().type);
    EXPECT_EQ(reply.body, read_file(k_web / GetParam().file));
    // Compares two truths: the header is missing exactly when the type is not HTML. It therefore
    // fails both for a page without the policy and for a stylesheet with one.
    EXPECT_EQ(header(reply, "Content-Security-Policy").empty(), GetParam().type != "text/html");
}

// The first six cases name real files, with a query dropped and a folder answered by its own
// index. The next two show that an unknown route and a missing asset both give the main page with
// status 200. The rest try to leave the folder with dots, with "%2e" for a dot, "%2f" for a slash,
// "%5c" for a backslash, and with an absolute path; getting the main page proves the outside file
// was not read.
INSTANTIATE_TEST_SUITE_P(
    StaticSite, Serving,
    ::testing::Values(ServeCase{"/", "index.html", "text/html"},
                      ServeCase{"/index.html", "index.html", "text/html"},
                      ServeCase{"/assets/app.css", "assets/app.css", "text/css"},
                      ServeCase{"/assets/app.js?v=1", "assets/app.js", "text/javascript"},
                      ServeCase{"/docs", "docs/index.html", "text/html"},
                      ServeCase{"/docs/", "docs/index.html", "text/html"},
                      ServeCase{"/solicitacoes/minhas", "index.html", "text/html"},
                      ServeCase{"/assets/missing.js", "index.html", "text/html"},
                      ServeCase{"/../outside.txt", "index.html", "text/html"},
                      ServeCase{"/%2e%2e/outside.txt", "index.html", "text/html"},
                      ServeCase{"/assets/..%2f..%2foutside.txt", "index.html", "text/html"},
                      ServeCase{"/assets%5c..%5c..%5coutside.txt", "index.html", "text/html"},
                      ServeCase{"/" + fs::absolute(fixtures() / "outside.txt").string(),
                                "index.html", "text/html"}));

TEST(StaticSite, PagePolicyIsTheProductionOneWithEveryScriptHash) {
    http::StaticSite site = http::StaticSite::load(k_web);
    const assets::Policy configured = assets::production_policy("http://127.0.0.1:8080", "");
    site.set_policy(configured);
    const std::string policy = header(site.get("/"), "Content-Security-Policy");

    // Only the first directive is compared as a whole, because the hashes are added to a later
    // one.
    EXPECT_TRUE(policy.starts_with(assets::policy_text({configured.front()})));
    EXPECT_NE(policy.find("connect-src 'self' ipc: http://127.0.0.1:8080"), std::string::npos);
    const std::string module_hash = assets::sha256_source(read_file(k_web / "assets/app.js"));
    const std::string inline_hash = assets::sha256_source(inline_script_of_index());
    // The search is for one continuous text, so the order counts too: 'self', then the module
    // file's hash, then the inline script's.
    EXPECT_NE(policy.find("script-src 'self' " + module_hash + " " + inline_hash),
              std::string::npos)
        << policy;
}

class TemporaryFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters inside the string it is given. It therefore needs
        // a writable buffer, and the folder's name is read from that buffer afterwards.
        std::string pattern = (fs::temp_directory_path() / "devserver-web-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        // This form of remove_all reports through the error code instead of throwing, so a failed
        // clean-up does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    void write(const std::string& name, const std::string& text) const {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the folder is loaded.
        std::ofstream(m_folder / name) << text;
    }
    fs::path m_folder;
};

TEST_F(TemporaryFolder, WithoutIndexIsRefused) {
    write("app.js", "1");
    EXPECT_THROW(http::StaticSite::load(m_folder), std::runtime_error);
}

TEST_F(TemporaryFolder, WithASymbolicLinkIsRefused) {
    // With an index present, the link is the only thing left that can cause the refusal. Its
    // target exists, so it is not refused for being broken.
    write("index.html", "<p>x</p>");
    fs::create_symlink(fixtures() / "outside.txt", m_folder / "outside.txt");
    EXPECT_THROW(http::StaticSite::load(m_folder), std::runtime_error);
}

TEST_F(TemporaryFolder, KeepsTextFilesCompressedForClientsThatTakeBrotli) {
    // One repeated character shrinks very well. The font is just as repetitive, so it stays
    // uncompressed because of its type and not because nothing would be gained.
    const std::string script(4096, 'a');
    const std::string font(4096, 'f');
    write("index.html", "<p>x</p>");
    write("app.js", script);
    write("tiny.js", "1");
    write("font.woff2", font);
    const http::StaticSite site = http::StaticSite::load(m_folder);
    const auto encoding_of = [](const http::Reply& reply) {
        for (const auto& [name, value] : reply.headers) {
            if (name == "Content-Encoding") {
                return value;
            }
        }
        return std::string{};
    };
    const http::Reply compressed = site.get("/app.js", http::StaticSite::Encoding::brotli);
    EXPECT_EQ(encoding_of(compressed), "br");
    EXPECT_LT(compressed.body.size(), script.size());
    // The original length is passed along, and the round trip proves that the smaller body is the
    // whole script and not a cut one.
    EXPECT_EQ(assets::brotli_decompress(
                  std::span(reinterpret_cast<const std::uint8_t*>(compressed.body.data()),
                            compressed.body.size()),
                  script.size()),
              script);
    // Not asked for, too small to gain, already compressed, or a page with a fresh policy.
    for (const auto& [path, accepted] :
         {std::pair{"/app.js", http::StaticSite::Encoding::identity},
          std::pair{"/tiny.js", http::StaticSite::Encoding::brotli},
          std::pair{"/font.woff2", http::StaticSite::Encoding::brotli},
          std::pair{"/", http::StaticSite::Encoding::brotli}}) {
        const http::Reply plain = site.get(path, accepted);
        EXPECT_EQ(encoding_of(plain), "") << path;
    }
    EXPECT_EQ(site.get("/font.woff2", http::StaticSite::Encoding::brotli).body, font);
}

TEST(StaticSite, MissingFolderIsRefused) {
    EXPECT_THROW(http::StaticSite::load(fixtures() / "nowhere"), std::runtime_error);
}

// Through the server, where "/api" must never fall back to the page.
TEST_F(ServerTest, ServesThePageFolderBesideTheApi) {
    const httplib::Result page = get("/rota/qualquer");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, read_file(k_web / "index.html"));
    const std::string policy = page->get_header_value("Content-Security-Policy");
    // The port is known only once the server runs, so finding it here shows that the policy is
    // built from the real address and not from a fixed one.
    EXPECT_NE(
        policy.find("connect-src 'self' ipc: http://127.0.0.1:" + std::to_string(m_server->port())),
        std::string::npos)
        << policy;
    EXPECT_NE(policy.find("; frame-ancestors 'none'; form-action 'self'"), std::string::npos)
        << policy;

    const httplib::Result css = get("/assets/app.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->get_header_value("Content-Type"), "text/css");
    EXPECT_FALSE(css->has_header("Content-Security-Policy"));

    const httplib::Result escape = get("/../outside.txt");
    ASSERT_TRUE(escape);
    EXPECT_EQ(escape->body, read_file(k_web / "index.html"));

    // The site alone would answer an unknown path with the page and status 200. Under "/api" the
    // answer has to be an error that a client can read.
    const httplib::Result api = get("/api/unknown");
    ASSERT_TRUE(api);
    EXPECT_EQ(api->status, 404);
    EXPECT_EQ(error_code_of(api), "not_found");
    EXPECT_FALSE(api->has_header("Content-Security-Policy"));

    // Pointers are used because an httplib result can be moved but not copied, and a braced list
    // copies its elements.
    for (const httplib::Result* answer : {&page, &css, &escape, &api}) {
        EXPECT_EQ((*answer)->get_header_value("X-Content-Type-Options"), "nosniff")
            << (*answer)->body;
    }
}

// The library compresses text answers on its own; a file that is compressed already must not be
// compressed twice.
TEST_F(ServerTest, ACompressedFileIsEncodedOnce) {
    httplib::Client plain = client();
    // Otherwise the client would decode the body itself, and the bytes sent could not be examined.
    plain.set_decompress(false);
    const httplib::Result css = plain.Get("/assets/tema.css", {{"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(css);
    // Counting the header is the point of the test: a second pass of compression would show as a
    // second value, or as a body that does not decode in one step.
    EXPECT_EQ(css->get_header_value_count("Content-Encoding"), 1U);
    EXPECT_EQ(css->get_header_value("Content-Encoding"), "br");
    const std::string original = read_file(k_web / "assets" / "tema.css");
    EXPECT_EQ(
        assets::brotli_decompress(
            std::span(reinterpret_cast<const std::uint8_t*>(css->body.data()), css->body.size()),
            original.size()),
        original);
}

// The path is a real file, so the refusal is about the method: 405, not 404.
TEST_F(ServerTest, PageFolderTakesOnlyReads) {
    const httplib::Result result = post("/index.html", "{}");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 405);
}

}  // namespace
}  // namespace devserver::testing
