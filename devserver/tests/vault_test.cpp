#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "db/migrations.h"
#include "integrations/vault/store.h"
#include "integrations/vault/vault.h"
#include "integrations/vault/write_only.h"
#include "secret_table.h"
#include "server_fixture.h"

namespace {

using integrations::vault::Key;
using integrations::vault::RecordIdentity;
using integrations::vault::SecretStore;
using integrations::vault::Vault;

class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vault-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

Key random_key() {
    Key key{};
    auth::random_bytes(key);
    return key;
}

std::string key_text(const Key& key) {
    return {reinterpret_cast<const char*>(key.data()), key.size()};
}

const RecordIdentity k_identity{"org-a", "connector", "con-1", "production"};

TEST(Vault, OpensWhatItSealedForTheSameIdentityAndNothingElse) {
    const Vault vault(random_key());
    for (const std::string& plain :
         {std::string{}, std::string{"s3nha-do-fornecedor"}, std::string{"ç\0\xff", 3}}) {
        const db::Blob sealed = vault.seal(k_identity, plain);
        EXPECT_EQ(vault.open(k_identity, sealed), plain);
    }
    // A fresh nonce each time: the same secret never seals to the same bytes.
    EXPECT_NE(vault.seal(k_identity, "mesmo"), vault.seal(k_identity, "mesmo"));
}

TEST(Vault, RefusesASealMovedToAnotherIdentity) {
    const Vault vault(random_key());
    const db::Blob sealed = vault.seal(k_identity, "segredo");
    const std::vector<std::pair<std::string, RecordIdentity>> others{
        {"organisation", {"org-b", "connector", "con-1", "production"}},
        {"kind", {"org-a", "aiProvider", "con-1", "production"}},
        {"record", {"org-a", "connector", "con-2", "production"}},
        {"environment", {"org-a", "connector", "con-1", "homolog"}},
        {"no environment", {"org-a", "connector", "con-1", ""}},
        // The same characters split differently between the parts.
        {"shifted parts", {"org-a", "connector", "con-1product", "ion"}},
        {"shifted kind", {"org-ac", "onnector", "con-1", "production"}},
    };
    for (const auto& [what, other] : others) {
        EXPECT_EQ(vault.open(other, sealed), std::nullopt) << what;
    }
}

TEST(Vault, RefusesAlteredOrForeignSeals) {
    const Vault vault(random_key());
    const db::Blob sealed = vault.seal(k_identity, "segredo");
    const std::vector<std::pair<std::string, std::function<db::Blob(db::Blob)>>> damage{
        {"nonce byte",
         [](db::Blob b) {
             b[0] ^= 0x01;
             return b;
         }},
        {"ciphertext byte",
         [](db::Blob b) {
             b[24] ^= 0x80;
             return b;
         }},
        {"tag byte",
         [](db::Blob b) {
             b.back() ^= 0x01;
             return b;
         }},
        {"cut short",
         [](db::Blob b) {
             b.pop_back();
             return b;
         }},
        {"byte added",
         [](db::Blob b) {
             b.push_back(0);
             return b;
         }},
        {"only a nonce",
         [](db::Blob b) {
             b.resize(24);
             return b;
         }},
        {"empty", [](db::Blob) { return db::Blob{}; }},
    };
    for (const auto& [what, alter] : damage) {
        EXPECT_EQ(vault.open(k_identity, alter(sealed)), std::nullopt) << what;
    }
    const Vault other(random_key());
    EXPECT_EQ(other.open(k_identity, sealed), std::nullopt) << "another key";
}

TEST(VaultKeyFile, IsCreatedPrivateAndReusedAfterARestart) {
    const TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "dados.db.vault-key";
    ASSERT_EQ(integrations::vault::key_file_for((folder.path() / "dados.db").string()), file);

    const Key first = integrations::vault::load_or_create_key_file(file);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(status.st_size, 32);
    EXPECT_EQ(integrations::vault::load_or_create_key_file(file), first);
    // Nothing left beside it from its creation.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);

    const Vault before(first);
    const Vault after(integrations::vault::load_or_create_key_file(file));
    EXPECT_EQ(after.open(k_identity, before.seal(k_identity, "segredo")), "segredo");
}

TEST(VaultKeyFile, StartsRacingToCreateItAllGetTheSameKey) {
    for (int round = 0; round < 20; ++round) {
        const TemporaryFolder folder;
        const std::filesystem::path file = folder.path() / "dados.db.vault-key";
        // A start that fails (a half-written key read back, say) leaves its key empty.
        std::vector<std::optional<Key>> keys(4);
        std::vector<std::thread> starts;
        for (std::optional<Key>& key : keys) {
            starts.emplace_back([&file, &key] {
                try {
                    key = integrations::vault::load_or_create_key_file(file);
                } catch (const std::runtime_error&) {
                    key.reset();
                }
            });
        }
        for (std::thread& start : starts) {
            start.join();
        }
        for (const std::optional<Key>& key : keys) {
            ASSERT_TRUE(key.has_value()) << "round " << round;
            EXPECT_EQ(*key, *keys.front()) << "round " << round;
        }
        EXPECT_EQ(integrations::vault::load_or_create_key_file(file), *keys.front());
    }
}

TEST(VaultKeyFile, RefusesAFileOthersMayReadOrOfTheWrongSize) {
    struct Case {
        std::string what;
        std::string bytes;
        std::filesystem::perms mode;
    };
    const std::string good(32, 'k');
    using std::filesystem::perms;
    const std::vector<Case> cases{
        {"world-readable", good, perms::owner_read | perms::owner_write | perms::others_read},
        {"group-readable", good, perms::owner_read | perms::owner_write | perms::group_read},
        {"group-writable", good, perms::owner_read | perms::owner_write | perms::group_write},
        {"too short", std::string(31, 'k'), perms::owner_read | perms::owner_write},
        {"too long", std::string(33, 'k'), perms::owner_read | perms::owner_write},
        {"empty", "", perms::owner_read | perms::owner_write},
    };
    for (const Case& c : cases) {
        const TemporaryFolder folder;
        const std::filesystem::path file = folder.path() / "dados.db.vault-key";
        std::ofstream(file, std::ios::binary) << c.bytes;
        std::filesystem::permissions(file, c.mode);
        EXPECT_THROW(integrations::vault::load_or_create_key_file(file), std::runtime_error)
            << c.what;
        // Refused, not replaced.
        std::ifstream kept(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.bytes) << c.what;
    }
}

TEST(VaultKeyFile, RefusesWhatIsNotARegularFile) {
    const TemporaryFolder folder;
    const std::filesystem::path directory = folder.path() / "pasta.vault-key";
    std::filesystem::create_directory(directory);
    EXPECT_THROW(integrations::vault::load_or_create_key_file(directory), std::runtime_error);

    // A link is not followed, even to a good key.
    const std::filesystem::path target = folder.path() / "outra-chave";
    integrations::vault::load_or_create_key_file(target);
    const std::filesystem::path link = folder.path() / "link.vault-key";
    std::filesystem::create_symlink(target, link);
    EXPECT_THROW(integrations::vault::load_or_create_key_file(link), std::runtime_error);
}

TEST(VaultKeyFile, AnInMemoryDatabaseHasAKeyOfItsOwnAndNoFile) {
    EXPECT_EQ(integrations::vault::key_file_for(":memory:"), std::nullopt);
    EXPECT_EQ(integrations::vault::key_file_for(""), std::nullopt);
    EXPECT_NE(integrations::vault::key_for_database(":memory:"),
              integrations::vault::key_for_database(":memory:"));
}

TEST(WriteOnlyAnswer, SaysOnlyWhetherASecretIsSet) {
    EXPECT_EQ(integrations::vault::secret_presence(true), nlohmann::json({{"hasSecret", true}}));
    nlohmann::json answer{{"id", "p1"}, {"secret", "sk-123456"}};
    integrations::vault::set_secret_presence(answer, false);
    EXPECT_EQ(answer, nlohmann::json({{"id", "p1"}, {"hasSecret", false}}));
}

// The store on a migrated database of its own.
class SecretStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db::migrate(m_connection, db::embedded_migrations());
        for (const char* id : {"org-a", "org-b"}) {
            m_connection
                .prepare(
                    "INSERT INTO organizations (id, code, name, status, timezone, locale,"
                    " date_format, time_format, number_format, currency, created_at)"
                    " VALUES (?1, ?1, ?1, 'active', 'UTC', 'pt-BR', 'dd/MM/yyyy', 'HH:mm',"
                    " 'pt-BR', 'BRL', '2026-01-01T00:00:00Z')")
                .bind(id)
                .run();
        }
    }

    db::Connection m_connection = db::Connection::open(":memory:");
    Key m_key = random_key();
    Vault m_vault{m_key};
    SecretStore m_store{m_vault};
};

