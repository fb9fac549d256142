#pragma once
// Bearer tokens of the JSON-RPC service. The configuration keeps only each token's SHA-256 hash, so a leaked
// configuration file does not hand out access; a presented token is hashed and compared in constant time.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quenda::service {

using TokenHash = std::array<unsigned char, 32>;

TokenHash HashToken(std::string_view token);
std::string ToHex(const TokenHash& hash);
// 64 hexadecimal digits, either case; nullopt for anything else.
std::optional<TokenHash> ParseTokenHash(std::string_view hex);
// Constant time: how many leading bytes agree must not show in how long the comparison takes.
bool SameHash(const TokenHash& a, const TokenHash& b);
// A new token: 32 bytes from the system's random generator, base64url without padding.
std::string GenerateToken();
// The token of an "Authorization: Bearer <token>" header value; nullopt when it is not a bearer credential.
std::optional<std::string_view> BearerToken(std::string_view authorization);

} // namespace quenda::service
