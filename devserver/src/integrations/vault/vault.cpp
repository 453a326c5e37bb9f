/*
 * Seals and opens secrets with authenticated encryption and manages the key file this depends on.
 * key_for_database() picks the key: one read from or created in a file beside the database, or a
 * random one for an in-memory database. A Vault copies that key, uses it for each seal() and
 * open(), and wipes its copy at the end. Both operations derive the same associated data from the
 * record identity, which ties a ciphertext to its record. Failures with the key file throw,
 * whereas a seal that does not open is reported as an empty optional.
 */
#include "integrations/vault/vault.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "auth/crypto.h"

namespace integrations::vault {
namespace {

constexpr std::size_t k_nonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t k_tag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Ties the Key type to the cipher, since the library takes bare pointers and could not notice an
// array of the wrong length.
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == std::tuple_size_v<Key>);

// Closes the descriptor when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor number twice, and by then the number might belong to
    // another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

  private:
    int m_fd;
};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw std::runtime_error("vault key " + file.string() + ": " + what);
}

// Reads errno, so it has to be called before anything else can change it.
[[noreturn]] void fail_errno(const std::filesystem::path& file, const std::string& what) {
    fail(file, what + ": " + std::generic_category().message(errno));
}

void append_part(std::string& out, std::string_view part) {
    std::uint64_t size = part.size();
    // Writes the highest byte first: a size of 300 (0x012C) gives six zero bytes, then 01 and 2C.
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((size >> shift) & 0xffU));
    }
    out.append(part);
}

std::optional<Key> read_key_file(const std::filesystem::path& file) {
    // O_NOFOLLOW refuses a symbolic link in place of the key file.
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        // Only a missing file returns none, which makes the caller create a key. Other errors
        // throw, so a key that exists but cannot be opened is not taken for an absent one.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail_errno(file, "cannot open");
    }
    struct stat status {};
    // Checks the open descriptor instead of the path, so the answers concern the very file that is
    // read below.
    if (::fstat(fd.get(), &status) != 0) {
        fail_errno(file, "cannot read its status");
    }
    if (!S_ISREG(status.st_mode)) {
        fail(file, "not a regular file");
    }
    // Mode 0640 leaves the group read bit and is refused; 0600 and 0400 leave no bits here and
    // pass.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        fail(file, "its group or others may use it; it must be mode 0600");
    }
    if (status.st_size != static_cast<off_t>(std::tuple_size_v<Key>)) {
        fail(file, "not " + std::to_string(std::tuple_size_v<Key>) + " bytes long");
    }
    Key key{};
    std::size_t got = 0;
    while (got < key.size()) {
        // read() may deliver fewer bytes than asked for, so the loop continues at `got` until the
        // key is full.
        const ssize_t read = ::read(fd.get(), key.data() + got, key.size() - got);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            fail_errno(file, "cannot read");
        }
        got += static_cast<std::size_t>(read);
    }
    return key;
}

void write_all(const std::filesystem::path& file, int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail_errno(file, "cannot write");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

// A fresh key written to a private file of its own, then linked under the key's name: a reader
// never sees a half-written key, and of two starts racing, one key wins and both use it.
void create_key_file(const std::filesystem::path& file) {
    // The draft stands in the same folder because a hard link cannot cross file systems.
    std::filesystem::path draft = file;
    draft += "." + auth::new_id("new");
    Key key{};
    auth::random_bytes(key);
    {
        const Descriptor fd(
            ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid()) {
            fail_errno(draft, "cannot create");
        }
        write_all(draft, fd.get(), key);
        // The bytes are flushed before the link gives them the final name, so that name does not
        // point to unwritten contents after a crash.
        if (::fsync(fd.get()) != 0) {
            fail_errno(draft, "cannot flush");
        }
    }
    sodium_memzero(key.data(), key.size());
    const int linked = ::link(draft.c_str(), file.c_str());
    // Saved at once, since unlink() may overwrite errno; it is put back before fail_errno() reads
    // it.
    const int link_error = errno;
    ::unlink(draft.c_str());
    // EEXIST means another start has already created the key, which counts as success. link()
    // leaves that file alone, where a rename would replace a key already in use.
    if (linked != 0 && link_error != EEXIST) {
        errno = link_error;
        fail_errno(file, "cannot create");
    }
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path{"."};
    // Flushes the new directory entry as well. A folder that cannot be opened is passed over
    // without an error.
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) {
        ::fsync(directory.get());
    }
}

}  // namespace

// The order of the parts belongs to the stored format: reordering them or adding one would make
// existing seals fail to open.
std::string associated_data(const RecordIdentity& identity) {
    std::string out;
    append_part(out, identity.organization_id);
    append_part(out, identity.kind);
    append_part(out, identity.record_id);
    append_part(out, identity.environment);
    return out;
}

Vault::~Vault() {
    sodium_memzero(m_key.data(), m_key.size());
}

db::Blob Vault::seal(const RecordIdentity& identity, std::string_view plain) const {
    const std::string data = associated_data(identity);
    // A 10-byte secret takes 24 + 10 + 16 = 50 bytes. The nonce is stored in front because open()
    // needs it again.
    db::Blob sealed(k_nonce + plain.size() + k_tag);
    auth::random_bytes(std::span{sealed.data(), k_nonce});
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.data() + k_nonce, &written, reinterpret_cast<const unsigned char*>(plain.data()),
        plain.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
        sealed.data(), m_key.data());
    sealed.resize(k_nonce + written);
    return sealed;
}

std::optional<std::string> Vault::open(const RecordIdentity& identity,
                                       std::span<const unsigned char> sealed) const {
    // Keeps the subtraction below from wrapping around. Exactly 40 bytes are allowed: that is the
    // seal of an empty secret, which opens as "" and not as none.
    if (sealed.size() < k_nonce + k_tag) {
        return std::nullopt;
    }
    const std::string data = associated_data(identity);
    std::string plain(sealed.size() - k_nonce - k_tag, '\0');
    unsigned long long size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &size, nullptr, sealed.data() + k_nonce,
            sealed.size() - k_nonce, reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), sealed.data(), m_key.data()) != 0) {
        return std::nullopt;
    }
    plain.resize(size);
    return plain;
}

std::optional<std::filesystem::path> key_file_for(std::string_view database_file) {
    if (database_file.empty() || database_file == ":memory:") {
        return std::nullopt;
    }
    std::filesystem::path file{database_file};
    // Appends to the file name and keeps its extension: "data/app.db" gives
    // "data/app.db.vault-key".
    file += ".vault-key";
    return file;
}

Key load_or_create_key_file(const std::filesystem::path& file) {
    auth::ensure_sodium();
    if (std::optional<Key> key = read_key_file(file)) {
        return *key;
    }
    create_key_file(file);
    // Reads the file back instead of keeping the generated key, because a parallel start may have
    // won the link. The second read also applies the checks on type, mode and size.
    if (std::optional<Key> key = read_key_file(file)) {
        return *key;
    }
    fail(file, "vanished after it was created");
}

Key key_for_database(std::string_view database_file) {
    if (const std::optional<std::filesystem::path> file = key_file_for(database_file)) {
        return load_or_create_key_file(*file);
    }
    Key key{};
    auth::random_bytes(key);
    return key;
}

}  // namespace integrations::vault
