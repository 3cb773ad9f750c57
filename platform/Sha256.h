#pragma once
// SHA-256 through the platform's own implementation: BCrypt on Windows,
// Nettle elsewhere. Never written by hand: a hash that is subtly wrong
// would go unnoticed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using TSha256 = std::array<uint8_t, 32>;

// The digest of size bytes at data. Raises "Out of memory" where the
// platform cannot set up the hash.
TSha256 Sha256(const uint8_t* data, size_t size);

// Bytes as lower-case hex digits, two per byte.
std::string LowerHexText(const uint8_t* data, size_t size);

// The digest as 64 lower-case hex digits.
std::string Sha256Text(const uint8_t* data, size_t size);
