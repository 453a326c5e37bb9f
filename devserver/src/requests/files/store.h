#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The bytes of the attachments.
namespace requests::files {

// What one upload brought: the SHA-256 of its bytes (64 lower-case hex digits) and their count.
struct Received {
    std::string sha256;
    std::uint64_t size = 0;
};

// Content-addressed blobs on disk: each is named by the SHA-256 of its bytes, so the same content
// is kept once and no name a person gives ever reaches a path. Blobs live in "blobs/"; uploads
// arrive in "incoming/" and are renamed into place once they are complete and on the disk.
class Store {
  public:
    enum class Lifetime { kept, temporary };

    // Creates the folder when missing and clears what interrupted uploads left in it. A
    // temporary store removes its folder when it goes.
    Store(std::filesystem::path folder, Lifetime lifetime);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The store of a database: "<file>-files" beside a database file, next to its "-wal" and
    // "-shm"; a fresh temporary folder for an in-memory database (file "" or ":memory:").
    static std::unique_ptr<Store> for_database(std::string_view database_file);

    const std::filesystem::path& folder() const { return m_folder; }

    // One upload on its way in, hashed as it is written. Its file goes with the object unless the
    // store kept it.
    class Incoming {
      public:
        ~Incoming();
        Incoming(Incoming&& other) noexcept;
        Incoming& operator=(Incoming&&) = delete;
        Incoming(const Incoming&) = delete;
        Incoming& operator=(const Incoming&) = delete;

        void write(std::string_view bytes);
        std::uint64_t size() const { return m_size; }
        // Flushes the bytes to the disk and closes the file; nothing is written after.
        const Received& finish();
        const std::optional<Received>& received() const { return m_received; }

      private:
        friend class Store;
        struct Digest;
        Incoming(std::filesystem::path path, int descriptor);
        void write_out(std::string_view bytes);
        void flush();

        std::filesystem::path m_path;  // empty once kept or moved from
        int m_descriptor;
        std::unique_ptr<Digest> m_digest;
        // Uploads arrive in pieces of a few KiB; they reach the disk in fewer, larger writes.
        std::string m_pending;
        std::uint64_t m_size = 0;
        std::optional<Received> m_received;
    };

    Incoming receive() const;

    enum class Kept { added, existed };
    // Renames a finished upload to its hash. When that blob exists already it stays as it is and
    // the upload's copy goes; `added` tells a caller whose transaction then fails that the blob
    // is its to remove.
    Kept keep(Incoming& incoming) const;
    // Whether there was such a blob; a failure to remove one leaves it (it is only space).
    bool remove(std::string_view sha256) const;
    // The blob for reading; none when it is not there.
    std::shared_ptr<std::istream> open(std::string_view sha256) const;

  private:
    // Throws std::invalid_argument for anything but 64 lower-case hex digits.
    std::filesystem::path blob_path(std::string_view sha256) const;

    std::filesystem::path m_folder;
    Lifetime m_lifetime;
};

}  // namespace requests::files
