#pragma once
// A whole file held in memory, with a size and a signed 32-bit position, as
// the byte patches see the game's executable.

#include <cstddef>
#include <cstdint>

class TMemoryImage {
 public:
  TMemoryImage() = default;
  TMemoryImage(const TMemoryImage&) = delete;
  TMemoryImage& operator=(const TMemoryImage&) = delete;
  ~TMemoryImage();

  // Sets the size; new bytes are zero. Raises "Out of memory while expanding
  // memory stream" when the memory cannot be had, keeping the old content.
  void SetSize(size_t size);
  size_t Size() const { return size_; }
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }

  // Any value is accepted, negative or past the end.
  void SetPosition(int32_t position) { position_ = position; }
  int32_t Position() const { return position_; }

  // Asks for the memory of the byte at position ahead of its use, so that
  // waiting for it overlaps other work: patches at offsets all over a large
  // image each meet memory far from the last. Any position is accepted.
  void Prefetch(int32_t position) const {
    if (position >= 0 && static_cast<size_t>(position) < size_)
      __builtin_prefetch(data_ + position);
  }

  // Reads exactly count bytes at the position and moves past them; raises
  // "Stream read error" when they are not all there.
  void ReadBuffer(uint8_t* buffer, size_t count);
  // Writes count bytes at the position (0 <= position <= size), growing the
  // image when they run past its end, and moves past them. Raises "Stream
  // write error" for any other position or when the end would pass 0x7FFFFFFF.
  // Its room grows by half at a time, so many small writes past the end cost
  // linear time in all.
  void WriteBuffer(const uint8_t* buffer, size_t count);

 private:
  // Makes room for capacity bytes, keeping the content; false when the memory
  // cannot be had.
  bool TryReserve(size_t capacity);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  int32_t position_ = 0;
};
