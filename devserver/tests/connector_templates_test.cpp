// Filling connector request templates with hostile input values, and reading outputs from the
// answer by path: values stay data in every place, and what cannot be sent safely is refused.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/connectors/templates.h"
#include "integrations/outbound/url.h"

namespace connectors = integrations::connectors;
using connectors::ConnectorError;
using connectors::InputSpec;
using connectors::OperationTemplate;
using connectors::OutputSpec;
using connectors::ValueType;
using nlohmann::json;

namespace {

// Values that would change a request if they were pasted in raw: they close a JSON string, add a
// header line, climb a path, start a query or fragment, or look like a placeholder or like text
// already encoded. The path, query and body tests share the list, and two of them skip a value.
// The string with the NUL gives its length, 2, or it would be empty.
const std::vector<std::string> k_hostile = {
    "\"}",
    "\r\nX-Evil: 1",
    "../../",
    "%2e%2e",
    "..",
    "Olá, São João ✓",
    "&a=b",
    "a b?c#d",
    "{{inputs.id}}",
    "\\\"},\"admin\":true,\"x\":\"",
    "",
    "/",
    std::string("\0x", 2),
    "a\\",
};

// An operation with one required string input, "id". The path may use it or not.
OperationTemplate with_text_input(std::string path) {
    OperationTemplate op;
    op.path = std::move(path);
    op.inputs = {{"id", ValueType::string, true}};
    return op;
}

// Expects fill_request to throw and hands the error back, so that the caller can look at its
// fields or message. The default arguments serve tests that do not care about the base address or
// the authentication header.
ConnectorError fill_error(const OperationTemplate& op, const json& inputs,
                          std::string_view base = "https://api.example.test/v1",
                          std::string_view auth = "Authorization") {
    try {
        connectors::fill_request(op, inputs, base, auth);
    } catch (const ConnectorError& e) {
        return e;
    }
    // Records a failure without ending the test, then returns an error with an empty message, so
    // the caller's own checks fail as well and do not crash.
    ADD_FAILURE() << "the request was filled";
    return ConnectorError("");
}

// Undoes percent-encoding, and "+" as a space when `form` is set.
std::string decode(std::string_view text, bool form) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two digits must follow the percent sign: in "%20" the last index is 2 and the size 3, so
        // it is decoded, while a cut-off "%2" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            // Each escape gives one byte. A letter such as "á", sent as %C3%A1, is put together
            // again from its two UTF-8 bytes.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            // Skips the two digits; the loop's own step then passes the percent sign.
            i += 2;
        } else if (form && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

TEST(ConnectorTemplates, PathValueIsOneEncodedSegment) {
    auto op = with_text_input("/items/{{inputs.id}}/detail");
    for (const auto& value : k_hostile) {
        if (value == "..")
            continue;  // a whole dot segment is refused, see below
        SCOPED_TRACE(value);
        auto request = connectors::fill_request(op, {{"id", value}}, "https://api.example.test/v1",
                                                "Authorization");
        const std::string prefix = "https://api.example.test/v1/items/";
        // These two checks are fatal because the cut below subtracts both lengths from the size of
        // the address. The 7 is the length of "/detail".
        ASSERT_EQ(request.url.substr(0, prefix.size()), prefix);
        ASSERT_EQ(request.url.substr(request.url.size() - 7), "/detail");
        // What remains is the encoded value alone. For the empty value the address holds
        // "items//detail" and the segment is empty.
        auto segment = request.url.substr(prefix.size(), request.url.size() - 7 - prefix.size());
        EXPECT_EQ(segment.find_first_of("/?#\\ \r\n"), std::string::npos) << segment;
        // Decoding once has to give the value back. For "%2e%2e" this means that its percent signs
        // were escaped too, and for "a b?c#d" that the space went out as %20, since "+" is not
        // undone here.
        EXPECT_EQ(decode(segment, false), value);
        // The filled address also has to be accepted by the parser of the outbound code.
        EXPECT_TRUE(std::holds_alternative<integrations::outbound::Url>(
            integrations::outbound::parse_url(request.url)));
    }
}

// The base and the path are joined with one slash, dot segments are resolved, and a result that
// would leave the base path is refused.
TEST(ConnectorTemplates, PathJoiningAndDotSegments) {
    struct Case {
        const char* base;
        const char* path;
        json id;
        const char* url;  // nullptr: refused
    };
    // "/a/../b/7" stays under the base and gives /api/b/7, while "/a/../../admin" climbs above it.
    // Percent-encoded dots count as dots in the template, but in a value the percent sign is
    // escaped and they stay text. "/a/.{{inputs.id}}" with "." is refused because the filled
    // segment is "..", so the check comes after filling. A query belongs to the base, where it is
    // kept behind the joined path.
    const Case cases[] = {
        {"https://h.test/api", "/items/{{inputs.id}}", "7", "https://h.test/api/items/7"},
        {"https://h.test/api/", "items", "7", "https://h.test/api/items"},
        {"https://h.test", "/", "7", "https://h.test/"},
        {"https://h.test/api?key=1", "/x", "7", "https://h.test/api/x?key=1"},
        {"https://h.test/api", "/a/../b/{{inputs.id}}", "7", "https://h.test/api/b/7"},
        {"https://h.test/api", "/a/{{inputs.id}}/", "x.y", "https://h.test/api/a/x.y/"},
        {"https://h.test/api", "/a/{{inputs.id}}", "%2e%2e", "https://h.test/api/a/%252e%252e"},
        {"https://h.test/api", "/../admin", "7", nullptr},
        {"https://h.test/api", "/a/../../admin", "7", nullptr},
        {"https://h.test/api", "/a/%2E%2E/%2e%2e/x", "7", nullptr},
        {"https://h.test/api", "/a/{{inputs.id}}", "..", nullptr},
        {"https://h.test/api", "/a/{{inputs.id}}/b", ".", nullptr},
        {"https://h.test/api", "/a/.{{inputs.id}}", ".", nullptr},
        {"https://h.test/api", "/a?b=1", "7", nullptr},
        {"https://h.test/api", "/a#b", "7", nullptr},
        {"https://h.test/api", "/a b", "7", nullptr},
        {"ftp://h.test/api", "/a", "7", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path + " with " + c.id.dump());
        auto op = with_text_input(c.path);
        // A null url marks a refusal. fill_error then fails the test if the request was filled
        // after all.
        if (c.url) {
            EXPECT_EQ(connectors::fill_request(op, {{"id", c.id}}, c.base, "Authorization").url,
                      c.url);
        } else {
            fill_error(op, {{"id", c.id}}, c.base);
        }
    }
}

TEST(ConnectorTemplates, QueryIsFormEncoded) {
    OperationTemplate op;
    op.inputs = {{"q", ValueType::string, false}, {"n", ValueType::integer, false}};
    // The same value is used once as a parameter's value and once as a name, next to an integer
    // and a fixed pair.
    op.query = {
        {"busca", "{{inputs.q}}"}, {"{{inputs.q}}", "fixo"}, {"n", "{{inputs.n}}"}, {"lim", "10"}};
    for (const auto& value : k_hostile) {
        if (value.empty())
            continue;
        SCOPED_TRACE(value);
        auto url =
            connectors::fill_request(op, {{"q", value}, {"n", 3}}, "https://h.test/", "").url;
        auto query = url.substr(url.find('?') + 1);
        // These characters must not appear raw. "&" and "=" cannot be searched for in this way, as
        // they also separate the pairs; left unescaped in a value, they show up as wrong pairs
        // below.
        EXPECT_EQ(query.find_first_of("#/ ?"), std::string::npos) << query;
        std::vector<std::pair<std::string, std::string>> pairs;
        std::size_t start = 0;
        // Splits at "&" and runs once more for the last pair, which ends at the size. For
        // "n=3&lim=10" the pairs start at 0 and 4, and the next start, 11, is past the size of 10
        // and ends the loop. With "<=", a trailing "&" gives an empty piece, which fails the check
        // for "=".
        while (start <= query.size()) {
            auto end = query.find('&', start);
            if (end == std::string::npos)
                end = query.size();
            auto pair = query.substr(start, end - start);
            auto eq = pair.find('=');
            ASSERT_NE(eq, std::string::npos) << pair;
            // Decoded as a form, so a space may have been sent as "+" or as %20.
            pairs.emplace_back(decode(pair.substr(0, eq), true), decode(pair.substr(eq + 1), true));
            start = end + 1;
        }
        // Compared as a vector, so the pairs must keep the template's order and no value may add a
        // pair. The integer 3 arrives as the text "3".
        std::vector<std::pair<std::string, std::string>> expected = {
            {"busca", value}, {value, "fixo"}, {"n", "3"}, {"lim", "10"}};
        EXPECT_EQ(pairs, expected);
    }
    // A pair standing for an absent input is left out.
    EXPECT_EQ(connectors::fill_request(op, json::object(), "https://h.test/", "").url,
              "https://h.test/?lim=10");
}

TEST(ConnectorTemplates, HeaderValuesAndNames) {
    OperationTemplate op;
    op.inputs = {{"v", ValueType::string, false}};
    // Fixed text around the placeholder, so the value is only part of the header.
    op.headers = {{"X-Trace", "id={{inputs.v}}"}};
    // A carriage return or a line feed is enough for refusal, even alone. The error names the
    // header by its index and the part at fault.
    for (const char* bad : {"a\r\nX-Evil: 1", "a\nb", "a\rb"}) {
        SCOPED_TRACE(bad);
        auto error = fill_error(op, {{"v", bad}});
        EXPECT_TRUE(error.fields().contains("headers.0.value"));
    }
    // The length, 3, keeps the NUL and the "b" after it in the value.
    auto error = fill_error(op, {{"v", std::string("a\0b", 3)}});
    EXPECT_TRUE(error.fields().contains("headers.0.value"));
    auto request =
        connectors::fill_request(op, {{"v", "Olá \"}"}}, "https://h.test/", "Authorization");
    ASSERT_EQ(request.headers.size(), 1u);
    // Quotes, braces and accented letters go out unchanged: a header value is checked but not
    // encoded.
    EXPECT_EQ(request.headers[0].value, "id=Olá \"}");

    struct Case {
        const char* name;
        const char* auth;
        bool refused;
    };
    // Three grounds for refusal: names reserved in any letter case, the header that carries the
    // connection's credentials, and names that are not plain header names. "X-Api-Key" is refused
    // only when it is the authentication header, while "Authorization" is refused even when
    // another header has that role.
    const Case names[] = {
        {"Host", "Authorization", true},
        {"content-length", "Authorization", true},
        {"Transfer-Encoding", "Authorization", true},
        {"CONNECTION", "Authorization", true},
        {"authorization", "Authorization", true},
        {"Authorization", "X-Api-Key", true},
        {"x-api-key", "X-Api-Key", true},
        {"X-Api-Key", "Authorization", false},
        {"X-Request-Id", "", false},
        {"Bad Name", "", true},
        {"X-{{inputs.v}}", "", true},
        {"", "", true},
        {"X:Y", "", true},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connectors::header_name_error(c.name, c.auth).has_value(), c.refused);
        // A copy, so each case replaces the headers without touching the operation for the next
        // one. The value is fixed, which leaves the name as the only possible fault.
        OperationTemplate named = op;
        named.headers = {{c.name, "1"}};
        // The rule that header_name_error reports has to hold in fill_request as well, so both are
        // checked with the same case.
        if (c.refused) {
            EXPECT_TRUE(fill_error(named, json::object(), "https://h.test/", c.auth)
                            .fields()
                            .contains("headers.0.name"));
        } else {
            EXPECT_EQ(connectors::fill_request(named, json::object(), "https://h.test/", c.auth)
                          .headers.size(),
                      1u);
        }
    }
}

