/*
 * Builds an HTTP request from an operation's templates and input values, and maps the JSON answer
 * to named outputs. fill_request first refuses unknown placeholders and bad inputs, because the
 * fill helpers after it treat a name they cannot find as absent and would silently drop it. URL,
 * headers and body then each get their own encoding. check_operation runs the same helpers with no
 * inputs, so saving and calling apply the same rules. map_outputs parses each output path and
 * evaluates it on the answer. The functions share no mutable state, and given_value is where null
 * becomes absent.
 */
#include "integrations/connectors/templates.h"

#include <cctype>
#include <cmath>
#include <utility>

#include "integrations/outbound/url.h"

namespace integrations::connectors {

using nlohmann::json;

ConnectorError::ConnectorError(const std::string& message, json fields)
    : std::runtime_error(message), m_fields(std::move(fields)) {}

// The match is exact and case-sensitive: "Number" gives nullopt.
std::optional<ValueType> parse_value_type(std::string_view text) {
    if (text == "string")
        return ValueType::string;
    if (text == "number")
        return ValueType::number;
    if (text == "integer")
        return ValueType::integer;
    if (text == "boolean")
        return ValueType::boolean;
    if (text == "object")
        return ValueType::object;
    if (text == "array")
        return ValueType::array;
    if (text == "any")
        return ValueType::any;
    return std::nullopt;
}

bool matches_type(const json& value, ValueType type) {
    switch (type) {
        case ValueType::string:
            return value.is_string();
        case ValueType::number:
            return value.is_number();
        case ValueType::integer:
            // Covers signed and unsigned integers; a value stored as floating point is judged by
            // the next test.
            if (value.is_number_integer())
                return true;
            if (value.is_number_float()) {
                double d = value.get<double>();
                // 3.0 passes and 3.5 does not. The finite test is needed because infinity equals
                // its own floor.
                return std::isfinite(d) && std::floor(d) == d;
            }
            return false;
        case ValueType::boolean:
            return value.is_boolean();
        case ValueType::object:
            return value.is_object();
        case ValueType::array:
            return value.is_array();
        case ValueType::any:
            return !value.is_null();
    }
    return false;
}

namespace {

// These labels complete the messages "Deve ser …" and "A saída … deve ser …", so they have to read
// well after those words.
std::string_view type_label(ValueType type) {
    switch (type) {
        case ValueType::string:
            return "texto";
        case ValueType::number:
            return "número";
        case ValueType::integer:
            return "número inteiro";
        case ValueType::boolean:
            return "verdadeiro ou falso";
        case ValueType::object:
            return "objeto";
        case ValueType::array:
            return "lista";
        case ValueType::any:
            return "qualquer valor";
    }
    return "";
}

// Returns the first match as a pointer into the vector, valid while the vector is unchanged.
const InputSpec* find_input(const std::vector<InputSpec>& inputs, std::string_view name) {
    for (const auto& input : inputs)
        if (input.name == name)
            return &input;
    return nullptr;
}

// One piece of a template: literal text, or a placeholder with its inner text trimmed.
struct Piece {
    bool placeholder = false;
    std::string text;     // literal text, or the placeholder as written
    std::string name;     // the input name for "inputs.<name>", else ""
    std::size_t end = 0;  // offset after the piece in the template
};

// Strips spaces and tabs but not line breaks, so a body template holding just a newline still
// counts as a body.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The placeholder starting at `at` ("{{" there), or nullopt when no "}}" closes it.
std::optional<Piece> placeholder_at(std::string_view text, std::size_t at) {
    // The nearest "}}" closes the placeholder. For "{{inputs.a}}" at 0, close is 10, the end is 12
    // and the inner text is the 8 characters "inputs.a".
    auto close = text.find("}}", at + 2);
    if (close == std::string_view::npos)
        return std::nullopt;
    Piece piece;
    piece.placeholder = true;
    piece.text = std::string(text.substr(at, close + 2 - at));
    piece.end = close + 2;
    auto inner = trim(text.substr(at + 2, close - at - 2));
    constexpr std::string_view prefix = "inputs.";
    // Without the prefix, or with nothing after it, the name stays "", which collect_unknown
    // reports as unknown. Spaces right after the dot are kept as part of the name.
    if (inner.substr(0, prefix.size()) == prefix)
        piece.name = std::string(inner.substr(prefix.size()));
    return piece;
}

// Cuts a template into pieces whose texts, joined, give the template back. "a{{inputs.x}}b"
// becomes a literal ending at 1, a placeholder ending at 13 and a literal ending at 14. A "{{"
// that is never closed stays literal text.
std::vector<Piece> split(std::string_view text) {
    std::vector<Piece> pieces;
    std::string literal;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "{{") == 0) {
            if (auto piece = placeholder_at(text, i)) {
                // Empty literals are not stored: absent_placeholder_only relies on a lone
                // placeholder being exactly one piece.
                if (!literal.empty())
                    pieces.push_back({false, std::exchange(literal, {}), {}, i});
                i = piece->end;
                pieces.push_back(std::move(*piece));
                continue;
            }
        }
        literal += text[i++];
    }
    if (!literal.empty())
        pieces.push_back({false, std::move(literal), {}, text.size()});
    return pieces;
}

