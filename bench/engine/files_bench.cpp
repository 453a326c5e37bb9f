// Uploads and downloads of large files through the server's file routes, against writing and
// fsyncing the same bytes to a file in the same folder. The server runs in this process on a
// fresh file database in a temporary folder (its file store sits beside the database); a seeded
// person opens a request draft and attaches the files to it, one POST /api/files each, sent as
// it is made from one buffer, then reads each back with GET /api/files/:id/download, checking
// every byte. The process's peak RSS above its size before each phase shows whether a file is
// held whole in memory anywhere on the way.
//
//   files_bench [--files N] [--mib M]

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench_support.h"

#include "dev_server.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Least share of the baseline's MB/s that uploads and downloads should reach. It only decides the
// met or NOT met text at the end, not the exit code.
constexpr double k_target_share = 0.5;
// Size of one baseline write and of the read-back buffer, and the most the upload body hands over
// in one call, so both sides move data in like pieces.
constexpr std::size_t k_chunk = 64 * 1024;
// Separates the parts of the upload body, so it must not occur inside a part. On the wire each
// separator has two more dashes in front of it.
constexpr std::string_view k_boundary = "----varnel-files-bench-7d1f0c";

struct Settings {
    int files = 20;
    int mib = 10;  // the organisation's largest file by default
};

// The options are written through pointers into the local settings, which are copied out only when
// all of them parsed. An empty result makes main print the usage and exit with 2.
std::optional<Settings> parse_settings(int argc, char** argv) {
    Settings settings;
    const bool parsed = bench::parse_options(
        argc, argv, {{"--files", &settings.files, 1, 100}, {"--mib", &settings.mib, 1, 10}});
    return parsed ? std::optional<Settings>{settings} : std::nullopt;
}