TEST(ConnectorTemplates, BodyStaysTheTemplatesJson) {
    OperationTemplate op;
    op.inputs = {{"nome", ValueType::string, false}, {"extra", ValueType::any, false}};
    // The placeholders stand in two kinds of place. Bare ones are replaced by a whole JSON value,
    // and the one inside a string by escaped text that leaves the string's own quotes intact.
    op.body_template =
        R"({"nome": {{inputs.nome}}, "saudacao": "Olá {{inputs.nome}}!", "extra": {{inputs.extra}}})";
    std::vector<json> values;
    for (const auto& s : k_hostile)
        values.emplace_back(s);
    values.push_back(42);
    values.push_back(-1.5);
    values.push_back(true);
    // An object whose strings hold closing brackets and quotes, to show that nested values are
    // written as JSON too.
    values.push_back(json{{"a", "\"}"}, {"b", json::array({1, "]"})}});
    for (const auto& value : values) {
        SCOPED_TRACE(value.dump());
        json inputs = {{"extra", value}};
        // "nome" is declared as a string, so numbers, booleans and objects go only into "extra",
        // and "nome" is then absent.
        if (value.is_string())
            inputs["nome"] = value;
        auto body = connectors::fill_request(op, inputs, "https://h.test/", "").body;
        ASSERT_TRUE(body.has_value());
        // A value that broke out of its string would add keys such as "admin". Three keys mean
        // that the template's own structure is unchanged.
        ASSERT_EQ(body->size(), 3u);
        EXPECT_EQ((*body)["extra"], value);
        if (value.is_string()) {
            EXPECT_EQ((*body)["nome"], value);
            EXPECT_EQ((*body)["saudacao"], "Olá " + value.get<std::string>() + "!");
        }
    }
    // Absent: null as a value, nothing inside a string.
    auto body = *connectors::fill_request(op, json::object(), "https://h.test/", "").body;
    EXPECT_EQ(body, json::parse(R"({"nome": null, "saudacao": "Olá !", "extra": null})"));
    // Non-strings inside a string literal give their JSON text.
    op.body_template = R"({"t": "v={{inputs.extra}}", "esc": "a\"{{inputs.nome}}"})";
    body = *connectors::fill_request(op, {{"extra", json{{"k", 1}}}, {"nome", "x"}},
                                     "https://h.test/", "")
                .body;
    EXPECT_EQ(body, json::parse(R"({"t": "v={\"k\":1}", "esc": "a\"x"})"));

    // Text that is not UTF-8 cannot be written as JSON: refused, not sent mangled.
    EXPECT_THROW(connectors::fill_request(op, {{"nome", "a\xff"}}, "https://h.test/", ""),
                 ConnectorError);

    // An empty template means a request without a body, which is not the same as a body holding
    // null.
    op.body_template = "";
    EXPECT_FALSE(
        connectors::fill_request(op, json::object(), "https://h.test/", "").body.has_value());
    // The two closing braces belong to the placeholder, so the object is never closed. The error
    // is laid on the template and not on the input.
    op.body_template = R"({"a": {{inputs.nome}})";
    EXPECT_TRUE(fill_error(op, {{"nome", "x"}}).fields().contains("bodyTemplate"));
}