void collect_unknown(std::string_view text, const std::vector<InputSpec>& inputs,
                     std::vector<std::string>& unknown) {
    for (const auto& piece : split(text)) {
        if (!piece.placeholder)
            continue;
        if (!piece.name.empty() && find_input(inputs, piece.name))
            continue;
        // Duplicates are compared as written, so "{{other}}" and "{{ other }}" are two entries.
        // The vector is shared across calls, which makes this hold over the whole operation.
        bool seen = false;
        for (const auto& u : unknown)
            seen = seen || u == piece.text;
        if (!seen)
            unknown.push_back(piece.text);
    }
}

// The value given for an input, or nullptr (absent) when none or null was given.
const json* given_value(const json& inputs, const std::string& name) {
    // The result points into `inputs`, so it must not outlive that object.
    if (!inputs.is_object())
        return nullptr;
    auto it = inputs.find(name);
    if (it == inputs.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The text of a value where a template wants text: a string as is, anything else as its JSON.
std::string value_text(const json* value) {
    if (!value)
        return "";
    // A string goes out without quotes; 5 becomes "5" and {"a":1} becomes its compact JSON. The
    // caller still has to encode the text for the place it goes.
    if (value->is_string())
        return value->get<std::string>();
    return value->dump();
}

// True for "{{inputs.q}}" when q is absent, which lets fill_request drop the whole pair or header.
// "x{{inputs.q}}" is kept, and so is an input given as "", since an empty string is a value. An
// empty template has no pieces and is kept too.
bool absent_placeholder_only(std::string_view text, const json& inputs) {
    auto pieces = split(text);
    return pieces.size() == 1 && pieces[0].placeholder && !given_value(inputs, pieces[0].name);
}

// The template alone is split, so a value that itself contains "{{inputs.b}}" is inserted as plain
// text and not expanded again.
std::string fill_text(std::string_view text, const json& inputs) {
    std::string out;
    for (const auto& piece : split(text))
        out += piece.placeholder ? value_text(given_value(inputs, piece.name)) : piece.text;
    return out;
}

// Characters a path value may keep as they are. "/" is not among them, so a value cannot open a
// new segment; "." is, which is why fill_path has to look for dot segments.
bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

constexpr char k_hex[] = "0123456789ABCDEF";

// Writes the high half of the byte, then the low half: "/" is 0x2F, giving digits 2 and 15, so
// "%2F".
void percent(std::string& out, unsigned char c) {
    out += '%';
    out += k_hex[c >> 4];
    out += k_hex[c & 15];
}

// Form encoding differs from the path's: a space becomes "+", a real "+" becomes "%2B" and "~" is
// escaped. "a b&c" gives "a+b%26c", so a value cannot start another pair.
std::string form_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else
            percent(out, c);
    }
    return out;
}

// A segment read as a server normalising it would: "%2E" and "%2e" are dots.
bool dot_segment(std::string_view segment, std::string_view& dots) {
    // `dots` is set to a string literal, never to this local, so the view stays valid after the
    // return. It is left untouched when the segment is not a dot segment.
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        // The bound lets an escape at the very end count: in "%2e" i is 0 and i + 2 is the last
        // index. ".%2E" decodes to "..".
        if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' &&
            (segment[i + 2] == 'E' || segment[i + 2] == 'e')) {
            decoded += '.';
            i += 2;
        } else {
            decoded += segment[i];
        }
    }
    if (decoded == ".")
        dots = ".";
    else if (decoded == "..")
        dots = "..";
    else
        return false;
    return true;
}

