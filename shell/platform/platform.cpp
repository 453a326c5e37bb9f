/*
 * Checks arguments shared by all backends before passing the call to the backend's own
 * implementation. Missing names, labels, handlers or tasks print a message and abort the process,
 * while bad sizes or picture data come back as errors the caller can handle.
 */
#include "platform.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// Broken arguments are programming errors of the shell, not conditions to recover from.
[[noreturn]] void contract_violation(const char* what) {
    std::fprintf(stderr, "varnel-shell: erro de programação: %s\n", what);
    std::abort();
}

}  // namespace

void Engine::register_scheme(const std::string& scheme, const std::string& host,
                             SchemeHandler handler) {
    if (scheme.empty() || host.empty() || !handler) {
        contract_violation("esquema sem nome, host ou tratador");
    }
    register_scheme_impl(scheme, host, std::move(handler));
}

void Engine::register_command(const std::string& name, CommandHandler handler) {
    if (name.empty() || !handler) {
        contract_violation("comando sem nome ou tratador");
    }
    register_command_impl(name, std::move(handler));
}

Result<SplashId> Engine::create_splash(const SplashConfig& config) {
    // Widening before multiplying keeps large sizes from overflowing int; 300 by 200 needs 240000
    // bytes at four per pixel. A negative size converts to a huge value, which is harmless because
    // the sign test below rejects it.
    const auto expected = static_cast<std::size_t>(config.size.width) *
                          static_cast<std::size_t>(config.size.height) * 4;
    if (config.size.width <= 0 || config.size.height <= 0 || config.bgrx.size() != expected) {
        return make_error("a imagem de abertura não tem o tamanho declarado");
    }
    return create_splash_impl(config);
}

Result<WindowId> Engine::create_window(const WindowConfig& config) {
    if (config.label.empty()) {
        contract_violation("janela sem rótulo");
    }
    if (config.size.width <= 0 || config.size.height <= 0) {
        return make_error("tamanho de janela inválido");
    }
    return create_window_impl(config);
}

void Engine::post(Task task) {
    // Checked here so the abort happens on the posting thread, with the faulty caller still on the
    // stack.
    if (!task) {
        contract_violation("tarefa vazia enviada à thread de interface");
    }
    post_impl(std::move(task));
}

}  // namespace platform
