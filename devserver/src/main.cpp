// varnel-devserver: parses the arguments and runs the server until SIGINT or SIGTERM.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "dev_server.h"
#include "options.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const char* env_password = std::getenv("VARNEL_DEMO_PASSWORD");
    const devserver::ParsedOptions parsed = devserver::parse_options(
        args,
        env_password != nullptr ? std::optional<std::string_view>{env_password} : std::nullopt);
    if (parsed.help) {
        std::cout << devserver::usage();
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "varnel-devserver: " << parsed.error << '\n' << devserver::usage();
        return 2;
    }

    // Signals are taken by one thread with sigwait, so the server threads never see them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        devserver::DevServer server(*parsed.options);
        server.bind();
        std::atomic<bool> finished{false};
        std::thread waiter([&server, &stop_signals, &finished] {
            int received = 0;
            sigwait(&stop_signals, &received);
            // A signal may come before the listener runs, when stop() would be a no-op.
            while (!finished) {
                server.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::cout << "varnel-devserver: ouvindo em " << server.origin() << std::endl;
        if (const auto* sandbox = server.sandbox()) {
            std::cout << "varnel-devserver: sandbox de desenvolvimento (respostas simuladas) em "
                      << sandbox->origin() << "/sandbox/" << std::endl;
        }
        server.run();
        finished = true;
        // run() also returns when the listener fails; wake the waiter so it can be joined.
        kill(getpid(), SIGTERM);
        waiter.join();
    } catch (const std::exception& error) {
        std::cerr << "varnel-devserver: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