// The filled relative path, resolved: template dot segments are applied, and may not climb above
// the base path; a dot segment holding any value text is refused.
std::string fill_path(std::string_view path, const json& inputs) {
    std::string text;
    // One flag per byte of `text`, telling value bytes from template bytes. Both must grow
    // together, or the dot-segment check below would blame the wrong bytes.
    std::vector<bool> from_value;
    for (const auto& piece : split(path)) {
        if (!piece.placeholder) {
            for (char c : piece.text) {
                auto u = static_cast<unsigned char>(c);
                // "?" and "#" would end the path and start the query or fragment. The check covers
                // template text alone; value bytes are percent-encoded below instead.
                if (c == '#' || c == '?' || u <= 0x20 || u >= 0x7f || c == '\\')
                    throw ConnectorError("O caminho da operação contém um caractere inválido.",
                                         json{{"path", "Caractere não permitido no caminho."}});
                text += c;
                from_value.push_back(false);
            }
            continue;
        }
        std::string encoded;
        // An escape typed inside a value is escaped again: "%2e" becomes "%252e" and so can never
        // read as a dot.
        for (unsigned char c : value_text(given_value(inputs, piece.name))) {
            if (unreserved(c))
                encoded += static_cast<char>(c);
            else
                percent(encoded, c);
        }
        text += encoded;
        // Counts encoded bytes, not the original ones: a "/" in a value adds three flags.
        from_value.insert(from_value.end(), encoded.size(), true);
    }

    std::string_view rest(text);
    std::size_t offset = 0;
    // The base URL ends in a slash by the time fill_request joins it, so "/a" and "a" give the
    // same result.
    if (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
        offset = 1;
    }
    std::vector<std::string> kept;
    bool ends_at_dots = false;
    // Resolves one segment at a time, with `kept` as a stack: "a/b/../c" keeps a and b, drops b,
    // then adds c, giving "a/c". Empty segments are kept, so "a//b" and a trailing slash survive.
    while (true) {
        auto slash = rest.find('/');
        auto segment = rest.substr(0, slash);
        std::string_view dots;
        ends_at_dots = dot_segment(segment, dots);
        if (ends_at_dots) {
            // One value byte is enough to refuse the segment. ".{{inputs.x}}" with x "." is
            // refused, but with x absent the "." is the template's own and is applied.
            for (auto k = offset; k < offset + segment.size(); ++k)
                if (from_value[k])
                    throw ConnectorError("Um valor de entrada formou um segmento \"" +
                                             std::string(dots) + "\" no caminho.",
                                         json{{"path", "Segmento de caminho não permitido."}});
            if (dots == "..") {
                // Checked at each step and not on the end result, so "a/../../b" is refused at the
                // second "..".
                if (kept.empty())
                    throw ConnectorError("O caminho sobe acima do caminho da URL base.",
                                         json{{"path", "O caminho sobe acima da URL base."}});
                kept.pop_back();
            }
        } else {
            kept.emplace_back(segment);
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
        // Keeps `offset` at the index in `text` where `rest` begins, which is how segments line up
        // with from_value.
        offset += slash + 1;
    }
    std::string out;
    for (std::size_t k = 0; k < kept.size(); ++k)
        out += (k ? "/" : "") + kept[k];
    // "a/.." names the directory "a/" stood in.
    if (ends_at_dots && !kept.empty())
        out += '/';
    return out;
}

// Copies the JSON text while tracking whether it is inside a string literal, since that decides
// how a placeholder is filled. With a = say "hi" and b = 5, {"q":"{{inputs.a}}","n":{{inputs.b}}}
// becomes {"q":"say \"hi\"","n":5}. It does not parse the result; the callers do.
std::string fill_body(std::string_view body, const json& inputs) {
    std::string out;
    bool in_string = false;
    std::size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        if (c == '{' && body.compare(i, 2, "{{") == 0) {
            if (auto piece = placeholder_at(body, i)) {
                const json* value = given_value(inputs, piece->name);
                if (in_string) {
                    // Serialising the text as a JSON string does the escaping; the outer quotes
                    // are cut because the template already has them. dump() throws type_error on
                    // invalid UTF-8, which fill_request catches.
                    std::string quoted = json(value_text(value)).dump();
                    out += quoted.substr(1, quoted.size() - 2);
                } else {
                    out += value ? value->dump() : "null";
                }
                // Skips the quote tracking below, so quotes inside an inserted value do not change
                // in_string.
                i = piece->end;
                continue;
            }
        }
        out += c;
        if (in_string && c == '\\' && i + 1 < body.size()) {
            out += body[i + 1];
            i += 2;
            continue;
        }
        if (c == '"')
            in_string = !in_string;
        ++i;
    }
    return out;
}

