#pragma once
// A small JSON writer for morvi-cli's --json reports. Texts from patch files
// are 8-bit: valid UTF-8 passes as it stands, any other byte is read as
// Windows-1252 (the code page most patch files were written in), so the
// document is always valid UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

// text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

// One JSON object or array, written member by member with commas between.
class TJsonWriter {
 public:
  TJsonWriter& BeginObject(std::string_view key = {});
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray(std::string_view key);
  TJsonWriter& EndArray();
  TJsonWriter& Add(std::string_view key, std::string_view value);
  TJsonWriter& Add(std::string_view key, const char* value) {
    return Add(key, std::string_view(value));
  }
  TJsonWriter& Add(std::string_view key, int64_t value);
  TJsonWriter& AddBool(std::string_view key, bool value);
  TJsonWriter& AddNull(std::string_view key);
  const std::string& Text() const { return text_; }

 private:
  void Key(std::string_view key);
  std::string text_;
  bool first_ = true;
};
