#include "platform/Sha256.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <climits>

#include "platform/Error.h"
#include "platform/Messages.h"

namespace {

// BCRYPT_ALG_HANDLE and BCRYPT_HASH_HANDLE closed on every way out.
struct TAlgorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~TAlgorithm() {
    if (handle) ::BCryptCloseAlgorithmProvider(handle, 0);
  }
};
struct THash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~THash() {
    if (handle) ::BCryptDestroyHash(handle);
  }
};

bool Ok(NTSTATUS status) { return status >= 0; }

}  // namespace

TSha256 Sha256(const uint8_t* data, size_t size) {
  TAlgorithm algorithm;
  THash hash;
  if (!Ok(::BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Ok(::BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0)))
    Raise(kSOutOfMemory);
  // BCryptHashData takes at most 4 GB less one at a time.
  while (size > 0) {
    const ULONG part = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (!Ok(::BCryptHashData(hash.handle, const_cast<PUCHAR>(data), part, 0))) Raise(kSOutOfMemory);
    data += part;
    size -= part;
  }
  TSha256 digest;
  if (!Ok(::BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0)))
    Raise(kSOutOfMemory);
  return digest;
}
