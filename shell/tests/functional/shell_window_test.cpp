/*
 * Starts real shell executables on a virtual X display and checks from the outside when the splash
 * and the main window become visible. Each test runs its processes with an environment rooted in a
 * temporary folder and joins two sources: the lines the shell prints, and snapshots of the X
 * server taken through a probe. The first test compares snapshot times with trace times, so both
 * must come from the same clock. The second runs two processes one after the other over the same
 * folder, so the later one can find what the earlier one stored.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell_process.h"
#include "x11_probe.h"

namespace {

using namespace std::chrono_literals;
using functional::ChildProcess;
using functional::monotonic_ms;
using functional::TempDir;
using functional::TopLevel;
using functional::trace_time;
using functional::VirtualDisplay;
using functional::X11Probe;

constexpr const char* title = "Varnel BPMS";

// The defaults mean "nothing shown", which is what a sample holds when no window carries the
// title.
struct Sample {
    double at = 0;
    bool splash_viewable = false;
    bool main_viewable = false;
    bool main_focused = false;
    int main_width = 0;
    int main_height = 0;
};

Sample sample(X11Probe& probe) {
    Sample s;
    s.at = monotonic_ms();
    for (const TopLevel& window : probe.top_levels(title)) {
        if (window.override_redirect) {
            // Accumulated with "or", so a hidden or differently sized override-redirect window
            // later in the list cannot clear a splash already found.
            s.splash_viewable = s.splash_viewable ||
                                (window.viewable && window.width == 640 && window.height == 360);
        } else if (window.viewable) {
            // With several viewable ordinary windows, focus and size come from the last one
            // listed.
            s.main_viewable = true;
            s.main_focused = window.focused;
            s.main_width = window.width;
            s.main_height = window.height;
        }
    }
    return s;
}

class ShellWindow : public testing::Test {
  protected:
    // A fatal failure here keeps GoogleTest from running the test body, so no shell starts without
    // a display or a folder.
    void SetUp() override {
        ASSERT_TRUE(display.ok()) << "Xvfb did not start";
        ASSERT_FALSE(home.path().empty());
    }

    // The paths depend only on the fixture's folder, so two processes in one test share data and
    // cache. GDK_BACKEND keeps GTK on X11, where the probe looks.
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", display.name()},
                {"XDG_DATA_HOME", home.path() + "/data"},
                {"XDG_CACHE_HOME", home.path() + "/cache"},
                {"XDG_RUNTIME_DIR", home.path()},
                {"WAYLAND_DISPLAY", ""},
                {"GDK_BACKEND", "x11"},
                {"VARNEL_SHELL_TRACE", "1"}};
    }

    // Samples the display until the shell says it revealed, and a little beyond.
    std::vector<Sample> watch_until_revealed(ChildProcess& shell, X11Probe& probe,
                                             std::chrono::milliseconds limit) {
        std::vector<Sample> samples;
        const double deadline = monotonic_ms() + static_cast<double>(limit.count());
        // While this equals the deadline, no reveal has been seen. The first reveal moves it to
        // 1500 ms from that moment, and the comparison then stops it from moving again. With a 20
        // s limit, a reveal at 2 s ends sampling near 3.5 s, and one at 19 s runs on to 20.5 s.
        double stop_at = deadline;
        while (monotonic_ms() < stop_at) {
            samples.push_back(sample(probe));
            // The short text matches a reveal by the page or by the watchdog, so either one ends
            // the sampling early.
            if (stop_at == deadline && shell.wait_for_line("revealed by", 0ms)) {
                stop_at = monotonic_ms() + 1500;
            }
            std::this_thread::sleep_for(3ms);
        }
        return samples;
    }

    // Test bodies hold their processes as locals, so those are destroyed before this display and
    // folder.
    VirtualDisplay display;
    TempDir home;
};

TEST_F(ShellWindow, SplashComesFirstAndTheWindowAppearsOnlyWhenThePageIsReady) {
    X11Probe probe(display.name());
    ASSERT_TRUE(probe.ok());
    const double started = monotonic_ms();
    ChildProcess shell({VARNEL_SHELL_BINARY}, environment());

    const auto samples = watch_until_revealed(shell, probe, 20s);
    const auto ready = shell.wait_for_line("desktop_ready from main", 0ms);
    const auto revealed = shell.wait_for_line("revealed by page", 0ms);
    ASSERT_TRUE(ready) << "the page never called desktop_ready";
    ASSERT_TRUE(revealed) << "the window was not revealed by the page";
    const double ready_at = *trace_time(*ready);
    const double revealed_at = *trace_time(*revealed);

    // The splash is on screen before the main window, and the main window stays unmapped
    // until the page has called.
    const auto first_shown = std::find_if(samples.begin(), samples.end(), [](const Sample& s) {
        return s.splash_viewable || s.main_viewable;
    });
    // Also guarantees that samples is not empty, which back() needs further down.
    ASSERT_NE(first_shown, samples.end());
    EXPECT_TRUE(first_shown->splash_viewable);
    EXPECT_FALSE(first_shown->main_viewable);
    for (const auto& s : samples) {
        // A main window seen at 900 ms with the page's call at 1000 ms fails here and reports 100
        // ms.
        if (s.at < ready_at) {
            EXPECT_FALSE(s.main_viewable)
                << "main window mapped " << ready_at - s.at << " ms before desktop_ready";
        }
    }

    // Then the window is mapped and focused, the splash is gone, and all of it well before the
    // 30-second watchdog.
    const Sample& last = samples.back();
    EXPECT_TRUE(last.main_viewable);
    EXPECT_TRUE(last.main_focused);
    EXPECT_FALSE(last.splash_viewable);
    EXPECT_EQ(last.main_width, 1360);
    EXPECT_EQ(last.main_height, 860);
    EXPECT_LT(revealed_at - started, 10'000.0);

    // The window opens the origin's root, so the page's router starts at "/".
    const auto lines = shell.lines();
    // The match is on the end of the line, so a request for a longer path such as "/app.js" does
    // not count.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with(" asset 200 /");
    }));
}

TEST_F(ShellWindow, PageRunsUnderThePolicyStorageSurvivesARestartAndSilencesMeetTheWatchdog) {
    X11Probe probe(display.name());
    ASSERT_TRUE(probe.ok());
    // Declared outside the block because the second run needs it after the first process is gone.
    std::string written;
    {
        ChildProcess first({VARNEL_PROBE_SHELL_BINARY}, environment());
        ASSERT_TRUE(first.wait_for_line("revealed by page", 20s));
        // The policy header let the hashed inline script run and blocked eval.
        EXPECT_TRUE(first.wait_for_line("/probe/eval-blocked=yes", 5s));
        EXPECT_TRUE(first.wait_for_line("/probe/bridge=yes", 5s));
        // Storage must start out empty, otherwise the value read in the second run would not prove
        // that it came from the first.
        EXPECT_TRUE(first.wait_for_line("/probe/stored=null", 5s));
        EXPECT_TRUE(first.wait_for_line("/probe/ready=ok", 5s));
        const auto wrote = first.wait_for_line("/probe/wrote=", 5s);
        ASSERT_TRUE(wrote);
        // Skips the 13 characters of the marker, so "/probe/wrote=abc" gives "abc".
        written = wrote->substr(wrote->find("/probe/wrote=") + 13);

        // Close the window as a user would, so the web view writes its storage out.
        std::this_thread::sleep_for(1500ms);
        for (const auto& window : probe.top_levels(title)) {
            if (!window.override_redirect) {
                probe.request_close(window.id);
            }
        }
        // Comparing with an optional makes a missing exit code fail as well as a nonzero one.
        EXPECT_EQ(first.wait_for_exit(15s), std::optional<int>(0));
    }

    ChildProcess second({VARNEL_PROBE_SHELL_BINARY}, environment());
    EXPECT_TRUE(second.wait_for_line("/probe/stored=" + written, 20s));
    // This run never calls desktop_ready: the watchdog (3 s in this build) reveals the window.
    const auto revealed = second.wait_for_line("revealed by watchdog", 20s);
    ASSERT_TRUE(revealed);
    std::this_thread::sleep_for(500ms);
    const Sample after = sample(probe);
    EXPECT_TRUE(after.main_viewable);
    EXPECT_FALSE(after.splash_viewable);
    // Confirms that the page stayed silent, so the reveal was the watchdog's alone.
    EXPECT_FALSE(second.wait_for_line("desktop_ready", 0ms));
}

}  // namespace
