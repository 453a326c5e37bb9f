#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace functional {

double monotonic_ms();

// A child process with its standard error read line by line, killed when the object goes.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    std::vector<std::string> lines() const;
    // Waits for a line containing `text`; returns it, or nothing at the deadline.
    std::optional<std::string> wait_for_line(const std::string& text,
                                             std::chrono::milliseconds limit);
    // Waits for the process to end; returns its exit status, or nothing at the deadline.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

  private:
    void read_stderr(int fd);

    pid_t m_pid = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::optional<int> m_status;
};

// A private Xvfb server on a free display number.
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    const std::string& name() const { return m_name; }
    bool ok() const { return !m_name.empty(); }

  private:
    pid_t m_pid = -1;
    std::string m_name;
};

// A fresh directory, removed with its contents at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// Time stamp of a shell trace line ("varnel-shell: trace <ms> <event>").
std::optional<double> trace_time(const std::string& line);

}  // namespace functional
