#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

// Request templates and output mapping of connector operations. Pure logic: nothing here opens a
// connection; the caller sends what `fill_request` builds through the outbound client.
namespace integrations::connectors {

enum class ValueType { string, number, integer, boolean, object, array, any };

// "string", "number", … as stored on an operation; nullopt for another text.
std::optional<ValueType> parse_value_type(std::string_view text);
// Whether a non-null value is of the type; integer is a number without a fraction.
bool matches_type(const nlohmann::json& value, ValueType type);

struct InputSpec {
    std::string name;
    ValueType type = ValueType::string;
    bool required = false;
};

struct OutputSpec {
    std::string name;
    ValueType type = ValueType::any;
    bool required = false;
    std::string json_path = "$";
};

struct Pair {
    std::string name;
    std::string value;
};

// The request part of an operation. Templates refer to inputs as "{{inputs.nome}}".
struct OperationTemplate {
    std::string path = "/";
    std::vector<Pair> query;
    std::vector<Pair> headers;
    std::string body_template;
    std::vector<InputSpec> inputs;
};

// A request the operation's templates refused, or an answer its outputs refused. `fields` is an
// object of per-field messages ("inputs.x", "outputs.y", "headers.0.name", …) or null.
class ConnectorError : public std::runtime_error {
  public:
    explicit ConnectorError(const std::string& message, nlohmann::json fields = nullptr);
    const nlohmann::json& fields() const { return m_fields; }

  private:
    nlohmann::json m_fields;
};

// Checks the given values (an object, or null for none) against the declared inputs. Returns an
// object of field errors keyed "inputs.<name>", empty when everything is acceptable. A value that
// is not declared is refused: a flow sending it is out of step with the operation. A null value
// counts as absent.
nlohmann::json check_inputs(const std::vector<InputSpec>& declared, const nlohmann::json& given);

// Placeholders in the templates that do not name a declared input, as written ("{{other}}"),
// each once, in order of appearance. Checked when an operation is saved and before every call.
std::vector<std::string> unknown_placeholders(const OperationTemplate& operation);

// Why a header name may not be set by an operation, or nullopt when it may. `auth_header` is the
// header the environment's authentication sets ("Authorization", or the API key's header name).
std::optional<std::string> header_name_error(std::string_view name, std::string_view auth_header);

// What `fill_request` would refuse whatever the input values, plus output paths that do not
// parse: the checks of an operation being saved. An object of field errors ("path",
// "headers.<i>.name", "bodyTemplate", "outputs.<i>.jsonPath", "placeholders"), empty when the
// operation is acceptable. `auth_headers` are the headers the environments' authentication sets.
// The body is checked with every input absent: a filled value is always one JSON value or escaped
// text, so a template that parses then parses with any values.
nlohmann::json check_operation(const OperationTemplate& operation,
                               const std::vector<OutputSpec>& outputs,
                               const std::vector<std::string>& auth_headers);

struct FilledRequest {
    std::string url;                     // absolute; base URL joined with the filled path and query
    std::vector<Pair> headers;           // the operation's headers, filled
    std::optional<nlohmann::json> body;  // nullopt when the operation has no body template
};

// Fills the templates with checked input values (see `check_inputs`) and joins the path to the
// environment's base URL. Each place encodes values so that they stay data:
// - path: a value is percent-encoded as (part of) one segment; the template's own text is kept,
//   and may hold only printable ASCII without "?", "#" and "\\" (query pairs go in `query`).
//   A dot segment ("." or "..", also escaped) made with a value is refused, and the template's own
//   ".." may not climb above the base URL's path. An absent optional input fills "".
// - query: names and values are filled, then form-encoded. A pair whose name or value is exactly
//   the placeholder of an absent input is left out.
// - headers: names come from the operation only (no placeholders) and `header_name_error` applies;
//   a filled value holding CR, LF or NUL is refused. A header whose value is exactly the
//   placeholder of an absent input is left out.
// - body: the template is JSON text. Outside a string literal a placeholder becomes the JSON of
//   the value (null when absent); inside a string literal it becomes the value's text (a string as
//   is, anything else as its JSON; "" when absent) escaped for that literal. The result must parse.
// Unknown placeholders are refused, naming them. Throws ConnectorError.
FilledRequest fill_request(const OperationTemplate& operation, const nlohmann::json& inputs,
                           std::string_view base_url, std::string_view auth_header);

// A parsed output path. Grammar: "$" followed by any of ".name", ".*", "['name']", "[\"name\"]"
// (with \\ and \' or \" escapes), "[n]" (n ≥ 0), "[-n]" (n-th from the end) and "[*]". A name
// after a dot is letters, digits, "_", "-", "$" or non-ASCII. Recursive descent, filters, slices
// and unions are not part of it. A path with a wildcard yields a list of every match (an object's
// members in the order of their names).
struct JsonPath {
    struct Step {
        enum class Kind { name, index, wildcard };
        Kind kind = Kind::name;
        std::string name;
        std::int64_t index = 0;  // negative counts from the end
    };
    std::vector<Step> steps;
    bool has_wildcard() const;
};

// The parsed path, or why the text is not one (in Portuguese, with the position).
std::variant<JsonPath, std::string> parse_json_path(std::string_view text);

// The value at the path, or nullopt when it leads nowhere. With a wildcard, a list (maybe empty).
std::optional<nlohmann::json> evaluate(const JsonPath& path, const nlohmann::json& document);

// The outputs of an answer: an object of each output's value by its path (null for an optional
// output that is missing), or the whole answer when there are no outputs. A missing required
// output, a value of the wrong type or a path that does not parse throws ConnectorError with
// fields keyed "outputs.<name>".
nlohmann::json map_outputs(const std::vector<OutputSpec>& outputs, const nlohmann::json& answer);

}  // namespace integrations::connectors
