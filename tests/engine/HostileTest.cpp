// Patch files made to break the engine, shapes of file that a reader or a
// check quadratic in its input would take minutes over, and memory refused
// while the image grows. This program replaces the global allocation
// functions to measure the peak of live memory and to refuse large requests,
// so it is a program of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

namespace {

// Every block carries its size in front, so releases can be counted.
constexpr size_t kHeader = 16;
size_t gLive = 0;
size_t gPeak = 0;
size_t gRefuseAbove = SIZE_MAX;  // nothrow requests larger than this fail

void* Allocate(size_t size) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  gLive += size;
  if (gLive > gPeak) gPeak = gLive;
  return block + kHeader;
}

void Release(void* p) noexcept {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  gLive -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

void* AllocateOrThrow(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}

void* AllocateOrRefuse(size_t size) noexcept {
  return size > gRefuseAbove ? nullptr : Allocate(size);
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateOrRefuse(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateOrRefuse(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using namespace std::string_literals;

constexpr size_t kExeSize = 4096;

TBytes Exe() {
  TBytes exe(kExeSize);
  for (size_t i = 0; i < exe.size(); ++i) exe[i] = static_cast<uint8_t>(i * 7 + 3);
  return exe;
}

std::string Hex(uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

// The exe's own bytes at offset, as a Search text.
std::string BytesAt(size_t offset, size_t count) {
  const TBytes exe = Exe();
  std::string text;
  for (size_t i = 0; i < count; ++i) text += Hex(exe[offset + i]);
  return text;
}

std::string Section(int64_t n, const std::string& offset, const std::string& search,
                    const std::string& replace) {
  return "[Patch" + std::to_string(n) + "]\r\nName=p" + std::to_string(n) +
         "\r\nSuggest=" + offset + "\r\nSearch=" + search + "\r\nReplace=" + replace + "\r\n";
}

// Three patches that match: bytes 0, 100 and 200 become AA, BB and CC.
std::string ThreePatches() {
  return Section(1, "0", BytesAt(0, 1), "AA") + Section(2, "100", BytesAt(100, 1), "BB") +
         Section(3, "200", BytesAt(200, 1), "CC");
}

TBytes ThreePatched() {
  TBytes exe = Exe();
  exe[0] = 0xAA;
  exe[100] = 0xBB;
  exe[200] = 0xCC;
  return exe;
}

// Bytes of every value 0 to 255, line ends and brackets included, as a
// program file holds them.
std::string BinaryJunk(size_t size) {
  std::string junk(size, '\0');
  uint32_t state = 12345;
  for (char& c : junk) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return junk;
}

std::string Repeated(const std::string& text, size_t times) {
  std::string result;
  result.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) result += text;
  return result;
}

std::string NumberedSections(int first, int last) {
  std::string result;
  for (int n = first; n <= last; ++n) result += "[Patch" + std::to_string(n) + "]\r\n";
  return result;
}

const std::string k1023(1023, '7');
const std::string kLongName(1100, 'N');

struct THostileCase {
  const char* name;
  std::string patch;
  TBytes expected;
  std::string error;
  size_t shown;  // progress texts, "Try data patches..." included
};

std::vector<THostileCase> HostileCases() {
  const TBytes same = Exe();
  TBytes grown = Exe();
  grown.back() = 0x11;
  grown.insert(grown.end(), 254, 0x11);
  return {
      {"count of 2147483647 over three entries",
       "[Patch]\r\nNumPatches=2147483647\r\n" + ThreePatches(), ThreePatched(), "", 7},
      {"count 0x7FFFFFFF over three entries",
       "[Patch]\r\nNumPatches=0x7FFFFFFF\r\n" + ThreePatches(), ThreePatched(), "", 7},
      {"count with 1020 leading zeros",
       "[Patch]\r\nNumPatches=" + std::string(1020, '0') + "3\r\n" + ThreePatches(), ThreePatched(),
       "", 7},
      {"count past 32 bits", "[Patch]\r\nNumPatches=4294967299\r\n" + ThreePatches(), same, "", 1},
      {"count below the entries still bounds them", "[Patch]\r\nNumPatches=2\r\n" + ThreePatches(),
       [] {
         TBytes e = ThreePatched();
         e[200] = Exe()[200];
         return e;
       }(),
       "", 5},
      {"hostile count and sections numbered in the billions",
       "[Patch]\r\nNumPatches=2147483647\r\n[Patch2000000000]\r\nName=far\r\n[Patch2147483647]\r\n",
       same, "", 3},
      {"hostile count, sections with no keys",
       "[Patch]\r\nNumPatches=2147483647\r\n" + NumberedSections(1, 20000), same, "", 20001},
      {"1023 characters everywhere",
       "[Patch]\r\nDescription=" + kLongName + "\r\nNumPatches=" + std::string(1022, '0') +
           "1\r\n[Patch1]\r\nName=" + kLongName + "\r\nSuggest=" + std::string(1023, '0') +
           "\r\nSearch=" + BytesAt(0, 255) + std::string(1023 - 510, '0') + "\r\nReplace=" + k1023 +
           "\r\n",
       same, kSPatternTooLong, 2},
      {"510-digit search matches, 1023-digit replace",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0", BytesAt(0, 255), std::string(1023, '1')),
       same, kSPatternTooLong, 3},
      {"510-digit search and replace",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "1", BytesAt(1, 255), std::string(510, '1')),
       [] {
         TBytes e = Exe();
         std::fill(e.begin() + 1, e.begin() + 256, 0x11);
         return e;
       }(),
       "", 3},
      {"255-byte replace that grows the file",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, std::to_string(kExeSize - 1),
                                               BytesAt(kExeSize - 1, 1), std::string(510, '1')),
       grown, "", 3},
      {"offset 2147483647", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "2147483647", "00", "01"),
       same, kSReadError, 2},
      {"offset -2147483648", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "-2147483648", "00", "01"),
       same, kSReadError, 2},
      {"offset 0x80000000", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0x80000000", "00", "01"),
       same, kSReadError, 2},
      {"offset 0xFFFFFFFF", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0xFFFFFFFF", "00", "01"),
       same, kSReadError, 2},
      {"offset 0x7FFFFFFF with 255 search bytes",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0x7FFFFFFF", std::string(510, 'A'), "01"), same,
       kSReadError, 2},
      {"offset past 32 bits reads as 0",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "4294967296", BytesAt(0, 2), "AA"),
       [] {
         TBytes e = Exe();
         e[0] = 0xAA;
         return e;
       }(),
       "", 3},
      {"binary file", BinaryJunk(256 * 1024), same, "", 1},
      {"binary file with a hostile count inside",
       BinaryJunk(4096) + "\n[Patch]\nNumPatches=2147483647\n" + BinaryJunk(4096) + "\n" +
           ThreePatches() + BinaryJunk(4096),
       ThreePatched(), "", 7},
      {"values cut at a NUL byte",
       "[Patch]\r\nNumPatches=1\0 000\r\n"s + Section(1, "0", BytesAt(0, 1), "AA"),
       [] {
         TBytes e = Exe();
         e[0] = 0xAA;
         return e;
       }(),
       "", 3},
      {"one section repeated 50000 times",
       "[Patch]\r\nNumPatches=2147483647\r\n" +
           Repeated(Section(1, "0", BytesAt(0, 1), "AA"), 50000),
       [] {
         TBytes e = Exe();
         e[0] = 0xAA;
         return e;
       }(),
       "", 3},
      {"one key repeated 100000 times",
       "[Patch]\r\n" + Repeated("NumPatches=1\r\n", 100000) + Section(1, "0", BytesAt(0, 1), "AA"),
       [] {
         TBytes e = Exe();
         e[0] = 0xAA;
         return e;
       }(),
       "", 3},
      {"distinct keys, 100000 of them",
       "[Patch1]\r\n" +
           [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "k" + std::to_string(i) + "=\r\n";
             return s;
           }(),
       same, "", 1},
      {"a line of 4 MB without a line end",
       "[Patch]\r\nNumPatches=1\r\n[Patch1]\r\nName=" + std::string(4 << 20, 'x'), same, "", 2},
      {"a section name of 1 MB", "[" + std::string(1 << 20, 'P') + "]\r\nNumPatches=2147483647\r\n",
       same, "", 1},
  };
}

