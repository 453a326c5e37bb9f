#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "dev_server.h"

namespace devserver::testing {

inline constexpr std::string_view k_password = "senha-de-teste";
// Carla's seeded second-factor key (the default of --demo-totp-secret).
inline constexpr std::string_view k_carla_secret = "JBSWY3DPEHPK3PXP";

// A clock that moves only when told; starts at the real time.
class ManualClock {
  public:
    ManualClock() : m_now(db::Clock::now().time_since_epoch().count()) {}
    db::Clock::time_point now() const {
        return db::Clock::time_point(db::Clock::duration(m_now.load()));
    }
    void advance(std::chrono::seconds by) {
        m_now += std::chrono::duration_cast<db::Clock::duration>(by).count();
    }

  private:
    std::atomic<db::Clock::rep> m_now;
};

// The current code of a Base32 key at the clock's time.
std::string code_at(std::string_view base32_secret, db::Clock::time_point time);

std::filesystem::path fixtures();

// Options of a test server: a free loopback port, a private in-memory database, the cheapest
// password hashing and the fixture page folder.
Options test_options();

// Runs a DevServer on a thread, as long as the object lives.
class RunningServer {
  public:
    explicit RunningServer(const Options& options);
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int port() const { return m_port; }
    DevServer& server() { return m_server; }

  private:
    DevServer m_server;
    int m_port;
    std::thread m_thread;
};

// A fresh server per test, talked to with httplib::Client.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    httplib::Client client() const;
    httplib::Result get(const std::string& path, std::string_view token = {}) const;
    httplib::Result post(const std::string& path, const std::string& body,
                         std::string_view token = {}, const httplib::Headers& extra = {}) const;
    httplib::Result put(const std::string& path, const std::string& body,
                        std::string_view token = {}) const;
    httplib::Result del(const std::string& path, std::string_view token = {}) const;
    // Signs in with the test password and returns the token (fails the test when it cannot).
    // A second-factor challenge is completed as the person would: with the authenticator's next
    // code, or by enrolling when the organisation requires it.
    std::string sign_in(std::string_view login) const;
    nlohmann::json sign_in_answer(std::string_view login) const;
    // Completes a challenge answer with the person's key (a next time step, so codes never repeat).
    nlohmann::json complete_challenge(std::string_view login,
                                      const nlohmann::json& challenge) const;

    // Moves the server's clock.
    void advance(std::chrono::seconds by) const { m_clock->advance(by); }
    db::Clock::time_point now() const { return m_clock->now(); }

    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    // Second-factor keys known to the test, by login; enrolments add to it.
    mutable std::map<std::string, std::string, std::less<>> m_secrets{
        {"carla.executora", std::string{k_carla_secret}}};
    std::unique_ptr<RunningServer> m_server;
};

// The parsed JSON body of an answer (discarded when it is not JSON).
nlohmann::json body_of(const httplib::Result& result);
nlohmann::json data_of(const httplib::Result& result);
std::string error_code_of(const httplib::Result& result);

}  // namespace devserver::testing
