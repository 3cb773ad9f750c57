// StrTokenize on Windows: through the bound entry Halv_StrTokenize, the
// fields coming back as blocks of the library's allocator.

#include "platform/Tokenizer.h"

#include <exception>
#include <vector>

#include "support/HalvMem.h"
#include "support/baseutil.h"

int32_t StrTokenize(const std::string& text, std::string* fields, int32_t highIndex,
                    const TCharSet& delimiters) {
  std::vector<char*> blocks(highIndex < 0 ? 0 : static_cast<size_t>(highIndex) + 1, nullptr);
  const int32_t result =
      HALV_ENTRY(Halv_StrTokenize)(text.c_str(), blocks.data(), highIndex, delimiters.data());
  // Every block is released, even when taking an earlier one fails.
  std::exception_ptr failure;
  for (size_t i = 0; i < blocks.size(); ++i) {
    try {
      fields[i] = TakeLibraryText(blocks[i]);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}
