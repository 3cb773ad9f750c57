#include "cli/Json.h"

#include <ostream>
#include <string_view>

#include "cli/ExitCodes.h"
#include "platform/Text.h"

namespace {

// Windows-1252's letters at 0x80 to 0x9F; its other bytes are Latin-1's.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string Utf8Text(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (const size_t length = Utf8SequenceLength(text, i)) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      AppendUtf8(out, c < 0xA0 ? kCp1252High[c - 0x80] : c);
      ++i;
    }
  }
  return out;
}

// The document with every text, member names included, in UTF-8: the
// library refuses to write anything else.
TJson Utf8Document(const TJson& value) {
  if (value.is_string()) return Utf8Text(value.get_ref<const std::string&>());
  if (value.is_array()) {
    TJson items = TJson::array();
    for (const TJson& item : value) items.push_back(Utf8Document(item));
    return items;
  }
  if (value.is_object()) {
    TJson members = TJson::object();
    for (const auto& [name, member] : value.items()) members[Utf8Text(name)] = Utf8Document(member);
    return members;
  }
  return value;
}

const char* ErrorKindText(TErrorKind kind) {
  switch (kind) {
    case TErrorKind::FileAccess: return "file access";
    case TErrorKind::BadPatchFile: return "bad patch file";
    case TErrorKind::DoesNotFit: return "does not fit";
    case TErrorKind::Other: break;
  }
  return "other";
}

}  // namespace

// The library writes backspace and form feed as \b and \f and DEL as it
// stands; the documents have always given all three as \u00XX, and scripts
// may compare them byte for byte, so those escapes are put back. A backslash
// and DEL appear in the library's output only inside strings.
std::string JsonText(const TJson& document) {
  const std::string text = Utf8Document(document).dump();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x7F') {
      out += "\\u007f";
    } else if (text[i] != '\\') {
      out += text[i];
    } else if (text[++i] == 'b') {
      out += "\\u0008";
    } else if (text[i] == 'f') {
      out += "\\u000c";
    } else {
      out += '\\';
      out += text[i];
    }
  }
  return out;
}

int EndJson(TJson& json, int exitCode, std::ostream& out, const char* meaning) {
  json["exitCode"] = exitCode;
  json["exitMeaning"] = meaning ? meaning : ExitMeaning(exitCode);
  out << JsonText(json) << '\n';
  return exitCode;
}

int EndJsonWithError(TJson& json, int exitCode, const std::string& message, TErrorKind kind,
                     std::ostream& out) {
  json["error"] = {{"message", message}, {"kind", ErrorKindText(kind)}};
  return EndJson(json, exitCode, out);
}
