/*
 * Stores outgoing messages and gives them back by recipient, either as one JSON file per message
 * in a folder or in a vector when no folder is set. The constructor picks the mode and resumes the
 * numbering, send() writes, and messages_to() reads everything through load_all() and filters it.
 * The sequence number and the in-memory list are shared state guarded by one mutex. File names
 * carry the sequence, so sorting them restores the sending order.
 */
#include "mail/mailbox.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "auth/crypto.h"

namespace mail {
namespace {

// Changes only A to Z and leaves other bytes as they are, so UTF-8 text stays intact and the
// result does not depend on the locale. For 'C' the sum is 67 - 65 + 97 = 99, which is 'c'.
std::string lower_ascii(std::string_view text) {
    std::string lower{text};
    std::ranges::transform(lower, lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

// Inverse of message_json(): the keys must stay the same in both. A missing key or a value of the
// wrong type makes at() or get() throw, which turns the whole message into none rather than a
// half-filled one.
std::optional<Message> from_json(const nlohmann::json& j) {
    if (!j.is_object()) {
        return std::nullopt;
    }
    Message m;
    try {
        m.id = j.at("id").get<std::string>();
        m.to = j.at("to").get<std::string>();
        m.subject = j.at("subject").get<std::string>();
        m.body = j.at("body").get<std::string>();
        m.links = j.at("links").get<std::vector<std::string>>();
        m.sent_at = j.at("sentAt").get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a file someone edited by hand
    }
    return m;
}

// Files are named by a zero-padded sequence, so their names sort in sending order.
std::string file_name(std::int64_t sequence, std::string_view id) {
    std::ostringstream name;
    name << std::setw(10) << std::setfill('0') << sequence << '-' << id << ".json";
    return name.str();
}

}  // namespace

nlohmann::json message_json(const Message& m) {
    return nlohmann::json{{"id", m.id},     {"to", m.to},       {"subject", m.subject},
                          {"body", m.body}, {"links", m.links}, {"sentAt", m.sent_at}};
}

Mailbox::Mailbox(std::optional<std::filesystem::path> folder) : m_folder(std::move(folder)) {
    if (!m_folder) {
        return;
    }
    std::filesystem::create_directories(*m_folder);
    // Three .json files present mean the next message gets number 4, named 0000000004-<id>.json.
    for (const auto& entry : std::filesystem::directory_iterator(*m_folder)) {
        if (entry.path().extension() == ".json") {
            ++m_sequence;
        }
    }
}

// Any id the caller set is replaced, while sent_at is stored as given. The lock covers both the
// numbering and the write, so two senders cannot take the same number.
void Mailbox::send(Message message) {
    message.id = auth::new_id("mail");
    const std::lock_guard lock(m_mutex);
    ++m_sequence;
    if (!m_folder) {
        m_memory.push_back(std::move(message));
        return;
    }
    // Written whole to a temporary name and renamed, so a reader never sees half a message.
    const std::filesystem::path target = *m_folder / file_name(m_sequence, message.id);
    // The added suffix makes the extension ".partial", which the constructor and load_all() skip.
    std::filesystem::path partial = target;
    partial += ".partial";
    {
        // The inner block closes the stream, and so flushes it, before the rename below.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << message_json(message).dump(2) << '\n';
        if (!out) {
            throw std::runtime_error("cannot write to the mailbox folder");
        }
    }
    std::filesystem::rename(partial, target);
}

// Takes no lock itself: the caller must hold m_mutex, which is not recursive.
std::vector<Message> Mailbox::load_all() const {
    if (!m_folder) {
        return m_memory;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(*m_folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order. With ten padded digits, 0000000009 sorts before
    // 0000000010.
    std::ranges::sort(files);
    std::vector<Message> list;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        // With exceptions off, bad JSON gives a discarded value, which from_json() rejects because
        // it is not an object, so one unreadable file does not hide the others.
        const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
        if (std::optional<Message> m = from_json(j)) {
            list.push_back(std::move(*m));
        }
    }
    return list;
}

std::vector<Message> Mailbox::messages_to(std::string_view to) const {
    const std::string wanted = lower_ascii(to);
    std::vector<Message> all;
    {
        // Held only while loading; the filtering below works on a private copy, whose messages can
        // therefore be moved out.
        const std::lock_guard lock(m_mutex);
        all = load_all();
    }
    std::vector<Message> matching;
    // load_all() returns oldest first, so walking backwards gives newest first.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (lower_ascii(it->to) == wanted) {
            matching.push_back(std::move(*it));
        }
    }
    return matching;
}

// "data/dev.db" gives "data/mailbox"; a bare "dev.db" has an empty parent and gives "mailbox",
// relative to the working directory.
std::optional<std::filesystem::path> mailbox_folder_for(std::string_view database) {
    if (database == ":memory:") {
        return std::nullopt;
    }
    return std::filesystem::path{database}.parent_path() / "mailbox";
}

}  // namespace mail
