/*
 * Masks secrets in text and JSON on two kinds of evidence: the literal values the caller knows,
 * and the names or notations that announce a secret. The public functions build a Literals table
 * from the known values and hand it to the pass that suits the input. Text goes through four scans
 * in a fixed order, each copying its input and writing k_mask where a secret stood. JSON is walked
 * recursively into a new value: strings go through those scans, while member names can decide
 * about whole values. The narrower walk for known secrets uses just the two literal scans.
 */
#include "integrations/vault/redact.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace integrations::vault {
namespace {

using nlohmann::json;

// Secret names with letter case, "-" and "_" taken out.
constexpr std::array<std::string_view, 14> k_secret_keys{
    "authorization", "proxyauthorization", "cookie", "setcookie",   "password",     "passwd",
    "secret",        "clientsecret",       "token",  "accesstoken", "refreshtoken", "apikey",
    "xapikey",       "privatekey"};
// Compared in the same folded form as the list above, so an entry with a capital letter, "-" or
// "_" could not match.
constexpr std::array<std::string_view, 2> k_credential_keys{"credential", "credentials"};

// Members that name the header of a {"name": …, "value": …} pair, and those that hold its value.
constexpr std::array<std::string_view, 3> k_pair_names{"name", "key", "header"};
constexpr std::array<std::string_view, 2> k_pair_values{"value", "values"};

// With "-" and "_" in the set, the scans read "Set-Cookie" or "access_token" as one name.
// percent_encoded() builds on this set too, so widening it would change which bytes are searched
// for in encoded form.
bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Joins the alphabets of Base64 and Base64url, since a run is cut out before it is known which one
// it uses. "=" is not in it because padding is measured apart.
bool is_base64_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '_' || c == '-';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::ranges::any_of(
        names, [&](std::string_view candidate) { return equals_ignoring_case(name, candidate); });
}

// Every form in which a known secret may be written into a text, longest first.
class Literals {
  public:
    explicit Literals(std::span<const std::string> secrets) {
        for (const std::string& secret : secrets) {
            if (secret.size() < k_min_literal_secret) {
                continue;
            }
            // The raw value is kept beside its written forms because held_by() searches decoded
            // bytes and the digits of numbers, where no escaping applies.
            m_raw.push_back(secret);
            add(secret);
            // Hex digits occur in either case, so "a/b1" is looked for as "a%2Fb1" and as
            // "a%2fb1". A secret with nothing to escape gives the same string each time, and add()
            // keeps one copy.
            add(percent_encoded(secret, "0123456789ABCDEF"));
            add(percent_encoded(secret, "0123456789abcdef"));
            add(json_escaped(secret, false));
            add(json_escaped(secret, true));
        }
        // mask_literals() takes the first form that matches. With "abcd" and "abcdef" both known,
        // trying the shorter one first would leave "ef" of the longer one readable.
        std::ranges::sort(m_forms, [](const std::string& a, const std::string& b) {
            return a.size() > b.size();
        });
    }

    bool empty() const { return m_raw.empty(); }
    const std::vector<std::string>& forms() const { return m_forms; }

    bool held_by(std::string_view bytes) const {
        return std::ranges::any_of(m_raw, [&](const std::string& secret) {
            return bytes.find(secret) != std::string_view::npos;
        });
    }

  private:
    void add(std::string form) {
        if (std::ranges::find(m_forms, form) == m_forms.end()) {
            m_forms.push_back(std::move(form));
        }
    }

    static std::string percent_encoded(std::string_view text, std::string_view digits) {
        std::string out;
        for (const char c : text) {
            if (is_identifier_char(c) || c == '.' || c == '~') {
                out.push_back(c);
            } else {
                // A plain char may be negative. As an unsigned byte, 0xC3 gives the indexes 12 and
                // 3, hence "%C3"; a negative value would index outside the digits.
                const auto byte = static_cast<unsigned char>(c);
                out.push_back('%');
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 0x0fU]);
            }
        }
        return out;
    }

    static std::string json_escaped(const std::string& text, bool ascii) {
        // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw
        // and end the redaction.
        const std::string quoted = json(text).dump(-1, ' ', ascii, json::error_handler_t::replace);
        // dump() adds the surrounding quotes. They come off because the secret may stand in the
        // middle of a longer JSON string.
        return quoted.substr(1, quoted.size() - 2);
    }

    std::vector<std::string> m_raw;
    std::vector<std::string> m_forms;
};

