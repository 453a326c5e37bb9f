// Prints the median time from process start to the reveal of the shell with the real page and
// to the first message of a minimal WebKitGTK program, their ratio, and the time to decompress
// the whole embedded asset table once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/asset_host.h"
#include "assets/asset_table.h"
#include "shell_process.h"

namespace {

using namespace std::chrono_literals;

// Takes its list by value, so sorting leaves the caller's order alone. It needs at least one
// value: with four it averages indexes 1 and 2, with the default eleven runs it returns index 5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Milliseconds from spawning `binary` to the first standard-error line containing `marker`.
std::optional<double> time_to_line(const char* binary, const std::string& marker,
                                   const std::string& display) {
    // A new home for each run keeps one run from profiting from data or caches an earlier one
    // left. Declared before the child, it is destroyed after it.
    functional::TempDir home;
    // Read before the child is constructed, so the cost of spawning counts.
    const double started = functional::monotonic_ms();
    functional::ChildProcess child({binary}, {{"DISPLAY", display},
                                              {"XDG_DATA_HOME", home.path() + "/data"},
                                              {"XDG_CACHE_HOME", home.path() + "/cache"},
                                              {"GDK_BACKEND", "x11"},
                                              {"VARNEL_SHELL_TRACE", "1"}});
    if (!child.wait_for_line(marker, 30s)) {
        return std::nullopt;
    }
    // Computed before the child and its home are destroyed, so tearing them down is not timed.
    return functional::monotonic_ms() - started;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is no number gives 0 from atoi, and the floor of 1 keeps the medians from getting
    // an empty list.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    // Held at this level so that a display started here outlives every run below.
    std::optional<functional::VirtualDisplay> own_display;
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    if (display.empty()) {
        own_display.emplace();
        display = own_display->name();
    }
    // Still empty here means that the virtual display has no name to offer either.
    if (display.empty()) {
        std::fprintf(stderr, "startup_bench: no display and Xvfb did not start\n");
        return 1;
    }

    // Warm the caches of both programs once, then alternate so drift hits both alike.
    (void)time_to_line(VARNEL_SHELL_BINARY, "revealed by", display);
    (void)time_to_line(VARNEL_BASELINE_BINARY, "first message", display);
    std::vector<double> shell_ms;
    std::vector<double> baseline_ms;
    for (int i = 0; i < runs; ++i) {
        // The longer marker counts only a reveal by the page; the warm-up settles for any
        // "revealed by" line.
        const auto shell = time_to_line(VARNEL_SHELL_BINARY, "revealed by page", display);
        const auto baseline = time_to_line(VARNEL_BASELINE_BINARY, "first message", display);
        // One missing time ends the benchmark, so both medians rest on the same number of runs.
        if (!shell || !baseline) {
            std::fprintf(stderr, "startup_bench: run %d did not finish\n", i + 1);
            return 1;
        }
        shell_ms.push_back(*shell);
        baseline_ms.push_back(*baseline);
    }
    const double shell_median = median(shell_ms);
    const double baseline_median = median(baseline_ms);
    std::printf("start-up to reveal, median of %d runs\n", runs);
    std::printf("  shell with the real page:      %8.1f ms\n", shell_median);
    std::printf("  minimal WebKitGTK baseline:    %8.1f ms\n", baseline_median);
    std::printf("  ratio shell / baseline:        %8.3f  (target <= 1.15)\n",
                shell_median / baseline_median);

    const auto& table = assets::embedded_table();
    std::vector<double> decompress_ms;
    std::size_t bytes = 0;
    for (int i = 0; i < 21; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Overwritten each round, so the size printed is that of one pass, not the sum of 21.
        bytes = assets::decompress_all(table);
        decompress_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::printf(
        "decompress the whole asset table (%zu entries, %zu bytes), median of 21: %.2f ms "
        "(target < 10 ms)\n",
        table.entries.size(), bytes, median(decompress_ms));
    // The targets are only printed; missing one does not change the exit code.
    return 0;
}
