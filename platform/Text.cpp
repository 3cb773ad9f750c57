/*
 * Converts text between UTF-8, UTF-16 and a file's bytes. NextUtf8 is the one UTF-8 decoder:
 * IsValidUtf8, Utf8SequenceLength and Utf8ToUtf16 step through text by the length it reports, even
 * when it fails. DecodeFileText and EncodeFileText only handle the byte-order mark and byte order,
 * leaving code-page work to Utf16ToActive and ActiveToUtf16.
 */
#include "platform/Text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The code point that starts at text[at] and the bytes it takes; false, with
// the bytes to skip, where the text is not well formed there.
bool NextUtf8(std::string_view text, size_t at, char32_t& point, size_t& length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  length = 1;
  point = lead;
  if (lead < 0x80) return true;
  size_t follow;
  char32_t least;
  // Leads C0 and C1 fall to the last branch because they could only spell ASCII overlong: C1 81
  // would decode to 0x41.
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1, least = 0x80, point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2, least = 0x800, point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3, least = 0x10000, point = lead & 0x07;
  } else {
    return false;
  }
  for (size_t i = 1; i <= follow; ++i) {
    // A missing continuation byte fails with length i, so the caller resumes at the byte that
    // broke the sequence, which may start a valid character.
    if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
      length = i;
      return false;
    }
    point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  length = follow + 1;
  // The least bound refuses overlong forms that E0 and F0 leads still allow (E0 80 80 decodes to
  // 0), and the upper bound refuses F4 leads past U+10FFFF.
  return point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
}

}  // namespace

void AppendUtf8(std::string& out, char32_t point) {
  // Picks the shortest form: 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC.
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | point >> 18);
    out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

size_t Utf8SequenceLength(std::string_view text, size_t at) {
  char32_t point;
  size_t length;
  return NextUtf8(text, at, point, length) ? length : 0;
}

std::string DecodeFileText(std::string bytes, TTextEncoding& encoding) {
  encoding = TTextEncoding::Bytes;
  // Fewer than two bytes cannot hold a mark, so they stay 8-bit text.
  if (bytes.size() < 2) return bytes;
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  const unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (first == 0xFF && second == 0xFE) {
    encoding = TTextEncoding::Utf16Le;
  } else if (first == 0xFE && second == 0xFF) {
    encoding = TTextEncoding::Utf16Be;
  } else {
    return bytes;
  }
  // low is where each unit's low byte sits in its pair: FF FE 41 00 gives unit 0x0041.
  const int low = encoding == TTextEncoding::Utf16Le ? 0 : 1;
  // Halving the bytes after the mark drops a last odd byte.
  std::u16string units((bytes.size() - 2) / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const size_t at = 2 + 2 * i;
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[at + low]) |
                                     static_cast<unsigned char>(bytes[at + 1 - low]) << 8);
  }
  return Utf16ToActive(units);
}

std::string EncodeFileText(std::string text, TTextEncoding encoding) {
  if (encoding == TTextEncoding::Bytes) return text;
  // The mark goes first, so it comes out as FF FE or FE FF and reads back as the same encoding.
  const std::u16string units = u"\uFEFF" + ActiveToUtf16(text);
  const int low = encoding == TTextEncoding::Utf16Le ? 0 : 1;
  std::string bytes(units.size() * 2, '\0');
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i + low] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1 - low] = static_cast<char>(units[i] >> 8);
  }
  return bytes;
}

bool IsValidUtf8(std::string_view text) {
  if (IsAscii(text)) return true;
  char32_t point;
  for (size_t at = 0, length = 0; at < text.size(); at += length)
    if (!NextUtf8(text, at, point, length)) return false;
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t point = text[i];
    // A high surrogate followed by a low one joins: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600.
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      point = 0x10000 + ((point - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (point >= 0xD800 && point <= 0xDFFF) {
      point = kReplacement;
    }
    AppendUtf8(out, point);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  char32_t point;
  for (size_t at = 0, length = 0; at < text.size(); at += length) {
    // Each malformed stretch NextUtf8 reports becomes one U+FFFD; length is at least 1, so the
    // loop always advances.
    if (!NextUtf8(text, at, point, length)) point = kReplacement;
    if (point >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
  }
  return out;
}
