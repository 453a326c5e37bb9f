// Cost of the outbound policy (URL checks, limiter, deadline watch, pinned connection) per call:
// GETs to a small JSON endpoint of a cpp-httplib server on loopback, registered as the
// development sandbox, through integrations::outbound::Client, against the same GETs made with
// httplib::Client directly. Both open one connection per call (the policy client never reuses
// one, and the direct client runs without keep-alive, its default). The two kinds run in
// alternating rounds so that drift of the machine falls on both.
//
//   bench_outbound [--calls N] [--rounds R]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_support.h"
#include "integrations/outbound/client.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace outbound = integrations::outbound;

constexpr double k_target_ratio = 1.3;
constexpr std::string_view k_body = R"({"id":"item-1","nome":"Item de teste","ativo":true})";

struct Settings {
    int calls = 1000;
    int rounds = 10;
};

struct Figures {
    std::vector<double> micros;
    double total_seconds = 0;

    double percentile(double share) {
        std::sort(micros.begin(), micros.end());
        const auto index = static_cast<std::size_t>(share * static_cast<double>(micros.size() - 1));
        return micros[index];
    }
    double mean() const { return total_seconds * 1e6 / static_cast<double>(micros.size()); }
};

template <class Call>
bool run(int count, Figures& figures, Call&& call) {
    for (int i = 0; i < count; ++i) {
        const auto started = Clock::now();
        if (!call()) {
            return false;
        }
        const std::chrono::duration<double> took = Clock::now() - started;
        figures.micros.push_back(took.count() * 1e6);
        figures.total_seconds += took.count();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!bench::parse_options(
            argc, argv,
            {{"--calls", &settings.calls, 10, 1000000}, {"--rounds", &settings.rounds, 1, 1000}})) {
        std::cerr << "usage: bench_outbound [--calls N] [--rounds R]\n";
        return 2;
    }
    try {
        httplib::Server server;
        server.Get("/item", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string{k_body}, "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread listener([&] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);

        outbound::Options options;
        options.sandbox_origin = origin;
        const outbound::Client policy(options);
        outbound::Request request;
        request.organization_id = "bench";
        request.url = origin + "/item";
        request.timeout = std::chrono::seconds(10);

        httplib::Client direct("127.0.0.1", port);

        const auto through_policy = [&] {
            const outbound::Result result = policy.send(request);
            return result.ok() && result.answer().status == 200 && result.answer().body == k_body;
        };
        const auto straight = [&] {
            const auto result = direct.Get("/item");
            return result && result->status == 200 && result->body == k_body;
        };

        Figures warm;
        if (!run(50, warm, through_policy) || !run(50, warm, straight)) {
            std::cerr << "bench_outbound: the warm-up calls failed\n";
            server.stop();
            listener.join();
            return 1;
        }

        Figures policy_figures;
        Figures direct_figures;
        const int per_round = std::max(1, settings.calls / settings.rounds);
        bool ok = true;
        for (int done = 0; ok && done < settings.calls; done += per_round) {
            const int count = std::min(per_round, settings.calls - done);
            ok = run(count, direct_figures, straight) && run(count, policy_figures, through_policy);
        }
        server.stop();
        listener.join();
        if (!ok) {
            std::cerr << "bench_outbound: a call failed\n";
            return 1;
        }

        const double ratio = policy_figures.total_seconds / direct_figures.total_seconds;
        std::printf("%d GETs to a loopback sandbox endpoint, one connection per call, %d rounds\n",
                    settings.calls, settings.rounds);
        const auto line = [](const char* label, Figures& f) {
            std::printf("%-34s total %8.1f ms   mean %7.1f us   p50 %7.1f us   p99 %7.1f us\n",
                        label, f.total_seconds * 1e3, f.mean(), f.percentile(0.5),
                        f.percentile(0.99));
        };
        line("direct cpp-httplib (baseline)", direct_figures);
        line("outbound policy client", policy_figures);
        std::printf("overhead ratio x%.2f (target <= x%.1f: %s)\n", ratio, k_target_ratio,
                    ratio <= k_target_ratio ? "met" : "NOT met");
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_outbound: " << error.what() << '\n';
        return 1;
    }
}
