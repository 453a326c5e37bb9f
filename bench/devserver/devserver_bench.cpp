// Starts varnel-devserver on a free loopback port with a fresh database, signs in as a seeded
// person and sends GET /api/health (the baseline) and then GET /api/tasks?page=1 on a fixed
// schedule over kept-alive connections, measuring each request's latency from the moment it was
// due, so that a stalled server shows up as latency instead of as a lower rate. Then it sends
// GET /api/health again while slow clients hold connections: each trickles one header byte every
// 2 s, and one more announces a body it never sends. Last, a ramp: each of /api/health (the
// baseline), /api/tasks?page=1 and /api/applications?page=1 at rising rates, a few seconds each,
// until its p99 passes 20 ms or a request fails; the highest rate that kept the target is its
// figure.
//
//   devserver_bench [--rate N] [--seconds S] [--connections C] [--slow K] [--ramp-seconds R]
//                   [--ramp-max M] [--binary PATH]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr double k_target_p99_ms = 20.0;

struct Settings {
    int rate = 1000;
    int seconds = 10;
    int connections = 16;
    int slow = 14;
    int ramp_seconds = 3;
    int ramp_max = 40000;
    std::string binary = VARNEL_DEVSERVER_BINARY;
};

// Bounded so that a typo cannot flood the machine or run for hours.
std::optional<Settings> parse_settings(int argc, char** argv) {
    Settings settings;
    const bool parsed = bench::parse_options(argc, argv,
                                             {{"--rate", &settings.rate, 1, 5000},
                                              {"--seconds", &settings.seconds, 1, 60},
                                              {"--connections", &settings.connections, 1, 32},
                                              {"--slow", &settings.slow, 0, 64},
                                              {"--ramp-seconds", &settings.ramp_seconds, 1, 20},
                                              {"--ramp-max", &settings.ramp_max, 100, 40000}},
                                             [&](std::string_view name, std::string_view value) {
                                                 if (name != "--binary") {
                                                     return false;
                                                 }
                                                 settings.binary = std::string{value};
                                                 return true;
                                             });
    return parsed ? std::optional<Settings>{settings} : std::nullopt;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// A TCP connection to 127.0.0.1:port; invalid when it cannot be made.
Fd connect_loopback(int port) {
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd.get() < 0 ||
        connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Fd{};
    }
    return fd;
}

bool send_text(const Fd& fd, std::string_view text) {
    return send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
}

// Whether the server answered or closed the connection within `wait`.
bool server_spoke(const Fd& fd, std::chrono::milliseconds wait) {
    pollfd ready{fd.get(), POLLIN, 0};
    return poll(&ready, 1, static_cast<int>(wait.count())) > 0;
}

