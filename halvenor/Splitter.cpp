#include "halvenor/Splitter.h"

namespace halvenor {

namespace {

struct TFound {
  size_t at;  // npos when there is none
  size_t length;
};

// Both rules in one: next(position) finds the next delimiter at or after it.
template <typename FindNext>
int32_t Split(std::string_view text, std::string_view* fields, size_t fieldCount, FindNext next) {
  for (size_t i = 0; i < fieldCount; ++i) fields[i] = {};
  int32_t held = 1;
  size_t start = 0;  // where the field being filled begins
  size_t field = 0;
  size_t from = 0;
  for (TFound found = next(from); found.at != std::string_view::npos; found = next(from)) {
    ++held;
    from = found.at + found.length;
    // Once only the last field is left, it takes the rest, delimiters included.
    if (field + 1 < fieldCount) {
      fields[field++] = text.substr(start, found.at - start);
      start = from;
    }
  }
  if (field < fieldCount) fields[field] = text.substr(start);
  return held;
}

}  // namespace

int32_t SplitFields(std::string_view text, const uint8_t* delimiters, std::string_view* fields,
                    size_t fieldCount) {
  return Split(text, fields, fieldCount, [&](size_t from) {
    for (size_t i = from; i < text.size(); ++i)
      if (InSet(delimiters, static_cast<unsigned char>(text[i]))) return TFound{i, 1};
    return TFound{std::string_view::npos, 0};
  });
}

int32_t SplitFieldsAtText(std::string_view text, std::string_view delimiter,
                          std::string_view* fields, size_t fieldCount) {
  return Split(text, fields, fieldCount, [&](size_t from) {
    if (delimiter.empty()) return TFound{std::string_view::npos, 0};
    return TFound{text.find(delimiter, from), delimiter.size()};
  });
}

}  // namespace halvenor
