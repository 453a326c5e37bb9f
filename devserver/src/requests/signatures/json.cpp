/*
 * Turns an opened challenge and a signature proof into the JSON that the routes answer with,
 * leaving out the rest of the challenge record, such as its status and attempts.
 */
#include "requests/signatures/json.h"

namespace requests::signatures {

using nlohmann::json;

json challenge_json(const OpenedChallenge& challenge) {
    return json{{"id", challenge.record.id},
                {"method", challenge.record.method},
                {"contentHash", challenge.record.content_hash},
                {"expiresAt", challenge.record.expires_at},
                {"documents", documents_json(challenge.documents)}};
}

json proof_json(const SignatureProof& proof) {
    return json{{"signatureToken", proof.token}, {"expiresAt", proof.expires_at}};
}

}  // namespace requests::signatures
