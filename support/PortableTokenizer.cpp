// StrTokenize where there is no halvenor.dll: the library's own splitter.

#include <vector>

#include "halvenor/Splitter.h"
#include "platform/Tokenizer.h"

// Sizes the views to highIndex + 1 (none when highIndex is negative), lets the library's splitter
// fill them, then copies every view into fields, filled or not.
int32_t StrTokenize(const std::string& text, std::string* fields, int32_t highIndex,
                    const TCharSet& delimiters) {
  std::vector<std::string_view> pieces(highIndex < 0 ? 0 : static_cast<size_t>(highIndex) + 1);
  const int32_t result =
      halvenor::SplitFields(text, delimiters.data(), pieces.data(), pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) fields[i] = pieces[i];
  return result;
}