std::string mask_literals(std::string_view text, const Literals& literals) {
    if (literals.empty()) {
        return std::string{text};
    }
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // Near the end of the text substr() returns fewer characters than the form has, so the
        // comparison fails there without a bounds check.
        const auto found = std::ranges::find_if(literals.forms(), [&](const std::string& form) {
            return text.substr(at, form.size()) == form;
        });
        if (found != literals.forms().end()) {
            out += k_mask;
            at += found->size();
        } else {
            out.push_back(text[at]);
            ++at;
        }
    }
    return out;
}

std::optional<std::string> decode_base64(std::string_view text, int variant) {
    std::string bytes(text.size(), '\0');
    std::size_t size = 0;
    const char* end = nullptr;
    // When given an end pointer, sodium_base642bin() also reports success if it stops at a foreign
    // character. Only the comparison with the end of the text proves that the whole run was
    // decoded.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &size, &end, variant) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// The bytes of a Base64 or Base64url run (padding already set apart); none when it is neither.
std::optional<std::string> decode_any_base64(std::string_view run) {
    // A run without "+", "/", "-" or "_" reads the same in both alphabets, so the first attempt
    // settles it. A run that mixes the two pairs fails both.
    if (std::optional<std::string> bytes =
            decode_base64(run, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)) {
        return bytes;
    }
    return decode_base64(run, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

// The shortest Base64 text of k_min_literal_secret bytes.
constexpr std::size_t k_min_base64_run = (k_min_literal_secret * 4 + 2) / 3;

// Decodes whole runs instead of searching for an encoded spelling, because the Base64 text of a
// secret changes with its offset: "user:secret" does not contain the encoding of "secret" alone.
std::string mask_encoded_literals(std::string_view text, const Literals& literals) {
    if (literals.empty()) {
        return std::string{text};
    }
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!is_base64_char(text[at])) {
            out.push_back(text[at]);
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && is_base64_char(text[end])) {
            ++end;
        }
        // Up to two "=" belong to the run, so that they vanish with it when it is masked and are
        // copied with it when it is not.
        std::size_t padded = end;
        while (padded < text.size() && padded - end < 2 && text[padded] == '=') {
            ++padded;
        }
        const std::string_view run = text.substr(at, end - at);
        // Four bytes take (4 * 4 + 2) / 3 = 6 characters, so a shorter run cannot hold a searched
        // secret and is not decoded.
        const std::optional<std::string> bytes =
            run.size() >= k_min_base64_run ? decode_any_base64(run) : std::nullopt;
        if (bytes && literals.held_by(*bytes)) {
            out += k_mask;
        } else {
            out.append(text.substr(at, padded - at));
        }
        at = padded;
    }
    return out;
}

bool is_token_char(char c) {
    return is_identifier_char(c) || c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
}

// "Basic <credential>" when it decodes to "user:password"; "Bearer <token>" when the token looks
// like one (eight characters or more, with a digit or punctuation), so that prose such as "Bearer
// authentication" stays as it is.
bool is_scheme_credential(std::string_view scheme, std::string_view credential) {
    if (equals_ignoring_case(scheme, "basic")) {
        std::string_view run = credential;
        // The decoders used here expect no padding, so it is cut off first. "dXNlcjpwYXNz" decodes
        // to "user:pass" and counts; a word that decodes without a colon does not.
        while (!run.empty() && run.back() == '=') {
            run.remove_suffix(1);
        }
        const std::optional<std::string> bytes = decode_any_base64(run);
        return bytes && bytes->find(':') != std::string::npos;
    }
    return credential.size() >= 8 && std::ranges::any_of(credential, [](char c) {
               return (c >= '0' && c <= '9') || !is_identifier_char(c) || c == '-' || c == '_';
           });
}

std::string mask_scheme_credentials(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!is_identifier_char(text[at])) {
            out.push_back(text[at]);
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && is_identifier_char(text[end])) {
            ++end;
        }
        const std::string_view word = text.substr(at, end - at);
        // The scheme word is copied before anything is decided, so the output still shows which
        // scheme was used.
        out.append(word);
        at = end;
        if (!equals_ignoring_case(word, "bearer") && !equals_ignoring_case(word, "basic")) {
            continue;
        }
        std::size_t start = at;
        while (start < text.size() && text[start] == ' ') {
            ++start;
        }
        std::size_t stop = start;
        while (stop < text.size() && is_token_char(text[stop])) {
            ++stop;
        }
        // A full stop after the word ends the sentence, not the token.
        while (stop > start && text[stop - 1] == '.') {
            --stop;
        }
        // At least one space must follow the scheme word. If the next word is not a credential,
        // `at` still stands right behind the scheme word and the rest is scanned as ordinary text.
        if (start > at && is_scheme_credential(word, text.substr(start, stop - start))) {
            out.append(text.substr(at, start - at));
            out += k_mask;
            at = stop;
        }
    }
    return out;
}

