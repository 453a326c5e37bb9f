// Build-time generator: turns the page build folder into a C++ source holding the Brotli table
// (or, with --blob, one raw byte array).

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assets/brotli.h"
#include "assets/mime.h"
#include "assets/script_hashes.h"

namespace fs = std::filesystem;

namespace {

// Part of the digest: bump it whenever the emitted source changes shape.
constexpr std::string_view k_generator_version = "embed-assets 2";
constexpr int k_quality = 11;
constexpr std::size_t k_chunk_chars = 4000;
constexpr std::string_view k_digest_prefix = "// embed-assets ";

struct InputFile {
    std::string key;
    std::string bytes;
};

struct Error {
    std::string message;
};

template <typename T>
struct Result {
    std::optional<T> value;
    Error error;
};

template <typename T>
Result<T> fail(std::string message) {
    return Result<T>{std::nullopt, Error{std::move(message)}};
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

Result<std::vector<InputFile>> collect(const fs::path& dir) {
    using Files = std::vector<InputFile>;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        return fail<Files>(dir.string() + " is not a folder (build the page first)");
    }
    Files files;
    fs::recursive_directory_iterator it(dir, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const fs::path& path = entry.path();
        if (entry.is_symlink(ec)) {
            return fail<Files>("refusing symbolic link " + path.string());
        }
        if (entry.is_directory(ec)) {
            continue;
        }
        if (!entry.is_regular_file(ec)) {
            return fail<Files>("refusing " + path.string() + ": not a regular file");
        }
        std::optional<std::string> bytes = read_file(path);
        if (!bytes) {
            return fail<Files>("cannot read " + path.string());
        }
        files.push_back({"/" + path.lexically_relative(dir).generic_string(), std::move(*bytes)});
    }
    if (ec) {
        return fail<Files>("cannot list " + dir.string() + ": " + ec.message());
    }
    std::ranges::sort(files, {}, &InputFile::key);
    if (!std::ranges::binary_search(files, std::string_view{"/index.html"}, {}, &InputFile::key)) {
        return fail<Files>(dir.string() + " has no index.html");
    }
    return {std::move(files), {}};
}

class Digest {
  public:
    Digest() : m_context(EVP_MD_CTX_new()) {
        EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
    }

    // Length-prefixed, so that moving bytes between fields changes the digest.
    void add(std::string_view bytes) {
        const std::uint64_t size = bytes.size();
        EVP_DigestUpdate(m_context.get(), &size, sizeof size);
        EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size());
    }

    std::string hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_context.get(), digest.data(), &size);
        constexpr std::string_view digits = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < size; ++i) {
            out += digits[digest[i] >> 4];
            out += digits[digest[i] & 0xf];
        }
        return out;
    }

  private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_context;
};

bool up_to_date(const fs::path& output, std::string_view digest_line) {
    std::ifstream in(output, std::ios::binary);
    std::string first;
    return in && std::getline(in, first) && first == digest_line;
}

bool write_atomically(const fs::path& output, std::string_view text, Error& error) {
    std::error_code ec;
    if (output.has_parent_path()) {
        fs::create_directories(output.parent_path(), ec);
    }
    // One custom target owns each output, so a fixed name cannot collide.
    fs::path temp = output;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush()) {
            error.message = "cannot write " + temp.string();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, output, ec);
    if (ec) {
        error.message = "cannot rename " + temp.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Octal escapes have at most three digits, so a following digit can never join them; pieces are
// short because some compilers limit the length of one literal.
std::string string_literal(std::string_view bytes, std::string_view indent) {
    std::string out = "\"";
    out.reserve(bytes.size() * 4 + 16);
    std::size_t piece = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const std::size_t before = out.size();
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        }
        piece += out.size() - before;
        if (piece >= k_chunk_chars) {
            out += "\"\n";
            out += indent;
            out += '"';
            piece = 0;
        }
    }
    out += '"';
    return out;
}

std::string kib(std::size_t bytes) {
    return std::to_string((bytes + 1023) / 1024) + " KiB";
}

std::vector<std::string> compress_all(const std::vector<InputFile>& files) {
    std::vector<std::string> compressed(files.size());
    std::atomic<std::size_t> next{0};
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                        std::max<std::size_t>(files.size(), 1));
    {
        std::vector<std::jthread> threads;
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < files.size(); i = next++) {
                    compressed[i] = assets::brotli_compress(files[i].bytes, k_quality);
                }
            });
        }
    }
    return compressed;
}

void append_unique(std::vector<std::string>& list, std::string value) {
    if (std::ranges::find(list, value) == list.end()) {
        list.push_back(std::move(value));
    }
}

void append_hash_array(std::string& out, std::string_view name,
                       const std::vector<std::string>& hashes) {
    out += "constexpr std::array<std::string_view, " + std::to_string(hashes.size()) + "> " +
           std::string{name} + "{{\n";
    for (const std::string& hash : hashes) {
        out += "    " + string_literal(hash, "    ") + "sv,\n";
    }
    out += "}};\n";
}

