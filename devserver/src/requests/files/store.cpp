/*
 * Streams each upload into its own file under "incoming" while hashing it, then renames that file
 * to its SHA-256 under "blobs". An upload goes through receive(), any number of write() calls,
 * finish() and then keep(), and keep() refuses one that was not finished. Incoming owns its file
 * and descriptor through m_path and m_descriptor: an empty path or a descriptor of -1 means there
 * is nothing left to clean up. An upload dropped at any earlier point therefore takes its partial
 * file with it.
 */
#include "requests/files/store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "auth/crypto.h"

namespace requests::files {
namespace {

constexpr std::string_view k_blobs = "blobs";
constexpr std::string_view k_incoming = "incoming";
constexpr std::size_t k_write_size = 256 * 1024;

// Reads errno, so it has to be called before anything else can overwrite the value the failed call
// left.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The -1 makes a second call do nothing. The destructor relies on that after finish(), since the
// system may have given the same number to another file by then.
void close_descriptor(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// A rename is on the disk only once its folder is.
void sync_folder(const std::filesystem::path& folder) {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        fail("cannot open the file store");
    }
    const int synced = ::fsync(descriptor);
    close_descriptor(descriptor);
    if (synced != 0) {
        fail("cannot flush the file store");
    }
}

}  // namespace

struct Store::Incoming::Digest {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    // EVP_MD_CTX_new may return null; the constructor of Incoming checks for it before the first
    // use.
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

Store::Store(std::filesystem::path folder, Lifetime lifetime)
    : m_folder(std::move(folder)), m_lifetime(lifetime) {
    std::filesystem::create_directories(m_folder / k_blobs);
    // Nothing under "incoming" has been kept yet, so all of it can go. For the same reason two
    // stores must not share a folder: opening the second would delete uploads the first is still
    // receiving.
    std::filesystem::remove_all(m_folder / k_incoming);
    std::filesystem::create_directories(m_folder / k_incoming);
}

Store::~Store() {
    if (m_lifetime == Lifetime::temporary) {
        // The error_code overload reports a failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::unique_ptr<Store> Store::for_database(std::string_view database_file) {
    if (database_file.empty() || database_file == ":memory:") {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / auth::new_id("varnel-files");
        return std::make_unique<Store>(folder, Lifetime::temporary);
    }
    std::filesystem::path folder{database_file};
    // += extends the last path segment, where / would start a child folder: "data.db" becomes
    // "data.db-files".
    folder += "-files";
    return std::make_unique<Store>(folder, Lifetime::kept);
}

Store::Incoming::Incoming(std::filesystem::path path, int descriptor)
    : m_path(std::move(path)), m_descriptor(descriptor), m_digest(std::make_unique<Digest>()) {
    // A constructor that throws never gets its destructor run, so the descriptor and the file are
    // released by hand here.
    if (!m_digest->context ||
        EVP_DigestInit_ex(m_digest->context.get(), EVP_sha256(), nullptr) != 1) {
        close_descriptor(m_descriptor);
        std::filesystem::remove(m_path);
        throw std::runtime_error("cannot start a SHA-256");
    }
}

// Leaves the source with an empty path and a descriptor of -1, so its destructor neither closes
// nor deletes what now belongs to the new object.
Store::Incoming::Incoming(Incoming&& other) noexcept
    : m_path(std::exchange(other.m_path, {})),
      m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_digest(std::move(other.m_digest)),
      m_pending(std::move(other.m_pending)),
      m_size(other.m_size),
      m_received(std::move(other.m_received)) {}

Store::Incoming::~Incoming() {
    close_descriptor(m_descriptor);
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
}

void Store::Incoming::write(std::string_view bytes) {
    if (m_descriptor < 0) {
        throw std::logic_error("the upload is finished");
    }
    if (EVP_DigestUpdate(m_digest->context.get(), bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("cannot hash the upload");
    }
    m_size += bytes.size();
    // Pending bytes go out before a piece that would overfill the buffer, which keeps the file in
    // arrival order. With 250 KiB pending, a 10 KiB piece makes 260, so the 250 are written and
    // the 10 wait. A 300 KiB piece also flushes first, then skips the buffer.
    if (m_pending.size() + bytes.size() > k_write_size) {
        flush();
    }
    if (bytes.size() >= k_write_size) {
        write_out(bytes);
    } else {
        m_pending.append(bytes);
    }
}

void Store::Incoming::flush() {
    write_out(m_pending);
    m_pending.clear();
}

void Store::Incoming::write_out(std::string_view bytes) {
    // write() may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // with whatever is left.
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail("cannot write to the file store");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

const Received& Store::Incoming::finish() {
    // Later calls return the first result; a finalised digest cannot be finalised again.
    if (m_received) {
        return *m_received;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_digest->context.get(), digest.data(), &length) != 1) {
        throw std::runtime_error("cannot hash the upload");
    }
    flush();
    // The bytes must be on the disk before keep() renames the file, or a crash could leave a blob
    // whose content does not match its name.
    if (::fsync(m_descriptor) != 0) {
        fail("cannot flush an upload");
    }
    close_descriptor(m_descriptor);
    // Set last, so an upload whose flush failed never counts as finished and keep() refuses it.
    m_received = Received{auth::hex(std::span<const unsigned char>(digest.data(), length)), m_size};
    return *m_received;
}

Store::Incoming Store::receive() const {
    std::filesystem::path path = m_folder / k_incoming / auth::new_id("upload");
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        fail("cannot create an upload in the file store");
    }
    return Incoming(std::move(path), descriptor);
}

Store::Kept Store::keep(Incoming& incoming) const {
    if (!incoming.m_received || incoming.m_path.empty()) {
        throw std::logic_error("only a finished upload is kept, once");
    }
    const std::filesystem::path target = blob_path(incoming.m_received->sha256);
    // m_path stays set here, so the destructor of the upload deletes the duplicate.
    if (std::filesystem::exists(target)) {
        return Kept::existed;  // the upload's copy goes with it
    }
    std::filesystem::rename(incoming.m_path, target);
    // Without this the object would still claim the old path as its own, and a second keep() would
    // pass the check above.
    incoming.m_path.clear();
    sync_folder(target.parent_path());
    return Kept::added;
}

bool Store::remove(std::string_view sha256) const {
    // A missing blob and a failed removal both give false, but a malformed hash still throws from
    // blob_path().
    std::error_code failed;
    return std::filesystem::remove(blob_path(sha256), failed);
}

std::shared_ptr<std::istream> Store::open(std::string_view sha256) const {
    auto in = std::make_shared<std::ifstream>(blob_path(sha256), std::ios::binary);
    if (!in->is_open()) {
        return nullptr;
    }
    return in;
}

std::filesystem::path Store::blob_path(std::string_view sha256) const {
    // The name becomes part of a path, so separators and dots must not get through. all_of accepts
    // an empty string, which the length test then refuses.
    const bool hex = std::ranges::all_of(
        sha256, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (sha256.size() != 64 || !hex) {
        throw std::invalid_argument("not a SHA-256 blob name");
    }
    return m_folder / k_blobs / sha256;
}

}  // namespace requests::files