// Where the value that starts at `at` ends: its closing quote, or the first character that
// ends a query value, a JSON member or a header line.
std::size_t value_end(std::string_view text, std::size_t at, char separator, bool key_quoted) {
    constexpr std::string_view query_stops = "&;# \t\r\n,\"')]}<>";
    constexpr std::string_view member_stops = ",}]\r\n";
    constexpr std::string_view line_stops = "\r\n";
    // After "=" the value ends at a query or punctuation character, as "&" does in
    // "token=abc&x=1". After ":" a quoted key means a JSON member, while a bare key means a header
    // whose value, as in "Cookie: a=1; b=2", may hold spaces and semicolons and so runs to the end
    // of the line.
    const std::string_view stops =
        separator == '=' ? query_stops : (key_quoted ? member_stops : line_stops);
    const std::size_t end = text.find_first_of(stops, at);
    return end == std::string_view::npos ? text.size() : end;
}

// Finds the closing quote, stepping over a backslash and the character after it, so that the inner
// quote of "a\"b" does not end the value early. Without a closing quote the value reaches the end
// of the text, and all of it is masked.
std::size_t quoted_end(std::string_view text, std::size_t at, char quote) {
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return i;
        }
    }
    return text.size();
}

// Reads the text word by word. After a secret name it looks ahead with `p` and moves `at` only
// when a value is found, so a failed look-ahead loses no characters: they are copied by the next
// turns of the loop.
std::string mask_keyed_values(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!is_identifier_char(text[at])) {
            out.push_back(text[at]);
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < text.size() && is_identifier_char(text[at])) {
            ++at;
        }
        out.append(text.substr(start, at - start));
        if (!is_secret_key(text.substr(start, at - start))) {
            continue;
        }
        std::size_t p = at;
        const char before = start > 0 ? text[start - 1] : '\0';
        // The same quote must stand on both sides of the name. It is stepped over to reach the
        // separator, and it selects the JSON rule in value_end().
        const bool key_quoted =
            (before == '"' || before == '\'') && p < text.size() && text[p] == before;
        if (key_quoted) {
            ++p;
        }
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
            ++p;
        }
        if (p >= text.size() || (text[p] != '=' && text[p] != ':')) {
            continue;
        }
        const char separator = text[p++];
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
            ++p;
        }
        std::size_t value_start = p;
        std::size_t value_stop = 0;
        if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
            value_start = p + 1;
            value_stop = quoted_end(text, value_start, text[p]);
        } else {
            value_stop = value_end(text, p, separator, key_quoted);
        }
        // An empty value, as in "token=&x=1", stays visible as empty; a mask there would suggest
        // that a secret had been present.
        if (value_stop == value_start) {
            continue;
        }
        // Copies the separator, blanks and opening quote unchanged. `at` then moves to the closing
        // quote or stop character, which the loop copies, so the text around the mask keeps its
        // form.
        out.append(text.substr(at, value_start - at));
        out += k_mask;
        at = value_stop;
    }
    return out;
}

