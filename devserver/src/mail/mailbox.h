#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mail {

struct Message {
    std::string id;
    std::string to;
    std::string subject;
    std::string body;
    std::vector<std::string> links;  // absolute page addresses the body names
    std::string sent_at;
};

// Where the development server "sends" mail: nothing leaves the machine. With a folder, each
// message is a JSON file in it, so a person can read them and they survive a restart; without,
// they live in memory for the server's lifetime.
class Mailbox {
  public:
    // std::nullopt keeps messages in memory. The folder is created when missing.
    explicit Mailbox(std::optional<std::filesystem::path> folder);
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Gives the message an id; to is compared without case.
    void send(Message message);
    // Messages to that address, newest first.
    std::vector<Message> messages_to(std::string_view to) const;

  private:
    std::vector<Message> load_all() const;

    std::optional<std::filesystem::path> m_folder;
    mutable std::mutex m_mutex;
    std::int64_t m_sequence = 0;
    std::vector<Message> m_memory;
};

// { id, to, subject, body, links, sentAt }
nlohmann::json message_json(const Message& message);

// The mailbox folder of a database file: "mailbox" beside it; none for ":memory:".
std::optional<std::filesystem::path> mailbox_folder_for(std::string_view database);

}  // namespace mail
