// Benchmarks of deadline computations, one case per file.
//
//   bench_deadlines                      every case with its defaults
//   bench_deadlines <case> [options]     one case

#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>

#include "bench_deadlines.h"

namespace {

struct Case {
    std::string_view name;
    std::string_view usage;
    int (*run)(int argc, char** argv);
};

constexpr Case k_cases[] = {
    {"due-dates", "due-dates [--count 1000..1000000] [--seed N]", deadlines_bench::run_due_dates},
    {"timers", "timers [--tasks 100..100000]", deadlines_bench::run_timers},
    {"unread-count",
     "unread-count [--notifications 1000..5000000] [--people 2..10000] [--requests 100..100000]",
     deadlines_bench::run_unread_count},
};

int usage() {
    std::cerr << "uso: bench_deadlines [caso [opções]]\n";
    for (const Case& entry : k_cases) {
        std::cerr << "  bench_deadlines " << entry.usage << '\n';
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        if (argc < 2) {
            int status = 0;
            for (const Case& entry : k_cases) {
                char* only_name[] = {const_cast<char*>(entry.name.data()), nullptr};
                std::printf("== %.*s\n", static_cast<int>(entry.name.size()), entry.name.data());
                const int result = entry.run(1, only_name);
                status = result > status ? result : status;
            }
            return status;
        }
        for (const Case& entry : k_cases) {
            if (entry.name == argv[1]) {
                const int result = entry.run(argc - 1, argv + 1);
                return result == 2 ? usage() : result;
            }
        }
        return usage();
    } catch (const std::exception& error) {
        std::cerr << "bench_deadlines: " << error.what() << '\n';
        return 1;
    }
}