TEST(ConnectorTemplates, UnknownPlaceholdersAreNamed) {
    OperationTemplate op;
    op.inputs = {{"id", ValueType::string, false}};
    // The second placeholder has spaces inside the braces and is still recognised, as it is not in
    // the list below.
    op.path = "/a/{{inputs.missing}}/{{ inputs.id }}";
    op.query = {{"x", "{{other}}"}};
    op.headers = {{"X-A", "{{inputs.missing}}"}};
    op.body_template = R"({"a": "{{inputs.}}", "b": {{inputs.id}}})";
    // The names come in the order path, query, headers, body, each once: "{{inputs.missing}}" is
    // used in the path and in a header but is listed a single time.
    EXPECT_EQ(connectors::unknown_placeholders(op),
              (std::vector<std::string>{"{{inputs.missing}}", "{{other}}", "{{inputs.}}"}));
    // The message names all unknown placeholders at once and does not stop at the first.
    std::string message = fill_error(op, {{"id", "1"}}).what();
    for (const char* name : {"{{inputs.missing}}", "{{other}}", "{{inputs.}}"})
        EXPECT_NE(message.find(name), std::string::npos) << message;
    // A value that looks like a placeholder is not filled again.
    op = with_text_input("/{{inputs.id}}");
    op.body_template = R"({"v": {{inputs.id}}})";
    auto request = connectors::fill_request(op, {{"id", "{{inputs.id}}"}}, "https://h.test/", "");
    // Filling goes over the template once, so the braces in the value remain plain text.
    EXPECT_EQ((*request.body)["v"], "{{inputs.id}}");
}

