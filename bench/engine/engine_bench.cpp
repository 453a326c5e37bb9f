// The process engine on a file database, as the routes call it: request starts, requests worked
// to their end, and many people acting on shared tasks at once, each against a raw SQLite loop
// writing the same rows in the same run. Parts: starts.cpp and completions.cpp.
//
//   engine_bench [--starts N] [--seconds S] [--clients C] [--ramp-max M]

#include <cstdio>
#include <exception>
#include <iostream>

#include "bench_engine.h"
#include "bench_support.h"

int main(int argc, char** argv) {
    using engine_bench::Settings;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Settings settings;
    if (!bench::parse_options(argc, argv,
                              {{"--starts", &settings.starts, 100, 100000},
                               {"--seconds", &settings.seconds, 1, 20},
                               {"--clients", &settings.clients, 1, 32},
                               {"--ramp-max", &settings.ramp_max, 100, 51200}})) {
        std::cerr << "uso: engine_bench [--starts 100..100000] [--seconds 1..20] "
                     "[--clients 1..32] [--ramp-max 100..51200]\n";
        return 2;
    }
    try {
        const bench::TempDir folder("engine-bench");
        const bool started = engine_bench::run_starts(settings, folder.path());
        const bool completed = started && engine_bench::run_completions(settings, folder.path());
        return completed ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "engine_bench: " << error.what() << '\n';
        return 1;
    }
}
