#pragma once

#include <nlohmann/json.hpp>

#include "integrations/api_credentials/repository.h"

namespace integrations::api_credentials {

// The credential as the page reads it; never its secret or the secret's hash.
nlohmann::json credential_json(const CredentialRow& row);

}  // namespace integrations::api_credentials
