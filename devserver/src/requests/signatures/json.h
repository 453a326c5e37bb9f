#pragma once

#include <nlohmann/json.hpp>

#include "requests/signatures/service.h"

namespace requests::signatures {

// SignatureChallenge: {id, method, contentHash, expiresAt, documents: [SignedDocument]}.
nlohmann::json challenge_json(const OpenedChallenge& challenge);
// SignatureProof: {signatureToken, expiresAt}.
nlohmann::json proof_json(const SignatureProof& proof);

}  // namespace requests::signatures
