/*
 * Bearer-token support on top of OpenSSL: SHA-256 hashing, hex conversion both ways, constant-time
 * comparison, token generation and Authorization header parsing. The configuration loader reads
 * stored hashes with ParseTokenHash and compares them through ToHex. A request's token comes from
 * BearerToken, is hashed with HashToken and is matched with SameHash.
 */
#include "service/Tokens.h"

#include "core/Text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace quenda::service {
namespace {

bool IsSpace(char c) {
    // Only space and tab count, the whitespace HTTP allows inside a header value.
    return c == ' ' || c == '\t';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

TokenHash HashToken(std::string_view token) {
    TokenHash hash{};
    unsigned int size = 0;
    // A failed digest, or one of another length, throws instead of returning a partly filled hash.
    if (EVP_Digest(token.data(), token.size(), hash.data(), &size, EVP_sha256(), nullptr) != 1 || size != hash.size()) {
        throw std::runtime_error("SHA-256 is not available from the crypto library");
    }
    return hash;
}

std::string ToHex(const TokenHash& hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(hash.size() * 2);
    for (unsigned char byte : hash) {
        // The high nibble comes first, in lowercase, so the byte 0xA5 becomes "a5".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

std::optional<TokenHash> ParseTokenHash(std::string_view hex) {
    TokenHash hash{};
    // Exactly 64 characters are required; no prefix, spaces or separators are accepted.
    if (hex.size() != hash.size() * 2)
        return std::nullopt;
    for (size_t i = 0; i < hash.size(); ++i) {
        int high = HexDigit(hex[2 * i]);
        int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For example, "a5" gives 10 << 4 | 5 = 165, which is 0xA5.
        hash[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return hash;
}

bool SameHash(const TokenHash& a, const TokenHash& b) {
    // CRYPTO_memcmp reads all 32 bytes whatever they hold.
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string GenerateToken() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("The system's random generator is not available");
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string token;
    unsigned int bits = 0;
    int count = 0;
    for (unsigned char byte : bytes) {
        bits = (bits << 8) | byte;
        count += 8;
        // Each byte adds 8 bits, and 6-bit groups are taken off while at least six remain. 32
        // bytes give 256 bits, which is 42 characters with 4 bits left over.
        while (count >= 6) {
            count -= 6;
            token += kAlphabet[(bits >> count) & 0x3f];
        }
    }
    if (count > 0)
        token += kAlphabet[(bits << (6 - count)) & 0x3f];
    return token;
}

std::optional<std::string_view> BearerToken(std::string_view authorization) {
    static constexpr std::string_view kScheme = "bearer";
    size_t start = 0;
    while (start < authorization.size() && IsSpace(authorization[start]))
        ++start;
    std::string_view rest = authorization.substr(start);
    // "Bearer" must be followed by a space or tab, so both "Bearerxyz" and a bare "Bearer" are
    // refused.
    if (rest.size() <= kScheme.size() || !IsSpace(rest[kScheme.size()]))
        return std::nullopt;
    // The scheme name is case-insensitive in HTTP authentication.
    if (!EqualsNoCase(rest.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    rest.remove_prefix(kScheme.size());
    while (!rest.empty() && IsSpace(rest.front()))
        rest.remove_prefix(1);
    while (!rest.empty() && IsSpace(rest.back()))
        rest.remove_suffix(1);
    if (rest.empty())
        return std::nullopt;
    // Any space, control character or DEL inside the token refuses the whole header, so "Bearer a
    // b" gives nullopt.
    for (char c : rest) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return std::nullopt;
    }
    return rest;
}

} // namespace quenda::service
