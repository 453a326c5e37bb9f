/*
 * Runs the publishing repository directly against an in-memory database, with no HTTP server in
 * between. The fixture migrates the database and loads records of two organisations, so a lookup
 * can be tried on both sides of the boundary between them. The parameterised suite covers finding
 * a subject's name by type and id. The other tests write audiences and the public form through the
 * repository, then read them back, also after a copy to a second version or after the subject has
 * left.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/migrations.h"
#include "modelling/publishing/repository.h"

namespace modelling::publishing {
namespace {

using logic::catalog::Audience;
using logic::catalog::AudienceType;

// Two organisations, each with a person, a team, a role and a group, and a version in the first.
constexpr std::string_view k_records = R"(
    INSERT INTO organizations (id, code, name, status, timezone, locale, date_format, time_format,
        number_format, currency, created_at) VALUES
        ('org-a', 'a', 'A', 'active', 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm', 'pt-BR', 'BRL', ''),
        ('org-b', 'b', 'B', 'active', 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm', 'pt-BR', 'BRL', '');
    INSERT INTO users (id, login, email, name, password_hash, status, created_at) VALUES
        ('usr-ana', 'ana', 'ana@a.test', 'Ana', '-', 'active', ''),
        ('usr-rui', 'rui', 'rui@b.test', 'Rui', '-', 'active', '');
    INSERT INTO memberships (user_id, organization_id, role, created_at) VALUES
        ('usr-ana', 'org-a', 'member', ''), ('usr-rui', 'org-b', 'member', '');
    INSERT INTO teams (id, organization_id, name, created_at) VALUES
        ('team-a', 'org-a', 'Financeiro', ''), ('team-b', 'org-b', 'Jurídico', '');
    INSERT INTO roles (id, organization_id, name, created_at) VALUES
        ('role-a', 'org-a', 'Gestores', ''), ('role-b', 'org-b', 'Diretores', '');
    INSERT INTO access_groups (id, organization_id, name) VALUES
        ('grp-a', 'org-a', 'Solicitantes'), ('grp-b', 'org-b', 'Execução');
    INSERT INTO applications (id, organization_id, name) VALUES ('app-a', 'org-a', 'A');
    INSERT INTO app_versions (id, application_id, organization_id, number, created_at) VALUES
        ('v1', 'app-a', 'org-a', 1, ''), ('v2', 'app-a', 'org-a', 2, '');
)";

class PublishingRepositoryTest : public ::testing::Test {
  protected:
    // The migrations have to run first, because the script inserts into tables they create.
    // GoogleTest builds a new fixture object for each test, so changes made by one test are gone
    // in the next.
    void SetUp() override {
        db::migrate(m_connection, db::embedded_migrations());
        m_connection.execute_script(k_records);
    }

    // Flattens each audience to "type:id=name", so that a single comparison covers order, type, id
    // and name. A subject without a name leaves nothing after the "=".
    std::vector<std::string> named(std::string_view version_id) {
        std::vector<std::string> list;
        for (const NamedAudience& named : m_repository.audiences(version_id)) {
            list.push_back(std::string{logic::catalog::audience_type_name(named.audience.type)} +
                           ":" + named.audience.id + "=" + named.name);
        }
        return list;
    }

    // Declared before the repository, which is built from it: members are initialised in the order
    // of their declaration.
    db::Connection m_connection = db::Connection::open(":memory:");
    PublishingRepository m_repository{m_connection};
};

struct SubjectCase {
    Audience audience;
    // std::nullopt means that org-a has no such subject. An empty string is a different answer:
    // "all" is found but has no name to show.
    std::optional<std::string> name;  // in org-a
};

// Makes GoogleTest describe a failing case as, for example, "team:team-b".
std::ostream& operator<<(std::ostream& out, const SubjectCase& c) {
    return out << logic::catalog::audience_type_name(c.audience.type) << ":" << c.audience.id;
}

class SubjectName : public PublishingRepositoryTest,
                    public ::testing::WithParamInterface<SubjectCase> {};

TEST_P(SubjectName, IsFoundOnlyAmongTheOrganisationsRecordsOfItsType) {
    EXPECT_EQ(m_repository.subject_name("org-a", GetParam().audience), GetParam().name);
}

// The named types are tried with the record of org-a and with the one of org-b. The last case
// gives a team's id as a role: the id exists in org-a, but not among its roles, so nothing may be
// found.
INSTANTIATE_TEST_SUITE_P(
    PublishingRepository, SubjectName,
    ::testing::Values(SubjectCase{{AudienceType::all, ""}, ""},
                      SubjectCase{{AudienceType::user, "usr-ana"}, "Ana"},
                      SubjectCase{{AudienceType::user, "usr-rui"}, std::nullopt},
                      SubjectCase{{AudienceType::team, "team-a"}, "Financeiro"},
                      SubjectCase{{AudienceType::team, "team-b"}, std::nullopt},
                      SubjectCase{{AudienceType::role, "role-a"}, "Gestores"},
                      SubjectCase{{AudienceType::role, "role-b"}, std::nullopt},
                      SubjectCase{{AudienceType::group, "grp-a"}, "Solicitantes"},
                      SubjectCase{{AudienceType::group, "grp-b"}, std::nullopt},
                      SubjectCase{{AudienceType::role, "team-a"}, std::nullopt}));

TEST_F(PublishingRepositoryTest, ReplacesAudiencesInOrderAndCopiesThemWithThePublicForm) {
    // This first list is there to be displaced. If the second call added to it, "all" would show
    // up in the comparison below.
    m_repository.replace_audiences("v1", {{AudienceType::all, ""}});
    m_repository.replace_audiences(
        "v1", {{AudienceType::team, "team-a"}, {AudienceType::user, "usr-ana"}});
    EXPECT_EQ(named("v1"),
              (std::vector<std::string>{"team:team-a=Financeiro", "user:usr-ana=Ana"}));
    const nlohmann::json config{{"enabled", true}};
    m_repository.save_public_access("v1", {{"enabled", false}}, "2024-05-01T00:00:00Z");
    // A second save for the same version has to overwrite the first, so the form read back is the
    // enabled one.
    m_repository.save_public_access("v1", config, "2024-05-02T00:00:00Z");
    EXPECT_EQ(m_repository.public_access("v1"), config);
    // Has to be read before the copy below, which gives v2 a form of its own.
    EXPECT_EQ(m_repository.public_access("v2"), std::nullopt);

    m_repository.copy_publication("v1", "v2");
    EXPECT_EQ(named("v2"), named("v1"));
    EXPECT_EQ(m_repository.public_access("v2"), config);
}

TEST_F(PublishingRepositoryTest, NamesASubjectThatLeftTheOrganisationWithAnEmptyName) {
    m_repository.replace_audiences("v1", {{AudienceType::user, "usr-ana"}});
    // Removes the membership only; the user and the audience entry stay. The entry must still be
    // listed, with an empty name instead of "Ana", so a reader of the list has to be ready for
    // that.
    m_connection.prepare("DELETE FROM memberships WHERE user_id = 'usr-ana'").run();
    EXPECT_EQ(named("v1"), std::vector<std::string>{"user:usr-ana="});
}

}  // namespace
}  // namespace modelling::publishing
