#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/database.h"

// SQL for the AI field suggestions of forms and for the provider calls made outside agent runs.
namespace integrations::ai {

struct FormSuggestionRow {
    std::string id;
    std::string organization_id;
    std::string version_id;
    std::string provider_id;
    std::string model;
    std::string created_by;
    nlohmann::json fields = nlohmann::json::array();
    std::string created_at;
};

struct ProviderCallRow {
    std::string id;
    std::string organization_id;
    std::string provider_id;
    std::string model;
    std::string purpose;     // what the call was for: "form_suggestion"
    std::string subject_id;  // the record it was made for (a version)
    std::string status;      // success, error, invalid
    std::optional<std::string> error;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    double cost = 0;
    bool estimated = true;
    std::string at;
};

class FormSuggestionRepository {
  public:
    explicit FormSuggestionRepository(db::Connection& connection) : m_connection(&connection) {}

    void insert(const FormSuggestionRow& row);
    // Scoped to the organisation: another one's suggestion reads as missing.
    std::optional<FormSuggestionRow> find(std::string_view organization_id, std::string_view id);

    void insert_call(const ProviderCallRow& row);

  private:
    db::Connection* m_connection;
};

}  // namespace integrations::ai
