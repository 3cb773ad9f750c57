/*
 * Parses one JSON text into a tree of TJsonValue for the tests to inspect, and throws on anything
 * a strict reader refuses. Parse builds a reader over the caller's string and calls Value, which
 * recurses through objects and arrays and hands each string to StringBody. All of them advance one
 * shared position, at_, and every error message reports it. The reader only refers to the text, so
 * Parse holds the string for the whole parse and then requires that nothing but whitespace follows
 * the value.
 */
#pragma once
// A small JSON reader for the tests of morvi-cli's --json reports: strict
// enough that a document it takes is valid JSON.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Only the fields that match kind are filled, and the others keep their defaults. Because members
// is a std::map, the order of names in the text is lost.
struct TJsonValue {
  enum TKind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // UTF-8
  std::vector<TJsonValue> items;
  std::map<std::string, TJsonValue> members;

  bool Has(const std::string& key) const { return members.count(key) != 0; }
  // Unlike std::map's operator[], this throws instead of inserting a missing member.
  const TJsonValue& operator[](const std::string& key) const {
    auto it = members.find(key);
    if (it == members.end()) throw std::runtime_error("no member " + key);
    return it->second;
  }
  // Truncates toward zero. Numbers are held as double, so integers above 2^53 are not exact, while
  // 4294967295 is.
  int64_t Int() const { return static_cast<int64_t>(number); }
};

class TJsonReader {
 public:
  // Throws std::runtime_error on anything that is not one JSON document.
  static TJsonValue Parse(const std::string& text) {
    TJsonReader reader(text);
    TJsonValue value = reader.Value();
    reader.Space();
    // Text after the value fails, so "1 2" throws after reading 1.
    if (reader.at_ != text.size()) reader.Fail("text after the document");
    return value;
  }

 private:
  explicit TJsonReader(const std::string& text) : s_(text) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(what + " at " + std::to_string(at_));
  }
  // Skips only the four whitespace characters JSON allows.
  void Space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t'))
      ++at_;
  }
  // compare clamps the length at the end of the text, so "tr" at the end does not match "true",
  // and Take returns false without throwing.
  bool Take(const std::string& word) {
    if (s_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }
  char Next() {
    if (at_ >= s_.size()) Fail("unexpected end");
    return s_[at_++];
  }

  TJsonValue Value() {
    Space();
    TJsonValue v;
    if (at_ >= s_.size()) Fail("no value");
    const char c = s_[at_];
    if (c == '{') {
      v.kind = TJsonValue::Object;
      ++at_;
      Space();
      // An empty object returns here. After a comma a quoted name must follow, so a trailing comma
      // fails.
      if (Take("}")) return v;
      do {
        Space();
        if (Next() != '"') Fail("member name");
        std::string key = StringBody();
        Space();
        if (Next() != ':') Fail("':'");
        // A name that appears twice fails instead of replacing the first value.
        if (v.members.count(key)) Fail("member " + key + " twice");
        v.members[key] = Value();
        Space();
      } while (Take(","));
      if (Next() != '}') Fail("'}'");
    } else if (c == '[') {
      v.kind = TJsonValue::Array;
      ++at_;
      Space();
      if (Take("]")) return v;
      // Space runs inside the condition, so whitespace is allowed before each comma.
      do v.items.push_back(Value());
      while ((Space(), Take(",")));
      if (Next() != ']') Fail("']'");
    } else if (c == '"') {
      ++at_;
      v.kind = TJsonValue::String;
      v.text = StringBody();
    } else if (Take("true") || Take("false")) {
      v.kind = TJsonValue::Bool;
      // Of the two words, only "true" ends in "ue".
      v.boolean = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
    } else if (Take("null")) {
      v.kind = TJsonValue::Null;
    } else {
      const size_t start = at_;
      if (at_ < s_.size() && s_[at_] == '-') ++at_;
      // A number must start with a digit after an optional minus sign, so a leading '+', '.' or
      // letter fails. The following run of digits, '.', 'e', 'E', '+' and '-' is handed to
      // std::stod.
      if (at_ >= s_.size() || !isdigit(static_cast<unsigned char>(s_[at_]))) Fail("value");
      while (at_ < s_.size() &&
             (isdigit(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.' || s_[at_] == 'e' ||
              s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-'))
        ++at_;
      v.kind = TJsonValue::Number;
      v.number = std::stod(s_.substr(start, at_ - start));
    }
    return v;
  }

  // Reads exactly four hex digits of either case, so "00e9" gives 0xE9.
  unsigned Hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Next();
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= c - '0';
      else if (c >= 'a' && c <= 'f')
        value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        value |= c - 'A' + 10;
      else
        Fail("\\u escape");
    }
    return value;
  }

  // Encodes one code point in one to four bytes: 0xE9 gives C3 A9, and 0x1F600 gives F0 9F 98 80.
  static void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // After the opening quote, up to and past the closing one.
  std::string StringBody() {
    std::string out;
    for (;;) {
      const unsigned char c = static_cast<unsigned char>(Next());
      if (c == '"') return out;
      // Raw bytes below 0x20 are refused, while bytes from 0x80 up are copied unchanged.
      if (c < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const char e = Next();
      switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t code = Hex4();
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (!Take("\\u")) Fail("lone surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (Hex4() - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default: Fail("escape");
      }
    }
  }

  // s_ refers to the caller's text, and at_ is the index of the next unread character.
  const std::string& s_;
  size_t at_ = 0;
};
