#pragma once

#include <string>
#include <string_view>

namespace auth {

enum class HashCost {
    interactive,
    minimal,  // test runs only: the fastest Argon2id limits libsodium accepts
};

class PasswordHasher {
  public:
    explicit PasswordHasher(HashCost cost);

    // Argon2id in libsodium's encoded form (limits and salt inside).
    std::string hash(std::string_view password) const;
    bool verify(std::string_view encoded, std::string_view password) const;
    // Spends the time of a verification for a login that matched nobody, so that an unknown
    // user and a wrong password take as long and answer the same.
    void verify_nobody(std::string_view password) const;

  private:
    unsigned long long m_opslimit;
    std::size_t m_memlimit;
    std::string m_nobody_hash;
};

}  // namespace auth