// A header name is a non-empty HTTP token: letters, digits and the listed punctuation. Spaces,
// colons, braces and line breaks fail.
bool header_token(std::string_view name) {
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (std::isalnum(c))
            continue;
        if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) ==
            std::string_view::npos)
            return false;
    }
    return true;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

json check_inputs(const std::vector<InputSpec>& declared, const json& given) {
    json fields = json::object();
    // Returns at once, as there are no names to compare in a value that is not an object.
    if (!given.is_null() && !given.is_object()) {
        fields["inputs"] = "As entradas devem ser um objeto.";
        return fields;
    }
    for (const auto& input : declared) {
        const json* value = given_value(given, input.name);
        if (!value) {
            // An absent optional input is accepted without looking at its type.
            if (input.required)
                fields["inputs." + input.name] = "Informe esta entrada.";
        } else if (!matches_type(*value, input.type)) {
            fields["inputs." + input.name] =
                "Deve ser " + std::string(type_label(input.type)) + ".";
        }
    }
    // Looks at keys, not values, so an undeclared name is refused even when its value is null.
    if (given.is_object())
        for (const auto& [name, value] : given.items())
            if (!find_input(declared, name))
                fields["inputs." + name] = "Entrada não declarada na operação.";
    return fields;
}

std::vector<std::string> unknown_placeholders(const OperationTemplate& operation) {
    std::vector<std::string> unknown;
    // The order of these calls is the order of the result, and each template text that gets filled
    // has to be passed here. A text left out would have its bad placeholders filled as empty.
    collect_unknown(operation.path, operation.inputs, unknown);
    for (const auto& pair : operation.query) {
        collect_unknown(pair.name, operation.inputs, unknown);
        collect_unknown(pair.value, operation.inputs, unknown);
    }
    for (const auto& pair : operation.headers) {
        collect_unknown(pair.name, operation.inputs, unknown);
        collect_unknown(pair.value, operation.inputs, unknown);
    }
    collect_unknown(operation.body_template, operation.inputs, unknown);
    return unknown;
}

std::optional<std::string> header_name_error(std::string_view name, std::string_view auth_header) {
    // Comes before the token check, which would also refuse the braces but with a less helpful
    // message.
    if (name.find("{{") != std::string_view::npos)
        return "O nome do cabeçalho não pode usar entradas.";
    if (!header_token(name))
        return "Nome de cabeçalho inválido.";
    // These headers describe the target host, the message length or the connection, so an
    // operation may not set them. Case is ignored: "host" is refused like "Host".
    for (std::string_view reserved : {"Host", "Content-Length", "Transfer-Encoding", "Connection"})
        if (iequals(name, reserved))
            return "O cabeçalho " + std::string(reserved) + " é definido pelo servidor.";
    // Authorization is refused even when the environment authenticates with another header or
    // auth_header is empty.
    if (iequals(name, "Authorization") || (!auth_header.empty() && iequals(name, auth_header)))
        return "O cabeçalho " + std::string(name) + " é definido pela autenticação do ambiente.";
    return std::nullopt;
}

