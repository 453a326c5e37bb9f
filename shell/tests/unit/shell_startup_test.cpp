/*
 * Drives the shell's start-up on a headless engine and checks the calls it makes, from the splash
 * through the hidden main window to the reveal. ShellHarness runs the shell on a UI thread and
 * records exit status and error text, while ManualClock holds the watchdog until a test releases
 * it. The reveal is requested by the page's desktop_ready command or by the watchdog, and must
 * take effect once. Tests drain the engine after each request, because the work is done on the UI
 * thread and not in the caller.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "assets/asset_table.h"
#include "desktop_shell.h"
#include "headless_engine.h"
#include "splash_picture.h"

namespace {

using platform::HeadlessEngine;
using platform::HeadlessFaults;
using shell::DesktopShell;
using shell::RevealCause;

// Holds the watchdog asleep until the test lets time pass.
class ManualClock {
  public:
    // Publishes the requested delay and then blocks until elapse(), whatever the length of the
    // delay. The flag check in the wait covers spurious wake-ups, and a call made after elapse()
    // returns at once.
    void sleep(std::chrono::milliseconds delay) {
        std::unique_lock lock(m_mutex);
        m_requested = delay;
        m_asleep = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_elapsed; });
    }
    // The flag is never cleared, so time passes once per clock and a second call changes nothing.
    void elapse() {
        std::lock_guard lock(m_mutex);
        m_elapsed = true;
        m_changed.notify_all();
    }
    // Blocks until the watchdog has really gone to sleep, then returns the delay it asked for.
    // Without this wait a test could release the clock before the watchdog reached it.
    std::chrono::milliseconds wait_for_sleeper() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_asleep; });
        return m_requested;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex, like the two flags below.
    std::chrono::milliseconds m_requested{0};
    bool m_asleep = false;
    bool m_elapsed = false;
};

shell::BuildSettings embedded_build() {
    return {shell::PageSource::embedded, "varnelbpms",
            "varnelbpms.localhost",      "http://127.0.0.1:8080",
            "http://127.0.0.1:5176",     "https://ipc.localhost"};
}

// Runs the shell's start-up on its own thread, which becomes the UI thread.
class ShellHarness {
  public:
    // The sleep function holds its own shared pointer to the clock and not the harness, so a
    // watchdog thread that is still sleeping or waking keeps the clock alive.
    explicit ShellHarness(HeadlessFaults faults = {}, platform::WorkArea area = {0, 0, 1920, 1040})
        : engine(faults, area),
          clock(std::make_shared<ManualClock>()),
          desktop(engine, {assets::blobs::splash_picture, shell::default_watchdog_delay,
                           [clock = clock](std::chrono::milliseconds d) { clock->sleep(d); }}) {}

    // The order matters: the watchdog is released first, then closing the window ends run(), and
    // only then can the UI thread be joined. Destroying a thread that is still joinable would
    // terminate the program. The thread is not joinable when a test joined it already or used
    // start_and_wait().
    ~ShellHarness() {
        clock->elapse();
        if (ui.joinable()) {
            // Without a main window there is nothing to close.
            if (desktop.main_window()) {
                engine.close_window(*desktop.main_window());
            }
            ui.join();
        }
    }

    void start(std::function<shell::AppConfig()> builder = {}) {
        if (!builder) {
            builder = [] {
                return shell::make_app_config(embedded_build(), assets::embedded_table());
            };
        }
        // The builder is captured by copy, because start() returns while the new thread may still
        // need it.
        ui = std::thread([this, builder] { exit_status = desktop.run(builder, err); });
        engine.drain();
    }

    // Start-up that fails ends run() without a loop, so nothing can be drained.
    int start_and_wait(std::function<shell::AppConfig()> builder = {}) {
        if (!builder) {
            builder = [] {
                return shell::make_app_config(embedded_build(), assets::embedded_table());
            };
        }
        // Runs on the calling thread, so the test thread acts as the UI thread here and the status
        // is ready on return.
        exit_status = desktop.run(builder, err);
        return exit_status;
    }

    // Call only once start-up has created the main window, since the optional is dereferenced
    // unchecked.
    platform::WindowId main() const { return *desktop.main_window(); }

    // Members are built in this order: desktop takes the engine and a copy of the clock pointer,
    // so both must come before it.
    HeadlessEngine engine;
    std::shared_ptr<ManualClock> clock;
    DesktopShell desktop;
    // Written by the UI thread during run(), so read it when start-up has been drained or the
    // thread has ended.
    std::ostringstream err;
    std::thread ui;
    // The starting value is neither of the statuses the tests expect, 0 and 101, so a run that
    // never finished cannot pass for one that did.
    int exit_status = -1;
};

// Cuts off the calls made before the given one. If that name never occurs the result is empty, and
// the comparison in the test fails cleanly.
std::vector<std::string> names_from(const std::vector<std::string>& names,
                                    const std::string& first) {
    auto start = std::find(names.begin(), names.end(), first);
    return {start, names.end()};
}

TEST(ShellStartup, ShowsSplashThenCreatesTheMainWindowCloakedAndShown) {
    ShellHarness shell;
    shell.start();

    // Calls recorded before run are left out. The cloak must come before show, otherwise the
    // unfinished page would appear on screen for a moment.
    EXPECT_EQ(names_from(shell.engine.call_names(), "run"),
              (std::vector<std::string>{"run", "primary_work_area", "create_splash",
                                        "create_window", "cloak", "show"}));
    EXPECT_EQ(shell.engine.live_splashes(), 1u);
    EXPECT_TRUE(shell.engine.window_cloaked(shell.main()));
    EXPECT_FALSE(shell.engine.window_focused(shell.main()));
    EXPECT_FALSE(shell.desktop.startup_state().revealed.load());
    // Window work belongs to the UI thread. The two registration calls are exempt from this check.
    for (const auto& call : shell.engine.calls()) {
        if (call.name != "register_command" && call.name != "register_scheme") {
            EXPECT_EQ(call.thread, shell.engine.ui_thread()) << call.name;
        }
    }
}

TEST(ShellStartup, MainWindowFollowsTheConfigurationTable) {
    ShellHarness shell;
    shell.start();
    const auto config = shell.engine.window_config(shell.main());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->label, "main");
    EXPECT_EQ(config->title, "Varnel BPMS");
    EXPECT_EQ(config->size.width, 1360);
    EXPECT_EQ(config->size.height, 860);
    EXPECT_EQ(config->min_size.width, 820);
    EXPECT_EQ(config->min_size.height, 600);
    EXPECT_EQ(config->background.red, 24);
    EXPECT_EQ(config->background.green, 27);
    EXPECT_EQ(config->background.blue, 53);
    EXPECT_EQ(config->background.alpha, 255);
    EXPECT_EQ(config->resizable, platform::Resizable::yes);
    EXPECT_EQ(config->decorated, platform::Decorated::yes);
    // The window opens the root of the shell's own scheme, which the embedded table answers with
    // the page.
    EXPECT_EQ(config->url, "varnelbpms://varnelbpms.localhost/");
}

TEST(ShellStartup, DesktopReadyFromMainRevealsFocusesAndRemovesTheSplash) {
    ShellHarness shell;
    shell.start();

    ASSERT_TRUE(shell.engine.invoke_command("desktop_ready", "main"));
    shell.engine.drain();

    EXPECT_TRUE(shell.desktop.startup_state().revealed.load());
    EXPECT_TRUE(shell.engine.window_visible(shell.main()));
    EXPECT_FALSE(shell.engine.window_cloaked(shell.main()));
    EXPECT_TRUE(shell.engine.window_focused(shell.main()));
    EXPECT_EQ(shell.engine.live_splashes(), 0u);
    // The window is uncloaked before the splash goes away, so the screen is not left empty between
    // the two. No show call is needed, because the window was already shown while cloaked.
    EXPECT_EQ(names_from(shell.engine.call_names(), "is_visible"),
              (std::vector<std::string>{"is_visible", "uncloak", "destroy_splash", "focus"}));
}

// The command answers with success to a window other than main, but only main may trigger the
// reveal. An unchanged number of engine calls proves that nothing was done.
TEST(ShellStartup, DesktopReadyFromAnotherWindowSucceedsAndChangesNothing) {
    ShellHarness shell;
    shell.start();
    const auto before = shell.engine.calls().size();

    EXPECT_TRUE(shell.engine.invoke_command("desktop_ready", "settings"));
    shell.engine.drain();

    EXPECT_FALSE(shell.desktop.startup_state().revealed.load());
    EXPECT_EQ(shell.engine.calls().size(), before);
    EXPECT_EQ(shell.engine.live_splashes(), 1u);
}

TEST(ShellStartup, RevealsOnceWhenPageAndWatchdogPostAtTheSameMoment) {
    ShellHarness shell;
    shell.start();

    constexpr int callers = 8;
    // Holds back all eight threads until the last has arrived, so their requests overlap as
    // closely as possible.
    std::barrier together(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        // The index is captured by value because the loop goes on changing it. Even numbers act as
        // the page and odd ones as the watchdog, four of each.
        threads.emplace_back([&, i] {
            together.arrive_and_wait();
            if (i % 2 == 0) {
                (void)shell.engine.invoke_command("desktop_ready", "main");
            } else {
                shell.desktop.request_reveal(RevealCause::watchdog);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // All requests have been posted once the threads are joined, so this drain also runs the ones
    // that come too late.
    shell.engine.drain();

    // The visibility question opens the reveal, so a count of one shows that the later requests
    // stopped before doing anything.
    EXPECT_EQ(shell.engine.count("is_visible"), 1u);
    EXPECT_EQ(shell.engine.count("uncloak"), 1u);
    EXPECT_EQ(shell.engine.count("destroy_splash"), 1u);
    EXPECT_EQ(shell.engine.count("focus"), 1u);
}

TEST(ShellStartup, WatchdogRevealsAfterThirtySecondsWhenThePageNeverCalls) {
    ShellHarness shell;
    shell.start();
    // Also makes sure that the watchdog is asleep before the clock is released below.
    EXPECT_EQ(shell.clock->wait_for_sleeper(), std::chrono::milliseconds(30'000));
    EXPECT_EQ(shell.engine.count("focus"), 0u);

    shell.clock->elapse();
    // The watchdog posts from its own thread; poll the UI thread until the reveal has run.
    for (int i = 0; i < 1000 && !shell.desktop.startup_state().revealed.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The flag alone does not show that every step of the reveal has run, so the queue is emptied
    // before the window is checked.
    shell.engine.drain();
    EXPECT_TRUE(shell.engine.window_focused(shell.main()));
    EXPECT_EQ(shell.engine.live_splashes(), 0u);
}

TEST(ShellStartup, WatchdogDoesNothingAfterThePageRevealed) {
    ShellHarness shell;
    shell.start();
    // The watchdog has to be asleep before the page reveals, so that the test covers a watchdog
    // waking up too late.
    shell.clock->wait_for_sleeper();
    ASSERT_TRUE(shell.engine.invoke_command("desktop_ready", "main"));
    shell.engine.drain();
    const auto before = shell.engine.calls().size();

    shell.clock->elapse();
    // A watchdog that does nothing leaves no sign to wait for, so the test gives its thread a
    // short time to wake and post.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shell.engine.drain();
    EXPECT_EQ(shell.engine.calls().size(), before);
}

// With cloaking set to fail, showing the window early would expose the unfinished page. The show
// call therefore moves from start-up into the reveal, and its count goes from 0 to 1.
TEST(ShellStartup, WithoutCloakingTheWindowStaysHiddenUntilTheReveal) {
    ShellHarness shell(HeadlessFaults{.cloak = true});
    shell.start();
    EXPECT_EQ(shell.engine.count("show"), 0u);
    EXPECT_FALSE(shell.engine.window_visible(shell.main()));

    ASSERT_TRUE(shell.engine.invoke_command("desktop_ready", "main"));
    shell.engine.drain();
    EXPECT_EQ(shell.engine.count("show"), 1u);
    EXPECT_TRUE(shell.engine.window_visible(shell.main()));
    EXPECT_TRUE(shell.engine.window_focused(shell.main()));
}

// One show call comes from start-up and the other from the reveal. A failed focus call must not
// stop the splash from being removed or the reveal from being recorded.
TEST(ShellStartup, RevealIgnoresFailingVisibilityAndFocusCalls) {
    ShellHarness shell(HeadlessFaults{.is_visible = true, .focus = true});
    shell.start();
    ASSERT_TRUE(shell.engine.invoke_command("desktop_ready", "main"));
    shell.engine.drain();
    // The visibility question failed, so the reveal shows the window again to be sure.
    EXPECT_EQ(shell.engine.count("show"), 2u);
    EXPECT_EQ(shell.engine.live_splashes(), 0u);
    EXPECT_TRUE(shell.desktop.startup_state().revealed.load());
}

struct SplashFailure {
    const char* name;
    HeadlessFaults faults;
};

class ShellSplashFailure : public testing::TestWithParam<SplashFailure> {};

// The splash is optional: the main window is still created and revealed, and nothing is written to
// the error stream. There is no splash to destroy, so the reveal must skip that call.
TEST_P(ShellSplashFailure, StartUpGoesOnWithoutSplash) {
    ShellHarness shell(GetParam().faults);
    shell.start();
    EXPECT_EQ(shell.engine.live_splashes(), 0u);
    EXPECT_EQ(shell.engine.count("create_window"), 1u);

    ASSERT_TRUE(shell.engine.invoke_command("desktop_ready", "main"));
    shell.engine.drain();
    EXPECT_EQ(shell.engine.count("destroy_splash"), 0u);
    EXPECT_TRUE(shell.engine.window_focused(shell.main()));
    EXPECT_TRUE(shell.err.str().empty());
}

// The last argument names each test after its case, so the names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ShellSplashFailure,
                         testing::Values(SplashFailure{"work_area", {.work_area = true}},
                                         SplashFailure{"window", {.splash = true}}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ShellStartup, SplashIsCentredInAWorkAreaAtNegativeCoordinates) {
    ShellHarness shell({}, platform::WorkArea{-1921, -301, 0, 779});
    shell.start();
    const auto calls = shell.engine.calls();
    const auto splash = std::find_if(calls.begin(), calls.end(),
                                     [](const auto& call) { return call.name == "create_splash"; });
    // Stops before the iterator is dereferenced when no splash was created.
    ASSERT_NE(splash, calls.end());
    // (-1921 + 0 - 640) / 2 = -1280.5 and (-301 + 779 - 360) / 2 = 59: truncated toward zero.
    EXPECT_EQ(splash->detail, "-1280,59 640x360");
}

struct Placement {
    platform::WorkArea area;
    platform::Point expected;
};

class SplashPlacement : public testing::TestWithParam<Placement> {};

TEST_P(SplashPlacement, TruncatesTowardZero) {
    const auto point = shell::splash_position(GetParam().area);
    EXPECT_EQ(point.x, GetParam().expected.x);
    EXPECT_EQ(point.y, GetParam().expected.y);
}

// Each coordinate is the sum of both edges, less the splash size, halved. For the area starting at
// 1920 that is (1920 + 3841 - 640) / 2 = 2560.5, cut to 2560. An area of 600x300 is smaller than
// the splash and gives (600 - 640) / 2 = -20, so the position is not clamped to the area.
INSTANTIATE_TEST_SUITE_P(WorkAreas, SplashPlacement,
                         testing::Values(Placement{{0, 0, 1920, 1040}, {640, 340}},
                                         Placement{{0, 0, 1366, 728}, {363, 184}},
                                         Placement{{-1920, 0, 0, 1080}, {-1280, 360}},
                                         Placement{{-1921, -1081, 0, 0},
                                                   {-1280, -720}},  // floor would give -1281, -721
                                         Placement{{1920, 0, 3841, 1081}, {2560, 360}},
                                         Placement{{0, 0, 600, 300}, {-20, -30}}));

TEST(ShellStartup, SplashCarriesThePictureOfTheDeclaredSize) {
    // One picture of 640 by 360 pixels at four bytes each, 921600 bytes in all.
    EXPECT_EQ(assets::blobs::splash_picture.size(), 640u * 360u * 4u);
    // Every fourth byte is the unused one and must stay zero.
    bool padding_zero = true;
    // Collects the result in one flag, so a bad picture gives a single failure and not one for
    // each pixel.
    for (std::size_t i = 3; i < assets::blobs::splash_picture.size(); i += 4) {
        padding_zero = padding_zero && assets::blobs::splash_picture[i] == 0;
    }
    EXPECT_TRUE(padding_zero);
}

struct StartFailure {
    const char* name;
    HeadlessFaults faults;
    const char* message;
};

class ShellStartFailure : public testing::TestWithParam<StartFailure> {};

// A failure in creating or showing the main window is fatal, unlike one in the splash. The error
// stream must hold exactly the fixed opening, the reason and a newline.
TEST_P(ShellStartFailure, ExitsWith101AndTheMessage) {
    ShellHarness shell(GetParam().faults);
    EXPECT_EQ(shell.start_and_wait(), 101);
    EXPECT_EQ(shell.err.str(),
              std::string("Não foi possível iniciar o Varnel BPMS: ") + GetParam().message + "\n");
}

// The show case fails during start-up because cloaking works here, so the window is shown right
// after it is created.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellStartFailure,
    testing::Values(
        StartFailure{"window", {.create_window = true}, "a janela principal não pôde ser criada"},
        StartFailure{"show", {.show = true}, "a janela não pôde ser exibida"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ShellStartup, FailingConfigurationThreadExitsWith101) {
    ShellHarness shell;
    const int status = shell.start_and_wait(
        []() -> shell::AppConfig { throw std::runtime_error("tabela de recursos ausente"); });
    // An exception in the builder must not escape its thread. run() turns it into the exit status
    // and puts its text at the end of the message.
    EXPECT_EQ(status, 101);
    EXPECT_EQ(shell.err.str(),
              "Não foi possível iniciar o Varnel BPMS: a configuração falhou: tabela de recursos "
              "ausente\n");
    EXPECT_EQ(shell.engine.count("create_window"), 0u);
}

TEST(ShellStartup, ClosingTheMainWindowEndsTheProgramWithStatusZero) {
    ShellHarness shell;
    shell.start();
    shell.engine.close_window(shell.main());
    // Joining first makes the exit status readable without a race. It also leaves the thread
    // unjoinable, so the destructor does not close the window a second time.
    shell.ui.join();
    EXPECT_EQ(shell.exit_status, 0);
}

}  // namespace
