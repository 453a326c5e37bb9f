/*
 * Builds the refusals the HTTP layer throws: each factory pairs a status with a stable code for
 * programs, and default_message supplies the text for people when the factory gives none. body()
 * then merges code, message, optional field messages and added members into one JSON object.
 */
#include "http/errors.h"

#include <utility>

namespace http {

std::string_view default_message(int status) {
    switch (status) {
        case 400:
            return "Os dados enviados precisam de correção.";
        case 401:
            return "Sua sessão expirou. Entre novamente.";
        case 403:
            return "Você não tem acesso a esta área.";
        case 404:
            return "Registro não encontrado.";
        case 409:
            return "Este registro já existe.";
        case 500:
            return "O serviço está indisponível agora.";
        // A status without a case of its own, such as the 405 of method_not_allowed, gets this
        // general text.
        default:
            return "Não foi possível concluir a operação.";
    }
}

ApiError::ApiError(int status, std::string code, std::string message, nlohmann::json fields)
    : m_status(status),
      m_code(std::move(code)),
      m_message(std::move(message)),
      m_fields(std::move(fields)) {}

ApiError::ApiError(int status, std::string code)
    : ApiError(status, std::move(code), std::string{default_message(status)}) {}

// Returns the same error so that calls can be chained; a repeated key replaces the earlier value.
ApiError& ApiError::with(const std::string& key, nlohmann::json value) {
    m_extra[key] = std::move(value);
    return *this;
}

nlohmann::json ApiError::body() const {
    // The added members go in first, so one named "code" or "message" is overwritten by the
    // error's own. Null fields leave no "fields" member behind.
    nlohmann::json error = m_extra;
    error["code"] = m_code;
    error["message"] = m_message;
    if (m_fields.is_object()) {
        error["fields"] = m_fields;
    }
    return nlohmann::json{{"error", std::move(error)}};
}

ApiError unauthorized() {
    return ApiError(401, "unauthorized");
}
ApiError forbidden() {
    return ApiError(403, "forbidden");
}
ApiError not_found() {
    return ApiError(404, "not_found");
}
ApiError invalid_fields(nlohmann::json fields) {
    return ApiError(400, "validation", std::string{default_message(400)}, std::move(fields));
}
ApiError invalid_body() {
    return ApiError(400, "invalid_body");
}
ApiError payload_too_large() {
    return ApiError(413, "payload_too_large", "O conteúdo enviado excede o tamanho permitido.");
}
ApiError length_required() {
    return ApiError(411, "length_required", "Informe o tamanho do conteúdo enviado.");
}
ApiError method_not_allowed() {
    return ApiError(405, "method_not_allowed");
}
ApiError internal_error() {
    return ApiError(500, "internal_error");
}

}  // namespace http