json check_operation(const OperationTemplate& operation, const std::vector<OutputSpec>& outputs,
                     const std::vector<std::string>& auth_headers) {
    json fields = json::object();
    if (auto unknown = unknown_placeholders(operation); !unknown.empty()) {
        std::string names;
        for (const auto& u : unknown)
            names += (names.empty() ? "" : ", ") + u;
        fields["placeholders"] = "Marcadores desconhecidos: " + names + ".";
    }
    // Stands for a call with each input absent.
    const json none = json::object();
    try {
        // The filled text is dropped; the call is made for what it throws: a forbidden character,
        // or a template such as "../x" that climbs above the base.
        fill_path(operation.path, none);
    } catch (const ConnectorError& e) {
        fields["path"] = e.what();
    }
    for (std::size_t k = 0; k < operation.headers.size(); ++k) {
        // The empty auth header runs the general rules even when auth_headers is empty. The loop
        // then tries each environment's header and stops replacing the message after the first
        // error.
        std::optional<std::string> error = header_name_error(operation.headers[k].name, "");
        for (const auto& auth : auth_headers)
            if (!error)
                error = header_name_error(operation.headers[k].name, auth);
        if (error)
            fields["headers." + std::to_string(k) + ".name"] = *error;
    }
    // accept() reports bad JSON by returning false instead of throwing. With no inputs,
    // {"n":{{inputs.n}}} is tested as {"n":null}.
    if (!trim(operation.body_template).empty() &&
        !json::accept(fill_body(operation.body_template, none)))
        fields["bodyTemplate"] = "O modelo do corpo não é JSON válido.";
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        // Errors are keyed by position here, as "outputs.0.jsonPath", while map_outputs keys them
        // by output name.
        auto parsed = parse_json_path(outputs[k].json_path);
        if (auto* error = std::get_if<std::string>(&parsed))
            fields["outputs." + std::to_string(k) + ".jsonPath"] = *error;
    }
    return fields;
}

FilledRequest fill_request(const OperationTemplate& operation, const json& inputs,
                           std::string_view base_url, std::string_view auth_header) {
    if (auto unknown = unknown_placeholders(operation); !unknown.empty()) {
        std::string names;
        for (const auto& u : unknown)
            names += (names.empty() ? "" : ", ") + u;
        throw ConnectorError("Marcadores desconhecidos no modelo da operação: " + names + ".");
    }
    // From here on each given value is declared and of its type, and required inputs are present.
    if (auto fields = check_inputs(operation.inputs, inputs); !fields.empty())
        throw ConnectorError("Entradas inválidas.", fields);

    auto parsed = outbound::parse_url(base_url);
    if (std::holds_alternative<outbound::UrlError>(parsed))
        throw ConnectorError("A URL base do ambiente é inválida: " +
                             std::get<outbound::UrlError>(parsed).message);
    auto base = std::string(base_url);
    // The fragment is cut before the query is looked for, because a "?" after "#" belongs to the
    // fragment.
    if (auto hash = base.find('#'); hash != std::string::npos)
        base.resize(hash);
    std::string base_query;
    // A query in the base URL is kept and goes first: a base ending in "/v1?k=1" with a pair q = a
    // yields "/v1/" plus the path and "?k=1&q=a".
    if (auto q = base.find('?'); q != std::string::npos) {
        base_query = base.substr(q + 1);
        base.resize(q);
    }
    // The authority ends at the first slash after "://"; what follows is the base path.
    auto authority_start = base.find("://") + 3;
    if (base.find('/', authority_start) == std::string::npos)
        base += '/';
    // Without the closing slash the path would run into the base's last segment: "/v1" and "items"
    // would make "/v1items".
    if (base.back() != '/')
        base += '/';

    FilledRequest request;
    std::string query = base_query;
    for (const auto& pair : operation.query) {
        if (absent_placeholder_only(pair.name, inputs) ||
            absent_placeholder_only(pair.value, inputs))
            continue;
        // Tests the text built so far and not the loop position, because the base query may
        // already be there and earlier pairs may have been left out.
        if (!query.empty())
            query += '&';
        query += form_encode(fill_text(pair.name, inputs)) + '=' +
                 form_encode(fill_text(pair.value, inputs));
    }
    request.url = base + fill_path(operation.path, inputs);
    if (!query.empty())
        request.url += '?' + query;
    // The base was checked alone above; this checks the joined URL that is going to be used.
    if (std::holds_alternative<outbound::UrlError>(outbound::parse_url(request.url)))
        throw ConnectorError("O caminho da operação não forma uma URL válida.",
                             json{{"path", "O caminho não forma uma URL válida."}});

    for (std::size_t k = 0; k < operation.headers.size(); ++k) {
        const auto& header = operation.headers[k];
        // Checked again per call, because auth_header here is the one of the environment being
        // called.
        if (auto error = header_name_error(header.name, auth_header))
            throw ConnectorError(*error, json{{"headers." + std::to_string(k) + ".name", *error}});
        if (absent_placeholder_only(header.value, inputs))
            continue;
        auto value = fill_text(header.value, inputs);
        // A line break would end this header and let the value start another one. The explicit
        // length 3 is needed because the NUL would otherwise end the list of characters early.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw ConnectorError("O valor do cabeçalho " + header.name +
                                     " contém quebra de linha ou caractere nulo.",
                                 json{{"headers." + std::to_string(k) + ".value",
                                       "Valor de cabeçalho não permitido."}});
        request.headers.push_back({header.name, std::move(value)});
    }

    // A blank template leaves body as nullopt, which differs from a body holding JSON null.
    if (!trim(operation.body_template).empty()) {
        std::string text;
        try {
            text = fill_body(operation.body_template, inputs);
        } catch (const json::type_error&) {
            throw ConnectorError("Um valor de entrada não é texto UTF-8 válido.");
        }
        try {
            // The body is stored as a parsed value, so the template's own spacing is not carried
            // over.
            request.body = json::parse(text);
        } catch (const json::parse_error&) {
            throw ConnectorError("O modelo do corpo não resulta em JSON válido.",
                                 json{{"bodyTemplate", "O corpo preenchido não é JSON válido."}});
        }
    }
    return request;
}

