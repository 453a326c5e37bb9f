#pragma once

#include <sodium.h>

#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/database.h"

namespace devserver::testing {

// A set of secrets that must never show: in an answer, in any row of the database, in a log.
// Each secret (any bytes: a password, a key) is looked for as it is and as Base64, Base64url
// and hex, so an encoded copy is caught too. An encoding of a longer text that holds the secret
// ("user:secret" in Base64) is not: its Base64 digits differ from the secret's own.
class SecretTable {
  public:
    explicit SecretTable(std::vector<std::string> secrets) {
        for (const std::string& secret : secrets) {
            add(secret);
            add(encoded(secret, sodium_base64_VARIANT_ORIGINAL));
            add(encoded(secret, sodium_base64_VARIANT_ORIGINAL_NO_PADDING));
            add(encoded(secret, sodium_base64_VARIANT_URLSAFE_NO_PADDING));
            add(hex(secret));
        }
    }

    ::testing::AssertionResult absent_from_text(std::string_view text) const {
        for (const std::string& form : m_forms) {
            if (text.find(form) != std::string_view::npos) {
                return ::testing::AssertionFailure()
                       << "a secret (as \"" << printable(form) << "\") is in: " << printable(text);
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Every key and string as it is, and the whole answer as JSON text.
    ::testing::AssertionResult absent_from(const nlohmann::json& answer) const {
        if (auto result = absent_from_text(
                answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            !result) {
            return result;
        }
        return absent_from_strings(answer);
    }

    // Every column of every row of every table, read as bytes.
    ::testing::AssertionResult absent_from_rows(db::Connection& connection) const {
        std::vector<std::string> tables;
        db::Statement listing =
            connection.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
        while (listing.step()) {
            tables.push_back(listing.text("name"));
        }
        for (const std::string& table : tables) {
            std::vector<std::string> columns;
            db::Statement info = connection.prepare("SELECT name FROM pragma_table_info(?1)");
            info.bind(table);
            while (info.step()) {
                columns.push_back(info.text("name"));
            }
            for (const std::string& column : columns) {
                // Names of tables and columns cannot be bound; these come from the schema itself
                // and are quoted as identifiers.
                db::Statement rows = connection.prepare("SELECT " + identifier(column) +
                                                        " AS value FROM " + identifier(table));
                while (rows.step()) {
                    const db::Blob bytes = rows.blob("value");
                    const std::string text(bytes.begin(), bytes.end());
                    if (auto result = absent_from_text(text); !result) {
                        return result << " (table " << table << ", column " << column << ")";
                    }
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult absent_from_lines(std::span<const std::string> lines) const {
        for (const std::string& line : lines) {
            if (auto result = absent_from_text(line); !result) {
                return result;
            }
        }
        return ::testing::AssertionSuccess();
    }

  private:
    void add(std::string form) {
        if (!form.empty()) {
            m_forms.push_back(std::move(form));
        }
    }

    ::testing::AssertionResult absent_from_strings(const nlohmann::json& value) const {
        if (value.is_string()) {
            return absent_from_text(value.get_ref<const std::string&>());
        }
        if (value.is_object()) {
            for (const auto& [key, member] : value.items()) {
                if (auto result = absent_from_text(key); !result) {
                    return result;
                }
                if (auto result = absent_from_strings(member); !result) {
                    return result;
                }
            }
        }
        if (value.is_array()) {
            for (const nlohmann::json& element : value) {
                if (auto result = absent_from_strings(element); !result) {
                    return result;
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    static std::string encoded(std::string_view bytes, int variant) {
        std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
        sodium_bin2base64(text.data(), text.size(),
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          variant);
        text.resize(text.size() - 1);
        return text;
    }

    static std::string hex(std::string_view bytes) {
        std::string text(bytes.size() * 2 + 1, '\0');
        sodium_bin2hex(text.data(), text.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        text.pop_back();
        return text;
    }

    static std::string identifier(std::string_view name) {
        std::string quoted = "\"";
        for (const char c : name) {
            quoted.push_back(c);
            if (c == '"') {
                quoted.push_back('"');
            }
        }
        return quoted + "\"";
    }

    // Failure messages show bytes that are not printable as "\xNN".
    static std::string printable(std::string_view text) {
        std::string out;
        for (const char c : text.substr(0, 400)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7f) {
                out.push_back(c);
            } else {
                constexpr std::string_view digits = "0123456789abcdef";
                out += "\\x";
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 0x0fU]);
            }
        }
        return out;
    }

    std::vector<std::string> m_forms;
};

// What is written to std::cerr while the object lives, as lines.
class CapturedLog {
  public:
    CapturedLog() : m_previous(std::cerr.rdbuf(m_buffer.rdbuf())) {}
    ~CapturedLog() { std::cerr.rdbuf(m_previous); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream text(m_buffer.str());
        for (std::string line; std::getline(text, line);) {
            out.push_back(line);
        }
        return out;
    }

  private:
    std::ostringstream m_buffer;
    std::streambuf* m_previous;
};

}  // namespace devserver::testing
