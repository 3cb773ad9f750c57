#include "cli/Json.h"

#include "platform/Text.h"

namespace {

// Windows-1252's letters at 0x80 to 0x9F; its other bytes are Latin-1's.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string JsonString(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (const size_t length = Utf8SequenceLength(text, i)) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        AppendUtf8(out, c < 0xA0 ? kCp1252High[c - 0x80] : c);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kDigits[c >> 4];
          out += kDigits[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

void TJsonWriter::Key(std::string_view key) {
  if (!first_) text_ += ',';
  first_ = false;
  if (!key.empty()) text_ += JsonString(key) + ':';
}

TJsonWriter& TJsonWriter::BeginObject(std::string_view key) {
  Key(key);
  text_ += '{';
  first_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
  text_ += '}';
  first_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::BeginArray(std::string_view key) {
  Key(key);
  text_ += '[';
  first_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
  text_ += ']';
  first_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::Add(std::string_view key, std::string_view value) {
  Key(key);
  text_ += JsonString(value);
  return *this;
}

TJsonWriter& TJsonWriter::Add(std::string_view key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

TJsonWriter& TJsonWriter::AddBool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::AddNull(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}
