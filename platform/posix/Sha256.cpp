/*
 * Hashes a whole byte buffer with SHA-256 through Nettle in one pass, returning the digest.
 */
#include "platform/Sha256.h"

#include <nettle/sha2.h>

TSha256 Sha256(const uint8_t* data, size_t size) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, size, data);
  TSha256 digest;
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}