// Tells evaluate whether to answer with a list or a single value.
bool JsonPath::has_wildcard() const {
    for (const auto& step : steps)
        if (step.kind == Step::Kind::wildcard)
            return true;
    return false;
}

// Reads left to right, one step per turn, and stops at the first error. "$.items[-1]['a.b']" gives
// the name items, the index -1 and the name a.b. "$" alone gives no steps, which means the whole
// document.
std::variant<JsonPath, std::string> parse_json_path(std::string_view text) {
    // Positions are shown counting from 1 in bytes: "$." fails at offset 2 and reports position 3.
    auto fail = [&](std::size_t at, std::string_view why) {
        return std::string("Caminho JSON inválido na posição ") + std::to_string(at + 1) + ": " +
               std::string(why) + ".";
    };
    JsonPath path;
    if (text.empty() || text[0] != '$')
        return fail(0, "deve começar com $");
    std::size_t i = 1;
    while (i < text.size()) {
        JsonPath::Step step;
        if (text[i] == '.') {
            ++i;
            if (i < text.size() && text[i] == '.')
                return fail(i, "busca recursiva (..) não é aceita");
            if (i < text.size() && text[i] == '*') {
                step.kind = JsonPath::Step::Kind::wildcard;
                ++i;
            } else {
                auto start = i;
                while (i < text.size()) {
                    auto c = static_cast<unsigned char>(text[i]);
                    // Bytes from 0x80 up are accepted so that UTF-8 names such as "ação" work
                    // after a dot. Other names need the quoted form.
                    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '$' || c >= 0x80))
                        break;
                    ++i;
                }
                if (i == start)
                    return fail(start, "nome esperado após o ponto");
                step.name = std::string(text.substr(start, i - start));
            }
        } else if (text[i] == '[') {
            ++i;
            if (i >= text.size())
                return fail(i, "colchete não fechado");
            char c = text[i];
            if (c == '*') {
                step.kind = JsonPath::Step::Kind::wildcard;
                ++i;
            } else if (c == '\'' || c == '"') {
                // The closing quote must be the same as the opening one, so the other kind may
                // appear unescaped. The kind stays at its default, name, and an empty name is
                // allowed.
                char quote = c;
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    if (text[i] == '\\') {
                        // A backslash may stand before another backslash or the quote in use; "\n"
                        // and the like are errors.
                        if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != quote))
                            return fail(i, "escape inválido no nome");
                        step.name += text[i + 1];
                        i += 2;
                    } else if (text[i] == quote) {
                        ++i;
                        closed = true;
                        break;
                    } else {
                        // Dots and brackets are plain characters inside the quotes.
                        step.name += text[i++];
                    }
                }
                if (!closed)
                    return fail(i, "aspas não fechadas");
            } else {
                step.kind = JsonPath::Step::Kind::index;
                bool negative = false;
                if (c == '-') {
                    negative = true;
                    ++i;
                }
                auto start = i;
                while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                    ++i;
                if (i == start)
                    return fail(start, "índice, nome entre aspas ou * esperado");
                // Nine digits at most, so stoll cannot overflow. Leading zeros count towards the
                // nine.
                if (i - start > 9)
                    return fail(start, "índice grande demais");
                std::int64_t n = std::stoll(std::string(text.substr(start, i - start)));
                // Counting from the end starts at -1, the last item, so "-0" has no meaning.
                if (negative && n == 0)
                    return fail(start, "índice negativo deve ser ao menos 1");
                step.index = negative ? -n : n;
            }
            // Shared by the wildcard, name and index forms, each of which stops just before the
            // bracket.
            if (i >= text.size() || text[i] != ']')
                return fail(i, "] esperado");
            ++i;
        } else {
            return fail(i, "ponto ou colchete esperado");
        }
        path.steps.push_back(std::move(step));
    }
    return path;
}