class HostileTest : public TTempFolderTest {
 protected:
  // Applies the patch to a fresh FF7.EXE; returns the failure's text ("" on
  // success). peak_ is the most memory live during the run beyond what was
  // live before it.
  std::string Apply(const std::string& patchText) {
    WriteBytes(Path("FF7.EXE"), Exe());
    WriteBytes(Path("test.morvi"), patchText);
    shown_ = 0;
    std::string error;
    const size_t before = gLive;
    gPeak = gLive;
    {
      TIniFile patchFile(Path("test.morvi").string());
      try {
        ApplyBytePatches(patchFile, FolderText(), [this](const TProgress&) { ++shown_; });
      } catch (const EMorviError& e) {
        error = e.Message();
      }
    }
    peak_ = gPeak - before;
    return error;
  }

  size_t shown_ = 0;
  size_t peak_ = 0;
};

TEST_F(HostileTest, HostilePatchFilesEndWithTheirOutcomeInBoundedMemory) {
  for (const THostileCase& c : HostileCases()) {
    EXPECT_EQ(Apply(c.patch), c.error) << c.name;
    EXPECT_EQ(ReadBytes(Path("FF7.EXE")), c.expected) << c.name;
    EXPECT_EQ(shown_, c.shown) << c.name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"FF7.EXE", "test.morvi"})) << c.name;
    // The image (twice while it grows), the file's text and its index, and the
    // small things of one patch at a time. The index costs most for a file of
    // tiny distinct keys: about 13 times the file's size.
    const size_t bound = 2 * (kExeSize + 255) + 24 * c.patch.size() + 64 * 1024;
    EXPECT_LE(peak_, bound) << c.name << ": " << peak_ << " bytes for a patch file of "
                            << c.patch.size();
  }
}