TEST_F(SecretStoreTest, KeepsSealsThatOpenOnlyInTheirOwnRow) {
    const RecordIdentity homolog{"org-a", "connector", "con-1", "homolog"};
    const RecordIdentity production{"org-a", "connector", "con-1", "production"};
    const RecordIdentity foreign{"org-b", "connector", "con-1", "homolog"};
    const db::Clock::time_point now = db::Clock::now();

    m_store.put(m_connection, homolog, R"({"token":"tok-homolog-777"})", now);
    m_store.put(m_connection, production, R"({"token":"tok-prod-111"})", now);
    m_store.put(m_connection, production, R"({"token":"tok-prod-222"})", now);
    EXPECT_EQ(m_store.open(m_connection, homolog), R"({"token":"tok-homolog-777"})");
    EXPECT_EQ(m_store.open(m_connection, production), R"({"token":"tok-prod-222"})");
    EXPECT_TRUE(m_store.has(m_connection, homolog));
    EXPECT_FALSE(m_store.has(m_connection, foreign));
    EXPECT_EQ(m_store.open(m_connection, foreign), std::nullopt);

    // A seal copied into another row (here: over production's) is refused there.
    m_connection
        .prepare(
            "UPDATE vault_secrets SET sealed = (SELECT sealed FROM vault_secrets"
            " WHERE environment = 'homolog') WHERE environment = 'production'")
        .run();
    EXPECT_TRUE(m_store.has(m_connection, production));
    EXPECT_EQ(m_store.open(m_connection, production), std::nullopt);

    EXPECT_TRUE(m_store.remove(m_connection, homolog));
    EXPECT_FALSE(m_store.remove(m_connection, homolog));
    EXPECT_FALSE(m_store.has(m_connection, homolog));
    m_store.put(m_connection, homolog, "outro", now);
    EXPECT_EQ(m_store.remove_record(m_connection, "org-a", "connector", "con-1"), 2);
    EXPECT_FALSE(m_store.has(m_connection, production));
}

