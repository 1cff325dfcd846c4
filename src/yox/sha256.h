// SHA-256 (FIPS 180-4): the digest the compiled-model cache keys and checks its entries
// with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace yox {

class Sha256 {
public:
    static const std::size_t kDigestBytes = 32;

    Sha256() { reset(); }
    void reset();
    void update(const void *data, std::size_t n);
    void update(const std::string &s) { update(s.data(), s.size()); }
    // Ends the message and writes the digest; the object starts a new message after it.
    void finish(unsigned char digest[kDigestBytes]);
    // Ends the message; its digest as 64 lower-case hexadecimal digits.
    std::string hexDigest();

private:
    void block(const unsigned char *p);

    std::uint32_t state_[8];
    unsigned char buffer_[64];
    std::size_t buffered_;
    std::uint64_t length_;  // bytes hashed so far
};

// The digest of `n` bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(const void *data, std::size_t n);

}  // namespace yox
