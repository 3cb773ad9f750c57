#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/BufferText.h"

namespace {

std::string TextOf(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// A call that fills a buffer as the Win32 ones do: the text of the call's
// turn (a later call may see a longer one, as a folder renamed in between),
// then either the size it needs or, truncating, the buffer's size.
struct TFakeCall {
  std::vector<size_t> lengths;  // the text's length at each call; 0 fails
  bool truncates;
  std::vector<DWORD> sizes;  // the buffer sizes offered

  DWORD operator()(char* buffer, DWORD size) {
    const size_t length = lengths[std::min(sizes.size(), lengths.size() - 1)];
    sizes.push_back(size);
    if (length == 0) return 0;
    const std::string text = TextOf(length);
    if (length < size) {
      std::memcpy(buffer, text.c_str(), length + 1);
      return static_cast<DWORD>(length);
    }
    if (!truncates) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
};

TEST(BufferText, GrowsTheBufferUntilTheTextFits) {
  struct TCase {
    const char* name;
    std::vector<size_t> lengths;
    bool truncates;
    size_t limit;
    std::optional<size_t> length;  // of the text given back
    std::vector<DWORD> sizes;
  };
  constexpr size_t kLong = kLongestPathText;
  const TCase cases[] = {
      {"a short text", {10}, false, kLong, 10, {261}},
      {"a text of MAX_PATH", {MAX_PATH}, false, kLong, MAX_PATH, {261}},
      {"one past MAX_PATH", {MAX_PATH + 1}, false, kLong, MAX_PATH + 1, {261, 522}},
      {"the size needed, past double", {2000}, false, kLong, 2000, {261, 2002}},
      {"a truncating call, doubled", {1000}, true, kLong, 1000, {261, 522, 1044}},
      {"a text that grows between calls", {300, 900}, false, kLong, 900, {261, 522, 1044}},
      {"the longest path", {kLong - 1}, false, kLong, kLong - 1, {261, kLong}},
      {"past the longest path", {kLong}, false, kLong, std::nullopt, {261, kLong}},
      {"truncated past the longest path",
       {100000},
       true,
       kLong,
       std::nullopt,
       {261, 522, 1044, 2088, 4176, 8352, 16704, 33408, kLong}},
      {"a failed call", {0}, false, kLong, std::nullopt, {261}},
      {"a failed second call", {300, 0}, false, kLong, std::nullopt, {261, 522}},
      {"a fixed buffer that fits", {MAX_PATH}, true, MAX_PATH + 1, MAX_PATH, {261}},
      {"a fixed buffer too small", {MAX_PATH + 1}, true, MAX_PATH + 1, std::nullopt, {261}},
      {"a fixed buffer, the size needed", {300}, false, MAX_PATH + 1, std::nullopt, {261}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeCall call{c.lengths, c.truncates, {}};
    const std::optional<std::string> text =
        BufferText([&](char* buffer, DWORD size) { return call(buffer, size); }, c.limit);
    ASSERT_EQ(text.has_value(), c.length.has_value());
    EXPECT_EQ(text.value_or(""), c.length ? TextOf(*c.length) : "");
    EXPECT_EQ(call.sizes, c.sizes);
  }
}

}  // namespace
