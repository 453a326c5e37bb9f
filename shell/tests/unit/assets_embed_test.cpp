/*
 * Runs the asset generator as a separate process and checks its exit code, its printed text and
 * the source file it writes. Each fixture test works in a folder of its own, with an input folder
 * and an output path that are cleared before and after. The cases cover input that must be refused
 * without leaving any output, and repeated runs that may rewrite the output only when the input or
 * the requested name has changed. The last test does not run the generator but compares a blob
 * linked into this program with the file on disk.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <sstream>
#include <string>

namespace assets::blobs {
// Without extern this would be a definition, and a const at namespace scope would be local to this
// file.
extern const std::span<const std::uint8_t> fixture_blob;
}

namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as it is. A file that cannot be opened reads as an empty string, so
// callers that need content must check for that.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the generator runs. Passing the length keeps zero bytes in the data.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// An exit code of -1 stands for a run that could not be started or did not end by a normal exit.
struct ToolRun {
    int exit_code;
    std::string output;
};

// Runs the generator built next to this test; arguments are paths of this test's own folder.
ToolRun embed_assets(const std::vector<std::string>& args) {
    // The quotes keep a path with spaces in one piece for the shell; an argument must not contain
    // a single quote itself.
    std::string command = "'" VARNEL_EMBED_ASSETS "'";
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    // popen captures standard output only, so errors are merged into it for the tests to match
    // their text.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, "popen failed"};
    }
    std::string output;
    std::array<char, 256> buffer{};
    // fgets hands over at most 255 characters at a time; a longer line arrives in pieces and is
    // joined again here.
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
        output += buffer.data();
    }
    // pclose waits for the process and returns a wait status, not the exit code, so the code has
    // to be unpacked from it.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class EmbedAssets : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Naming the folder after the test keeps tests that run at the same time apart. Removing
        // it first clears what an interrupted run left behind.
        m_root = fs::path{testing::TempDir()} / ("embed-assets-" + std::string{info->name()});
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        // Neither "dist" nor "out" is created here: the first test needs the input folder to be
        // missing, and the generator has to make the output folder itself.
        m_dist = m_root / "dist";
        m_output = m_root / "out" / "table.cpp";
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
    fs::path m_dist;
    fs::path m_output;
};

TEST_F(EmbedAssets, FailsClearlyWhenTheFolderIsMissing) {
    const ToolRun run = embed_assets({m_dist.string(), m_output.string()});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.output.find(m_dist.string() + " is not a folder"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(m_output));
}

TEST_F(EmbedAssets, FailsClearlyWithoutIndexHtml) {
    write_file(m_dist / "app.js", "export {};\n");
    // An index.html in a subfolder must not count; only one directly in the input folder will do.
    write_file(m_dist / "docs" / "index.html", "<p>docs</p>\n");
    const ToolRun run = embed_assets({m_dist.string(), m_output.string()});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.output.find("has no index.html"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(m_output));
}

TEST_F(EmbedAssets, RefusesSymbolicLinks) {
    write_file(m_dist / "index.html", "<p>ok</p>\n");
    write_file(m_root / "secret.txt", "outside\n");
    // The link leads to a readable file, so the refusal is about the link itself and not about a
    // broken target.
    fs::create_symlink(m_root / "secret.txt", m_dist / "secret.txt");
    const ToolRun run = embed_assets({m_dist.string(), m_output.string()});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.output.find("symbolic link"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(m_output));
}

TEST_F(EmbedAssets, RewritesOnlyWhenAnInputChanges) {
    write_file(m_dist / "index.html", "<script>a()</script>\n");
    write_file(m_dist / "assets" / "app.js", "export {};\n");

    const ToolRun first = embed_assets({m_dist.string(), m_output.string()});
    ASSERT_EQ(first.exit_code, 0) << first.output;
    EXPECT_TRUE(first.output.starts_with("embed-assets: 2 files, ")) << first.output;
    const std::string digest = first_line(m_output);
    EXPECT_TRUE(digest.starts_with("// embed-assets ")) << digest;
    const std::string text = read_file(m_output);
    const auto written_at = fs::last_write_time(m_output);

    const ToolRun again = embed_assets({m_dist.string(), m_output.string()});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.output, "embed-assets: up to date\n");
    EXPECT_EQ(read_file(m_output), text);
    // The timestamp shows a rewrite with identical bytes, which the comparison of the text would
    // miss.
    EXPECT_EQ(fs::last_write_time(m_output), written_at);

    write_file(m_dist / "assets" / "app.js", "export const changed = 1;\n");
    const ToolRun changed = embed_assets({m_dist.string(), m_output.string()});
    EXPECT_EQ(changed.exit_code, 0);
    EXPECT_NE(changed.output, "embed-assets: up to date\n");
    const std::string changed_digest = first_line(m_output);
    EXPECT_NE(changed_digest, digest);

    // Same bytes under another name is another table.
    fs::rename(m_dist / "assets" / "app.js", m_dist / "assets" / "main.js");
    ASSERT_EQ(embed_assets({m_dist.string(), m_output.string()}).exit_code, 0);
    EXPECT_NE(first_line(m_output), changed_digest);
    // After four runs the output folder must hold the table alone, so a temporary file left by any
    // of them fails the test.
    for (const auto& entry : fs::directory_iterator(m_output.parent_path())) {
        EXPECT_EQ(entry.path(), m_output) << "left behind";
    }
}

TEST_F(EmbedAssets, SplitsLargeDataIntoShortLines) {
    std::mt19937 engine(3);
    // Random bytes hardly compress, so about 64 KiB must still be written out. On a single line
    // that would be far over the limit checked below.
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) {
        c = static_cast<char>(engine() & 0xff);
    }
    write_file(m_dist / "index.html", "<p>ok</p>\n");
    write_file(m_dist / "noise.bin", noise);
    ASSERT_EQ(embed_assets({m_dist.string(), m_output.string()}).exit_code, 0);

    std::istringstream lines(read_file(m_output));
    std::size_t longest = 0;
    for (std::string line; std::getline(lines, line);) {
        longest = std::max(longest, line.size());
    }
    EXPECT_LT(longest, 4100U);
}

TEST_F(EmbedAssets, BlobIsIncrementalAndNeedsAnIdentifier) {
    write_file(m_root / "picture.bgrx", std::string(1024, '\x10'));
    const std::string input = (m_root / "picture.bgrx").string();

    // A C++ identifier cannot start with a digit, so the name must be refused before any output is
    // written.
    const ToolRun bad = embed_assets({"--blob", "1picture", input, m_output.string()});
    EXPECT_NE(bad.exit_code, 0);
    EXPECT_FALSE(fs::exists(m_output));

    ASSERT_EQ(embed_assets({"--blob", "picture", input, m_output.string()}).exit_code, 0);
    EXPECT_NE(read_file(m_output).find("std::span<const std::uint8_t> picture"), std::string::npos);
    EXPECT_EQ(embed_assets({"--blob", "picture", input, m_output.string()}).output,
              "embed-assets: up to date\n");
    // The input bytes are the same, but the name is part of the generated code, so the file must
    // be written again.
    const ToolRun renamed = embed_assets({"--blob", "splash", input, m_output.string()});
    EXPECT_NE(renamed.output, "embed-assets: up to date\n");
}

TEST(EmbeddedBlob, HoldsTheInputBytesExactly) {
    const std::string expected = read_file(fs::path{VARNEL_FIXTURE_DIR} / "blob.bin");
    // A missing fixture reads as empty and would match an empty blob, so that case is ruled out
    // first.
    ASSERT_FALSE(expected.empty());
    const std::string embedded(reinterpret_cast<const char*>(assets::blobs::fixture_blob.data()),
                               assets::blobs::fixture_blob.size());
    EXPECT_EQ(embedded, expected);
}

}  // namespace
