// TIniFile over arbitrary bytes: every lookup of names the file itself holds,
// the numbered-name searches, and a write read back.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "platform/Error.h"
#include "platform/IniFile.h"

namespace {

// Section and key names as the lines of the text spell them, a few dozen at
// most, so each input stays quick.
void NamesIn(const std::string& text, std::vector<std::string>& sections,
             std::vector<std::string>& keys) {
  size_t pos = 0;
  while (pos < text.size() && sections.size() + keys.size() < 64) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line[0] == '[')
      sections.push_back(line.substr(
          1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1));
    else if (line.find('=') != std::string::npos)
      keys.push_back(line.substr(0, line.find('=')));
    pos = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFuzzFile(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> sections = {"", "Patch", "Patch1", "Morvi"},
                           keys = {"NumPatches", "Name", "RegEdit1"};
  NamesIn(text, sections, keys);

  TIniFile ini(FuzzFilePath());
  for (const std::string& section : sections) {
    ini.SectionExists(section);
    for (int32_t n : ini.NumberedKeys(section, "RegEdit"))
      if (n <= 0) std::abort();
    for (const std::string& key : keys) {
      if (ini.ReadString(section, key, "").size() > 1023) std::abort();
      ini.ReadInteger(section, key, 0);
    }
  }
  for (int32_t n : ini.NumberedSections("Patch"))
    if (n <= 0) std::abort();

  // A plain value written anywhere reads back as written, and the values of
  // other names keep what they read before.
  const std::string before = ini.ReadString("Patch", "NumPatches", "<none>");
  try {
    ini.WriteString("FuzzSection", "FuzzKey", "written");
  } catch (const EMorviError&) {
    std::abort();
  }
  if (ini.ReadString("FuzzSection", "FuzzKey", "") != "written") std::abort();
  if (ini.ReadString("Patch", "NumPatches", "<none>") != before) std::abort();
  return 0;
}
