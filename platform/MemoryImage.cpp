#include "platform/MemoryImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/Error.h"
#include "platform/Messages.h"

TMemoryImage::~TMemoryImage() { delete[] data_; }

bool TMemoryImage::TryReserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  // nothrow new goes through the process allocator like every other
  // allocation, but lets the image give its own message when it is refused.
  uint8_t* grown = new (std::nothrow) uint8_t[capacity];
  if (!grown) return false;
  if (size_) std::memcpy(grown, data_, size_);
  delete[] data_;
  data_ = grown;
  capacity_ = capacity;
  return true;
}

void TMemoryImage::SetSize(size_t size) {
  if (!TryReserve(size)) Raise(kSMemoryStreamError);
  if (size > size_) std::memset(data_ + size_, 0, size - size_);
  size_ = size;
}

void TMemoryImage::ReadBuffer(uint8_t* buffer, size_t count) {
  if (count == 0) return;
  if (position_ < 0 || static_cast<size_t>(position_) > size_ ||
      count > size_ - static_cast<size_t>(position_))
    Raise(kSReadError);
  std::memcpy(buffer, data_ + position_, count);
  position_ += static_cast<int32_t>(count);
}

void TMemoryImage::WriteBuffer(const uint8_t* buffer, size_t count) {
  if (count == 0) return;
  if (position_ < 0 || static_cast<size_t>(position_) > size_) Raise(kSWriteError);
  // The position is a signed 32-bit value, so no write may end past its range.
  if (count > static_cast<size_t>(INT32_MAX - position_)) Raise(kSWriteError);
  const size_t end = static_cast<size_t>(position_) + count;
  // Half as much room again: writes that each run a little past the end copy
  // the image only now and then. When that much is not to be had, exactly
  // enough may still be.
  if (end > capacity_ && !TryReserve(std::max(end, capacity_ + capacity_ / 2)) && !TryReserve(end))
    Raise(kSMemoryStreamError);
  if (end > size_) SetSize(end);
  std::memcpy(data_ + position_, buffer, count);
  position_ = static_cast<int32_t>(end);
}
