/*
 * Turns the command line into Options, or into a message for the user, or into a request for help.
 * parse_options starts from the defaults, applies the password from the environment, and then
 * walks the arguments once from left to right, so a later option overrides an earlier one and the
 * command line overrides the environment. The first problem ends the walk, and a failed result
 * carries no options, so half-applied settings do not get out.
 */
#include "options.h"

#include <charconv>

#include "auth/totp.h"
#include "http/cors.h"

namespace devserver {
namespace {

ParsedOptions failure(std::string message) {
    return ParsedOptions{std::nullopt, std::move(message), false};
}

// A whole number from 0 to 65535.
std::optional<int> parse_port(std::string_view text) {
    // from_chars takes neither leading spaces nor a plus sign, and stops at the first character
    // that does not fit. "80a" leaves `end` before the text's end and is refused; "70000" fits an
    // int but fails the range; a number too large for int sets `error` and leaves port at 0, which
    // would otherwise pass as a valid port.
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || port < 0 ||
        port > 65535) {
        return std::nullopt;
    }
    return port;
}

// "http://host[:port]" or "https://…", with nothing after the authority.
bool is_origin(std::string_view text) {
    std::string_view rest;
    if (text.starts_with("http://")) {
        rest = text.substr(7);
    } else if (text.starts_with("https://")) {
        rest = text.substr(8);
    } else {
        return false;
    }
    return !rest.empty() && rest.find_first_of("/?#@ ") == std::string_view::npos;
}

}  // namespace

// The text is written by hand: a new option or a changed default has to be entered here as well as
// in parse_options and Options.
std::string usage() {
    return "uso: varnel-devserver [opções]\n"
           "  --port N              porta (8080; 0 escolhe uma livre)\n"
           "  --host ENDEREÇO       endereço de escuta (127.0.0.1)\n"
           "  --db ARQUIVO          banco SQLite (devserver.db; :memory: para testes)\n"
           "  --web PASTA           pasta da página a servir em / (opcional)\n"
           "  --demo-password SENHA senha das pessoas de demonstração ao criar o banco\n"
           "                        (padrão: VARNEL_DEMO_PASSWORD, senão varnel-demo)\n"
           "  --allowed-origins L   origens CORS, separadas por vírgula\n"
           "  --fast-hash           só para testes: custo mínimo de hash de senha\n"
           "  --demo-totp-secret K  chave Base32 do segundo fator de carla.executora ao criar\n"
           "                        o banco (desenvolvimento; padrão JBSWY3DPEHPK3PXP)\n"
           "  --page-origin URL     origem da página nos links de e-mail e do login único\n"
           "                        (padrão: a origem do próprio servidor)\n"
           "  --job-retry-seconds N espera antes da primeira nova tentativa de um passo de\n"
           "                        serviço que falhou, dobrando a cada uma (30; 1 a 3600)\n"
           "  --no-dev-routes       desliga /api/dev/* e o provedor de login único local\n"
           "  --no-sandbox          desliga o sandbox de desenvolvimento (API de teste para\n"
           "                        conectores numa porta local livre)\n"
           "  --sandbox-port N      porta do sandbox (0, o padrão, escolhe uma livre)\n";
}

ParsedOptions parse_options(std::span<const std::string_view> args,
                            std::optional<std::string_view> demo_password_env) {
    Options options;
    // An empty variable counts as unset and keeps the default, whereas an empty --demo-password is
    // refused below.
    if (demo_password_env && !demo_password_env->empty()) {
        options.demo_password = std::string{*demo_password_env};
    }
    options.allowed_origins = http::parse_origin_list(k_default_origins);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> value;
        // Splits at the first equals sign only, so `--db=a=b.db` gives the name --db and the value
        // a=b.db.
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Answers at once, so arguments after it are not checked; a mistake before it has already
        // been reported.
        if (name == "--help" || name == "-h") {
            return ParsedOptions{std::nullopt, {}, true};
        }
        // The switches are handled before the step that fetches a value, so they do not swallow
        // the argument after them.
        if (name == "--fast-hash") {
            options.hash_cost = auth::HashCost::minimal;
            continue;
        }
        if (name == "--no-dev-routes") {
            options.dev_routes = DevRoutes::disabled;
            continue;
        }
        if (name == "--no-sandbox") {
            options.sandbox = SandboxMode::off;
            continue;
        }
        // Unknown names are refused before a value is sought, so the message is about the option
        // and not a missing value. The last else below relies on this list: it takes whatever is
        // left to be --allowed-origins, so a new option needs an entry here and a branch of its
        // own.
        if (name != "--port" && name != "--host" && name != "--db" && name != "--web" &&
            name != "--demo-password" && name != "--allowed-origins" &&
            name != "--demo-totp-secret" && name != "--page-origin" &&
            name != "--job-retry-seconds" && name != "--sandbox-port") {
            return failure("opção desconhecida: " + std::string{name});
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return failure("falta o valor de " + std::string{name});
            }
            // Advancing i consumes the value, so the loop does not read it again as an option.
            value = args[++i];
        }
        if (name == "--port") {
            const std::optional<int> port = parse_port(*value);
            if (!port) {
                return failure("porta inválida: " + std::string{*value});
            }
            options.port = *port;
        } else if (name == "--sandbox-port") {
            const std::optional<int> port = parse_port(*value);
            if (!port) {
                return failure("porta inválida em --sandbox-port: " + std::string{*value});
            }
            options.sandbox_port = *port;
        } else if (name == "--host") {
            options.host = std::string{*value};
        } else if (name == "--db") {
            options.database = std::string{*value};
        } else if (name == "--web") {
            options.web = std::filesystem::path{*value};
        } else if (name == "--demo-password") {
            options.demo_password = std::string{*value};
        } else if (name == "--demo-totp-secret") {
            // The value itself never goes into a message: it is a secret.
            const auto key = auth::base32_decode(*value);
            // A Base32 character carries 5 bits, so the 16 characters named in the message make 80
            // bits, or 10 bytes.
            if (!key || key->size() < 10) {
                return failure(
                    "chave inválida em --demo-totp-secret (Base32, 16 caracteres ou mais)");
            }
            options.demo_totp_secret = std::string{*value};
        } else if (name == "--job-retry-seconds") {
            // parse_port serves here as a parser of whole numbers: its limit of 65535 lies above
            // 3600, and the 0 it lets through is refused by the lower bound.
            const std::optional<int> seconds = parse_port(*value);
            if (!seconds || *seconds < 1 || *seconds > 3600) {
                return failure("espera inválida em --job-retry-seconds: " + std::string{*value});
            }
            options.engine.retry_delay = std::chrono::seconds{*seconds};
        } else if (name == "--page-origin") {
            if (!is_origin(*value)) {
                return failure("origem inválida: " + std::string{*value});
            }
            options.page_origin = std::string{*value};
        } else {
            options.allowed_origins = http::parse_origin_list(*value);
        }
        // Catches the empty values that the branches above store without a check, such as those of
        // --host, --db and --web. --allowed-origins is exempt, so an empty list can be given on
        // purpose.
        if (value->empty() && name != "--allowed-origins") {
            return failure("valor vazio para " + std::string{name});
        }
    }
    return ParsedOptions{std::move(options), {}, false};
}

}  // namespace devserver