namespace {

// Goes depth first and adds a copy of each node that the steps reach. A step that does not fit the
// node, such as a name on a list, adds nothing and is not an error.
void walk(const std::vector<JsonPath::Step>& steps, std::size_t at, const json& node,
          std::vector<json>& found) {
    if (at == steps.size()) {
        found.push_back(node);
        return;
    }
    const auto& step = steps[at];
    switch (step.kind) {
        case JsonPath::Step::Kind::name:
            if (node.is_object())
                if (auto it = node.find(step.name); it != node.end())
                    walk(steps, at + 1, *it, found);
            return;
        case JsonPath::Step::Kind::index:
            if (node.is_array()) {
                auto size = static_cast<std::int64_t>(node.size());
                // With 3 items, -1 becomes 2 and is found; -4 becomes -1 and fails the range test
                // below.
                auto k = step.index < 0 ? size + step.index : step.index;
                if (k >= 0 && k < size)
                    walk(steps, at + 1, node[static_cast<std::size_t>(k)], found);
            }
            return;
        case JsonPath::Step::Kind::wildcard:
            // Scalars are shut out on purpose: iterating one in this library yields the value
            // itself as a single child.
            if (node.is_array() || node.is_object())
                for (const auto& child : node)
                    walk(steps, at + 1, child, found);
            return;
    }
}

}  // namespace

std::optional<json> evaluate(const JsonPath& path, const json& document) {
    std::vector<json> found;
    walk(path.steps, 0, document, found);
    // Has to come before the empty test, so that a wildcard with no matches gives [] and not
    // nullopt.
    if (path.has_wildcard())
        return json(std::move(found));
    if (found.empty())
        return std::nullopt;
    // Without a wildcard each step follows at most one child, so there is one match here.
    return std::move(found.front());
}

json map_outputs(const std::vector<OutputSpec>& outputs, const json& answer) {
    // The answer is passed on unchecked, whatever its JSON type.
    if (outputs.empty())
        return answer;
    json result = json::object();
    json fields = json::object();
    for (const auto& output : outputs) {
        auto key = "outputs." + output.name;
        auto parsed = parse_json_path(output.json_path);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            fields[key] = *error;
            continue;
        }
        auto value = evaluate(std::get<JsonPath>(parsed), answer);
        // A null in the answer counts as missing. An empty list from a wildcard path does not, so
        // it satisfies a required output.
        if (!value || value->is_null()) {
            if (output.required)
                fields[key] = "Saída obrigatória ausente na resposta: " + output.name + ".";
            // For a required output this null is never seen, because its field error makes the
            // function throw below.
            result[output.name] = nullptr;
        } else if (!matches_type(*value, output.type)) {
            fields[key] = "A saída " + output.name + " deve ser " +
                          std::string(type_label(output.type)) + ".";
        } else {
            result[output.name] = std::move(*value);
        }
    }
    // Thrown after the loop so that the problems of all outputs are reported together.
    if (!fields.empty())
        throw ConnectorError("A resposta não corresponde às saídas da operação.", fields);
    return result;
}

}  // namespace integrations::connectors