// Shapes that each cost minutes where a line looks to the end of the file
// for its "]" or "=", where the check compares every patch at an offset with
// every later one, or where the image grows by exactly what each write needs;
// and files whose index once held a slot per line. Each finishes in a few
// seconds (sanitizers on) with memory for the image, the file's text, and
// what the file really holds (keys, patches), not its lines.
struct TShape {
  const char* name;
  std::function<std::string()> patch;
  size_t imageSize;
  bool check;        // the check report rather than Apply
  size_t entries;    // the sections and distinct keys the file holds
  size_t finalSize;  // FF7.EXE after Apply
};

std::string ManyPatches(size_t count, const std::function<std::string(size_t)>& offset,
                        const std::string& search, const std::string& replace) {
  std::string text = "[Patch]\r\nNumPatches=" + std::to_string(count) + "\r\n";
  for (size_t k = 1; k <= count; ++k)
    text += "[Patch" + std::to_string(k) + "]\r\nSuggest=" + offset(k) + "\r\nSearch=" + search +
            "\r\nReplace=" + replace + "\r\n";
  return text;
}

constexpr size_t kLargeImage = 32 << 20;

std::vector<TShape> Shapes() {
  return {
      {"1,000,000 \"[\" lines without \"]\"", [] { return Repeated("[\r\n", 1000000); }, kExeSize,
       false, 0, kExeSize},
      {"4 MB of lines without \"=\"", [] { return Repeated("no equals sign\r\n", (4 << 20) / 16); },
       kExeSize, false, 0, kExeSize},
      {"1,000,000 lines ended by CR alone", [] { return Repeated("[a\r", 1000000); }, kExeSize,
       false, 0, kExeSize},
      {"1,000,000 lines of one key",
       [] {
         return "[Patch]\r\nNumPatches=1\r\n[Patch1]\r\n" + Repeated("Search=00\r\n", 1000000);
       },
       kExeSize, false, 0, kExeSize},
      {"1,000,000 lines of a NUL byte", [] { return Repeated("\0\n"s, 1000000); }, kExeSize, false,
       0, kExeSize},
      {"one line of 16 MB that opens a section",
       [] { return "[Patch]\r\nNumPatches=1\r\n[" + std::string(16 << 20, 'P'); }, kExeSize, false,
       0, kExeSize},
      {"32 MB of blank lines", [] { return Repeated("\r\n", 16 << 20); }, kExeSize, false, 0,
       kExeSize},
      {"100,000 patches at one offset that never match, checked",
       [] {
         return ManyPatches(
             100000, [](size_t) { return "0"; }, "EEEE", "FFFF");
       },
       kExeSize, true, 5 * 100000 + 2, kExeSize},
      {"2,000 patches that each grow a 32 MB image by 254 bytes",
       [] {
         return ManyPatches(
             2000, [](size_t k) { return std::to_string(kLargeImage - 1 + 254 * (k - 1)); }, "00",
             std::string(510, '0'));
       },
       kLargeImage, false, 5 * 2000 + 2, kLargeImage + 254 * 2000},
  };
}