// Owns one descriptor of the baseline. Copying is deleted because two owners would close the same
// number twice, the second time perhaps after it had been given to another file.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {
        // Takes the result of open directly. When this throws, the destructor does not run, so a
        // negative descriptor is never passed to close.
        if (m_fd < 0) {
            throw std::runtime_error("cannot open a file of the baseline");
        }
    }
    ~Fd() { close(m_fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Runs the server on a thread of its own for as long as the object lives, so that main can be its
// client in the same process and the memory figures cover both.
class RunningServer {
  public:
    // The port is bound before the thread starts, so it is known even when the options ask for
    // port 0. The body then polls once a millisecond, at most 5000 times, until the server says it
    // is running.
    explicit RunningServer(const devserver::Options& options)
        : m_server(options), m_port(m_server.bind()), m_thread([this] { m_server.run(); }) {
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~RunningServer() {
        // Stopping comes first because join waits for run to return, and destroying a thread that
        // is still joinable would end the process.
        m_server.stop();
        m_thread.join();
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;
    int port() const { return m_port; }

  private:
    // Members are initialised in this order, which the constructor relies on: the server exists
    // before it is bound, and it is bound before the thread calls run on it.
    devserver::DevServer m_server;
    int m_port;
    std::thread m_thread;
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
std::int64_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon must follow the name at once, so a longer field that merely begins with it
        // does not match. From "VmRSS:    2048 kB" the rest after the colon is parsed: stoll skips
        // the blanks, stops at the unit and gives 2048.
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    throw std::runtime_error("no " + std::string{field} + " in /proc/self/status");
}

// Peak RSS growth of a phase: the kernel's high-water mark is set back to the current size
// before it, and read after it.
class PeakGrowth {
  public:
    PeakGrowth() {
        // Writing 5 here asks Linux to reset the peak RSS to the current RSS. The temporary stream
        // is flushed and closed at the end of the statement, so the reset comes before the size is
        // read.
        std::ofstream("/proc/self/clear_refs") << "5";
        m_before_kib = status_kib("VmRSS");
    }
    // Can be read while the phase's objects are still alive. With 51200 KiB before and a peak of
    // 56320 KiB it gives 5.0 MiB.
    double mib() const { return static_cast<double>(status_kib("VmHWM") - m_before_kib) / 1024.0; }

  private:
    std::int64_t m_before_kib;
};

// File i: the shared random bytes with i in its first eight, so that no two files share a hash
// (the store keeps one blob per content).
void mark(std::string& bytes, int i) {
    // Depends on i alone and overwrites the mark before it, so calling it again with the same i
    // rebuilds file i exactly. The download check relies on this. File 0 carries the value 1. The
    // buffer must hold at least eight bytes, which the 1 MiB minimum ensures.
    const auto value = static_cast<std::uint64_t>(i) + 1;
    std::memcpy(bytes.data(), &value, sizeof value);
}

// Opens one multipart part, up to and including the blank line before its value. The caller adds
// the value and the line break that must come before the next separator. Only a part with a
// filename gets a content type.
std::string part_headers(std::string_view name, std::string_view filename = {}) {
    std::string text = "--" + std::string{k_boundary} +
                       "\r\nContent-Disposition: form-data; name=\"" + std::string{name} + "\"";
    if (!filename.empty()) {
        text += "; filename=\"" + std::string{filename} + "\"\r\nContent-Type: application/pdf";
    }
    return text + "\r\n\r\n";
}

double mb_per_s(std::size_t bytes, double seconds) {
    // Megabytes here are decimal, while the file size option is in MiB: 20 files of 10 MiB are
    // 209.7 MB, so 2 seconds give 104.9 MB/s.
    return static_cast<double>(bytes) / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering lets each result show as soon as it is printed, even when the output goes to
    // a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::optional<Settings> settings = parse_settings(argc, argv);
    if (!settings) {
        std::cerr << "uso: files_bench [--files 1..100] [--mib 1..10]\n";
        return 2;
    }
    try {
        const bench::TempDir folder("files-bench");
        // One buffer serves all files and phases. It is allocated and filled before any memory is
        // measured, so it belongs to the starting size and not to the growth.
        std::string bytes(static_cast<std::size_t>(settings->mib) * 1024 * 1024, '\0');
        std::mt19937_64 random(20260101);
        // The size is a multiple of 1 MiB, so steps of eight bytes fill it without a remainder.
        // The fixed seed gives the same contents in every run.
        for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            const std::uint64_t value = random();
            std::memcpy(bytes.data() + at, &value, sizeof value);
        }
        const std::size_t total = bytes.size() * static_cast<std::size_t>(settings->files);

        std::random_device device;
        // Made anew for each run and used twice: the server gets it as its demo password and the
        // client signs in with it.
        std::string password = "bench-";
        for (int i = 0; i < 16; ++i) {
            password += static_cast<char>('a' + device() % 26);
        }
        devserver::Options options;
        // Port 0 lets the system pick a free one; the client asks the running server which it got.
        options.port = 0;
        options.database = (folder.path() / "bench.db").string();
        options.hash_cost = auth::HashCost::minimal;
        options.demo_password = password;
        // Declared after the folder and before the client, so on every way out the client goes
        // first, then the server stops, and only then is the folder holding its database
        // destroyed.
        const RunningServer server(options);

        httplib::Client client("127.0.0.1", server.port());
        // The transfers reuse one connection, so their times do not include a new connection for
        // each file.
        client.set_keep_alive(true);
        client.set_read_timeout(60);
        client.set_write_timeout(60);
        const httplib::Result login = client.Post(
            "/api/auth/login", json{{"login", "diego.solicitante"}, {"password", password}}.dump(),
            "application/json");
        // A result without an answer converts to false, so this must be tested before the status
        // is read. The same holds for the other requests.
        if (!login || login->status != 200) {
            std::cerr << "files_bench: sign-in failed\n";
            return 1;
        }
        const httplib::Headers bearer{
            {"Authorization",
             "Bearer " + json::parse(login->body)["data"]["token"].get<std::string>()}};
        const httplib::Result draft =
            client.Post("/api/files/drafts", bearer, "{}", "application/json");
        if (!draft || draft->status != 201) {
            std::cerr << "files_bench: no draft: " << (draft ? draft->body : "no answer") << '\n';
            return 1;
        }
        const std::string draft_id = json::parse(draft->body)["data"]["id"].get<std::string>();

        std::printf(
            "files benchmark: %d files of %d MiB, one kept-alive connection, 127.0.0.1:%d\n",
            settings->files, settings->mib, server.port());

        // Baseline: each file written in 64 KiB writes and fsynced, as the store keeps a blob; the
        // same in 4 KiB writes, the pieces the HTTP reader hands the store, shows what their size
        // costs; then each file read back.
        const auto write_files = [&](std::size_t piece) {
            // Sums only the time from opening a file to the end of its fsync; marking the buffer
            // and closing the file stay outside. For 10 MiB, pieces of 4096 bytes take 2560 writes
            // and pieces of 64 KiB take 160.
            double seconds = 0;
            for (int i = 0; i < settings->files; ++i) {
                mark(bytes, i);
                const fs::path path = folder.path() / ("baseline-" + std::to_string(i));
                const Clock::time_point began = Clock::now();
                // Both calls use the same file names, so the second truncates and rewrites the
                // files of the first.
                const Fd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
                for (std::size_t at = 0; at < bytes.size(); at += piece) {
                    const std::size_t length = std::min(piece, bytes.size() - at);
                    // A short write counts as a failure too. The length is cast to the signed type
                    // so that an error's -1 is compared correctly.
                    if (write(file.get(), bytes.data() + at, length) !=
                        static_cast<ssize_t>(length)) {
                        throw std::runtime_error("baseline write failed");
                    }
                }
                // Inside the timed part, since otherwise the figure could be little more than a
                // copy into the page cache.
                if (fsync(file.get()) != 0) {
                    throw std::runtime_error("baseline fsync failed");
                }
                seconds += std::chrono::duration<double>(Clock::now() - began).count();
            }
            return seconds;
        };
        const double small_writes_s = write_files(4096);
        // Runs last because this is the figure the transfers are compared with; the files it
        // leaves are the ones read back next.
        const double baseline_s = write_files(k_chunk);
        double read_s = 0;
        for (int i = 0; i < settings->files; ++i) {
            const fs::path path = folder.path() / ("baseline-" + std::to_string(i));
            const Clock::time_point began = Clock::now();
            {
                // The inner block closes the file within the timed part and before it is removed.
                const Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
                std::vector<char> buffer(k_chunk);
                while (read(file.get(), buffer.data(), buffer.size()) > 0) {
                }
            }
            read_s += std::chrono::duration<double>(Clock::now() - began).count();
            fs::remove(path);
        }

        // The two text fields that tie a file to the draft are the same for every upload, so they
        // are built once. Each value ends with the line break the next separator needs.
        const std::string head = part_headers("ownerType") + "request_draft\r\n" +
                                 part_headers("ownerId") + draft_id + "\r\n";
        // The first line break ends the file's bytes, and the two dashes after the boundary close
        // the whole body.
        const std::string tail = "\r\n--" + std::string{k_boundary} + "--\r\n";
        const std::string content_type = "multipart/form-data; boundary=" + std::string{k_boundary};
        std::vector<std::string> ids;
        double upload_s = 0;
        double upload_peak_mib = 0;
        {
            // Lives just for the upload block, and its peak is read before the block ends.
            // Downloads take a new one, so the peak reached here does not count against them.
            const PeakGrowth peak;
            for (int i = 0; i < settings->files; ++i) {
                mark(bytes, i);
                // Must outlive the request, because the pieces only point into it. The file's
                // bytes are not copied into a body either, which would add a whole file to the
                // measured memory.
                const std::string body_head =
                    head + part_headers("file", "arquivo-" + std::to_string(i) + ".pdf");
                // The body as the pieces it is made of, handed over as the client asks.
                const std::vector<std::string_view> pieces{body_head, bytes, tail};
                // Announced as the content length, so it must equal the sum of the pieces exactly.
                const std::size_t length = body_head.size() + bytes.size() + tail.size();
                const Clock::time_point began = Clock::now();
                const httplib::Result answer = client.Post(
                    "/api/files", bearer, length,
                    [&pieces](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
                        // Finds the piece that holds the offset by taking off the length of each
                        // piece before it. With a 400 byte head, offset 70400 is byte 70000 of the
                        // file, and at most 64 KiB goes out from there. One call never crosses
                        // into the next piece; the client asks again from the new offset.
                        for (const std::string_view piece : pieces) {
                            if (offset < piece.size()) {
                                const std::size_t n =
                                    std::min({wanted, piece.size() - offset, k_chunk});
                                return sink.write(piece.data() + offset, n);
                            }
                            offset -= piece.size();
                        }
                        // Reached only for an offset past the last piece; false cancels the
                        // request.
                        return false;
                    },
                    content_type);
                upload_s += std::chrono::duration<double>(Clock::now() - began).count();
                if (!answer || answer->status != 201) {
                    std::cerr << "files_bench: upload " << i << " failed: "
                              << (answer ? answer->body : httplib::to_string(answer.error()))
                              << '\n';
                    return 1;
                }
                // Kept in upload order, so that ids[i] belongs to the contents mark makes for i.
                ids.push_back(json::parse(answer->body)["data"]["file"]["id"].get<std::string>());
            }
            upload_peak_mib = peak.mib();
        }

        double download_s = 0;
        double download_peak_mib = 0;
        {
            const PeakGrowth peak;
            for (int i = 0; i < settings->files; ++i) {
                // Restores what was uploaded as file i, to compare the answer with.
                mark(bytes, i);
                std::size_t received = 0;
                bool same = true;
                const Clock::time_point began = Clock::now();
                const httplib::Result answer =
                    client.Get("/api/files/" + ids[static_cast<std::size_t>(i)] + "/download",
                               bearer, [&](const char* data, std::size_t length) {
                                   // Each block is compared as it arrives, so no second copy of
                                   // the file is held. The length is checked before memcmp, which
                                   // keeps an answer that is too long from reading past the
                                   // buffer. After a mismatch the transfer still runs to its end,
                                   // and the byte count catches an answer that is too short. The
                                   // comparing is part of the download time.
                                   same = same && received + length <= bytes.size() &&
                                          std::memcmp(bytes.data() + received, data, length) == 0;
                                   received += length;
                                   return true;
                               });
                download_s += std::chrono::duration<double>(Clock::now() - began).count();
                if (!answer || answer->status != 200 || received != bytes.size() || !same) {
                    std::cerr << "files_bench: download " << i << " did not give the file back\n";
                    return 1;
                }
            }
            download_peak_mib = peak.mib();
        }

        // The total covers all files, as do the summed seconds, so each rate is an average over
        // its whole phase.
        const double baseline = mb_per_s(total, baseline_s);
        const double upload = mb_per_s(total, upload_s);
        const double download = mb_per_s(total, download_s);
        std::printf("write + fsync to a file (baseline) %8.1f MB/s\n", baseline);
        std::printf("the same in 4 KiB writes           %8.1f MB/s\n",
                    mb_per_s(total, small_writes_s));
        std::printf("read back from a file              %8.1f MB/s\n", mb_per_s(total, read_s));
        std::printf(
            "upload   POST /api/files           %8.1f MB/s   x%.2f of baseline   "
            "peak RSS growth %6.1f MiB\n",
            upload, upload / baseline, upload_peak_mib);
        std::printf(
            "download GET /api/files/:id/download %6.1f MB/s   x%.2f of baseline   "
            "x%.2f of read back   peak RSS growth %6.1f MiB\n",
            download, download / baseline, download / mb_per_s(total, read_s), download_peak_mib);
        // The share is a ratio of two rates: 60 MB/s against a baseline of 100 gives 0.6 and is
        // met, 40 gives 0.4 and is not.
        const auto target = [&](const char* label, double share) {
            std::printf("target >= %.0f %% of baseline, %s: %s\n", k_target_share * 100, label,
                        share >= k_target_share ? "met" : "NOT met");
        };
        target("upload", upload / baseline);
        target("download", download / baseline);
        // The larger of the two growths decides. With files of 10 MiB, 9.9 counts as flat and 10.0
        // does not.
        std::printf(
            "memory: %d MiB per file; peak RSS grew by %.1f MiB uploading and %.1f MiB "
            "downloading (%s)\n",
            settings->mib, upload_peak_mib, download_peak_mib,
            std::max(upload_peak_mib, download_peak_mib) < settings->mib
                ? "flat: less than one file"
                : "NOT flat: a file or more held in memory");
        // Success means every file went up and came back intact; a missed speed or memory target
        // is only printed.
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "files_bench: " << error.what() << '\n';
        return 1;
    }
}