// The scheme scan has to run before the keyed one. In "token=Bearer abc12345" the keyed value ends
// at the space, so with the order reversed the word "Bearer" would be masked first and "abc12345"
// would remain.
std::string redact_text(std::string_view text, const Literals& literals) {
    return mask_keyed_values(
        mask_scheme_credentials(mask_encoded_literals(mask_literals(text, literals), literals)));
}

// Null is kept, so a reader can still tell that no value was set. Any other type, whole objects
// and arrays included, becomes the mask string.
json masked(const json& value) {
    return value.is_null() ? value : json(k_mask);
}

bool names_secret_header(const json& object) {
    return std::ranges::any_of(k_pair_names, [&](std::string_view member) {
        const auto found = object.find(member);
        // The type is checked first because get_ref() throws when the member is not a string.
        return found != object.end() && found->is_string() &&
               is_secret_key(found->get_ref<const std::string&>());
    });
}

json redact_json(const json& value, const Literals& literals) {
    switch (value.type()) {
        case json::value_t::object: {
            const bool secret_pair = names_secret_header(value);
            json out = json::object();
            for (const auto& [key, member] : value.items()) {
                // A key can contain a known secret itself, so it is masked too. Two keys that end
                // up with the same text share one member, and the later one stays.
                const std::string name = mask_literals(key, literals);
                // Asks about the original key, not the masked `name`: if a known secret happened
                // to be "token", the masked key would no longer be recognised.
                if (is_secret_key(key) || (secret_pair && is_one_of(key, k_pair_values))) {
                    out[name] = masked(member);
                } else {
                    out[name] = redact_json(member, literals);
                }
            }
            return out;
        }
        case json::value_t::array: {
            // A two-element array that starts with a secret name is read as a [name, value] pair,
            // so ["Cookie", "a=1"] keeps its name and loses its value.
            if (value.size() == 2 && value[0].is_string() &&
                is_secret_key(value[0].get_ref<const std::string&>())) {
                return json::array({value[0], masked(value[1])});
            }
            json out = json::array();
            for (const json& element : value) {
                out.push_back(redact_json(element, literals));
            }
            return out;
        }
        case json::value_t::string:
            return redact_text(value.get_ref<const std::string&>(), literals);
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            // With "1234" known, the number 51234 turns into the mask, which changes its type from
            // number to string.
            return literals.held_by(value.dump()) ? json(k_mask) : value;
        default:
            return value;
    }
}

// The same walk as redact_json() without the rules on names, schemes and pairs: {"token": "abc"}
// passes unchanged unless the value holds a known secret.
json mask_known_secrets(const json& value, const Literals& literals) {
    switch (value.type()) {
        case json::value_t::object: {
            json out = json::object();
            for (const auto& [key, member] : value.items()) {
                out[mask_literals(key, literals)] = mask_known_secrets(member, literals);
            }
            return out;
        }
        case json::value_t::array: {
            json out = json::array();
            for (const json& element : value) {
                out.push_back(mask_known_secrets(element, literals));
            }
            return out;
        }
        case json::value_t::string:
            return mask_encoded_literals(
                mask_literals(value.get_ref<const std::string&>(), literals), literals);
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return literals.held_by(value.dump()) ? json(k_mask) : value;
        default:
            return value;
    }
}

}  // namespace

bool is_secret_key(std::string_view name) {
    std::string folded;
    for (const char c : name) {
        if (c != '-' && c != '_') {
            folded.push_back(lower(c));
        }
    }
    // The whole folded name has to match: "X-Api-Key" becomes "xapikey" and is found, while
    // "tokenizer" is not.
    return std::ranges::find(k_secret_keys, folded) != k_secret_keys.end() ||
           std::ranges::find(k_credential_keys, folded) != k_credential_keys.end();
}

// The table is built once per call and passed by reference through the recursion, so the forms are
// not worked out again for each string.
json redact(const json& value, std::span<const std::string> known_secrets) {
    return redact_json(value, Literals(known_secrets));
}

std::string redact(std::string_view text, std::span<const std::string> known_secrets) {
    return redact_text(text, Literals(known_secrets));
}

json redact_known_secrets(const json& value, std::span<const std::string> known_secrets) {
    return mask_known_secrets(value, Literals(known_secrets));
}

}  // namespace integrations::vault