TEST_F(HostileTest, HostileShapesFinishInSecondsWithMemoryForWhatTheFileHolds) {
  using TClock = std::chrono::steady_clock;
  for (const TShape& shape : Shapes()) {
    {
      const std::string patch = shape.patch();
      WriteBytes(Path("test.morvi"), patch);
      WriteBytes(Path("FF7.EXE"), std::string(shape.imageSize, '\0'));
      // The text and the image (while it grows, the old one beside one half
      // as large again), some tens of bytes for each section and key and a
      // few hundred for each patch the report describes, and little else.
      const size_t image =
          shape.finalSize == shape.imageSize ? shape.imageSize : shape.imageSize * 5 / 2;
      const size_t reported = shape.check ? shape.entries / 5 : 0;
      const size_t bound = patch.size() + image + 64 * shape.entries + 256 * reported + (1 << 20);
      const size_t before = gLive;
      gPeak = gLive;
      const auto start = TClock::now();
      std::string error;
      try {
        TIniFile patchFile(Path("test.morvi").string());
        if (shape.check) {
          const TCheckReport report = CheckBytePatches(patchFile, FolderText());
          EXPECT_EQ(report.Patches.size(), reported) << shape.name;
        } else {
          ApplyBytePatches(patchFile, FolderText(), [](const TProgress&) {});
        }
      } catch (const EMorviError& e) {
        error = e.Message();
      }
      const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
      const size_t peak = gPeak - before;
      EXPECT_EQ(error, "") << shape.name;
      EXPECT_LT(seconds, 20.0) << shape.name << ": " << seconds << " s";
      EXPECT_LE(peak, bound) << shape.name << ": " << peak << " bytes for a patch file of "
                             << patch.size();
    }
    EXPECT_EQ(std::filesystem::file_size(Path("FF7.EXE")), shape.finalSize) << shape.name;
  }
}

// Memory refused while the image is loaded or grows: the run ends with the
// image's own message and FF7.EXE stays as it was. Growth asks for half as
// much again first, and takes exactly enough when only that is to be had.
TEST_F(HostileTest, MemoryRefusedForTheImageKeepsTheExecutable) {
  const std::string growth =
      "[Patch]\r\nNumPatches=2\r\n" + Section(1, "0", BytesAt(0, 1), "AA") +
      Section(2, std::to_string(kExeSize - 1), BytesAt(kExeSize - 1, 1), "0102");
  TBytes grown = Exe();
  grown[0] = 0xAA;
  grown.back() = 0x01;
  grown.push_back(0x02);
  const struct {
    const char* name;
    std::string patch;
    size_t refuseAbove;
    std::string error;
    TBytes expected;
  } cases[] = {
      {"load", "[Patch]\r\nNumPatches=0\r\n", kExeSize - 1, kSMemoryStreamError, Exe()},
      {"growth by a replace past the end", growth, kExeSize, kSMemoryStreamError, Exe()},
      {"growth with only exactly enough", growth, kExeSize + 1, "", grown},
  };
  for (const auto& c : cases) {
    gRefuseAbove = c.refuseAbove;
    const std::string error = Apply(c.patch);
    gRefuseAbove = SIZE_MAX;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(ReadBytes(Path("FF7.EXE")), c.expected) << c.name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"FF7.EXE", "test.morvi"})) << c.name;
  }
}

// The check tries the patches on the image itself: when growing it is
// refused part way, the bytes the earlier patches changed and the image's
// size are given back all the same.
TEST_F(HostileTest, ACheckThatRunsOutOfMemoryGivesTheImageBack) {
  WriteBytes(Path("test.morvi"),
             "[Patch]\r\nNumPatches=3\r\n" + Section(1, "0", BytesAt(0, 2), "AABB") +
                 Section(2, std::to_string(kExeSize - 1), BytesAt(kExeSize - 1, 1), "0102") +
                 Section(3, std::to_string(kExeSize), "02", "0304"));
  TIniFile patchFile(Path("test.morvi").string());
  const TBytes exe = Exe();
  TMemoryImage image;
  image.SetSize(exe.size());
  std::copy(exe.begin(), exe.end(), image.Data());
  std::string error;
  gRefuseAbove = kExeSize + 1;  // room for the first growth, exactly, and no more
  try {
    CheckBytePatches(patchFile, image);
  } catch (const EMorviError& e) {
    error = e.Message();
  }
  gRefuseAbove = SIZE_MAX;
  EXPECT_EQ(error, kSMemoryStreamError);
  EXPECT_EQ(TBytes(image.Data(), image.Data() + image.Size()), exe);
}

}  // namespace
