/*
 * Checks the application configuration for embedded and development builds, then runs a whole
 * shell on the headless engine to see what it serves. make_app_config combines build settings with
 * the embedded asset table, and the tests read the policy, window and capability values it
 * returns. In the last test the shell blocks in run() on a second thread while the test thread
 * sends requests, so the window has to be closed before that thread can be joined.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "assets/asset_table.h"
#include "assets/script_hashes.h"
#include "config.h"
#include "desktop_shell.h"
#include "headless_engine.h"
#include "splash_picture.h"

namespace {

// The server origin and the dev server origin differ on purpose, so a test can tell which of them
// reached a policy or a URL.
shell::BuildSettings build(shell::PageSource source) {
    return {source,
            "varnelbpms",
            "varnelbpms.localhost",
            "https://bpms.example.com",
            "http://127.0.0.1:5176",
            "https://ipc.localhost"};
}

// Returns the first header whose name matches exactly, including case. A missing header and an
// empty one both give an empty string.
std::string header(const platform::SchemeResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

TEST(ShellConfig, BuilderRunsOnAThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    std::thread::id builder_thread;
    // The builder writes to locals of this test by reference, and they are read only after the
    // call has returned.
    auto config = shell::build_config_on_large_stack([&] {
        pthread_attr_t attributes;
        // Reads the attributes of the running thread itself, so the size is that of the stack in
        // use. The attributes object has to be destroyed afterwards to release what this call set
        // up.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        builder_thread = std::this_thread::get_id();
        return shell::make_app_config(build(shell::PageSource::embedded), assets::embedded_table());
    });
    ASSERT_TRUE(config);
    EXPECT_GE(stack, 8u * 1024u * 1024u);
    EXPECT_NE(builder_thread, std::this_thread::get_id());
}

TEST(ShellConfig, ProductionPolicyAllowsTheServerOriginAndOnlyTheMainWindowGetsTheBridge) {
    const auto config =
        shell::make_app_config(build(shell::PageSource::embedded), assets::embedded_table());
    EXPECT_EQ(assets::policy_text(config.policy),
              "default-src 'self'; connect-src 'self' ipc: https://ipc.localhost "
              "https://bpms.example.com; img-src 'self' data: blob: https:; style-src 'self' "
              "'unsafe-inline'; font-src 'self' data:; object-src 'none'; base-uri 'self'; "
              "frame-ancestors 'none'; form-action 'self'");
    ASSERT_EQ(config.windows.size(), 1u);
    // The embedded build leaves the window's own policy empty, because its page gets the policy as
    // a response header from the scheme.
    EXPECT_TRUE(config.windows.front().default_content_security_policy.empty());
    EXPECT_EQ(config.windows.front().bridge_origins,
              std::vector<std::string>{"varnelbpms://varnelbpms.localhost"});
    ASSERT_EQ(config.capabilities.size(), 1u);
    EXPECT_EQ(config.capabilities.front().window_label, "main");
    EXPECT_EQ(config.capabilities.front().commands, std::vector<std::string>{"desktop_ready"});
    EXPECT_EQ(config.identity.product_name, "VarnelBpms");
    EXPECT_EQ(config.identity.version, "1.0.1");
}

// Here the page comes from the dev server and not from the shell's scheme, so the policy travels
// with the window. It is searched in pieces because the hashes of the page are part of it too.
TEST(ShellConfig, DevelopmentShellLoadsTheDevServerUnderTheDevelopmentPolicy) {
    const auto config = shell::make_app_config(build(shell::PageSource::development_server),
                                               assets::embedded_table());
    const auto& window = config.windows.front();
    EXPECT_EQ(window.url, "http://127.0.0.1:5176/");
    EXPECT_EQ(window.bridge_origins, std::vector<std::string>{"http://127.0.0.1:5176"});
    const auto& policy = window.default_content_security_policy;
    EXPECT_NE(policy.find("default-src 'self' http://127.0.0.1:5176"), std::string::npos);
    EXPECT_NE(policy.find("ws://127.0.0.1:5176"), std::string::npos);
    EXPECT_EQ(policy.find("object-src"), std::string::npos);
    // The inline theme script of the page keeps running under the development server.
    for (const auto hash : assets::embedded_table().page_hashes_for("/index.html")) {
        EXPECT_NE(policy.find(std::string(hash)), std::string::npos);
    }
}

TEST(ShellConfig, ShellServesTheEmbeddedPageOnItsSchemeWithThePolicyOnHtmlOnlyAndNosniffOnAll) {
    platform::HeadlessEngine engine;
    shell::DesktopShell desktop(engine, {assets::blobs::splash_picture, {}, {}});
    std::ostringstream err;
    // run() does not return while the main window is open, so it needs a thread of its own.
    std::thread ui([&] {
        (void)desktop.run(
            [] {
                return shell::make_app_config(build(shell::PageSource::embedded),
                                              assets::embedded_table());
            },
            err);
    });
    // Lets start-up work on the UI thread finish before resources are requested and main_window()
    // is dereferenced.
    engine.drain();

    // No asset has this key, so the request takes the client route fallback and gets the page.
    const auto page = engine.request("varnelbpms", "varnelbpms.localhost", "/tarefas/123");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Compares the nine characters of text/html only, which leaves room for a charset after them.
    EXPECT_EQ(page->content_type.substr(0, 9), "text/html");
    const auto policy = header(*page, "Content-Security-Policy");
    // The configured production policy has no script-src, so finding one with a hash shows that
    // the page's inline scripts were merged in.
    EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos);
    EXPECT_NE(policy.find("https://bpms.example.com"), std::string::npos);
    EXPECT_EQ(header(*page, "X-Content-Type-Options"), "nosniff");

    const auto table = assets::embedded_table();
    // Keys are taken from the table, so the test does not depend on the file name of a style
    // sheet.
    for (const auto& entry : table.entries) {
        if (entry.key.ends_with(".css")) {
            const auto css =
                engine.request("varnelbpms", "varnelbpms.localhost", std::string(entry.key));
            ASSERT_TRUE(css);
            EXPECT_EQ(css->content_type, "text/css");
            EXPECT_TRUE(header(*css, "Content-Security-Policy").empty());
            EXPECT_EQ(header(*css, "X-Content-Type-Options"), "nosniff");
        }
    }
    // A foreign host gets no response at all, not an error status.
    EXPECT_FALSE(engine.request("varnelbpms", "other.localhost", "/"));

    // Closing the main window ends run(). Without it the join below would wait forever.
    engine.close_window(*desktop.main_window());
    ui.join();
}

}  // namespace
