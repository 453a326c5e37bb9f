/*
 * Runs the rules for application codes, names, audiences, public access and a flow's pending
 * configuration directly on in-memory values and compares what they return. The table-driven
 * suites share one shape: a case struct, a printer for it, a parameterised test body and a list of
 * rows. Codes and audiences are normalised before they are judged, and public access takes two
 * steps: read_public_access cleans the body, then public_access_errors judges the result against a
 * form, a start event and the field states at the start. The form, those states and an accepted
 * body are shared constants, so tests copy them before changing anything. The code, name and
 * public-access tests compare whole messages, so rewording one in the rules means editing the rows
 * here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/json_body.h"
#include "logic/catalog_rules.h"

namespace logic::catalog {
namespace {

using nlohmann::json;

// An empty error means the code is accepted. The normalized text is compared for refused codes
// too, so a row such as "   " also fixes that trimming leaves an empty string.
struct CodeCase {
    std::string typed;
    std::string normalized;
    std::optional<std::string> error;
};

// gtest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing row is printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const CodeCase& c) {
    return out << '"' << c.typed << '"';
}

class Code : public ::testing::TestWithParam<CodeCase> {};

// The check receives the normalised text, not the typed one. "A" becomes "a" and is then refused
// for its length, while "  Compras-2024_A \t" passes because its spaces, tab and capitals are gone
// by then.
TEST_P(Code, IsTrimmedAndLowerCasedBeforeItIsChecked) {
    const std::string code = normalize_code(GetParam().typed);
    EXPECT_EQ(code, GetParam().normalized);
    EXPECT_EQ(code_error(code), GetParam().error);
}

const std::string k_bad_code = "Use de 2 a 64 letras minúsculas, números, hífen ou sublinhado.";

// The rows sit on both sides of the limits: two and 64 characters pass, one and 65 do not. An
// empty code has its own message, separate from the one for a bad length or character. "férias"
// shows that an accented letter is refused here, although names accept it.
INSTANTIATE_TEST_SUITE_P(
    Rules, Code,
    ::testing::Values(CodeCase{"  Compras-2024_A \t", "compras-2024_a", std::nullopt},
                      CodeCase{"ab", "ab", std::nullopt},
                      CodeCase{std::string(64, 'x'), std::string(64, 'x'), std::nullopt},
                      CodeCase{"   ", "", "Informe o código do aplicativo."},
                      CodeCase{"A", "a", k_bad_code}, CodeCase{"com.pras", "com.pras", k_bad_code},
                      CodeCase{"com pras", "com pras", k_bad_code},
                      CodeCase{"férias", "férias", k_bad_code},
                      CodeCase{std::string(65, 'x'), std::string(65, 'x'), k_bad_code}));

struct NameCase {
    std::string name;
    std::optional<std::string> error;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << '"' << c.name << '"';
}

const std::string k_control = "O nome não pode conter caracteres de controle.";

class Name : public ::testing::TestWithParam<NameCase> {};

// The limit is an argument of name_error rather than part of the rule; 80 here is what the 80 and
// 81 character rows are built around.
TEST_P(Name, NeedsLettersOrDigitsWithoutControlCharactersWithinTheLimit) {
    EXPECT_EQ(http::name_error(GetParam().name, 80), GetParam().error);
}

// The row with an embedded NUL passes its length, 4, because building a string from the bare
// literal would stop at the NUL and leave "Nu", which is a valid name. Control characters here
// reach beyond ASCII: U+0085, the line and paragraph separators, and the bidirectional embeddings,
// overrides and isolates that can reorder displayed text. The zero-width joiner and the
// right-to-left mark are accepted.
INSTANTIATE_TEST_SUITE_P(
    Rules, Name,
    ::testing::Values(
        NameCase{"Pessoas", std::nullopt}, NameCase{"Ação", std::nullopt},
        NameCase{"É", std::nullopt}, NameCase{"2024", std::nullopt},
        // 80 characters of two bytes each: counted as characters, not bytes.
        NameCase{[] {
                     // Built by a loop because the count-and-character constructor repeats a
                     // single byte and "é" takes two. The result is 160 bytes, so a limit measured
                     // in bytes would refuse it.
                     std::string text;
                     for (int i = 0; i < 80; ++i) {
                         text += "é";
                     }
                     return text;
                 }(),
                 std::nullopt},
        NameCase{std::string(81, 'a'), "O nome deve ter no máximo 80 caracteres."},
        NameCase{"", "Informe o nome."},
        NameCase{"Linha\nnova", "O nome não pode conter caracteres de controle."},
        NameCase{std::string("Nu\0l", 4), k_control}, NameCase{"Próxima\u0085linha", k_control},
        NameCase{"Linha\u2028nova", k_control}, NameCase{"Parágrafo\u2029novo", k_control},
        NameCase{"Relatório\u202Efdp.exe", k_control}, NameCase{"\u202Aesquerda\u202C", k_control},
        NameCase{"\u2066isolado\u2069", k_control},
        // Joiners and marks that only shape the text stay.
        NameCase{"Família \U0001F468\u200D\U0001F469", std::nullopt},
        NameCase{"\u05E9\u05DC\u05D5\u05DD\u200F", std::nullopt},
        NameCase{"---", "O nome deve conter letras ou números."},
        NameCase{"«»", "O nome deve conter letras ou números."}));

// The option lifts the letter-or-digit rule alone; the second check shows that a control character
// between the dashes is still refused.
TEST(Rules, ANameWithoutLettersPassesWhereTheyAreNotRequired) {
    EXPECT_EQ(http::name_error("---", 80, http::LetterOrDigit::not_required), std::nullopt);
    EXPECT_EQ(http::name_error("-\u202E-", 80, http::LetterOrDigit::not_required), k_control);
}

// Relies on a default-constructed Audience meaning everyone, so changing the defaults of that type
// changes what these rows test.
Audience everyone() {
    return Audience{};
}
Audience team(std::string id) {
    return Audience{AudienceType::team, std::move(id)};
}
Audience user(std::string id) {
    return Audience{AudienceType::user, std::move(id)};
}

struct AudienceCase {
    std::string name;
    std::vector<Audience> before;
    Audience added;
    std::vector<Audience> after;
};

std::ostream& operator<<(std::ostream& out, const AudienceCase& c) {
    return out << c.name;
}

class AddAudience : public ::testing::TestWithParam<AudienceCase> {};

// add_audience edits the list in place. Comparing whole vectors checks the order as well, so a new
// audience has to land at the end and a repeat must not move the existing entry.
TEST_P(AddAudience, FollowsTheEditorsRule) {
    std::vector<Audience> list = GetParam().before;
    add_audience(list, GetParam().added);
    EXPECT_EQ(list, GetParam().after);
}

// The last argument turns each row's name into part of the test name, so names must be unique
// within the suite and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, AddAudience,
    ::testing::Values(
        AudienceCase{
            "everyone_replaces_two_named", {user("u1"), team("t1")}, everyone(), {everyone()}},
        AudienceCase{"a_team_removes_everyone", {everyone()}, team("t1"), {team("t1")}},
        AudienceCase{
            "a_repeat_is_ignored", {team("t1"), user("u1")}, team("t1"), {team("t1"), user("u1")}},
        AudienceCase{"same_id_other_type_is_another_audience",
                     {team("x")},
                     user("x"),
                     {team("x"), user("x")}},
        AudienceCase{"everyone_twice_stays_one", {everyone()}, everyone(), {everyone()}}),
    [](const auto& param_info) { return param_info.param.name; });

// The entries are folded from left to right: u1 gives [u1], "all" replaces it with [everyone], t1
// replaces that with [t1], r1 is appended without its spaces, and the second t1 is ignored. The
// result is [t1, r1], with ids taken from "value" and "subjectId" as well as "id".
TEST(ReadAudiences, FoldsTheListAndTakesTheIdFromItsOtherNames) {
    const AudienceReading reading = read_audiences(json::parse(R"([
        {"type": "user", "id": "u1"}, {"type": "all"}, {"type": "team", "value": "t1"},
        {"type": "role", "subjectId": " r1 "}, {"type": "team", "id": "t1"}])"));
    // The error is dereferenced only when the assertion fails, which is exactly when it holds a
    // value.
    ASSERT_FALSE(reading.error) << *reading.error;
    EXPECT_EQ(reading.audiences,
              (std::vector<Audience>{team("t1"), Audience{AudienceType::role, "r1"}}));
}

struct BadAudienceCase {
    std::string name;
    json value;
};

std::ostream& operator<<(std::ostream& out, const BadAudienceCase& c) {
    return out << c.name;
}

class BadAudiences : public ::testing::TestWithParam<BadAudienceCase> {};

// Only the presence of an error is checked, not its text, so these messages can be reworded
// freely.
TEST_P(BadAudiences, AreRefused) {
    EXPECT_TRUE(read_audiences(GetParam().value).error);
}

// An id made of spaces is refused just like a missing one, and a bare "all" string is refused
// because entries must be objects.
INSTANTIATE_TEST_SUITE_P(
    Rules, BadAudiences,
    ::testing::Values(BadAudienceCase{"not_a_list", json::object()},
                      BadAudienceCase{"unknown_type", json::parse(R"([{"type": "robot"}])")},
                      BadAudienceCase{"team_without_id", json::parse(R"([{"type": "team"}])")},
                      BadAudienceCase{"blank_id", json::parse(R"([{"type": "user", "id": " "}])")},
                      BadAudienceCase{"scalar_entry", json::parse(R"(["all"])")}),
    [](const auto& param_info) { return param_info.param.name; });

// A form with what the start-step checks look at: a plain text, a required file, a text filled
// from a data source (required), a hidden field, an info block and a table.
const json k_form = json::parse(R"({"fields": [
    {"id": "nome", "type": "text", "label": "Nome"},
    {"id": "anexo", "type": "file", "label": "Anexo", "validations": {"required": true}},
    {"id": "cliente", "type": "text", "label": "Cliente", "props": {"dataSourceId": "ds-1"},
     "validations": {"required": true}},
    {"id": "interno", "type": "text", "label": "Interno"},
    {"id": "aviso", "type": "info", "label": "Aviso"},
    {"id": "itens", "type": "table", "label": "Itens"}]})");
// Hides "interno" at the start step, which is what makes sharing that field an error in the rows
// below.
const json k_start_states = json::parse(R"({"interno": {"visible": false}})");
// What an empty form of the same version allows.
const json k_fine = json::parse(R"({"enabled": false, "identification": [
    {"key": "cpf-do_titular", "label": "CPF", "type": "text", "required": true}],
    "sharedFieldIds": ["nome", "itens"], "sharedDocuments": false, "allowAttachments": false})");

// field is the key expected in the error object, either a setting such as "enabled" or a path such
// as "identification.1.key", where the index counts from zero.
struct AccessCase {
    std::string name;
    json patch;  // merged into k_fine
    std::string field;
    std::string message;
    bool has_start = true;
};

std::ostream& operator<<(std::ostream& out, const AccessCase& c) {
    return out << c.name;
}

// The tests without parameters use other suite names because gtest requires all tests of one suite
// to share the same fixture class.
class PublicAccess : public ::testing::TestWithParam<AccessCase> {};

// The baseline for the refusal rows: as long as k_fine gives no errors, an error in a patched copy
// comes from the patch or from the missing start event.
TEST(PublicAccessChecks, AcceptAConfigurationWithinTheRules) {
    EXPECT_EQ(public_access_errors(read_public_access(k_fine).config, k_form, true, k_start_states),
              json::object());
}

TEST_P(PublicAccess, RefusesWhatBreaksOneRule) {
    json body = k_fine;
    // A merge patch merges objects key by key but replaces arrays whole, so a row's
    // "identification" or "sharedFieldIds" takes the place of the list in k_fine instead of
    // extending it.
    body.merge_patch(GetParam().patch);
    const PublicAccessReading reading = read_public_access(body);
    // Each row must get through reading without errors, so that the refusal comes from the second
    // step. Stopping here keeps a reading problem from showing up as a confusing mismatch further
    // down.
    ASSERT_EQ(reading.errors, json::object());
    const json errors =
        public_access_errors(reading.config, k_form, GetParam().has_start, k_start_states);
    // This has to be an ASSERT: errors is const, and indexing a const json object with a key it
    // lacks is undefined behaviour.
    ASSERT_TRUE(errors.contains(GetParam().field)) << errors.dump();
    EXPECT_EQ(errors[GetParam().field], GetParam().message);
    // A single entry proves that the broken rule does not set off others, so a row must break one
    // rule at a time.
    EXPECT_EQ(errors.size(), 1U) << errors.dump();
}

// Keys run k0, k1 and so on: distinct and starting with a letter, so thirteen rows break the limit
// of 12 and no key rule.
json rows(std::size_t count) {
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(json{{"key", "k" + std::to_string(i)}, {"label", "L"}, {"type", "text"}});
    }
    return list;
}

// Repeats one valid field on purpose. With 101 entries the list is both too long and full of
// duplicates, and the expected message is the one about length, so that rule has to win over the
// uniqueness one.
json shared(std::size_t count) {
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back("nome");
    }
    return list;
}

// Some rows carry extra settings to keep a second rule quiet.
// "enabled_with_required_internal_source" also allows attachments, because otherwise the required
// file "anexo" would add its own error; what remains is "cliente", required and filled from a data
// source. In "repeated_key", " a " collides with "a" only after trimming, and the error lands on
// the later row, index 1. "no_start_event" has an empty patch, as the false flag alone causes the
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Rules, PublicAccess,
    ::testing::Values(
        AccessCase{"thirteen_rows",
                   {{"identification", rows(13)}},
                   "identification",
                   "Informe no máximo 12 campos de identificação."},
        AccessCase{"key_starting_with_a_digit",
                   {{"identification", json::parse(R"([{"key":"1a","label":"A","type":"text"}])")}},
                   "identification.0.key",
                   "A chave deve ser alfanumérica e ter até 64 caracteres."},
        AccessCase{
            "key_with_a_dot",
            {{"identification", json::parse(R"([{"key":"a.b","label":"A","type":"text"}])")}},
            "identification.0.key",
            "A chave deve ser alfanumérica e ter até 64 caracteres."},
        AccessCase{"repeated_key",
                   {{"identification", json::parse(R"([{"key":"a","label":"A","type":"text"},
                                                       {"key":" a ","label":"B","type":"date"}])")}},
                   "identification.1.key",
                   "A chave de identificação não pode se repetir."},
        AccessCase{"blank_label",
                   {{"identification", json::parse(R"([{"key":"a","label":"  ","type":"text"}])")}},
                   "identification.0.label",
                   "Informe um rótulo de até 100 caracteres."},
        AccessCase{"long_label",
                   {{"identification",
                     json::array({json{
                         {"key", "a"}, {"label", std::string(101, 'x')}, {"type", "text"}}})}},
                   "identification.0.label",
                   "Informe um rótulo de até 100 caracteres."},
        AccessCase{"unknown_type",
                   {{"identification", json::parse(R"([{"key":"a","label":"A","type":"cpf"}])")}},
                   "identification.0.type",
                   "Informe text, email, phone, number ou date."},
        AccessCase{"too_many_shared",
                   {{"sharedFieldIds", shared(101)}},
                   "sharedFieldIds",
                   "Informe no máximo 100 campos compartilhados."},
        AccessCase{"no_start_event", json::object(), "flow",
                   "A versão precisa ter uma etapa inicial.", false},
        AccessCase{"enabled_with_required_internal_source",
                   {{"enabled", true}, {"allowAttachments", true}},
                   "enabled",
                   "Campos obrigatórios com fonte interna não podem ser publicados externamente."},
        AccessCase{"repeated_shared_field",
                   {{"sharedFieldIds", {"nome", "nome"}}},
                   "sharedFieldIds",
                   "Os campos devem ser únicos e válidos."},
        AccessCase{"blank_shared_field",
                   {{"sharedFieldIds", {" "}}},
                   "sharedFieldIds",
                   "Os campos devem ser únicos e válidos."},
        AccessCase{"shared_field_hidden_at_the_start",
                   {{"sharedFieldIds", {"interno"}}},
                   "sharedFieldIds",
                   "Inclua apenas campos editáveis e visíveis na etapa inicial."},
        AccessCase{"shared_field_from_a_data_source",
                   {{"sharedFieldIds", {"cliente"}}},
                   "sharedFieldIds",
                   "Inclua apenas campos editáveis e visíveis na etapa inicial."},
        AccessCase{"shared_field_deleted_from_the_form",
                   {{"sharedFieldIds", {"apagado"}}},
                   "sharedFieldIds",
                   "Inclua apenas campos editáveis e visíveis na etapa inicial."},
        AccessCase{"shared_info_block",
                   {{"sharedFieldIds", {"aviso"}}},
                   "sharedFieldIds",
                   "Inclua apenas campos editáveis e visíveis na etapa inicial."},
        AccessCase{"shared_file_without_attachments",
                   {{"sharedFieldIds", {"anexo"}}},
                   "sharedFieldIds",
                   "Habilite anexos para compartilhar campos de arquivo."}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(PublicAccessChecks, ARequiredFileNeedsAttachmentsOnceEnabled) {
    // Without the internal-source field, so that only the file rule applies.
    json form = k_form;
    // Position 2 is "cliente", counting from zero, so this index must follow any reordering of the
    // fields in k_form.
    form["fields"].erase(2);
    json body = k_fine;
    body["enabled"] = true;
    EXPECT_EQ(public_access_errors(read_public_access(body).config, form, true, k_start_states),
              json({{"allowAttachments",
                     "Habilite anexos para publicar campos de arquivo obrigatórios."}}));
    // With attachments allowed the required file no longer blocks publication, and "anexo" itself
    // may be shared, which the "shared_file_without_attachments" row refuses.
    body["allowAttachments"] = true;
    body["sharedFieldIds"].push_back("anexo");
    EXPECT_EQ(public_access_errors(read_public_access(body).config, form, true, k_start_states),
              json::object());
}

// Flags count only when they are the JSON value true: "yes" and 1 become false without an error,
// for "required" inside a row too. The type " EMAIL " is both trimmed and lower-cased, so it
// matches an allowed type later on.
TEST(PublicAccessReading, TrimsKeysAndLabelsLowerCasesTypesAndKeepsOnlyTrueFlags) {
    const PublicAccessReading reading = read_public_access(json::parse(R"({
        "enabled": "yes", "allowAttachments": true, "sharedDocuments": 1,
        "identification": [{"key": " cpf ", "label": " CPF ", "type": " EMAIL ", "required": 1}],
        "sharedFieldIds": [" nome "]})"));
    EXPECT_EQ(reading.errors, json::object());
    EXPECT_EQ(reading.config, json::parse(R"({"enabled": false, "allowAttachments": true,
        "sharedDocuments": false, "sharedFieldIds": ["nome"],
        "identification": [{"key": "cpf", "label": "CPF", "type": "email", "required": false}]})"));
}

// "consultar" has an empty config and needs a connector; "aprovar" names an assignee type but no
// assignee. "feito" has both, so it must not appear, and neither may the start and end events.
TEST(PendingConfiguration, NamesMissingAssigneesAndConnectorsOncePerElement) {
    const json flow = json::parse(R"({"elements": [
        {"id": "inicio", "type": "startEvent"},
        {"id": "consultar", "type": "serviceTask", "name": "Consultar", "config": {}},
        {"id": "aprovar", "type": "humanTask", "name": "Aprovar", "config": {"assigneeType": "user"}},
        {"id": "feito", "type": "humanTask", "config": {"assigneeType": "user", "assignee": "u"}},
        {"id": "fim", "type": "endEvent"}],
      "connections": [{"id": "c1", "sourceId": "inicio", "targetId": "consultar"},
        {"id": "c2", "sourceId": "consultar", "targetId": "aprovar"},
        {"id": "c3", "sourceId": "aprovar", "targetId": "feito"},
        {"id": "c4", "sourceId": "feito", "targetId": "fim"}]})");
    const json pending = pending_configuration(flow, json::object());
    std::vector<std::string> found;
    for (const json& item : pending) {
        // Joining type and element id makes one comparison cover the kind, the owner, the order
        // and the absence of repeats. The message only has to be non-empty, so its wording is left
        // open.
        found.push_back(item["type"].get<std::string>() + "@" +
                        item["elementId"].get<std::string>());
        EXPECT_FALSE(item["message"].get<std::string>().empty());
    }
    EXPECT_EQ(found, (std::vector<std::string>{"integration@consultar", "responsible@aprovar"}));
}

}  // namespace
}  // namespace logic::catalog