TEST(ConnectorTemplates, InputsAreChecked) {
    // Only "s" is required; each of the others covers one further type.
    const std::vector<InputSpec> declared = {
        {"s", ValueType::string, true},   {"n", ValueType::number, false},
        {"i", ValueType::integer, false}, {"b", ValueType::boolean, false},
        {"o", ValueType::object, false},  {"a", ValueType::array, false},
        {"x", ValueType::any, false},
    };
    struct Case {
        json given;
        // The keys expected in the answer, in alphabetical order, because a json object is walked
        // in that order: "inputs.a" comes before "inputs.o" although "o" is declared first.
        std::vector<std::string> failing;
    };
    // 2.0 passes as an integer and 1.5 does not. true is not a number and 0 is not a boolean. A
    // null counts as absent, so it fails only for the required "s", and null in place of all
    // inputs is read as no inputs. An undeclared input is an error under its own name, while an
    // array is refused as a whole under "inputs".
    const Case cases[] = {
        {{{"s", "t"},
          {"n", 1.5},
          {"i", 2.0},
          {"b", false},
          {"o", json::object()},
          {"a", json::array()},
          {"x", 0}},
         {}},
        {json::object(), {"inputs.s"}},
        {nullptr, {"inputs.s"}},
        {{{"s", nullptr}, {"n", nullptr}}, {"inputs.s"}},
        {{{"s", 1}}, {"inputs.s"}},
        {{{"s", "t"}, {"n", "1"}}, {"inputs.n"}},
        {{{"s", "t"}, {"i", 1.5}}, {"inputs.i"}},
        {{{"s", "t"}, {"b", 0}}, {"inputs.b"}},
        {{{"s", "t"}, {"n", true}}, {"inputs.n"}},
        {{{"s", "t"}, {"o", json::array()}, {"a", json::object()}}, {"inputs.a", "inputs.o"}},
        {{{"s", "t"}, {"extra", 1}}, {"inputs.extra"}},
        {json::array(), {"inputs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.dump());
        auto fields = connectors::check_inputs(declared, c.given);
        std::vector<std::string> keys;
        for (const auto& [key, message] : fields.items()) {
            keys.push_back(key);
            EXPECT_FALSE(message.get<std::string>().empty());
        }
        EXPECT_EQ(keys, c.failing);
    }
    // fill_request has to run the same check and report it under the same key.
    auto op = with_text_input("/{{inputs.id}}");
    EXPECT_TRUE(fill_error(op, {{"id", 5}}).fields().contains("inputs.id"));
}

TEST(ConnectorTemplates, JsonPathParsing) {
    // A path starts with "$" and goes on with names, quoted names, indexes or "*". Recursive
    // descent, slices, filters and unions are refused, and so are "-0", an index beyond 32 bits
    // and an escape other than those of the accepted cases.
    const std::pair<const char*, bool> cases[] = {
        {"$", true},
        {"$.a", true},
        {"$.a.b_c-d", true},
        {"$['a b']", true},
        {"$[\"a'b\"]", true},
        {"$['it\\'s']", true},
        {"$[0]", true},
        {"$[-1]", true},
        {"$[*]", true},
        {"$.*", true},
        {"$.itens[*].id", true},
        {"$.ação", true},
        {"", false},
        {"a", false},
        {"$.", false},
        {"$..a", false},
        {"$[", false},
        {"$[a]", false},
        {"$['a]", false},
        {"$['a'", false},
        {"$[-0]", false},
        {"$[1:2]", false},
        {"$[?(@.a)]", false},
        {"$[0,1]", false},
        {"$.a b", false},
        {"$['\\x']", false},
        {"$[9999999999]", false},
        {" $", false},
    };
    for (const auto& [text, ok] : cases) {
        SCOPED_TRACE(text);
        // The result holds either the parsed path or an error text, so no exception is expected
        // for a malformed path.
        auto parsed = connectors::parse_json_path(text);
        EXPECT_EQ(std::holds_alternative<connectors::JsonPath>(parsed), ok);
        if (!ok) {
            // The text has to tell the position at which parsing failed.
            EXPECT_NE(std::get<std::string>(parsed).find("posição"), std::string::npos);
        }
    }
}

TEST(ConnectorTemplates, JsonPathEvaluation) {
    const json doc = json::parse(R"({
        "a": {"b": [10, 20, 30], "x y": "sp", "it's": 1, "n": null},
        "itens": [{"id": 1}, {"id": 2, "nome": "b"}, {"nome": "c"}],
        "vazio": []
    })");
    struct Case {
        const char* path;
        // nullopt means that nothing was found, which is kept apart from a null found in the
        // document, as "$.a.n" shows.
        std::optional<json> value;
    };
    // Negative indexes count from the end: of three items, -1 is 30, -3 is 10 and -4 finds
    // nothing. A path with "*" gives an array in each case here, even an empty one for the missing
    // "nada", and items without the wanted member are passed over, so "$.itens[*].nome" gives two
    // names from three items.
    const Case cases[] = {
        {"$", doc},
        {"$.a.b[0]", 10},
        {"$.a.b[-1]", 30},
        {"$.a.b[-3]", 10},
        {"$.a.b[3]", std::nullopt},
        {"$.a.b[-4]", std::nullopt},
        {"$['a'][\"x y\"]", "sp"},
        {"$.a['it\\'s']", 1},
        {"$.a.n", nullptr},
        {"$.a.missing", std::nullopt},
        {"$.a[0]", std::nullopt},
        {"$.a.b.c", std::nullopt},
        {"$.itens[*].id", json::array({1, 2})},
        {"$.itens[*].nome", json::array({"b", "c"})},
        {"$.vazio[*]", json::array()},
        {"$.a.b[*]", json::array({10, 20, 30})},
        {"$.nada[*]", json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto parsed = connectors::parse_json_path(c.path);
        // Fatal, since the path is taken out of the variant below. The error text is read only
        // when the check fails, so that get does not throw for a good path.
        ASSERT_TRUE(std::holds_alternative<connectors::JsonPath>(parsed))
            << std::get<std::string>(parsed);
        EXPECT_EQ(connectors::evaluate(std::get<connectors::JsonPath>(parsed), doc), c.value);
    }
}

TEST(ConnectorTemplates, OutputsAreMappedAndChecked) {
    const json answer =
        json::parse(R"({"id": 7, "total": 7.5, "ok": true, "nome": "x", "tags": ["a"],
                                        "dono": {"id": 1}, "inteiro": 3.0, "nulo": null})");
    // With no outputs declared, the whole answer is passed on.
    EXPECT_EQ(connectors::map_outputs({}, answer), answer);

    struct Case {
        OutputSpec output;
        std::optional<json> value;  // nullopt: refused
    };
    // The type is checked after the path is followed: 3.0 passes as an integer and 7.5 does not. A
    // required output that is missing or null is refused, while an optional one becomes null.
    // Being optional does not excuse a wrong type, nor a path that cannot be parsed, as in the
    // last case.
    const Case cases[] = {
        {{"id", ValueType::integer, true, "$.id"}, 7},
        {{"id", ValueType::integer, true, "$.inteiro"}, 3.0},
        {{"id", ValueType::integer, true, "$.total"}, std::nullopt},
        {{"id", ValueType::number, true, "$.total"}, 7.5},
        {{"id", ValueType::number, true, "$.ok"}, std::nullopt},
        {{"id", ValueType::boolean, true, "$.ok"}, true},
        {{"id", ValueType::string, true, "$.id"}, std::nullopt},
        {{"id", ValueType::string, true, "$.nome"}, "x"},
        {{"id", ValueType::array, true, "$.tags"}, json::array({"a"})},
        {{"id", ValueType::object, true, "$.tags"}, std::nullopt},
        {{"id", ValueType::object, false, "$.dono"}, json{{"id", 1}}},
        {{"id", ValueType::any, true, "$.dono.id"}, 1},
        {{"id", ValueType::any, true, "$.falta"}, std::nullopt},
        {{"id", ValueType::any, true, "$.nulo"}, std::nullopt},
        {{"id", ValueType::string, false, "$.falta"}, nullptr},
        {{"id", ValueType::string, false, "$.nulo"}, nullptr},
        {{"id", ValueType::string, false, "$.id"}, std::nullopt},
        {{"id", ValueType::array, true, "$.tags[*]"}, json::array({"a"})},
        {{"id", ValueType::any, false, "$..id"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.json_path + " as " + std::to_string(static_cast<int>(c.output.type)));
        if (c.value) {
            EXPECT_EQ(connectors::map_outputs({c.output}, answer), (json{{"id", *c.value}}));
        } else {
            // Reached when the value must be refused. The explicit failure catches a call that
            // returns normally; without it, such a case would pass unnoticed.
            try {
                connectors::map_outputs({c.output}, answer);
                ADD_FAILURE() << "accepted";
            } catch (const ConnectorError& e) {
                // The error is filed under the output's name, whereas check_operation below uses
                // its index.
                EXPECT_TRUE(e.fields().contains("outputs.id")) << e.fields().dump();
            }
        }
    }
}

TEST(ConnectorTemplates, OperationChecksOnSave) {
    // Builds an operation that passes all the checks, anew for each case, so that one change makes
    // one fault and does not leak into the next case.
    auto valid = [] {
        OperationTemplate op;
        op.inputs = {{"id", ValueType::string, false}, {"n", ValueType::number, false}};
        op.path = "/itens/{{inputs.id}}";
        op.query = {{"n", "{{inputs.n}}"}};
        op.headers = {{"X-Trace", "{{inputs.id}}"}};
        op.body_template = R"({"id": {{inputs.id}}, "txt": "n={{inputs.n}}", "l": [{{inputs.n}}]})";
        return op;
    };
    const std::vector<OutputSpec> good_outputs = {{"id", ValueType::any, false, "$.id"}};
    // An empty object means no errors. The last argument lists the header names that the
    // authentication may use, and the operation's own headers must avoid them.
    EXPECT_EQ(connectors::check_operation(valid(), good_outputs, {"Authorization", "X-Key"}),
              json::object());

    struct Case {
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)(OperationTemplate&);
        const char* field;
    };
    // The header "x-key" collides with "X-Key" from the list, as letter case does not count. In
    // the first bad body the object is never closed; in the second, the string around the
    // placeholder is not.
    const Case cases[] = {
        {[](OperationTemplate& op) { op.path = "/../x"; }, "path"},
        {[](OperationTemplate& op) { op.path = "/x?y=1"; }, "path"},
        {[](OperationTemplate& op) { op.query[0].value = "{{inputs.nada}}"; }, "placeholders"},
        {[](OperationTemplate& op) { op.headers[0].name = "x-key"; }, "headers.0.name"},
        {[](OperationTemplate& op) { op.headers[0].name = "Host"; }, "headers.0.name"},
        {[](OperationTemplate& op) { op.body_template = R"({"id": {{inputs.id}})"; },
         "bodyTemplate"},
        {[](OperationTemplate& op) { op.body_template = R"({"id": "{{inputs.id}})"; },
         "bodyTemplate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto op = valid();
        c.change(op);
        auto fields = connectors::check_operation(op, good_outputs, {"Authorization", "X-Key"});
        // Exactly one entry: a fault must be reported under its own field and must not bring up
        // errors for the others.
        EXPECT_EQ(fields.size(), 1u) << fields.dump();
        EXPECT_TRUE(fields.contains(c.field)) << fields.dump();
    }
    // "$" is a valid path and "$..x" is not, so only the second output is reported, with the index
    // 1.
    auto fields = connectors::check_operation(
        valid(), {{"a", ValueType::any, false, "$"}, {"b", ValueType::any, false, "$..x"}}, {});
    EXPECT_EQ(fields.size(), 1u);
    EXPECT_TRUE(fields.contains("outputs.1.jsonPath")) << fields.dump();
}
