/*
 * Exercises working-time calendars through the HTTP API: who may read and change them, how input
 * is checked, and when a change creates a new revision. A shared fixture unwraps answers, creates
 * calendars and reads stored revisions directly from the server's database. Small builders
 * assemble weekdays, periods and holidays as JSON, and two tables of cases send one bad or
 * borderline value at a time, expecting an exact message under an exact field. The last test
 * leaves the server aside and checks the time zone lookup against the system's zones and a
 * temporary folder.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "admin/calendars/service.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

// Path of the calendar that the tests expect to find already in place. It is wrapped in
// std::string before a suffix is added, because a string_view cannot be joined to a literal with
// plus.
constexpr std::string_view k_default = "/api/calendars/cal-demo-comercial";

// Weekdays 1 to 5, each with 09:00 to 12:00 and 13:00 to 18:00, which makes 8 hours a day and 40 a
// week. Days and periods are in ascending order, so the value can be compared directly with what
// the server returns.
json office_week() {
    json days = json::array();
    for (int day = 1; day <= 5; ++day) {
        days.push_back({{"weekday", day},
                        {"periods", json::array({{{"start", "09:00"}, {"end", "12:00"}},
                                                 {{"start", "13:00"}, {"end", "18:00"}}})}});
    }
    return days;
}

class Calendars : public ServerTest {
  protected:
    // Checks the status and hands back the data of the answer. The ASSERT macros return without a
    // value and so cannot be used here; a failed request is recorded with EXPECT and yields null
    // instead, which keeps the caller from reading a missing response.
    json data_with(const httplib::Result& result, int status) const {
        EXPECT_TRUE(result);
        if (!result) {
            return nullptr;
        }
        EXPECT_EQ(result->status, status) << result->body;
        return data_of(result);
    }

    // Returns the id of the new calendar. If the answer holds no id, the conversion throws and
    // GoogleTest reports the test as failed, so callers need no check of their own.
    std::string create(const std::string& token, const json& body) const {
        return data_with(post("/api/calendars", body.dump(), token), 201)["id"].get<std::string>();
    }

    // Reads one stored revision through the service, so that tests can look at earlier states and
    // not just the current one. The organisation is fixed to org-demo, and the result is empty
    // when the revision is not found.
    std::optional<admin::calendars::CalendarRevision> revision(const std::string& calendar_id,
                                                               std::int64_t number) const {
        return m_server->server().database().read([&](db::Connection& connection) {
            return admin::calendars::calendar_revision(connection, "org-demo", calendar_id, number);
        });
    }
};

// The reader is a member without the administrator flag, so this also shows that reading needs no
// special role.
TEST_F(Calendars, TheSeededDefaultIsReadByEveryMember) {
    const std::string bruno = sign_in("bruno.modelador");
    const json list = data_with(get("/api/calendars", bruno), 200);
    // Stops the test before the first entry is read from a list that might be empty.
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0]["id"], "cal-demo-comercial");
    EXPECT_EQ(list[0]["name"], "Comercial");
    EXPECT_EQ(list[0]["isDefault"], true);
    EXPECT_EQ(list[0]["timezone"], "America/Sao_Paulo");
    EXPECT_EQ(list[0]["workdays"], office_week());
    // The whole list is compared, so the options route may give nothing beyond id and name.
    EXPECT_EQ(data_with(get("/api/calendars/options", bruno), 200),
              json::array({{{"id", "cal-demo-comercial"}, {"name", "Comercial"}}}));

    // Holidays page like every list: twelve to a page.
    EXPECT_EQ(data_with(get(std::string{k_default} + "/holidays/paginator", bruno), 200)["total"],
              10);
    const json holidays = data_with(get(std::string{k_default} + "/holidays?page=1", bruno), 200);
    // Ten holidays fit on one page of twelve, so the page and the total agree.
    ASSERT_EQ(holidays.size(), 10U);
    EXPECT_EQ(holidays[0]["date"], "2027-01-01");
    EXPECT_EQ(holidays[0]["recurring"], true);
}

// Two kinds of refusal are told apart: a member who may read but not change gets 403, while an
// administrator of another organisation gets 404, as if the calendar did not exist.
TEST_F(Calendars, OnlyAdminsChangeAndOtherOrganisationsSeeNothing) {
    const std::string bruno = sign_in("bruno.modelador");
    EXPECT_EQ(post("/api/calendars", json{{"name", "Plantão"}}.dump(), bruno)->status, 403);
    EXPECT_EQ(put(std::string{k_default}, json{{"name", "Outro"}}.dump(), bruno)->status, 403);
    EXPECT_EQ(
        put(std::string{k_default} + "/holidays", json{{"holidays", json::array()}}.dump(), bruno)
            ->status,
        403);

    const std::string joana = sign_in("joana.segunda");
    EXPECT_EQ(data_with(get("/api/calendars", joana), 200), json::array());
    EXPECT_EQ(data_with(get("/api/calendars/options", joana), 200), json::array());
    // The braces run all five requests, from left to right, before the loop looks at the first
    // answer.
    for (const httplib::Result& result :
         {get(std::string{k_default}, joana),
          put(std::string{k_default}, json{{"name", "Tomado"}}.dump(), joana),
          get(std::string{k_default} + "/holidays", joana),
          get(std::string{k_default} + "/holidays/paginator", joana),
          put(std::string{k_default} + "/holidays", json{{"holidays", json::array()}}.dump(),
              joana)}) {
        EXPECT_EQ(result->status, 404) << result->body;
    }
    // Reads the calendar again as its own administrator, to show that the refused renames above
    // had no effect whatever status they returned.
    EXPECT_EQ(data_with(get(std::string{k_default}, sign_in("ana.admin")), 200)["name"],
              "Comercial");
}

// Sends nothing but a padded name, so the trimmed name, the zone, the empty week and the first
// revision number are the server's own doing.
TEST_F(Calendars, CreatedWithDefaultsThenInactivatedAndActivated) {
    const std::string ana = sign_in("ana.admin");
    const json created =
        data_with(post("/api/calendars", json{{"name", "  Plantão  "}}.dump(), ana), 201);
    EXPECT_EQ(created["name"], "Plantão");
    EXPECT_EQ(created["timezone"], "America/Sao_Paulo");
    EXPECT_EQ(created["workdays"], json::array());
    EXPECT_EQ(created["active"], true);
    EXPECT_EQ(created["isDefault"], false);
    EXPECT_EQ(created["revision"], 1);
    const std::string path = "/api/calendars/" + created["id"].get<std::string>();

    EXPECT_EQ(data_with(put(path, json{{"name", "Plantão"}, {"active", false}}.dump(), ana),
                        200)["active"],
              false);
    // The new calendar is the inactive one, so it comes first in the filtered list.
    EXPECT_EQ(data_with(get("/api/calendars?active=false", ana), 200)[0]["id"], created["id"]);
    // Two calendars exist at this point, but the options leave out the inactive one.
    EXPECT_EQ(data_with(get("/api/calendars/options", ana), 200).size(), 1U);
    // Filters are combined: the name would match, but the calendar is inactive, so the list is
    // empty.
    EXPECT_EQ(data_with(get("/api/calendars?q=PLAN&active=true", ana), 200), json::array());
    EXPECT_EQ(data_with(put(path, json{{"name", "Plantão"}, {"active", true}}.dump(), ana),
                        200)["active"],
              true);
    // The default calendar and the one just activated again make two.
    EXPECT_EQ(data_with(get("/api/calendars/paginator?active=true", ana), 200)["total"], 2);
    // An unknown value for the filter is an error and is not treated as if the filter were
    // missing.
    EXPECT_EQ(get("/api/calendars?active=talvez", ana)->status, 400);

    // The default calendar stays active, and nothing else of the refused change is kept.
    const httplib::Result refused =
        put(std::string{k_default}, json{{"name", "Renomeado"}, {"active", false}}.dump(), ana);
    ASSERT_EQ(refused->status, 409);
    EXPECT_EQ(error_code_of(refused), "calendar_in_use");
    const json kept = data_with(get(std::string{k_default}, ana), 200);
    EXPECT_EQ(kept["name"], "Comercial");
    EXPECT_EQ(kept["active"], true);
}

// Walks one calendar from revision 1 to 4 through the API, then reads the stored revisions to show
// that each kept the state of its time. The steps build on one another, so adding or moving a
// change shifts the numbers expected further down.
TEST_F(Calendars, RevisionsFollowWhatCountsAsWorkingTime) {
    const std::string ana = sign_in("ana.admin");
    const std::string id = create(
        ana,
        json{{"name", "Fábrica"}, {"timezone", "America/Manaus"}, {"workdays", office_week()}});
    const std::string path = "/api/calendars/" + id;

    // A new name is no new revision; a new zone, new periods and new holidays are.
    EXPECT_EQ(data_with(put(path, json{{"name", "Fábrica 2"}}.dump(), ana), 200)["revision"], 1);
    // Five weekdays plus one more give the six that revision 3 is expected to hold later.
    json saturday = office_week();
    saturday.push_back(
        {{"weekday", 6}, {"periods", json::array({{{"start", "08:00"}, {"end", "12:00"}}})}});
    EXPECT_EQ(data_with(put(path, json{{"name", "Fábrica 2"}, {"workdays", saturday}}.dump(), ana),
                        200)["revision"],
              2);
    EXPECT_EQ(data_with(put(path, json{{"name", "Fábrica 2"}, {"timezone", "UTC"}}.dump(), ana),
                        200)["revision"],
              3);
    // The padded holiday name matters twice: it must come back trimmed, and sending the same
    // padded list again must still count as no change, so the comparison has to be made on cleaned
    // values.
    const json holidays = {
        {"holidays",
         json::array({{{"date", "2027-06-24"}, {"name", " São João "}, {"recurring", true}}})}};
    const json saved = data_with(put(path + "/holidays", holidays.dump(), ana), 200);
    EXPECT_EQ(saved["revision"], 4);
    EXPECT_EQ(saved["holidays"][0]["name"], "São João");
    // The same list again changes nothing.
    EXPECT_EQ(data_with(put(path + "/holidays", holidays.dump(), ana), 200)["revision"], 4);

    // Revision 1 still has the first zone and five days although both were changed later, so a new
    // revision does not overwrite an old one.
    const std::optional<admin::calendars::CalendarRevision> first = revision(id, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timezone, "America/Manaus");
    EXPECT_EQ(first->workdays.size(), 5U);
    EXPECT_TRUE(first->holidays.empty());
    const std::optional<admin::calendars::CalendarRevision> third = revision(id, 3);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->timezone, "UTC");
    // The change to UTC sent no workdays, yet six are still there: a field left out of the request
    // keeps its value.
    EXPECT_EQ(third->workdays.size(), 6U);
    EXPECT_TRUE(third->holidays.empty());
    const std::optional<admin::calendars::CalendarRevision> fourth = revision(id, 4);
    ASSERT_TRUE(fourth);
    ASSERT_EQ(fourth->holidays.size(), 1U);
    EXPECT_EQ(fourth->holidays[0].date, "2027-06-24");
    EXPECT_TRUE(fourth->holidays[0].recurring);
    // Four is the highest number, which shows that neither the rename nor the repeated holiday
    // list stored a revision.
    EXPECT_FALSE(revision(id, 5));
    // Another organisation's calendar is not found under this one.
    EXPECT_FALSE(m_server->server().database().read([&](db::Connection& connection) {
        return admin::calendars::calendar_revision(connection, "org-segunda", id, 1);
    }));
}

// One variation of a valid calendar. An empty field means that the calendar must be accepted, and
// the message is then not looked at.
struct FieldCase {
    std::string name;
    json body;          // merged into a valid calendar
    std::string field;  // empty: accepted
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c) {
    return out << c.name;
}

// Wraps periods in a week with a single day, so errors about them are reported under workdays[0].
json day_with(const json& periods) {
    return json::array({{{"weekday", 1}, {"periods", periods}}});
}

// Does no checking, because the cases need to build impossible times such as 24:00 as well.
json period(const std::string& start, const std::string& end) {
    return {{"start", start}, {"end", end}};
}

class CalendarFields : public Calendars, public ::testing::WithParamInterface<FieldCase> {};

// Starts from a calendar that is valid as it stands, so a refusal can be put down to the value of
// the case.
TEST_P(CalendarFields, AreChecked) {
    json body = {{"name", "Turno"}, {"timezone", "America/Sao_Paulo"}, {"workdays", json::array()}};
    // update replaces whole top-level members and does not merge deeper: a case that gives
    // workdays swaps out the empty list completely.
    body.update(GetParam().body);
    const httplib::Result result = post("/api/calendars", body.dump(), sign_in("ana.admin"));
    if (GetParam().field.empty()) {
        EXPECT_EQ(result->status, 201) << result->body;
        return;
    }
    ASSERT_EQ(result->status, 400) << result->body;
    // The field is one flat key such as "workdays[0].periods[1]", not a path through nested
    // objects, so the spelling of indexes and dots is part of what clients depend on.
    EXPECT_EQ(body_of(result)["error"]["fields"][GetParam().field], GetParam().message)
        << result->body;
}

// Periods may touch but not overlap: 08:00 to 12:00 followed by 12:00 to 14:00 passes, while 11:00
// to 14:00 after 08:00 to 12:00 shares an hour and is refused. The blame goes to the later entry
// in the order sent, even when it starts earlier in the day, so indexes must not be taken from a
// sorted copy. The seven periods are otherwise valid and apart from each other, which leaves their
// number as the sole reason for refusal.
INSTANTIATE_TEST_SUITE_P(
    Calendars, CalendarFields,
    ::testing::Values(
        FieldCase{"EmptyName", {{"name", " "}}, "name", "Informe o nome do calendário."},
        FieldCase{"LongName",
                  {{"name", std::string(81, 'a')}},
                  "name",
                  "O nome deve ter no máximo 80 caracteres."},
        FieldCase{"NestedZone", {{"timezone", "America/Argentina/Buenos_Aires"}}, "", ""},
        FieldCase{"UnknownZone",
                  {{"timezone", "America/Atlantida"}},
                  "timezone",
                  "Informe um fuso horário IANA válido."},
        FieldCase{"ZoneClimbingOut",
                  {{"timezone", "../../etc/passwd"}},
                  "timezone",
                  "Informe um fuso horário IANA válido."},
        FieldCase{"ZoneFolder",
                  {{"timezone", "America"}},
                  "timezone",
                  "Informe um fuso horário IANA válido."},
        FieldCase{"ZoneAbsolute",
                  {{"timezone", "/usr/share/zoneinfo/UTC"}},
                  "timezone",
                  "Informe um fuso horário IANA válido."},
        // Compiled zone files that are no names of the database.
        FieldCase{"ZoneVariantFolder",
                  {{"timezone", "posix/America/Sao_Paulo"}},
                  "timezone",
                  "Informe um fuso horário IANA válido."},
        FieldCase{"ZoneSystemSetting",
                  {{"timezone", "localtime"}},
                  "timezone",
                  "Informe um fuso horário IANA válido."},
        FieldCase{
            "Weekday8",
            {{"workdays", json::array({{{"weekday", 8},
                                        {"periods", json::array({period("09:00", "10:00")})}}})}},
            "workdays[0].weekday",
            "Informe um dia da semana válido."},
        FieldCase{"RepeatedWeekday",
                  {{"workdays",
                    json::array(
                        {{{"weekday", 2}, {"periods", json::array({period("09:00", "10:00")})}},
                         {{"weekday", 2}, {"periods", json::array({period("11:00", "12:00")})}}})}},
                  "workdays[1].weekday",
                  "O dia da semana está repetido."},
        FieldCase{"NoPeriods",
                  {{"workdays", day_with(json::array())}},
                  "workdays[0].periods",
                  "Informe ao menos um período."},
        FieldCase{
            "SevenPeriods",
            {{"workdays", day_with(json::array({period("01:00", "02:00"), period("03:00", "04:00"),
                                                period("05:00", "06:00"), period("07:00", "08:00"),
                                                period("09:00", "10:00"), period("11:00", "12:00"),
                                                period("13:00", "14:00")}))}},
            "workdays[0].periods",
            "Informe no máximo 6 períodos."},
        FieldCase{"Hour24",
                  {{"workdays", day_with(json::array({period("09:00", "24:00")}))}},
                  "workdays[0].periods[0].end",
                  "Informe o horário no formato HH:mm."},
        FieldCase{"ShortTime",
                  {{"workdays", day_with(json::array({period("9:00", "10:00")}))}},
                  "workdays[0].periods[0].start",
                  "Informe o horário no formato HH:mm."},
        FieldCase{"ZeroLength",
                  {{"workdays", day_with(json::array({period("10:00", "10:00")}))}},
                  "workdays[0].periods[0].end",
                  "O fim do período deve ser depois do início."},
        FieldCase{"EndsBeforeStart",
                  {{"workdays", day_with(json::array({period("14:00", "10:00")}))}},
                  "workdays[0].periods[0].end",
                  "O fim do período deve ser depois do início."},
        FieldCase{"Overlap",
                  {{"workdays",
                    day_with(json::array({period("08:00", "12:00"), period("11:00", "14:00")}))}},
                  "workdays[0].periods[1]",
                  "O período sobrepõe outro período do mesmo dia."},
        FieldCase{"OverlapOutOfOrder",
                  {{"workdays",
                    day_with(json::array({period("11:00", "14:00"), period("08:00", "12:00")}))}},
                  "workdays[0].periods[1]",
                  "O período sobrepõe outro período do mesmo dia."},
        FieldCase{"Touching",
                  {{"workdays",
                    day_with(json::array({period("08:00", "12:00"), period("12:00", "14:00")}))}},
                  "",
                  ""}));

// Sorting is needed on both levels: weekdays sent as 3 then 1 come back as 1 then 3, and the
// periods of day 3 sent as 13:00 then 08:00 come back with 08:00 first.
TEST_F(Calendars, WorkdaysAreStoredSorted) {
    const json created = data_with(
        post("/api/calendars",
             json{{"name", "Turno"},
                  {"workdays",
                   json::array(
                       {{{"weekday", 3},
                         {"periods",
                          json::array({period("13:00", "14:00"), period("08:00", "09:00")})}},
                        {{"weekday", 1}, {"periods", json::array({period("08:00", "09:00")})}}})}}
                 .dump(),
             sign_in("ana.admin")),
        201);
    // Array comparison depends on order, so this fails if either the days or the periods stay as
    // they were sent.
    EXPECT_EQ(created["workdays"],
              json::array({{{"weekday", 1}, {"periods", json::array({period("08:00", "09:00")})}},
                           {{"weekday", 3},
                            {"periods",
                             json::array({period("08:00", "09:00"), period("13:00", "14:00")})}}}));
}

// One complete holiday list, since the route replaces the whole list. As with calendar fields, an
// empty field means accepted.
struct HolidayCase {
    std::string name;
    json holidays;
    std::string field;  // empty: accepted
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const HolidayCase& c) {
    return out << c.name;
}

// Builds a one-off holiday unless told otherwise. The date is passed on as given, so cases can use
// dates that do not exist.
json holiday(const std::string& date, const std::string& name, bool recurring = false) {
    return {{"date", date}, {"name", name}, {"recurring", recurring}};
}

class HolidayLists : public Calendars, public ::testing::WithParamInterface<HolidayCase> {};

// A refused list leaves the saved one as it was.
TEST_P(HolidayLists, AreCheckedAsAWhole) {
    const std::string ana = sign_in("ana.admin");
    const std::string path = std::string{k_default} + "/holidays";
    // Taken before the change, so that a refused list can be shown to have left the saved holidays
    // alone.
    const json before = data_with(get(path, ana), 200);
    const httplib::Result result = put(path, json{{"holidays", GetParam().holidays}}.dump(), ana);
    if (GetParam().field.empty()) {
        EXPECT_EQ(result->status, 200) << result->body;
        // The total must equal the number of entries sent. Zero for the empty list shows that the
        // old holidays were replaced and not added to.
        EXPECT_EQ(data_with(get(path + "/paginator", ana), 200)["total"],
                  GetParam().holidays.size());
        return;
    }
    ASSERT_EQ(result->status, 400) << result->body;
    EXPECT_EQ(body_of(result)["error"]["fields"][GetParam().field], GetParam().message)
        << result->body;
    // Some refused lists begin with a valid entry, so this comparison would catch a save that went
    // entry by entry until the first error.
    EXPECT_EQ(data_with(get(path, ana), 200), before);
    // The default calendar is expected at revision 2 before any change, and a refused list must
    // not move it on.
    EXPECT_EQ(data_with(get(std::string{k_default}, ana), 200)["revision"], 2);
}

// A yearly holiday takes its day and month in other years too, so 2027-12-25 yearly clashes with a
// one-off on 2031-12-25, whichever comes first in the list. Two one-offs clash on the full date
// only, so 2027-02-09 and 2028-02-09 can stand together. 29 February is accepted once in 2028,
// refused as a yearly date because most years lack it, and refused in 2027, which is no leap year.
INSTANTIATE_TEST_SUITE_P(
    Calendars, HolidayLists,
    ::testing::Values(
        HolidayCase{"Empty", json::array(), "", ""},
        HolidayCase{
            "SameDate",
            json::array({holiday("2027-04-21", "Tiradentes"), holiday("2027-04-21", "Outro")}),
            "holidays[1].date", "Já existe um feriado nesta data do calendário."},
        HolidayCase{"RecurringMeetsOneOff",
                    json::array({holiday("2027-12-25", "Natal", true),
                                 holiday("2031-12-25", "Natal de 2031")}),
                    "holidays[1].date", "Já existe um feriado nesta data do calendário."},
        HolidayCase{"OneOffMeetsLaterRecurring",
                    json::array({holiday("2031-12-25", "Natal de 2031"),
                                 holiday("2020-12-25", "Natal", true)}),
                    "holidays[1].date", "Já existe um feriado nesta data do calendário."},
        HolidayCase{
            "OneOffsInDifferentYears",
            json::array({holiday("2027-02-09", "Carnaval"), holiday("2028-02-09", "Outro")}), "",
            ""},
        HolidayCase{"LeapDayOnce", json::array({holiday("2028-02-29", "Bissexto")}), "", ""},
        HolidayCase{"LeapDayYearly", json::array({holiday("2028-02-29", "Bissexto", true)}),
                    "holidays[0].date", "Um feriado anual não pode cair em 29 de fevereiro."},
        HolidayCase{"NoLeapDay", json::array({holiday("2027-02-29", "Inexistente")}),
                    "holidays[0].date", "Informe uma data válida no formato AAAA-MM-DD."},
        HolidayCase{"Month13", json::array({holiday("2027-13-01", "Mês 13")}), "holidays[0].date",
                    "Informe uma data válida no formato AAAA-MM-DD."},
        HolidayCase{"DayMonthYear", json::array({holiday("25/12/2027", "Natal")}),
                    "holidays[0].date", "Informe uma data válida no formato AAAA-MM-DD."},
        HolidayCase{"NoName",
                    json::array({holiday("2027-01-01", "Bom", true), holiday("2027-11-20", "  ")}),
                    "holidays[1].name", "Informe a descrição do feriado."},
        HolidayCase{"LongName", json::array({holiday("2027-11-20", std::string(121, 'x'))}),
                    "holidays[0].name", "A descrição deve ter no máximo 120 caracteres."}));

// Text in place of the list is reported under holidays itself, without an index, since there is no
// entry to point to.
TEST_F(Calendars, HolidaysNeedAList) {
    const std::string ana = sign_in("ana.admin");
    const httplib::Result result =
        put(std::string{k_default} + "/holidays", json{{"holidays", "2027-01-01"}}.dump(), ana);
    ASSERT_EQ(result->status, 400);
    EXPECT_EQ(body_of(result)["error"]["fields"]["holidays"], "Informe a lista de feriados.");
}

// The first part uses the default folder and needs the system's zone files to be installed. The
// second passes its own folder, so its result depends on nothing but the files written here.
TEST(TimeZoneNames, AreLookedUpOnlyWhenWellFormed) {
    using admin::calendars::is_time_zone;
    EXPECT_TRUE(is_time_zone("America/Sao_Paulo"));
    EXPECT_TRUE(is_time_zone("UTC"));
    EXPECT_TRUE(is_time_zone("Etc/GMT+3"));
    // These fail for their form: an empty name or segment, a dot, a trailing slash, a space or a
    // backslash.
    for (const std::string_view bad :
         {"", "America/../UTC", "./UTC", "America//Sao_Paulo", "America/Sao_Paulo/", "zone.tab",
          "America/Sao Paulo", "America\\Sao_Paulo"}) {
        EXPECT_FALSE(is_time_zone(bad)) << bad;
    }
    // A folder of only zone files: a name matching the pattern is found only as a compiled zone.
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "varnel_zoneinfo";
    // Creates the temporary folder and the subfolder in one call, and does not fail if an earlier
    // run left them behind.
    std::filesystem::create_directories(folder / "Mar");
    // "TZif" is the signature that opens a compiled zone file. The stream is a temporary that
    // closes at the end of the statement, so the bytes are on disk before the lookup reads them.
    std::ofstream(folder / "Mar" / "Alto", std::ios::binary) << "TZif2 rest";
    // Its name is well formed and the file exists, so only its content can show that it is no
    // zone.
    std::ofstream(folder / "leapseconds") << "# not a zone\n";
    EXPECT_TRUE(is_time_zone("Mar/Alto", folder));
    EXPECT_FALSE(is_time_zone("leapseconds", folder));
    // A folder is no zone either, although its name is well formed and the path exists.
    EXPECT_FALSE(is_time_zone("Mar", folder));
    // The checks above use EXPECT, which does not end the test, so a failed one still reaches this
    // cleanup.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace devserver::testing
