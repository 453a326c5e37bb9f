// The server's rule evaluator on the rules and data of a cases file: evaluations of the whole
// rule set per second (median of five rounds) and each rule's result, as one JSON line, so the
// page's side of the benchmark can compare speed and answers.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/rules.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double rounds_per_second(const json& rules, const json& data, int warm_up, int batch) {
    std::size_t sink = 0;
    const auto evaluate_all = [&] {
        for (const json& rule : rules) {
            sink += logic::evaluate(rule, data).is_null() ? 0 : 1;
        }
    };
    for (int i = 0; i < warm_up; ++i) {
        evaluate_all();
    }
    std::vector<double> rates;
    for (int round = 0; round < 5; ++round) {
        std::size_t count = 0;
        const Clock::time_point start = Clock::now();
        Clock::duration elapsed{};
        while (elapsed < std::chrono::milliseconds(200)) {
            for (int i = 0; i < batch; ++i) {
                evaluate_all();
            }
            count += static_cast<std::size_t>(batch);
            elapsed = Clock::now() - start;
        }
        rates.push_back(static_cast<double>(count) /
                        std::chrono::duration<double>(elapsed).count());
    }
    std::sort(rates.begin(), rates.end());
    if (sink == 0) {
        std::cerr << "no rule gave a value\n";
    }
    return rates[rates.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The warm-up and the evaluations timed at once: fewer for heavier rule sets.
    if (argc != 2 && argc != 4) {
        std::cerr << "usage: rules_bench <cases.json> [warm-up batch]\n";
        return 2;
    }
    const int warm_up = argc == 4 ? std::atoi(argv[2]) : 2000;
    const int batch = argc == 4 ? std::max(1, std::atoi(argv[3])) : 200;
    std::ifstream file(argv[1]);
    const json cases = json::parse(file, nullptr, false);
    if (!cases.is_object() || !cases.contains("rules") || !cases["rules"].is_array()) {
        std::cerr << "rules_bench: " << argv[1] << " holds no rule list\n";
        return 2;
    }
    const json& rules = cases["rules"];
    const json& data = cases["data"];
    json results = json::array();
    for (const json& rule : rules) {
        json result = logic::evaluate(rule, data);
        results.push_back(logic::is_absent(result) ? json() : result);
    }
    std::cout << json{{"opsPerSecond", rounds_per_second(rules, data, warm_up, batch)},
                      {"results", results}}
                     .dump()
              << '\n';
    return 0;
}