TEST_F(SecretStoreTest, LeavesNoSecretAndNoKeyInTheRowsTheAnswersOrTheLog) {
    const std::vector<std::string> secrets{"tok-prod-5f3a9c", "sk-ant-api-0042", "senha.forte!9"};
    devserver::testing::CapturedLog log;
    nlohmann::json answers = nlohmann::json::array();
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        const RecordIdentity identity{"org-a", "aiProvider", "prov-" + std::to_string(i), ""};
        m_store.put(m_connection, identity, secrets[i], db::Clock::now());
        nlohmann::json answer{{"id", identity.record_id}};
        integrations::vault::set_secret_presence(answer, m_store.has(m_connection, identity));
        answers.push_back(answer);
        EXPECT_EQ(m_store.open(m_connection, identity), secrets[i]);
    }

    std::vector<std::string> forbidden = secrets;
    forbidden.push_back(key_text(m_key));
    const devserver::testing::SecretTable table(forbidden);
    EXPECT_TRUE(table.absent_from_rows(m_connection));
    EXPECT_TRUE(table.absent_from(answers));
    EXPECT_TRUE(table.absent_from_lines(log.lines()));
    EXPECT_EQ(answers[0]["hasSecret"], true);
}

// The table must fail where a secret does show, or its passes say nothing.
TEST_F(SecretStoreTest, TheSecretTableFindsPlantedCopies) {
    const devserver::testing::SecretTable table({"plantado-123"});
    EXPECT_FALSE(table.absent_from(nlohmann::json{{"a", {{"b", {"x", "…plantado-123…"}}}}}));
    // Base64 of the secret, as a Basic credential would carry it after "user:".
    EXPECT_FALSE(table.absent_from(nlohmann::json{{"auth", "cGxhbnRhZG8tMTIz"}}));
    EXPECT_FALSE(table.absent_from(nlohmann::json{{"plantado-123", 1}}));
    const std::vector<std::string> lines{"ok", "falhou com plantado-123"};
    EXPECT_FALSE(table.absent_from_lines(lines));

    EXPECT_TRUE(table.absent_from_rows(m_connection));
    m_connection.prepare("INSERT INTO settings (key, value) VALUES ('vazou', ?1)")
        .bind(std::string_view{"prefixo plantado-123"})
        .run();
    EXPECT_FALSE(table.absent_from_rows(m_connection));
}

// The server seals with the key beside its database file, the same after a restart.
TEST(VaultInServer, KeepsItsKeyBesideTheDatabaseAcrossRestarts) {
    const TemporaryFolder folder;
    devserver::Options options = devserver::testing::test_options();
    options.database = (folder.path() / "varnel.db").string();
    const RecordIdentity identity{"", "connector", "con-9", "homolog"};
    const std::string secret = "restart-secret-8812";
    std::string organization;
    devserver::testing::CapturedLog log;
    {
        devserver::DevServer server(options);
        organization = server.database().read([](db::Connection& connection) {
            db::Statement query = connection.prepare("SELECT id FROM organizations LIMIT 1");
            EXPECT_TRUE(query.step());
            return query.text("id");
        });
        RecordIdentity owned = identity;
        owned.organization_id = organization;
        server.database().write([&](db::Connection& connection) {
            SecretStore(server.vault()).put(connection, owned, secret, db::Clock::now());
        });
    }
    const std::filesystem::path key_file = folder.path() / "varnel.db.vault-key";
    struct stat status {};
    ASSERT_EQ(stat(key_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);

    devserver::DevServer restarted(options);
    RecordIdentity owned = identity;
    owned.organization_id = organization;
    EXPECT_EQ(restarted.database().read([&](db::Connection& connection) {
        return SecretStore(restarted.vault()).open(connection, owned);
    }),
              secret);

    std::ifstream key_bytes(key_file, std::ios::binary);
    const devserver::testing::SecretTable table(
        {secret, std::string(std::istreambuf_iterator<char>(key_bytes), {})});
    restarted.database().read(
        [&](db::Connection& connection) { EXPECT_TRUE(table.absent_from_rows(connection)); });
    EXPECT_TRUE(table.absent_from_lines(log.lines()));

    // A key file others may read stops the start instead of being used.
    std::filesystem::permissions(key_file, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    EXPECT_THROW(devserver::DevServer{options}, std::runtime_error);
}

}  // namespace
