/*
 * Follows uploaded files from the store's `incoming` folder to blobs named by their hash, with
 * database records owned by a draft, and on to their purge or their move to a request. FileRecords
 * holds the database, store and clock; most of its tests call new_draft, then attach, then move
 * the clock or call the service. Results are read from both sides, the records through files_of
 * and the folders through blobs and incoming_is_empty, because a purge or a refusal must leave the
 * two in agreement. The plain tests at the end cover where a store lives, file name cleaning and
 * extensions.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "auth/crypto.h"
#include "auth/passwords.h"
#include "db/migrations.h"
#include "requests/files/repository.h"
#include "requests/files/service.h"
#include "requests/files/store.h"
#include "seed/demo_seed.h"
#include "server_fixture.h"

namespace devserver::testing {
namespace {

using namespace requests::files;
using std::chrono::hours;
using std::chrono::seconds;

// Given to the Database below as its set-up step. The schema comes first because seeding writes
// into its tables.
void migrate_and_seed(db::Connection& connection) {
    db::migrate(connection, db::embedded_migrations());
    seed::seed_if_empty(connection, auth::PasswordHasher(auth::HashCost::minimal), "x");
}

// Fills in the user's id and the organisation; the other fields keep their defaults. Everyone made
// here belongs to org-demo.
auth::Principal person(const std::string& id) {
    auth::Principal principal;
    principal.user.id = id;
    principal.organization = auth::OrganizationRecord{"org-demo", "demo", "", "active"};
    return principal;
}

std::string sha256_hex(std::string_view bytes) {
    return auth::hex(auth::sha256(bytes));
}

// The service on an in-memory database and a temporary store, on a clock the test moves.
class FileRecords : public ::testing::Test {
  protected:
    // Made anew for each call because it carries the clock's time; one kept across an advance
    // would have drafts judged at the old time.
    Caller caller(const auth::Principal& principal) const {
        return Caller{principal, "org-demo", m_clock->now()};
    }

    std::string new_draft(const auth::Principal& principal) {
        return m_database.write([&](db::Connection& connection) {
            return create_draft(connection, caller(principal), std::nullopt);
        });
    }

    // Attaches the bytes to the draft, written in two pieces; the file's id.
    std::string attach(const std::string& draft, std::string_view bytes) {
        // The bytes go to the store before the database is touched, so a refusal by add_file comes
        // when a file already lies in `incoming`. One-byte content such as "a" splits into an
        // empty piece and the byte, which covers an empty write too.
        Store::Incoming incoming = m_store->receive();
        incoming.write(bytes.substr(0, bytes.size() / 2));
        incoming.write(bytes.substr(bytes.size() / 2));
        return m_database.write([&](db::Connection& connection) {
            // The upload is always Ana's, whoever owns the draft. add_file is handed the upload
            // without a finish() call here.
            return add_file(connection, *m_store, caller(m_ana),
                            FileTarget{Owner{"request_draft", draft}, std::nullopt},
                            UploadedContent{"a.pdf", "application/pdf"}, incoming)
                .file.id;
        });
    }

    std::vector<FileRecord> files_of(const Owner& owner) {
        return m_database.write([&](db::Connection& connection) {
            return repository::list_files(connection, "org-demo", owner, std::nullopt, 100, 0);
        });
    }

    std::vector<std::string> blobs() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_store->folder() / "blobs")) {
            names.push_back(entry.path().filename());
        }
        // Directory order is unspecified, so the names are sorted to make comparisons stable.
        std::ranges::sort(names);
        return names;
    }

    bool incoming_is_empty() const {
        return std::filesystem::is_empty(m_store->folder() / "incoming");
    }

    db::Database m_database{":memory:", migrate_and_seed};
    // A store for ":memory:" has a temporary folder that goes away with it, and each test has its
    // own fixture, so blobs never carry over from one test to another.
    std::unique_ptr<Store> m_store = Store::for_database(":memory:");
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    auth::Principal m_ana = person("usr-ana");
    auth::Principal m_bruno = person("usr-bruno");
};

// The old draft is made at hour 0 and the young one at hour 23, both with the content "shared".
// The purge counts are drafts, files and blobs, in that order.
TEST_F(FileRecords, DraftsPastTheirLifetimeArePurgedWithTheirFilesAndTheBlobsNoneShares) {
    const std::string old = new_draft(m_ana);
    attach(old, "shared");
    attach(old, "only the old draft's");
    m_clock->advance(hours(23));
    const std::string young = new_draft(m_ana);
    const std::string kept = attach(young, "shared");
    m_clock->advance(hours(1));
    EXPECT_EQ(purge_drafts(m_database, *m_store, m_clock->now()), Purged{});  // exactly 24 h

    m_clock->advance(seconds(1));
    // The old draft's two files go but just one blob: the young draft still uses the other.
    EXPECT_EQ(purge_drafts(m_database, *m_store, m_clock->now()), (Purged{1, 2, 1}));
    EXPECT_TRUE(files_of(Owner{"request_draft", old}).empty());
    const std::vector<FileRecord> left = files_of(Owner{"request_draft", young});
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].id, kept);
    EXPECT_EQ(blobs(), std::vector<std::string>{sha256_hex("shared")});
    EXPECT_EQ(purge_drafts(m_database, *m_store, m_clock->now()), Purged{});

    // Hour 47 and one second: the young draft is now past its 24 hours, and with its file goes the
    // last use of the shared blob.
    m_clock->advance(hours(23));
    EXPECT_EQ(purge_drafts(m_database, *m_store, m_clock->now()), (Purged{1, 1, 1}));
    EXPECT_EQ(blobs(), std::vector<std::string>{});
}

// No purge runs here, so the draft's row still exists and the refusal comes from its age alone.
TEST_F(FileRecords, AnExpiredDraftTakesNoFileBeforeItIsPurged) {
    const std::string draft = new_draft(m_ana);
    m_clock->advance(hours(24) + seconds(1));
    try {
        // Throws after the bytes were written; leaving attach destroys the Incoming, which is what
        // empties the folder checked below.
        attach(draft, "late");
        ADD_FAILURE() << "accepted";
    } catch (const http::ApiError& error) {
        EXPECT_EQ(error.status(), 404);
    }
    EXPECT_EQ(blobs(), std::vector<std::string>{});
    EXPECT_TRUE(incoming_is_empty());
}

TEST_F(FileRecords, AdoptingADraftMovesItsFilesToTheRequestInTheCallersTransaction) {
    const std::string draft = new_draft(m_ana);
    attach(draft, "a");
    attach(draft, "b");
    const Owner request{"request", "req-1"};

    // Rolled back with the caller's transaction: nothing moved.
    m_database.write([&](db::Connection& connection) {
        // Never committed, so leaving the callback rolls it back. The count of 2 is returned all
        // the same: adopt_draft does its work but leaves the commit to its caller.
        const db::Transaction transaction(connection);
        EXPECT_EQ(adopt_draft(connection, "org-demo", draft, "usr-ana", "req-1"), 2);
    });
    EXPECT_EQ(files_of(Owner{"request_draft", draft}).size(), 2U);

    m_database.write([&](db::Connection& connection) {
        db::Transaction transaction(connection);
        EXPECT_EQ(adopt_draft(connection, "org-demo", draft, "usr-ana", "req-1"), 2);
        transaction.commit();
    });
    EXPECT_EQ(files_of(request).size(), 2U);
    EXPECT_TRUE(files_of(Owner{"request_draft", draft}).empty());
    m_database.write([&](db::Connection& connection) {
        EXPECT_FALSE(repository::find_draft(connection, "org-demo", draft));
    });
    // The draft is gone, and the request's files are no draft's to purge.
    m_clock->advance(hours(25));
    // The draft would have expired at 24 hours; since adoption removed it, the purge finds nothing
    // and both blobs stay.
    EXPECT_EQ(purge_drafts(m_database, *m_store, m_clock->now()), Purged{});
    EXPECT_EQ(blobs().size(), 2U);
}

struct AdoptionCase {
    std::string name;
    std::string organization;
    std::string caller;
    // False makes the test use an id that was never created.
    bool known_draft;
    int status;
};

std::ostream& operator<<(std::ostream& out, const AdoptionCase& c) {
    return out << c.name;
}

// Takes the parameter through WithParamInterface because FileRecords already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class RefusedAdoption : public FileRecords, public ::testing::WithParamInterface<AdoptionCase> {};

TEST_P(RefusedAdoption, LeavesTheFilesOnTheDraft) {
    const std::string draft = new_draft(m_ana);
    attach(draft, "a");
    m_database.write([&](db::Connection& connection) {
        // Caught inside the callback, so write returns normally and the file count below does not
        // rely on an exception passing through it.
        try {
            adopt_draft(connection, GetParam().organization,
                        GetParam().known_draft ? draft : "rdr-outro", GetParam().caller, "req-1");
            ADD_FAILURE() << "adopted";
        } catch (const http::ApiError& error) {
            EXPECT_EQ(error.status(), GetParam().status);
        }
    });
    EXPECT_EQ(files_of(Owner{"request_draft", draft}).size(), 1U);
}

// A colleague in the same organisation gets 403, while a draft of another organisation answers
// 404, just like an unknown id.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedAdoption,
    ::testing::Values(AdoptionCase{"someone_elses", "org-demo", "usr-bruno", true, 403},
                      AdoptionCase{"unknown", "org-demo", "usr-ana", false, 404},
                      AdoptionCase{"other_organisation", "org-segunda", "usr-ana", true, 404}),
    [](const auto& param_info) { return param_info.param.name; });

// The signature is recorded first but dated a day later; the list must still begin with the
// approval, so it does not follow the order of recording.
TEST_F(FileRecords, AVersionListsTheStepsThatUsedIt) {
    const std::string id = attach(new_draft(m_ana), "contrato");
    const Usage approval{"approval", "tsk-1", "2026-01-02T10:00:00Z"};
    const Usage signature{"signature", "tsk-2", "2026-01-03T10:00:00Z"};
    m_database.write([&](db::Connection& connection) {
        record_usage(connection, "org-demo", id, 1, signature);
        record_usage(connection, "org-demo", id, 1, approval);
        // The file exists as version 1 in org-demo; each pair gets one of the two wrong and must
        // be refused without adding a usage.
        for (const auto& [organization, version] :
             {std::pair{"org-segunda", 1}, std::pair{"org-demo", 2}}) {
            try {
                record_usage(connection, organization, id, version, approval);
                ADD_FAILURE() << organization << " v" << version;
            } catch (const http::ApiError& error) {
                EXPECT_EQ(error.status(), 404);
            }
        }
        const std::vector<FileVersion> versions =
            list_versions(connection, caller(m_ana), id, 12, 0);
        ASSERT_EQ(versions.size(), 1U);
        EXPECT_EQ(versions[0].used_in, (std::vector<Usage>{approval, signature}));
    });
}

// Two records share one blob, and the second upload must also clear its `incoming` file although
// its content was already stored.
TEST_F(FileRecords, TheSameContentIsOneBlobNamedByItsHash) {
    const std::string draft = new_draft(m_ana);
    attach(draft, "mesmo conteúdo");
    attach(draft, "mesmo conteúdo");
    EXPECT_EQ(files_of(Owner{"request_draft", draft}).size(), 2U);
    EXPECT_EQ(blobs(), std::vector<std::string>{sha256_hex("mesmo conteúdo")});
    EXPECT_TRUE(incoming_is_empty());
}

TEST_F(FileRecords, AnUploadThatIsNotKeptLeavesNothing) {
    {
        // One upload is left open and the other is finished but never added to a draft. Both are
        // dropped at the end of the block, and finishing alone must not create a blob.
        Store::Incoming unfinished = m_store->receive();
        unfinished.write("metade");
        Store::Incoming finished = m_store->receive();
        finished.write("inteiro");
        finished.finish();
        EXPECT_FALSE(incoming_is_empty());
    }
    EXPECT_TRUE(incoming_is_empty());
    EXPECT_EQ(blobs(), std::vector<std::string>{});
}

TEST(FileStore, LivesBesideItsDatabaseFileOrInATemporaryFolder) {
    std::filesystem::path temporary;
    {
        const std::unique_ptr<Store> store = Store::for_database(":memory:");
        temporary = store->folder();
        EXPECT_TRUE(std::filesystem::is_directory(temporary / "blobs"));
    }
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // Reuses the temporary folder's path, which no longer exists, as a base name: "x.db" gets the
    // folder "x.db-files".
    const std::filesystem::path beside = temporary.string() + ".db-files";
    EXPECT_EQ(Store::for_database(temporary.string() + ".db")->folder(), beside);
    EXPECT_TRUE(std::filesystem::is_directory(beside / "blobs"));  // it stays with its database
    // Removed by hand, because a store beside a database file leaves its folder in place when it
    // is destroyed.
    std::filesystem::remove_all(beside);
}

struct NameCase {
    std::string name;
    std::string given;
    std::string kept;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << c.name;
}

class FileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileName, IsCleanedToWhatIsKept) {
    EXPECT_EQ(clean_file_name(GetParam().given), GetParam().kept);
}

// `times` counts copies, not bytes: "€" takes three bytes in UTF-8, so 84 copies are 252 bytes.
std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Names are limited to 255 bytes. 260 letters plus ".pdf" become 251 + 4; "a" with 84 euro signs
// is 253, and one more would make 256, so the cut falls before that character. An extension of 31
// bytes with its dot is not preserved, and the name is simply cut at 250 + 1 + 4. Bytes that are
// not valid UTF-8 are dropped, and a name with nothing left becomes "arquivo".
INSTANTIATE_TEST_SUITE_P(
    Files, FileName,
    ::testing::Values(
        NameCase{"plain", "relatório.pdf", "relatório.pdf"},
        NameCase{"windows_path", "C:\\docs\\\"a\".pdf", "\"a\".pdf"},
        NameCase{"parent_segments", "../..", "arquivo"}, NameCase{"empty", "", "arquivo"},
        NameCase{"blank", "  \t ", "arquivo"},
        NameCase{"blanks_around", "  nota fiscal.pdf ", "nota fiscal.pdf"},
        NameCase{"tab_and_line_break", "a\tb\r\n.pdf", "ab.pdf"},
        NameCase{"overlong_slash",
                 "x\xc0\xaf"
                 "y.pdf",
                 "xy.pdf"},
        NameCase{"surrogate", "\xed\xa0\x80z.pdf", "z.pdf"},
        NameCase{"cut_keeping_the_extension", repeated("a", 260) + ".pdf",
                 repeated("a", 251) + ".pdf"},
        NameCase{"cut_inside_a_character", "a" + repeated("€", 200), "a" + repeated("€", 84)},
        NameCase{"extension_too_long_to_keep", repeated("a", 250) + "." + repeated("b", 30),
                 repeated("a", 250) + "." + repeated("b", 4)}),
    [](const auto& param_info) { return param_info.param.name; });

// A dot counts only with text on both sides: ".pdf" is a name without an extension, and "arquivo."
// has nothing after its dot.
TEST(FileExtension, IsTheLowerCasedTextFromTheLastDot) {
    EXPECT_EQ(extension_of("FOTO.JPG"), ".jpg");
    EXPECT_EQ(extension_of("dados.tar.gz"), ".gz");
    EXPECT_EQ(extension_of(".pdf"), std::nullopt);
    EXPECT_EQ(extension_of("arquivo."), std::nullopt);
    EXPECT_EQ(extension_of("arquivo"), std::nullopt);
}

}  // namespace
}  // namespace devserver::testing
