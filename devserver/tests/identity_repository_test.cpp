/*
 * Checks the identity, security and session repositories straight against SQL, with no server in
 * between. A fixture migrates an in-memory database and seeds three organisations and three
 * people, and the tests then write through one repository method and read back through another, or
 * through SQL where no record carries the column. The repositories are thin objects over one
 * shared connection, so what one of them writes another sees at once. Times are passed in as text
 * rather than read from a clock, which makes expiry and lock results repeatable. Several tests
 * depend on the order of their calls, since a token, a challenge or a recovery code answers
 * differently once it has been used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "auth/crypto.h"
#include "auth/session_repository.h"
#include "db/database.h"
#include "db/migrations.h"
#include "identity/identity_repository.h"
#include "identity/security_repository.h"

namespace {

using auth::MembershipRole;
using auth::PasswordPolicy;
using identity::IdentityRepository;
using identity::LinkKind;
using identity::SecurityRepository;

// The one "now" of these tests. Times are UTC text of fixed width, so comparing them as strings
// also compares them in time.
constexpr std::string_view k_now = "2030-01-01T10:00:00Z";
// The same instant as an owned string: a string_view does not convert to std::string implicitly,
// so the brace-built rows below could not take k_now itself.
const std::string k_now_text{k_now};

// Zeta and Beta are active, Casa is suspended. Ana belongs to all three (admin of Beta), Rui
// (inactive) to Zeta, Zé to Beta and Casa. Zeta has its own rules and requires a second
// factor; so does Casa, whose rules no longer count.
class IdentityRepositoryTest : public ::testing::Test {
  protected:
    // The order matters: the migrations create the tables, then organisations and users go in, and
    // then the rows that name them by id. The later statements change or refer to people created a
    // few lines earlier.
    void SetUp() override {
        db::migrate(m_connection, db::embedded_migrations());
        // The ids run against the names on purpose of the listing test: org-b is Beta and org-a is
        // Zeta, so sorting by id and sorting by name give different results.
        organization("org-b", "beta", "Beta", "active");
        organization("org-a", "zeta", "Zeta", "active");
        organization("org-c", "casa", "Casa", "suspended");
        IdentityRepository people(m_connection);
        // The fields are id, login, email, name and password hash. The hashes are plain markers,
        // because the repository stores and returns the text without checking it.
        people.create_user({"usr-ana", "ana", "ana@a.dev", "Ana Souza", "hash-ana"}, k_now);
        people.create_user({"usr-rui", "rui", "rui@a.dev", "Rui Lima", "hash-rui"}, k_now);
        people.create_user({"usr-ze", "ze", "ze@b.dev", "Zé Dias", "hash-ze"}, k_now);
        // create_user takes neither a status nor a platform flag and yields an active person
        // without platform rights, so the two exceptions are set by SQL afterwards.
        run("UPDATE users SET status = 'inactive' WHERE id = 'usr-rui'");
        run("UPDATE users SET platform_admin = 1 WHERE id = 'usr-ana'");
        // add_membership has no role parameter and gives the member role, so the one admin
        // membership has to be inserted directly.
        run("INSERT INTO memberships (user_id, organization_id, role, created_at) VALUES"
            " ('usr-ana', 'org-b', 'admin', '2029-01-01T00:00:00Z')");
        people.add_membership("usr-ana", "org-a", k_now);
        people.add_membership("usr-ana", "org-c", k_now);
        people.add_membership("usr-rui", "org-a", k_now);
        people.add_membership("usr-ze", "org-b", k_now);
        people.add_membership("usr-ze", "org-c", k_now);
        // Beta gets no row here, which is how the tests reach the default policy. Casa's minimum
        // of 20 differs from Zeta's 12, so it would show up if a suspended organisation's rules
        // were counted.
        run("INSERT INTO password_policies (organization_id, min_length, require_upper,"
            " max_attempts, lock_minutes) VALUES ('org-a', 12, 1, 3, 30), ('org-c', 20, 0, 5, 15)");
        // Three situations for the lifetime: Zeta has a value of 120, Casa has a row whose value
        // is NULL, and Beta has no row. The last two are both expected to give the default.
        run("INSERT INTO organization_security (organization_id, require_two_factor,"
            " session_ttl_minutes) VALUES ('org-a', 1, 120), ('org-c', 1, NULL)");
        // The domain a.dev is registered twice, for active Zeta and suspended Casa, so a listing
        // over organisations has to come out with it once.
        run("INSERT INTO organization_domains (organization_id, domain) VALUES"
            " ('org-a', 'a.dev'), ('org-b', 'b.dev'), ('org-c', 'a.dev')");
    }

    // Binds the four varying values and the creation time to ?1 to ?5 in argument order. The
    // regional settings are the same for the three seeded organisations because no test tells them
    // apart by these.
    void organization(std::string_view id, std::string_view code, std::string_view name,
                      std::string_view status) {
        m_connection
            .prepare(
                "INSERT INTO organizations (id, code, name, status, timezone, locale,"
                " date_format, time_format, number_format, currency, created_at) VALUES"
                " (?1, ?2, ?3, ?4, 'America/Sao_Paulo', 'pt-BR', 'dd/MM/yyyy', 'HH:mm',"
                " 'pt-BR', 'BRL', ?5)")
            .bind(id, code, name, status, k_now)
            .run();
    }

    // For a single statement without parameters; values are written into the SQL text by the
    // caller.
    void run(std::string_view sql) { m_connection.prepare(sql).run(); }

    // An in-memory database lives as long as its connection. GoogleTest builds a new fixture
    // object for each test, so each starts from an empty database and nothing written in one test
    // reaches the next.
    db::Connection m_connection = db::Connection::open(":memory:");
};

// The lookup compares the text as given: "ana" and the email match, while "ANA" finds nobody, so
// callers have to lower the case first. The display name is no key either, an empty login matches
// nobody, and the inactive usr-rui is still found, which leaves judging the status to the caller.
TEST_F(IdentityRepositoryTest, FindsAUserByLoginOrEmailAlreadyInLowerCase) {
    struct Case {
        std::string_view given;
        std::optional<std::string> id;
    };
    for (const Case& c :
         {Case{"ana", "usr-ana"}, Case{"ana@a.dev", "usr-ana"}, Case{"rui", "usr-rui"},
          Case{"ze@b.dev", "usr-ze"}, Case{"ANA", {}}, Case{"ana souza", {}}, Case{"", {}}}) {
        const std::optional<auth::UserRecord> user =
            IdentityRepository(m_connection).find_user_by_login(c.given);
        // Comparing optional ids makes one check cover both outcomes: the wrong person and a
        // person where none was expected each fail, with the login printed.
        EXPECT_EQ(user ? std::optional{user->id} : std::nullopt, c.id) << c.given;
    }
    // Dereferences the result without a check, so it may be used just for seeded ids; the unknown
    // id is tested separately at the end.
    const auto fields = [&](std::string_view id) {
        const auth::UserRecord user = *IdentityRepository(m_connection).find_user(id);
        return std::tuple{user.login,
                          user.email,
                          user.name,
                          user.password_hash,
                          user.active,
                          user.platform_admin,
                          user.two_factor_enabled};
    };
    EXPECT_EQ(fields("usr-ana"),
              std::tuple("ana", "ana@a.dev", "Ana Souza", "hash-ana", true, true, false));
    EXPECT_EQ(fields("usr-rui"),
              std::tuple("rui", "rui@a.dev", "Rui Lima", "hash-rui", false, false, false));
    EXPECT_FALSE(IdentityRepository(m_connection).find_user("usr-ninguem"));
}

// Covers the list and the single lookup together because both have to hide a suspended
// organisation even though the membership row exists.
TEST_F(IdentityRepositoryTest, MembershipsAreOnlyOfActiveOrganisationsByName) {
    using Listed = std::vector<std::pair<std::string, MembershipRole>>;
    const auto listed = [&](std::string_view user) {
        Listed list;
        for (const auth::MembershipRecord& m : IdentityRepository(m_connection).memberships(user)) {
            list.emplace_back(m.organization.id, m.role);
        }
        return list;
    };
    // Beta comes before Zeta although org-a sorts before org-b, so the order is by name. org-c is
    // left out because Casa is suspended.
    EXPECT_EQ(listed("usr-ana"),
              (Listed{{"org-b", MembershipRole::admin}, {"org-a", MembershipRole::member}}));
    EXPECT_EQ(listed("usr-ze"), (Listed{{"org-b", MembershipRole::member}}));
    EXPECT_EQ(listed("usr-ninguem"), Listed{});

    struct Case {
        std::string_view user;
        std::string_view organization;
        std::optional<MembershipRole> role;
    };
    // The three empty results have different reasons: org-c is suspended, usr-rui does not belong
    // to org-b, and org-x does not exist. The caller gets the same answer for them and cannot tell
    // them apart.
    for (const Case& c :
         {Case{"usr-ana", "org-b", MembershipRole::admin},
          Case{"usr-ana", "org-a", MembershipRole::member}, Case{"usr-ana", "org-c", {}},
          Case{"usr-rui", "org-b", {}}, Case{"usr-ana", "org-x", {}}}) {
        const std::optional<auth::MembershipRecord> found =
            IdentityRepository(m_connection).membership(c.user, c.organization);
        EXPECT_EQ(found ? std::optional{found->role} : std::nullopt, c.role)
            << c.user << " " << c.organization;
        // The id can be compared only when a record came back; for the empty cases the role check
        // above has already said enough.
        if (found) {
            EXPECT_EQ(found->organization.id, c.organization);
        }
    }
}

// Unlike the membership queries, these lookups return a suspended organisation together with its
// status, so a caller that needs an active one must test the field itself.
TEST_F(IdentityRepositoryTest, OrganisationsAreFoundByIdOrCodeWhateverTheirStatus) {
    IdentityRepository people(m_connection);
    // Reduces a record to a comparable tuple and keeps the empty case empty, so a missing
    // organisation fails the comparison instead of being dereferenced.
    const auto fields = [](const std::optional<auth::OrganizationRecord>& organization) {
        return organization ? std::optional{std::tuple{organization->id, organization->code,
                                                       organization->name, organization->status}}
                            : std::nullopt;
    };
    EXPECT_EQ(fields(people.find_organization("org-b")),
              std::tuple("org-b", "beta", "Beta", "active"));
    EXPECT_EQ(fields(people.find_organization_by_code("casa")),
              std::tuple("org-c", "casa", "Casa", "suspended"));
    // An id given as a code, or a code given as an id, finds nothing: the two lookups do not fall
    // back on each other.
    EXPECT_EQ(fields(people.find_organization("beta")), std::nullopt);
    EXPECT_EQ(fields(people.find_organization_by_code("org-b")), std::nullopt);
}

// Adding is checked for what it leaves alone: a repeated membership makes no second row, and an
// existing role is not lowered to member.
TEST_F(IdentityRepositoryTest, NewPeopleAndMembershipsKeepWhatIsThere) {
    IdentityRepository people(m_connection);
    // login_taken looks at the login column alone. The email of the same person does not count as
    // taken, although find_user_by_login would accept it.
    EXPECT_TRUE(people.login_taken("ana"));
    EXPECT_FALSE(people.login_taken("ana@a.dev"));
    people.create_user({"usr-olga", "olga", "olga@b.dev", "Olga Nova", "hash-olga"}, k_now);
    people.add_membership("usr-olga", "org-b", k_now);
    people.add_membership("usr-olga", "org-b", k_now);
    // Ana stays Beta's admin when invited there again.
    people.add_membership("usr-ana", "org-b", k_now);
    people.set_password("usr-olga", "hash-nova");

    EXPECT_TRUE(people.login_taken("olga"));
    // Looks the person up by email after the password change, so one read shows the email lookup,
    // the new hash in place of the first one, and the two defaults of create_user.
    const auth::UserRecord olga = *people.find_user_by_login("olga@b.dev");
    EXPECT_EQ(std::tuple(olga.id, olga.password_hash, olga.active, olga.platform_admin),
              std::tuple("usr-olga", "hash-nova", true, false));
    // Two identical add_membership calls still leave one membership; a second row would make this
    // 2.
    EXPECT_EQ(people.memberships("usr-olga").size(), 1U);
    EXPECT_EQ(people.membership("usr-ana", "org-b")->role, MembershipRole::admin);

    std::vector<std::string> names;
    // The list is ordered by name, not by insertion: usr-olga was added last and comes second. The
    // inactive usr-rui is in it too.
    for (const identity::PersonRow& person : people.people()) {
        names.push_back(person.name + " <" + person.email + ">");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ana Souza <ana@a.dev>", "Olga Nova <olga@b.dev>",
                                               "Rui Lima <rui@a.dev>", "Zé Dias <ze@b.dev>"}));
}

// The insert methods take whole rows, with status, flags, role and creation time chosen by the
// caller, where create_user and add_membership fill in defaults.
TEST_F(IdentityRepositoryTest, InsertedOrganisationsPeopleAndMembershipsReadBack) {
    // A second database, migrated but not seeded, is needed to see the negative answer: the
    // migrations alone create no organisation, while the fixture's database already has three.
    db::Connection empty = db::Connection::open(":memory:");
    db::migrate(empty, db::embedded_migrations());
    EXPECT_FALSE(IdentityRepository(empty).has_organizations());
    EXPECT_TRUE(IdentityRepository(m_connection).has_organizations());

    IdentityRepository people(m_connection);
    // Each regional value differs from those the fixture inserts, so a column filled from a
    // constant or from a neighbouring field would show in the text read back.
    people.insert_organization({"org-n", "nova", "Nova", "inactive", "America/New_York", "en-US",
                                "MM/dd/yyyy", "hh:mm a", "1,234.56", "USD", k_now_text});
    const auth::OrganizationRecord nova = *people.find_organization_by_code("nova");
    EXPECT_EQ(std::tuple(nova.id, nova.name, nova.status), std::tuple("org-n", "Nova", "inactive"));
    // The record compared above is checked for id, name and status; the regional columns are read
    // by SQL. In SQL, joining with a NULL gives NULL, so a single unset column would spoil the
    // whole text.
    db::Statement regional = m_connection.prepare(
        "SELECT timezone || ' ' || locale || ' ' || date_format || ' ' || time_format || ' ' ||"
        " number_format || ' ' || currency || ' ' || created_at AS settings"
        " FROM organizations WHERE id = 'org-n'");
    // Steps to the row before reading it, and stops the test if there is none, since the column
    // read below needs a current row.
    ASSERT_TRUE(regional.step());
    EXPECT_EQ(regional.text("settings"),
              "America/New_York en-US MM/dd/yyyy hh:mm a 1,234.56 USD 2030-01-01T10:00:00Z");

    struct Case {
        identity::UserRow user;
        MembershipRole role;
    };
    // The two rows carry opposite flags, active without platform rights and inactive with them,
    // and different roles. Swapped columns or a fixed default would therefore fail in at least one
    // case.
    for (const Case& c :
         {Case{{"usr-u1", "u1", "u1@b.dev", "Um", "hash-1", true, false, k_now_text},
               MembershipRole::member},
          Case{{"usr-u2", "u2", "u2@b.dev", "Dois", "hash-2", false, true, k_now_text},
               MembershipRole::admin}}) {
        people.insert_user(c.user);
        people.insert_membership({c.user.id, "org-b", c.role, k_now_text});
        const auth::UserRecord found = *people.find_user_by_login(c.user.login);
        EXPECT_EQ(std::tuple(found.id, found.email, found.name, found.password_hash, found.active,
                             found.platform_admin, found.two_factor_enabled),
                  std::tuple(c.user.id, c.user.email, c.user.name, c.user.password_hash,
                             c.user.active, c.user.platform_admin, false));
        EXPECT_EQ(people.membership(c.user.id, "org-b")->role, c.role) << c.user.id;
        // A person inserted this way starts without failed attempts, so the first wrong password
        // counts as number one.
        EXPECT_EQ(identity::SecurityRepository(m_connection).lock_state(c.user.id).failed_attempts,
                  0);
    }
}

// Writes through the insert methods and reads through the queries that the rest of the program
// would use, so both directions have to agree on columns and order.
TEST_F(IdentityRepositoryTest, InsertedSecurityRowsReadBack) {
    SecurityRepository security(m_connection);
    // The order is minimum length, four character rules beginning with upper case, allowed
    // attempts and lock minutes. The numbers 14, 4 and 20 differ from Zeta's 12, 3 and 30, and
    // org-b is used because it has no policy row yet.
    const PasswordPolicy strict{14, true, true, true, true, 4, 20};
    security.insert_policy("org-b", strict);
    EXPECT_EQ(security.policy("org-b"), strict);

    security.insert_security_settings({"org-b", true, 90});
    // A new organisation is needed for the case without a lifetime, since org-a and org-c already
    // have settings from the fixture and org-b has just received its own.
    IdentityRepository(m_connection)
        .insert_organization({"org-n", "nova", "Nova", "active", "UTC", "pt-BR", "dd/MM/yyyy",
                              "HH:mm", "1.234,56", "BRL", k_now_text});
    security.insert_security_settings({"org-n", false, std::nullopt});
    EXPECT_TRUE(security.requires_two_factor("org-b"));
    EXPECT_EQ(security.session_ttl_minutes("org-b"), 90);
    EXPECT_FALSE(security.requires_two_factor("org-n"));
    // An absent lifetime is stored as such and read back as the default constant; the reader does
    // not pass the gap on to its caller.
    EXPECT_EQ(security.session_ttl_minutes("org-n"), identity::k_default_session_ttl_minutes);

    security.add_domain({"org-b", "beta.dev"});
    std::vector<std::string> domains = security.accepted_domains("org-b");
    // Sorted because the test makes no claim about the order in which domains are returned. b.dev
    // comes from the fixture, so add_domain adds to the set and does not replace it.
    std::ranges::sort(domains);
    EXPECT_EQ(domains, (std::vector<std::string>{"b.dev", "beta.dev"}));

    // Confirmed without a code: no time step is used up yet.
    security.add_confirmed_two_factor({"usr-ze", {1, 2, 3}, {9, 8}, k_now_text});
    // The secret has three bytes and the salt two, so exchanged columns could not go unnoticed.
    // last_step stays empty, where confirm_two_factor would have been given a step.
    const identity::TwoFactorRecord factor = *security.two_factor("usr-ze");
    EXPECT_EQ(
        std::tuple(factor.sealed_secret, factor.recovery_salt, factor.confirmed, factor.last_step),
        std::tuple(db::Blob{1, 2, 3}, db::Blob{9, 8}, true, std::nullopt));
    // The flag on the user record follows from the stored factor: it is true for the person who
    // has just received a confirmed one and stays false for the person without.
    EXPECT_TRUE(IdentityRepository(m_connection).find_user("usr-ze")->two_factor_enabled);
    EXPECT_FALSE(IdentityRepository(m_connection).find_user("usr-ana")->two_factor_enabled);
}

// Follows the counter through its states: counting, locked, counting again, cleared. The same walk
// is then made for logins that belong to nobody.
TEST_F(IdentityRepositoryTest, FailedAttemptsCountUntilLockedOrCleared) {
    SecurityRepository security(m_connection);
    const auto state = [](const identity::LockState& lock) {
        return std::pair{lock.failed_attempts, lock.locked_until};
    };
    using State = std::pair<std::int64_t, std::optional<std::string>>;

    // add_failure returns the count after the increment, so the caller can compare it with its
    // limit without a second query.
    EXPECT_EQ(security.add_failure("usr-ana"), 1);
    EXPECT_EQ(security.add_failure("usr-ana"), 2);
    // Counts are kept per person: two failures of usr-ana leave usr-rui at zero.
    EXPECT_EQ(state(security.lock_state("usr-rui")), State(0, std::nullopt));
    security.lock("usr-ana", "2030-01-01T10:15:00Z");
    // Locking also puts the counter back to 0. That is why the next failure returns 1 and not 3:
    // after a lock, a person has the full number of attempts again.
    EXPECT_EQ(state(security.lock_state("usr-ana")), State(0, "2030-01-01T10:15:00Z"));
    EXPECT_EQ(security.add_failure("usr-ana"), 1);
    security.clear_failures("usr-ana");
    // Clearing removes the lock time as well as the count, so it fully ends a lock before its
    // time.
    EXPECT_EQ(state(security.lock_state("usr-ana")), State(0, std::nullopt));
    // A user id that does not exist reads as zero failures and no lock, so this query cannot be
    // used to find out whether a person exists.
    EXPECT_EQ(state(security.lock_state("usr-ninguem")), State(0, std::nullopt));

    // The same for logins of nobody, which a row remembers only while it is kept.
    EXPECT_EQ(state(security.unknown_login_lock_state("fulano")), State(0, std::nullopt));
    // The second argument is the time until which the row is to be kept, not the time of the
    // failure. Each login has its own count, so the other name below starts at 1.
    EXPECT_EQ(security.add_unknown_login_failure("fulano", "2030-01-02T10:00:00Z"), 1);
    EXPECT_EQ(security.add_unknown_login_failure("fulano", "2030-01-02T10:01:00Z"), 2);
    EXPECT_EQ(security.add_unknown_login_failure("beltrano", "2030-01-02T10:01:00Z"), 1);
    security.lock_unknown_login("fulano", "2030-01-03T00:00:00Z");
    EXPECT_EQ(state(security.unknown_login_lock_state("fulano")), State(0, "2030-01-03T00:00:00Z"));
    // The lock outlasts the day the row was to be kept.
    security.prune_unknown_logins("2030-01-02T12:00:00Z", 100);
    // Pruning ran at 12:00, past the 10:01 both rows were to be kept. The locked row is still here
    // because its lock ends at midnight, and the cap of 100 played no part with two rows.
    EXPECT_EQ(state(security.unknown_login_lock_state("fulano")), State(0, "2030-01-03T00:00:00Z"));
    // Before pruning this login had one failure. Reading 0 now shows that the row is gone, since a
    // missing row and a fresh count look the same.
    EXPECT_EQ(state(security.unknown_login_lock_state("beltrano")), State(0, std::nullopt));
}

// Checks how rules combine over a person's memberships, and which default applies when an
// organisation has no row, a NULL value or does not exist.
TEST_F(IdentityRepositoryTest, PoliciesAndSecuritySettingsOfOrganisations) {
    SecurityRepository security(m_connection);
    // The seeded row names just the length, upper case, attempts and lock columns; the other three
    // rules read back as false.
    const PasswordPolicy zeta{12, true, false, false, false, 3, 30};
    EXPECT_EQ(security.policy("org-a"), zeta);
    EXPECT_EQ(security.policy("org-b"), PasswordPolicy{});

    struct Case {
        std::string_view user;
        std::vector<PasswordPolicy> policies;  // of the active organisations, any order
        bool requires_two_factor;
    };
    // usr-ana has Zeta's policy and Beta's default. usr-ze belongs to Beta and suspended Casa, and
    // gets neither Casa's length of 20 nor its second factor. The inactive usr-rui still has
    // Zeta's rules, because the organisation's status is what counts here.
    for (const Case& c :
         {Case{"usr-ana", {zeta, PasswordPolicy{}}, true}, Case{"usr-rui", {zeta}, true},
          Case{"usr-ze", {PasswordPolicy{}}, false}, Case{"usr-ninguem", {}, false}}) {
        std::vector<PasswordPolicy> found = security.member_policies(c.user);
        EXPECT_EQ(found.size(), c.policies.size()) << c.user;
        // Together with the equal sizes, equal counts for each expected policy compare the two
        // lists regardless of order, using nothing more than equality of policies.
        for (const PasswordPolicy& policy : c.policies) {
            EXPECT_EQ(std::ranges::count(found, policy), std::ranges::count(c.policies, policy))
                << c.user;
        }
        EXPECT_EQ(security.any_membership_requires_two_factor(c.user), c.requires_two_factor)
            << c.user;
    }

    EXPECT_TRUE(security.requires_two_factor("org-a"));
    EXPECT_FALSE(security.requires_two_factor("org-b"));
    EXPECT_EQ(security.session_ttl_minutes("org-a"), 120);
    EXPECT_EQ(security.session_ttl_minutes("org-b"), identity::k_default_session_ttl_minutes);
    // org-c has a settings row with a NULL lifetime, org-b has none, and the empty argument stands
    // for a session without an organisation; the three give the same default.
    EXPECT_EQ(security.session_ttl_minutes("org-c"), identity::k_default_session_ttl_minutes);
    EXPECT_EQ(security.session_ttl_minutes(std::nullopt), identity::k_default_session_ttl_minutes);

    // Without an organisation the query covers more than one of them, and a.dev is expected once
    // although two rows hold it. An unknown organisation accepts no domain.
    std::vector<std::string> all = security.accepted_domains(std::nullopt);
    std::ranges::sort(all);
    EXPECT_EQ(all, (std::vector<std::string>{"a.dev", "b.dev"}));
    EXPECT_EQ(security.accepted_domains("org-b"), std::vector<std::string>{"b.dev"});
    EXPECT_EQ(security.accepted_domains("org-x"), std::vector<std::string>{});
}

// Links are stored under the SHA-256 of their text, so each call here hashes first. The table
// never has to hold the text that was mailed.
TEST_F(IdentityRepositoryTest, LinkTokensAreFoundByTheirHashAndUsedOnce) {
    SecurityRepository security(m_connection);
    const auto hash = [](std::string_view text) { return auth::sha256(text); };
    // An invitation names an organisation and no user, as the account may not exist yet. A reset
    // is the reverse, a user without an organisation; the two optional fields are in that order.
    security.add_link_token(
        hash("convite"),
        {LinkKind::invite, "olga@b.dev", "org-b", std::nullopt, "2030-01-08T10:00:00Z", false},
        k_now);
    security.add_link_token(
        hash("reset-ana"),
        {LinkKind::reset, "ana@a.dev", std::nullopt, "usr-ana", "2030-01-01T11:00:00Z", false},
        k_now);
    security.add_link_token(
        hash("reset-rui"),
        {LinkKind::reset, "rui@a.dev", std::nullopt, "usr-rui", "2030-01-01T11:00:00Z", false},
        k_now);

    using Fields = std::tuple<LinkKind, std::string, std::optional<std::string>,
                              std::optional<std::string>, std::string, bool>;
    // Hashes the text and copies the fields out, so the comparisons below work on values and an
    // unknown text becomes an empty optional.
    const auto fields = [&](std::string_view text) -> std::optional<Fields> {
        const std::optional<identity::LinkTokenRecord> link = security.link_token(hash(text));
        if (!link) {
            return std::nullopt;
        }
        return Fields{link->kind,    link->email,      link->organization_id,
                      link->user_id, link->expires_at, link->used};
    };
    EXPECT_EQ(fields("convite"), Fields(LinkKind::invite, "olga@b.dev", "org-b", std::nullopt,
                                        "2030-01-08T10:00:00Z", false));
    EXPECT_EQ(fields("reset-ana"), Fields(LinkKind::reset, "ana@a.dev", std::nullopt, "usr-ana",
                                          "2030-01-01T11:00:00Z", false));
    EXPECT_EQ(fields("outro"), std::nullopt);

    // The return value tells whether this call was the one that used the link: true the first
    // time, false for a repeat and for an unknown hash. A caller must act on true alone.
    EXPECT_TRUE(security.use_link_token(hash("convite"), k_now));
    EXPECT_FALSE(security.use_link_token(hash("convite"), k_now));
    EXPECT_FALSE(security.use_link_token(hash("outro"), k_now));
    // Field 5 is the used flag. The record remains readable after use, so a spent link can still
    // be looked up.
    EXPECT_TRUE(std::get<5>(*fields("convite")));

    // Only Ana's resets go; Rui's stays open.
    security.retire_reset_tokens("usr-ana", k_now);
    // Retiring marks the reset as used and leaves the row in place; if it were deleted,
    // dereferencing the result here would have nothing to read.
    EXPECT_TRUE(std::get<5>(*fields("reset-ana")));
    EXPECT_FALSE(std::get<5>(*fields("reset-rui")));
}

// Both are single-use but work differently: a challenge is marked and can still be read, while
// taking a sign-on state gives it out once and then finds nothing.
TEST_F(IdentityRepositoryTest, ChallengesAndSingleSignOnStatesWorkOnce) {
    SecurityRepository security(m_connection);
    security.add_challenge(auth::sha256("desafio"), "usr-ana", k_now, "2030-01-01T10:05:00Z");
    const auto challenge = [&](std::string_view text) {
        const std::optional<identity::ChallengeRecord> found =
            security.challenge(auth::sha256(text));
        return found ? std::optional{std::tuple{found->user_id, found->expires_at, found->used}}
                     : std::nullopt;
    };
    EXPECT_EQ(challenge("desafio"), std::tuple("usr-ana", "2030-01-01T10:05:00Z", false));
    EXPECT_EQ(challenge("outro"), std::nullopt);
    EXPECT_TRUE(security.use_challenge(auth::sha256("desafio"), k_now));
    EXPECT_FALSE(security.use_challenge(auth::sha256("desafio"), k_now));
    // Using the challenge changed just the flag; the person and the expiry are as they were.
    EXPECT_EQ(challenge("desafio"), std::tuple("usr-ana", "2030-01-01T10:05:00Z", true));

    security.add_sso_state(auth::sha256("estado"),
                           {"google", "zeta", "http://127.0.0.1:5173", "2030-01-01T10:10:00Z"});
    // This state expires at exactly the time it is taken below and is still returned. It also has
    // no organisation code, the case of a sign-in that is not tied to an organisation.
    security.add_sso_state(auth::sha256("sem-org"), {"microsoft", std::nullopt,
                                                     "http://127.0.0.1:5173", std::string{k_now}});
    const std::optional<identity::SsoStateRecord> taken =
        security.take_sso_state(auth::sha256("estado"), k_now);
    ASSERT_TRUE(taken);
    EXPECT_EQ(std::tuple(taken->provider, taken->organization_code, taken->page_origin,
                         taken->expires_at),
              std::tuple("google", std::optional<std::string>{"zeta"}, "http://127.0.0.1:5173",
                         "2030-01-01T10:10:00Z"));
    // The second take of the same state gives the same empty answer as a state that was not
    // stored.
    EXPECT_FALSE(security.take_sso_state(auth::sha256("estado"), k_now));
    EXPECT_FALSE(security.take_sso_state(auth::sha256("outro"), k_now));
    EXPECT_EQ(security.take_sso_state(auth::sha256("sem-org"), k_now)->organization_code,
              std::nullopt);
}

// Walks one factor through its life: absent, enrolled, enrolled anew, confirmed, protected from
// another enrolment, and removed with its recovery codes.
TEST_F(IdentityRepositoryTest, TheSecondFactorKeepsItsKeySaltStepAndRecoveryCodes) {
    SecurityRepository security(m_connection);
    IdentityRepository people(m_connection);
    const auto factor = [&] {
        const std::optional<identity::TwoFactorRecord> found = security.two_factor("usr-ana");
        return found ? std::optional{std::tuple{found->sealed_secret, found->recovery_salt,
                                                found->confirmed, found->last_step}}
                     : std::nullopt;
    };
    using Factor = std::tuple<db::Blob, db::Blob, bool, std::optional<std::int64_t>>;
    EXPECT_EQ(factor(), std::nullopt);
    security.begin_enrolment("usr-ana", {1, 2, 3}, {9, 8}, k_now);
    EXPECT_EQ(factor(), Factor({1, 2, 3}, {9, 8}, false, std::nullopt));
    // Before confirmation, a new enrolment replaces both the key and the salt, so a person who
    // gave up halfway can start over.
    security.begin_enrolment("usr-ana", {4, 5}, {7}, k_now);
    EXPECT_EQ(factor(), Factor({4, 5}, {7}, false, std::nullopt));
    security.confirm_two_factor("usr-ana", 77, k_now);
    EXPECT_TRUE(people.find_user("usr-ana")->two_factor_enabled);
    // A confirmed key is never replaced by a new enrolment.
    security.begin_enrolment("usr-ana", {6}, {6}, k_now);
    security.set_last_step("usr-ana", 78);
    // One comparison for two calls: the key and salt are still {4, 5} and {7}, so the enrolment
    // with {6} had no effect, and the step has moved to 78.
    EXPECT_EQ(factor(), Factor({4, 5}, {7}, true, 78));

    const std::vector<auth::Sha256> hashes{auth::sha256("um"), auth::sha256("dois")};
    // This first set is there to be replaced. If the second call added to it, the list read below
    // would have three hashes instead of two.
    security.replace_recovery_codes("usr-ana", {auth::sha256("velho")});
    security.replace_recovery_codes("usr-ana", hashes);
    const auto open_codes = [&] {
        std::vector<db::Blob> codes;
        for (const identity::RecoveryCodeRow& row : security.open_recovery_codes("usr-ana")) {
            codes.push_back(row.code_hash);
        }
        std::ranges::sort(codes);
        return codes;
    };
    // The stored codes come back as blobs, so the hashes are copied into blobs to be comparable.
    // Both sides are sorted because the row order is not what is being tested.
    std::vector<db::Blob> expected{{hashes[0].begin(), hashes[0].end()},
                                   {hashes[1].begin(), hashes[1].end()}};
    std::ranges::sort(expected);
    EXPECT_EQ(open_codes(), expected);
    const std::int64_t first = security.open_recovery_codes("usr-ana").front().id;
    // As with links, the result is true for the call that uses the code and false after that. One
    // of the two codes then remains open.
    EXPECT_TRUE(security.use_recovery_code(first, k_now));
    EXPECT_FALSE(security.use_recovery_code(first, k_now));
    EXPECT_EQ(security.open_recovery_codes("usr-ana").size(), 1U);
    EXPECT_EQ(security.open_recovery_codes("usr-rui").size(), 0U);

    security.remove_two_factor("usr-ana");
    EXPECT_EQ(factor(), std::nullopt);
    // Removing the factor takes the unused recovery code with it, so an old code cannot serve a
    // later enrolment.
    EXPECT_TRUE(security.open_recovery_codes("usr-ana").empty());
    EXPECT_FALSE(people.find_user("usr-ana")->two_factor_enabled);
}

// Five sessions, indexed 0 to 4 in the order of the list, give one example of each case: 0 and 1
// are open, 2 has expired, 3 is revoked and 4 belongs to someone else.
TEST_F(IdentityRepositoryTest, OpenSessionsAreTheUnrevokedUnexpiredOnesNewestFirst) {
    auth::SessionRepository sessions(m_connection);
    struct Opened {
        std::string user;
        std::string created_at;
        std::string expires_at;
    };
    std::vector<auth::TokenClaims> claims;
    for (const Opened& o : {Opened{"usr-ana", "2030-01-01T08:00:00Z", "2030-01-01T16:00:00Z"},
                            Opened{"usr-ana", "2030-01-01T09:00:00Z", "2030-01-01T17:00:00Z"},
                            Opened{"usr-ana", "2030-01-01T09:30:00Z", "2030-01-01T09:59:59Z"},
                            Opened{"usr-ana", "2030-01-01T09:40:00Z", "2030-01-01T17:40:00Z"},
                            Opened{"usr-ze", "2030-01-01T09:50:00Z", "2030-01-01T17:50:00Z"}}) {
        // The claims are kept because they hold the session id and the secret in the form the
        // holder has; the checks below derive the stored values from them.
        claims.push_back(auth::new_claims());
        sessions.insert(claims.back(),
                        auth::NewSession{o.user, "org-b", "Navegador " + o.created_at, "127.0.0.1",
                                         o.created_at, o.expires_at},
                        o.created_at);
    }
    // The repository names a session by the hexadecimal text of its id, while the claims hold the
    // bytes.
    const auto id = [&](std::size_t n) { return auth::hex(claims[n].session_id); };
    sessions.revoke(id(3), k_now);

    const auto listed = [&](std::string_view user, std::int64_t limit, std::int64_t offset) {
        std::vector<std::string> ids;
        for (const auth::SessionRecord& s : sessions.list_open(user, k_now, limit, offset)) {
            ids.push_back(s.id);
        }
        return ids;
    };
    EXPECT_EQ(listed("usr-ana", 12, 0), (std::vector{id(1), id(0)}));
    // A limit of 1 with offset 1 gives the second newest, session 0, so the offset counts after
    // filtering and sorting.
    EXPECT_EQ(listed("usr-ana", 1, 1), std::vector{id(0)});
    EXPECT_EQ(listed("usr-ze", 12, 0), std::vector{id(4)});
    EXPECT_EQ(sessions.count_open("usr-ana", k_now), 2);
    EXPECT_EQ(sessions.count_open("usr-rui", k_now), 0);

    const std::optional<auth::StoredSession> found = sessions.find_open(id(1), k_now);
    ASSERT_TRUE(found);
    const auth::SessionRecord& record = found->record;
    // Creation, last use and sign-in time are equal for a new session that was opened by a sign-in
    // at that moment.
    EXPECT_EQ(std::tuple(record.id, record.user_id, record.organization_id, record.created_at,
                         record.last_seen_at, record.user_agent, record.ip, record.signed_in_at),
              std::tuple(id(1), "usr-ana", std::optional<std::string>{"org-b"},
                         "2030-01-01T09:00:00Z", "2030-01-01T09:00:00Z",
                         "Navegador 2030-01-01T09:00:00Z", "127.0.0.1", "2030-01-01T09:00:00Z"));
    // What is stored is the SHA-256 of the secret, so a token can be checked against the row but
    // not rebuilt from it.
    const auth::Sha256 secret_hash = auth::sha256(std::span<const unsigned char>{claims[1].secret});
    EXPECT_EQ(found->secret_hash, db::Blob(secret_hash.begin(), secret_hash.end()));
    EXPECT_FALSE(sessions.find_open(id(2), k_now));  // expired
    EXPECT_FALSE(sessions.find_open(id(3), k_now));  // revoked
}

}  // namespace