std::string table_source(const std::string& digest_line, const std::vector<InputFile>& files,
                         const std::vector<std::string>& compressed) {
    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::size_t, std::vector<std::string>>> pages;  // file index, hashes
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string_view type = assets::content_type_for(files[i].key);
        if (type == "text/javascript") {
            append_unique(script_hashes, assets::sha256_source(files[i].bytes));
        } else if (type == "text/html") {
            std::vector<std::string> hashes;
            for (const std::string_view script : assets::inline_scripts(files[i].bytes)) {
                append_unique(hashes, assets::sha256_source(script));
            }
            if (!hashes.empty()) {
                pages.emplace_back(i, std::move(hashes));
            }
        }
    }

    std::string out = digest_line + "\n";
    out +=
        "// Generated by embed-assets from the page build; do not edit.\n"
        "#include <array>\n"
        "#include <cstdint>\n"
        "#include <span>\n"
        "#include <string_view>\n\n"
        "#include \"assets/asset_table.h\"\n\n"
        "namespace assets {\n"
        "namespace {\n\n"
        "using namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += "constexpr std::uint8_t k_data_" + std::to_string(i) + "[] =\n    " +
               string_literal(compressed[i], "    ") + ";\n\n";
    }
    out += "constexpr std::array<AssetEntry, " + std::to_string(files.size()) + "> k_entries{{\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += "    {" + string_literal(files[i].key, "     ") +
               "sv, std::span<const std::uint8_t>{k_data_" + std::to_string(i) + ", " +
               std::to_string(compressed[i].size()) + "}, " +
               std::to_string(files[i].bytes.size()) + "},\n";
    }
    out += "}};\n\n";
    append_hash_array(out, "k_script_hashes", script_hashes);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        append_hash_array(out, "k_page_hashes_" + std::to_string(p), pages[p].second);
    }
    out += "\nconstexpr std::array<PageHashes, " + std::to_string(pages.size()) + "> k_pages{{\n";
    for (std::size_t p = 0; p < pages.size(); ++p) {
        out += "    {" + string_literal(files[pages[p].first].key, "     ") + "sv, k_page_hashes_" +
               std::to_string(p) + "},\n";
    }
    out +=
        "}};\n\n"
        "constexpr AssetTable k_table{k_entries, k_script_hashes, k_pages};\n\n"
        "}  // namespace\n\n"
        "const AssetTable& embedded_table() { return k_table; }\n\n"
        "}  // namespace assets\n";
    return out;
}

int embed_table(const fs::path& dist, const fs::path& output) {
    Result<std::vector<InputFile>> collected = collect(dist);
    if (!collected.value) {
        std::cerr << "embed-assets: " << collected.error.message << '\n';
        return 1;
    }
    const std::vector<InputFile>& files = *collected.value;

    Digest digest;
    digest.add(k_generator_version);
    digest.add("table");
    std::size_t total = 0;
    for (const InputFile& file : files) {
        digest.add(file.key);
        digest.add(file.bytes);
        total += file.bytes.size();
    }
    const std::string digest_line = std::string{k_digest_prefix} + digest.hex();
    if (up_to_date(output, digest_line)) {
        std::cout << "embed-assets: up to date\n";
        return 0;
    }

    const std::vector<std::string> compressed = compress_all(files);
    std::size_t total_compressed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (compressed[i].empty()) {
            std::cerr << "embed-assets: cannot compress " << files[i].key << '\n';
            return 1;
        }
        total_compressed += compressed[i].size();
    }
    Error error;
    if (!write_atomically(output, table_source(digest_line, files, compressed), error)) {
        std::cerr << "embed-assets: " << error.message << '\n';
        return 1;
    }
    std::cout << "embed-assets: " << files.size() << " files, " << kib(total) << " \u2192 "
              << kib(total_compressed) << '\n';
    return 0;
}

bool is_identifier(std::string_view name) {
    const auto word = [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9');
    };
    return !name.empty() && !(name[0] >= '0' && name[0] <= '9') && std::ranges::all_of(name, word);
}

int embed_blob(std::string_view symbol, const fs::path& input, const fs::path& output) {
    if (!is_identifier(symbol)) {
        std::cerr << "embed-assets: " << symbol << " is not a C++ identifier\n";
        return 1;
    }
    std::error_code ec;
    const std::optional<std::string> bytes =
        fs::is_regular_file(input, ec) ? read_file(input) : std::nullopt;
    if (!bytes) {
        std::cerr << "embed-assets: cannot read " << input.string() << '\n';
        return 1;
    }
    Digest digest;
    digest.add(k_generator_version);
    digest.add("blob");
    digest.add(symbol);
    digest.add(*bytes);
    const std::string digest_line = std::string{k_digest_prefix} + digest.hex();
    if (up_to_date(output, digest_line)) {
        std::cout << "embed-assets: up to date\n";
        return 0;
    }
    const std::string name{symbol};
    std::string out = digest_line + "\n";
    out +=
        "// Generated by embed-assets --blob; do not edit.\n"
        "#include <cstdint>\n"
        "#include <span>\n\n"
        "namespace assets::blobs {\n\n"
        "extern const std::span<const std::uint8_t> " +
        name +
        ";\n\n"
        "namespace {\n"
        "constexpr std::uint8_t k_data[] =\n    " +
        string_literal(*bytes, "    ") +
        ";\n"
        "}  // namespace\n\n"
        "constinit const std::span<const std::uint8_t> " +
        name + "{k_data, " + std::to_string(bytes->size()) +
        "};\n\n"
        "}  // namespace assets::blobs\n";
    Error error;
    if (!write_atomically(output, out, error)) {
        std::cerr << "embed-assets: " << error.message << '\n';
        return 1;
    }
    std::cout << "embed-assets: " << name << ", " << kib(bytes->size()) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 2 && !args[0].starts_with("--")) {
        return embed_table(fs::path{args[0]}, fs::path{args[1]});
    }
    if (args.size() == 4 && args[0] == "--blob") {
        return embed_blob(args[1], fs::path{args[2]}, fs::path{args[3]});
    }
    std::cerr << "usage: embed-assets <dist-dir> <output.cpp>\n"
                 "       embed-assets --blob <symbol> <input-file> <output.cpp>\n";
    return 2;
}
