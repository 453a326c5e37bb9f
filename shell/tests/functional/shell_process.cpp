/*
 * Gives functional tests a child process, a private X display, a temporary directory and a parser
 * for trace times, each object releasing what it started. ChildProcess spawns the program with
 * standard error on a pipe, and a reader thread splits that into lines under m_mutex.
 * wait_for_line sleeps on the condition variable the reader signals, while wait_for_exit polls the
 * process and keeps its status.
 */
#include "shell_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

extern char** environ;

namespace functional {

// Uses the same clock and unit as the shell's trace, so the result can be compared directly with
// trace_time.
double monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

namespace {

// Going through a map leaves one entry per name, with the override winning. The split is at the
// first '=', so "A=b=c" becomes A with the value "b=c".
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [key, value] : overrides) {
        merged[key] = value;
    }
    std::vector<std::string> result;
    for (const auto& [key, value] : merged) {
        result.push_back(key + "=" + value);
    }
    return result;
}

// The pointers lead into texts, which must stay alive and unchanged while they are in use. The
// closing null is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env) {
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 below gives it a copy as
    // standard error without that flag. If the pipe fails, m_pid stays -1 and no reader exists.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    auto args = argv;
    auto environment = merged_environment(env);
    auto arg_ptrs = pointers(args);
    auto env_ptrs = pointers(environment);
    if (posix_spawn(&m_pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data()) !=
        0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The reader sees end of file only once no write end is open, so the parent's copy has to go.
    close(pipe_fds[1]);
    // Started after a failed spawn too: it then meets end of file at once and closes the
    // descriptor.
    m_reader = std::thread([this, fd = pipe_fds[0]] { read_stderr(fd); });
}

ChildProcess::~ChildProcess() {
    // The kill comes before the join, since the reader would otherwise block for as long as the
    // child kept its standard error open.
    if (m_pid > 0 && !wait_for_exit(std::chrono::milliseconds(0))) {
        kill(m_pid, SIGKILL);
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_pid > 0) {
        std::lock_guard lock(m_mutex);
        // Reaps the child here unless wait_for_exit already did, as a process can be waited for
        // only once.
        if (!m_status) {
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
}

void ChildProcess::read_stderr(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t newline;
        // One read may hold several lines or part of one: "ab\ncd" stores "ab" and keeps "cd" for
        // the next read.
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            m_changed.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(m_mutex);
    // Output that ends without a newline still counts as a last line.
    if (!pending.empty()) {
        m_lines.push_back(pending);
    }
    m_changed.notify_all();
}

std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::optional<std::string> ChildProcess::wait_for_line(const std::string& text,
                                                       std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    // The predicate runs before the first wait and searches from the start, so a line that arrived
    // before the call is found too, and the earliest match is returned.
    m_changed.wait_for(lock, limit, [&] {
        for (const auto& line : m_lines) {
            if (line.find(text) != std::string::npos) {
                found = line;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_status) {
                return m_status;
            }
            int status = 0;
            if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // A normal exit gives its own code, such as 101; death by a signal gives 128 plus
                // its number, so SIGKILL (9) reads as 137. The value is kept for later calls
                // because the process is now reaped.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
        }
        // Tested after the poll, so a limit of zero still checks once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

VirtualDisplay::VirtualDisplay() {
    int pipe_fds[2];
    // Made without close-on-exec, because Xvfb must inherit the write end whose number it gets as
    // an argument.
    if (pipe(pipe_fds) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_fds[1]),
                                     "-screen",       "0",          "1920x1080x24",
                                     "-nolisten",     "tcp"};
    auto arg_ptrs = pointers(args);
    const bool spawned =
        posix_spawn(&m_pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, an Xvfb that dies before writing ends the read loop below instead of
    // hanging it.
    close(pipe_fds[1]);
    if (!spawned) {
        close(pipe_fds[0]);
        m_pid = -1;
        return;
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c;
    // Reading "99" and a newline gives the name ":99". With nothing read the name stays empty and
    // ok() is false.
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(pipe_fds[0]);
    if (!number.empty()) {
        m_name = ":" + number;
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-shell-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

TempDir::~TempDir() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::optional<double> trace_time(const std::string& line) {
    const std::string marker = "varnel-shell: trace ";
    const auto at = line.find(marker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // strtod stops at the space after the number: "varnel-shell: trace 12.500 splash shown" gives
    // 12.5.
    return std::strtod(line.c_str() + at + marker.size(), nullptr);
}

}  // namespace functional