// Clients that hold connections without finishing a request, until the object goes: each of the
// `trickling` ones sends one header byte every 2 s; one more sends the headers of a 17 MB body
// and then nothing. When the server drops one, it connects again, as a client set on it would.
class SlowClients {
  public:
    SlowClients(int port, int trickling) {
        for (int i = 0; i < trickling; ++i) {
            m_threads.emplace_back([this, port] { trickle(port); });
        }
        m_threads.emplace_back([this, port] { announce_oversized_body(port); });
        // Let them take their connections before the measurement starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~SlowClients() {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

    int drops() const { return m_drops; }
    int oversized_answers() const { return m_oversized_answers; }
    double longest_oversized_hold_ms() const {
        std::lock_guard lock(m_mutex);
        return m_longest_hold_ms;
    }

  private:
    static constexpr auto k_slice = std::chrono::milliseconds(50);

    // Waits up to `span` in slices; false once stopped or when the server spoke first.
    bool wait_quietly(const Fd& fd, std::chrono::milliseconds span) const {
        for (auto waited = std::chrono::milliseconds(0); waited < span; waited += k_slice) {
            if (m_stop || server_spoke(fd, k_slice)) {
                return false;
            }
        }
        return !m_stop;
    }

    void trickle(int port) {
        while (!m_stop) {
            Fd fd = connect_loopback(port);
            if (fd.get() < 0 || !send_text(fd, "GET /api/health HTTP/1.1\r\nX-Slow: ")) {
                wait_quietly(Fd{}, std::chrono::milliseconds(200));
                continue;
            }
            while (wait_quietly(fd, std::chrono::seconds(2)) && send_text(fd, "a")) {
            }
            if (!m_stop) {
                ++m_drops;
            }
        }
    }

    void announce_oversized_body(int port) {
        while (!m_stop) {
            Fd fd = connect_loopback(port);
            const Clock::time_point sent = Clock::now();
            if (fd.get() < 0 ||
                !send_text(fd,
                           "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/json\r\nContent-Length: 17000000\r\n\r\n")) {
                wait_quietly(Fd{}, std::chrono::milliseconds(200));
                continue;
            }
            while (!m_stop && !server_spoke(fd, k_slice)) {
            }
            if (m_stop) {
                return;
            }
            ++m_oversized_answers;
            {
                std::lock_guard lock(m_mutex);
                m_longest_hold_ms =
                    std::max(m_longest_hold_ms, Milliseconds(Clock::now() - sent).count());
            }
            wait_quietly(Fd{}, std::chrono::seconds(2));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_drops{0};
    std::atomic<int> m_oversized_answers{0};
    mutable std::mutex m_mutex;
    double m_longest_hold_ms = 0;
    std::vector<std::thread> m_threads;
};

// The server as a child process, stopped with SIGTERM (then SIGKILL) when the object goes.
class ServerProcess {
  public:
    ServerProcess(const std::string& binary, const std::vector<std::string>& args) {
        std::array<int, 2> pipe_fds{};
        if (pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_stdout = std::make_unique<Fd>(pipe_fds[0]);
        const Fd write_end(pipe_fds[1]);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
        std::vector<std::string> argv_text{binary};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argv_text) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_pid = -1;
            throw std::runtime_error("cannot start " + binary);
        }
    }

    ~ServerProcess() {
        if (m_pid <= 0) {
            return;
        }
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The port of the "ouvindo em http://127.0.0.1:PORT" line, or nothing at the deadline.
    std::optional<int> wait_for_port(std::chrono::seconds limit) const {
        constexpr std::string_view marker = "ouvindo em http://127.0.0.1:";
        const Clock::time_point deadline = Clock::now() + limit;
        std::string text;
        while (Clock::now() < deadline) {
            pollfd ready{m_stdout->get(), POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                continue;
            }
            std::array<char, 256> buffer{};
            const ssize_t got = read(m_stdout->get(), buffer.data(), buffer.size());
            if (got <= 0) {
                return std::nullopt;  // the server ended
            }
            text.append(buffer.data(), static_cast<std::size_t>(got));
            const std::size_t at = text.find(marker);
            const std::size_t end = at == std::string::npos ? at : text.find('\n', at);
            if (end != std::string::npos) {
                return bench::parse_int(text.substr(at + marker.size(), end - at - marker.size()),
                                        1, 65535);
            }
        }
        return std::nullopt;
    }

  private:
    pid_t m_pid = -1;
    std::unique_ptr<Fd> m_stdout;
};

std::string random_password() {
    std::random_device device;
    std::string password = "bench-";
    for (int i = 0; i < 16; ++i) {
        password += static_cast<char>('a' + device() % 26);
    }
    return password;
}

struct Result {
    std::vector<double> latencies_ms;
    int failures = 0;
    double elapsed_s = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::ranges::sort(values);
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// `total` requests, request i due at start + i / rate, spread over the connections. A stalled
// server cannot hold the run: 5 s after the last request was due, those not yet sent count as
// failures, with the time they waited until then as their latency.
Result drive(int port, const std::string& path, const httplib::Headers& headers, int rate,
             int total, int connections) {
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(50);
    std::vector<double> latencies(static_cast<std::size_t>(total), NAN);
    std::atomic<int> failures{0};
    const Clock::time_point give_up = start + interval * total + std::chrono::seconds(5);
    std::atomic<Clock::rep> last_end{start.time_since_epoch().count()};
    std::vector<std::thread> workers;
    for (int k = 0; k < connections; ++k) {
        workers.emplace_back([&, k] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_connection_timeout(5);
            client.set_read_timeout(5);
            for (int i = k; i < total; i += connections) {
                const Clock::time_point due = start + interval * i;
                std::this_thread::sleep_until(due);
                const bool answered = [&] {
                    if (Clock::now() >= give_up) {
                        return false;
                    }
                    const httplib::Result answer = client.Get(path, headers);
                    return answer && answer->status == 200;
                }();
                const Clock::time_point end = Clock::now();
                if (!answered) {
                    ++failures;
                }
                latencies[static_cast<std::size_t>(i)] = Milliseconds(end - due).count();
                Clock::rep seen = last_end.load();
                while (seen < end.time_since_epoch().count() &&
                       !last_end.compare_exchange_weak(seen, end.time_since_epoch().count())) {
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    Result result;
    result.latencies_ms = std::move(latencies);
    result.failures = failures;
    const Clock::time_point finished{Clock::duration{last_end.load()}};
    result.elapsed_s = std::chrono::duration<double>(finished - start).count();
    return result;
}

void report(std::string_view label, const Result& result) {
    std::printf("%-30s p50 %7.3f ms   p99 %7.3f ms   max %7.3f ms   %7.1f req/s   failures %d\n",
                std::string{label}.c_str(), percentile(result.latencies_ms, 0.50),
                percentile(result.latencies_ms, 0.99), percentile(result.latencies_ms, 1.0),
                static_cast<double>(result.latencies_ms.size()) / result.elapsed_s,
                result.failures);
}

// The rates of the ramp, up to `max`.
std::vector<int> ramp_rates(int max) {
    std::vector<int> rates;
    for (const int rate :
         {250,  500,  1000,  1500,  2000,  2500,  3000,  3500,  4000,  5000,  6000,
          7000, 8000, 10000, 12000, 14000, 16000, 20000, 24000, 28000, 32000, 40000}) {
        if (rate <= max) {
            rates.push_back(rate);
        }
    }
    return rates;
}

// Runs `path` at each rate of the ramp for `seconds` and prints each step; returns the highest
// rate whose p99 stayed within the target with no failure (0 when even the first did not).
int highest_rate_within_target(int port, const std::string& path, const httplib::Headers& headers,
                               const Settings& settings) {
    int highest = 0;
    for (const int rate : ramp_rates(settings.ramp_max)) {
        const Result step =
            drive(port, path, headers, rate, rate * settings.ramp_seconds, settings.connections);
        const double p99 = percentile(step.latencies_ms, 0.99);
        const bool kept = p99 <= k_target_p99_ms && step.failures == 0;
        std::printf("  %-26s %6d req/s: p50 %7.3f ms   p99 %8.3f ms   failures %d%s\n",
                    path.c_str(), rate, percentile(step.latencies_ms, 0.50), p99, step.failures,
                    kept ? "" : "   (target passed)");
        if (!kept) {
            break;
        }
        highest = rate;
    }
    return highest;
}

std::optional<std::string> sign_in(int port, const std::string& login,
                                   const std::string& password) {
    httplib::Client client("127.0.0.1", port);
    const httplib::Result answer = client.Post(
        "/api/auth/login", nlohmann::json{{"login", login}, {"password", password}}.dump(),
        "application/json");
    if (!answer || answer->status != 200) {
        return std::nullopt;
    }
    return nlohmann::json::parse(answer->body)["data"]["token"].get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
    // Each line as it is made, also into a pipe: a run cut short still shows its figures.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::optional<Settings> settings = parse_settings(argc, argv);
    if (!settings) {
        std::cerr << "uso: devserver_bench [--rate 1..5000] [--seconds 1..60] "
                     "[--connections 1..32] [--slow 0..64] [--ramp-seconds 1..20] "
                     "[--ramp-max 100..40000] [--binary CAMINHO]\n";
        return 2;
    }
    try {
        const bench::TempDir folder("devserver-bench");
        const std::string password = random_password();
        const ServerProcess server(settings->binary,
                                   {"--port", "0", "--db", (folder.path() / "bench.db").string(),
                                    "--demo-password", password});
        const std::optional<int> port = server.wait_for_port(std::chrono::seconds(60));
        if (!port) {
            std::cerr << "devserver_bench: the server did not start\n";
            return 1;
        }

        // A requester for the tasks, a modeller for the applications.
        const std::optional<std::string> token = sign_in(*port, "diego.solicitante", password);
        const std::optional<std::string> modeller = sign_in(*port, "bruno.modelador", password);
        if (!token || !modeller) {
            std::cerr << "devserver_bench: sign-in failed\n";
            return 1;
        }
        const httplib::Headers bearer{{"Authorization", "Bearer " + *token}};
        const httplib::Headers modeller_bearer{{"Authorization", "Bearer " + *modeller}};

        const int total = settings->rate * settings->seconds;
        std::printf(
            "devserver benchmark: %d req/s for %d s per phase, %d kept-alive connections, "
            "127.0.0.1:%d\n",
            settings->rate, settings->seconds, settings->connections, *port);
        // A short untimed warm-up of both paths.
        drive(*port, "/api/health", {}, settings->rate, settings->rate / 5, settings->connections);
        drive(*port, "/api/tasks?page=1", bearer, settings->rate, settings->rate / 5,
              settings->connections);

        const Result health =
            drive(*port, "/api/health", {}, settings->rate, total, settings->connections);
        const Result tasks =
            drive(*port, "/api/tasks?page=1", bearer, settings->rate, total, settings->connections);
        Result besieged;
        int drops = 0;
        int oversized_answers = 0;
        double oversized_hold_ms = 0;
        {
            const SlowClients slow(*port, settings->slow);
            besieged =
                drive(*port, "/api/health", {}, settings->rate, total, settings->connections);
            drops = slow.drops();
            oversized_answers = slow.oversized_answers();
            oversized_hold_ms = slow.longest_oversized_hold_ms();
        }
        report("GET /api/health (baseline)", health);
        report("GET /api/tasks?page=1", tasks);
        report("GET /api/health, slow clients", besieged);
        std::printf(
            "slow clients: %d trickling headers, dropped by the server %d times; "
            "a 17 MB body announced and never sent: answered %d times, longest hold %.0f ms\n",
            settings->slow, drops, oversized_answers, oversized_hold_ms);

        const auto ratios = [&](std::string_view label, const Result& measured) {
            std::printf(
                "%s / baseline: p50 x%.2f   p99 x%.2f\n", std::string{label}.c_str(),
                percentile(measured.latencies_ms, 0.50) / percentile(health.latencies_ms, 0.50),
                percentile(measured.latencies_ms, 0.99) / percentile(health.latencies_ms, 0.99));
        };
        ratios("tasks", tasks);
        ratios("slow clients", besieged);
        const auto target = [&](std::string_view label, const Result& measured) {
            const double p99 = percentile(measured.latencies_ms, 0.99);
            std::printf("target p99 < %.0f ms at %d req/s, %s: %s\n", k_target_p99_ms,
                        settings->rate, std::string{label}.c_str(),
                        p99 < k_target_p99_ms ? "met" : "NOT met");
        };
        target("tasks", tasks);
        target("health with slow clients", besieged);

        std::printf("ramp: %d s per rate, %d kept-alive connections, target p99 <= %.0f ms\n",
                    settings->ramp_seconds, settings->connections, k_target_p99_ms);
        const int health_rate = highest_rate_within_target(*port, "/api/health", {}, *settings);
        const int tasks_rate =
            highest_rate_within_target(*port, "/api/tasks?page=1", bearer, *settings);
        const int applications_rate = highest_rate_within_target(*port, "/api/applications?page=1",
                                                                 modeller_bearer, *settings);
        // At the top of the ramp the figure is only a floor: the ramp ended before the target
        // passed.
        const int top = ramp_rates(settings->ramp_max).back();
        const auto highest = [&](std::string_view label, int rate) {
            std::printf("highest rate with p99 <= %.0f ms, %-28s %s%6d req/s   x%.2f of health\n",
                        k_target_p99_ms, (std::string{label} + ":").c_str(),
                        rate == top ? ">= " : "", rate,
                        health_rate > 0 ? static_cast<double>(rate) / health_rate : NAN);
        };
        highest("GET /api/health (baseline)", health_rate);
        highest("GET /api/tasks?page=1", tasks_rate);
        highest("GET /api/applications?page=1", applications_rate);
        return health.failures + tasks.failures + besieged.failures == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "devserver_bench: " << error.what() << '\n';
        return 1;
    }
}
