// The runtime-support units under Wine: the allocator rules, the debug log,
// the exit-object list, and the module registry and binding in folders laid
// out per case, each in a child process started from a copy of this program.

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "support/DebugLog.h"
#include "support/HalvGarbage.h"
#include "support/HalvMem.h"
#include "support/HalvUtil.h"
#include "support/Halvstream.h"
#include "support/baseutil.h"
#include "tests/TestFiles.h"
#include "tests/support/ChildProcess.h"

// Lets whole entry lists be compared with ==, as RunLayoutChild does. Two entries are equal when
// their name, current target and stub all match.
bool operator==(const TUtilityEntryView& a, const TUtilityEntryView& b) {
  return a.Name == b.Name && a.Current == b.Current && a.Stub == b.Stub;
}

namespace {

namespace fs = std::filesystem;

// The file name every layout folder gives its copy of this program, and so the name its registry
// pair reports.
constexpr char kProgramName[] = "support_tests.exe";

// The folder of the running program, from which the library and the test modules are copied.
fs::path BuildFolder() { return fs::path(ThisProgram()).parent_path(); }

// The allocator hook.

// The library's allocator, counted, with a switch that refuses every request.
struct TCounted {
  // Unlike the other counters, reallocs is counted here, so the resize cases can tell a realloc
  // apart from a get plus a free.
  static inline int gets = 0, frees = 0, reallocs = 0;
  static inline bool refuse = false;
  // While refuse is set, every request fails whatever its size, including the small ones needed to
  // raise an error.
  static void* HALV_CALL GetMem(int32_t size) {
    ++gets;
    return refuse ? nullptr : SysGetMem(size);
  }
  static int32_t HALV_CALL FreeMem(void* block) {
    ++frees;
    return SysFreeMem(block);
  }
  static void* HALV_CALL ReallocMem(void* block, int32_t size) {
    ++reallocs;
    return refuse ? nullptr : SysReallocMem(block, size);
  }
  static constexpr TMemoryManager kManager = {GetMem, FreeMem, ReallocMem};
};

class HookTest : public ::testing::Test {
 protected:
  // The counters are reset after the counting allocator goes in, so only the test's own requests
  // count. StartErrorHandling makes failures raise EMorviError instead of ending the process.
  void SetUp() override {
    saved_ = GetMemoryManager();
    SetMemoryManager(TCounted::kManager);
    TCounted::gets = TCounted::frees = TCounted::reallocs = 0;
    TCounted::refuse = false;
    StartErrorHandling();
  }
  void TearDown() override { SetMemoryManager(saved_); }
  TMemoryManager saved_{};
};

// Returns the message of an EMorviError, or the marker text when nothing was raised. Exceptions of
// any other type pass through.
std::string RaisedText(const std::function<void()>& action) {
  try {
    action();
  } catch (const EMorviError& error) {
    return error.Message();
  }
  return "(nothing raised)";
}

// A zero size or a null pointer is handled before the hook. HalvReallocMem takes the pointer by
// reference, so block shows what it ends as.
TEST_F(HookTest, SizeZeroAndNullNeverReachTheHook) {
  EXPECT_EQ(HalvGetMem(0), nullptr);
  HalvFreeMem(nullptr);
  void* block = nullptr;
  HalvReallocMem(block, 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(TCounted::gets + TCounted::frees + TCounted::reallocs, 0);
}

// Freeing an address that never came from the allocator raises, and so does a refused get of 16
// bytes.
TEST_F(HookTest, FailuresRaiseThePlatformsTexts) {
  int onStack = 0;
  EXPECT_EQ(RaisedText([&] { HalvFreeMem(&onStack); }), "Invalid pointer operation");
  TCounted::refuse = true;
  EXPECT_EQ(RaisedText([] { HalvGetMem(16); }), "Out of memory");
}

TEST_F(HookTest, ResizeFollowsItsFourCases) {
  const struct {
    const char* what;
    bool startWithBlock;
    int32_t size;
    bool refuse;
    const char* raised;  // null: nothing
    bool nullAfter;
    // gets, frees and reallocs are the hook calls each case expects. For example, "block to 0"
    // frees once and calls neither get nor realloc, leaving block null.
    int gets, frees, reallocs;
  } cases[] = {
      {"null to 0", false, 0, false, nullptr, true, 0, 0, 0},
      {"null to 8", false, 8, false, nullptr, false, 1, 0, 0},
      {"null to 8, refused", false, 8, true, "Out of memory", true, 1, 0, 0},
      {"block to 0", true, 0, false, nullptr, true, 0, 1, 0},
      {"block to 4096", true, 4096, false, nullptr, false, 0, 0, 1},
      {"block to 4096, refused", true, 4096, true, "Out of memory", false, 0, 0, 1},
  };
  for (const auto& c : cases) {
    // The starting block comes straight from SysGetMem, bypassing the hook, and the counters are
    // reset afterwards anyway.
    void* old = c.startWithBlock ? SysGetMem(8) : nullptr;
    // Eight bytes, the terminator included, so the content can be compared with STREQ after a
    // resize.
    if (old) std::memcpy(old, "1234567", 8);
    TCounted::gets = TCounted::frees = TCounted::reallocs = 0;
    TCounted::refuse = c.refuse;
    void* block = old;
    const std::string raised = RaisedText([&] { HalvReallocMem(block, c.size); });
    // Turned off before the checks, so the allocations made by the test framework itself succeed.
    TCounted::refuse = false;
    EXPECT_EQ(raised, c.raised ? c.raised : "(nothing raised)") << c.what;
    EXPECT_EQ(block == nullptr, c.nullAfter) << c.what;
    // A refused resize raises and leaves the caller's pointer on the old block, which is still
    // valid.
    if (c.refuse && old) EXPECT_EQ(block, old) << c.what << ": the old block stays";
    if (block && old) EXPECT_STREQ(static_cast<char*>(block), "1234567") << c.what;
    EXPECT_EQ(TCounted::gets, c.gets) << c.what;
    EXPECT_EQ(TCounted::frees, c.frees) << c.what;
    EXPECT_EQ(TCounted::reallocs, c.reallocs) << c.what;
    // Freed through SysFreeMem so that cleaning up does not reach the hook.
    if (block) SysFreeMem(block);
  }
}

// InstallSharedAllocator swaps in the library's allocator only when the current one equals the run
// time's own exactly. One that differs, even in a single function, is left in place.
TEST(InstallSharedAllocator, ReplacesOnlyTheRunTimesOwnAllocator) {
  const TMemoryManager saved = GetMemoryManager();
  SetMemoryManager(RuntimeMemoryManager());
  InstallSharedAllocator();
  EXPECT_TRUE(GetMemoryManager() == LibraryMemoryManager());

  SetMemoryManager(TCounted::kManager);
  InstallSharedAllocator();
  EXPECT_TRUE(GetMemoryManager() == TCounted::kManager) << "an allocator installed before stays";

  TMemoryManager oneReplaced = RuntimeMemoryManager();
  oneReplaced.FreeMem = TCounted::FreeMem;
  SetMemoryManager(oneReplaced);
  InstallSharedAllocator();
  EXPECT_TRUE(GetMemoryManager() == oneReplaced);
  // Puts back the allocator this test found, which the other tests rely on.
  SetMemoryManager(saved);
}

// TakeLibraryText returns the text, frees the block and nulls the pointer it was given, so a
// second call returns "".
TEST(TakeLibraryText, ReleasesTheBlockAndRefusesAForeignOne) {
  StartErrorHandling();
  char* block = static_cast<char*>(SysGetMem(4));
  std::memcpy(block, "abc", 4);
  EXPECT_EQ(TakeLibraryText(block), "abc");
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(TakeLibraryText(block), "");
  char foreign[] = "xyz";
  char* foreignBlock = foreign;
  EXPECT_EQ(RaisedText([&] { TakeLibraryText(foreignBlock); }), "Invalid pointer operation");
}

TEST(RuntimeError, TextHasNumberAndAddressInTheirPlaces) {
  char text[64];
  // Writes "Runtime error 203 at 0040ABCD", 29 characters, with the address as eight upper-case
  // hex digits.
  FormatRuntimeError(text, sizeof text, 203, reinterpret_cast<void*>(0x0040ABCD));
  EXPECT_STREQ(text, "Runtime error 203 at 0040ABCD");
  // The result is exactly as long as kSRuntimeError, so the number and the address fill
  // fixed-width places in that text.
  EXPECT_EQ(std::string(text).size(), std::string(kSRuntimeError).size());
}

// Debug log and exit objects.

std::vector<std::string>* gLines = nullptr;
// gLines must point at a live vector whenever Collect is the observer.
void Collect(const std::string& line) { gLines->push_back(line); }

TEST(DebugLog, DiscardsUnlessWatched) {
  // With no observer set, lines, the empty one included, are dropped without error.
  DebugLogWrite("");
  DebugLogWrite("nobody sees this");
  std::vector<std::string> lines;
  gLines = &lines;
  SetDebugLogObserver(Collect);
  DebugLogWrite("seen");
  // Cleared before lines goes out of scope, so no later write reaches a dead vector.
  SetDebugLogObserver(nullptr);
  DebugLogWrite("not seen");
  EXPECT_EQ(lines, std::vector<std::string>{"seen"});
}

struct TRecorded : TExitObject {
  TRecorded(std::vector<int>& order, int id) : order_(order), id_(id) {}
  // Records its id on destruction, which makes the order in which the list frees its objects
  // visible.
  ~TRecorded() override { order_.push_back(id_); }
  std::vector<int>& order_;
  int id_;
};

// The list frees its objects from last to first, skips the null entry, and no longer exists
// afterwards.
TEST(HalvGarbage, FreesTheLastAddedFirstAndPassesOverNull) {
  std::vector<int> order;
  CreateExitObjectList();
  ASSERT_NE(ExitObjectList(), nullptr);
  ExitObjectList()->push_back(std::make_unique<TRecorded>(order, 1));
  ExitObjectList()->push_back(nullptr);
  ExitObjectList()->push_back(std::make_unique<TRecorded>(order, 3));
  FreeExitObjectList();
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
  EXPECT_EQ(ExitObjectList(), nullptr);
}

// Binding in this process.

TEST(Binding, AnEntryNoModuleFilledRaisesWithItsName) {
  // Binding first gives Halv_MinF a real target. Nulling it afterwards makes the stub find
  // nothing, and it raises naming the entry. The saved pointer goes back before any check.
  BindUtilityFunctions();
  auto* saved = Halv_MinF;
  Halv_MinF = nullptr;
  const std::string raised = RaisedText([] { Halv_MinFStub(1.0f, 2.0f); });
  Halv_MinF = saved;
  EXPECT_EQ(raised, "The utility function Halv_MinF was not found in any module");
}

TEST(Binding, VersionTextComesBackAndIsReleased) {
  StartErrorHandling();
  EXPECT_EQ(ReadVersionInfo(), "1.2.3.4");
}

// The registry and the binding in a folder per case.

// Child side: argv = --layout <report file> <lazy|start>. Writes what it saw.
std::vector<std::string> gChildLog;
void ChildCollect(const std::string& line) { gChildLog.push_back(line); }

// Runs in the copied program. Everything it learns goes into the report file, one prefixed line at
// a time, for the parent to read.
int RunLayoutChild(const char* reportPath, const std::string& mode) {
  SetDebugLogObserver(ChildCollect);
  std::ofstream report(reportPath);
  // In lazy mode Halv_Max is called before the module list exists, which tests that a call through
  // a stub binds on its own.
  if (mode == "lazy") report << "MAX " << Halv_Max(3, 7) << "\n";
  InitModuleList();
  BindUtilityFunctions();
  const auto entries = UtilityEntries();
  const size_t pairs = GetModuleList().size();
  // Binding a second time must change neither the number of pairs nor any entry. The "SECOND" line
  // records whether it did.
  BindUtilityFunctions();
  report << "SECOND "
         << (GetModuleList().size() == pairs && UtilityEntries() == entries ? "unchanged"
                                                                            : "changed")
         << "\n";
  // An entry is "null" with no target, "stub" when it still points at its own stub, and "bound"
  // otherwise.
  for (const auto& entry : entries)
    report << "ENTRY " << entry.Name << " "
           << (!entry.Current                ? "null"
               : entry.Current == entry.Stub ? "stub"
                                             : "bound")
           << "\n";
  for (const auto& pair : GetModuleList())
    report << "PAIR " << pair.FileName << " " << pair.Module.get() << "\n";
  // The observer was set before InitModuleList, so these lines include everything the registry and
  // the binding logged.
  for (const auto& line : gChildLog) report << "LOG " << line << "\n";
  report << "MAXNOW " << Halv_Max(3, 7) << "\n";
  FreeModuleList();
  return 0;
}

// Program copies nothing, since Run always copies the program first. LibraryUpper copies the same
// library as Library, under the name the case gives.
enum class TEntryKind {
  Program,
  Library,
  LibraryUpper,
  Module,
  Marker,  // exports no bound name; its start-up code would leave "marker.ran"
  Text,
  Folder,
  Hidden,
  System
};
struct TEntry {
  TEntryKind kind;
  std::string name;
};

class LayoutTest : public TTempFolderTest {
 protected:
  // Lays out the folder (the program first), runs the copy and reads its
  // report. The library goes into a folder on the PATH when the layout has
  // none of its own.
  std::vector<std::string> Run(const std::vector<TEntry>& entries, const char* mode = "start") {
    const fs::path program = folder_ / kProgramName;
    fs::copy_file(ThisProgram(), program);
    bool libraryInside = false;
    for (const auto& e : entries) {
      const fs::path path = folder_ / e.name;
      switch (e.kind) {
        case TEntryKind::Library:
        case TEntryKind::LibraryUpper:
          libraryInside = true;
          fs::copy_file(BuildFolder() / "halvenor.dll", path);
          break;
        case TEntryKind::Module:
        case TEntryKind::Hidden:
        // Hidden and System copy the ordinary test module and differ only by the attribute set
        // just below.
        case TEntryKind::System: fs::copy_file(BuildFolder() / MORVI_TEST_MODULE, path); break;
        case TEntryKind::Marker:
          fs::copy_file(BuildFolder() / MORVI_TEST_MARKER_MODULE, path);
          break;
        case TEntryKind::Text: WriteBytes(path, std::string("not a module\r\n")); break;
        case TEntryKind::Folder: fs::create_directory(path); break;
        case TEntryKind::Program: break;
      }
      if (e.kind == TEntryKind::Hidden)
        ::SetFileAttributesA(path.string().c_str(), FILE_ATTRIBUTE_HIDDEN);
      if (e.kind == TEntryKind::System)
        ::SetFileAttributesA(path.string().c_str(), FILE_ATTRIBUTE_SYSTEM);
    }
    // A sibling of the layout folder, so the library found through PATH is never part of the
    // folder itself. It is removed first in case an earlier run left it.
    const fs::path libraryFolder = folder_.parent_path() / (folder_.filename().string() + "-lib");
    fs::remove_all(libraryFolder);
    // 32767 is the largest size of an environment variable. The string is cut to the length
    // actually read.
    std::string savedPath(32767, '\0');
    savedPath.resize(::GetEnvironmentVariableA("PATH", savedPath.data(), 32767));
    if (!libraryInside) {
      fs::create_directory(libraryFolder);
      fs::copy_file(BuildFolder() / "halvenor.dll", libraryFolder / "halvenor.dll");
      ::SetEnvironmentVariableA("PATH", (libraryFolder.string() + ";" + savedPath).c_str());
    }
    // Kept outside the layout folder, so the report never becomes one of the folder's files.
    const fs::path reportPath = folder_.parent_path() / (folder_.filename().string() + ".report");
    std::string command =
        "\"" + program.string() + "\" --layout \"" + reportPath.string() + "\" " + mode;
    // The brace sets cb and zeroes the rest of the structure.
    STARTUPINFOA startup{sizeof startup};
    PROCESS_INFORMATION process{};
    // The child gets the build folder, not the layout folder, as its current folder.
    const bool started =
        ::CreateProcessA(program.string().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                         nullptr, BuildFolder().string().c_str(), &startup, &process);
    ::SetEnvironmentVariableA("PATH", savedPath.c_str());
    EXPECT_TRUE(started);
    DWORD exitCode = 1;
    // exitCode stays 1 when the program did not start, so the check below fails then too.
    if (started) {
      ::WaitForSingleObject(process.hProcess, 60000);
      ::GetExitCodeProcess(process.hProcess, &exitCode);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
    EXPECT_EQ(exitCode, 0u);
    std::vector<std::string> lines;
    {
      std::ifstream in(reportPath);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    fs::remove(reportPath);
    fs::remove_all(libraryFolder);
    return lines;
  }

  // rfind with position 0 tests for a prefix. What follows the prefix is returned.
  static std::vector<std::string> Starting(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines)
      if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    return found;
  }
  // A pair line holds a file name, a space, then the handle; this keeps only the name.
  static std::vector<std::string> PairNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const auto& pair : Starting(lines, "PAIR "))
      names.push_back(pair.substr(0, pair.find(' ')));
    return names;
  }
  static std::string Handle(const std::vector<std::string>& lines, size_t index) {
    const auto pairs = Starting(lines, "PAIR ");
    // Returns "" when there are fewer pairs than index + 1.
    return index < pairs.size() ? pairs[index].substr(pairs[index].find(' ') + 1) : "";
  }
  static bool Logged(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& logged : Starting(lines, "LOG "))
      if (logged == line) return true;
    return false;
  }
};

using TStrings = std::vector<std::string>;

TEST_F(LayoutTest, OnlyTheProgramRegistersItselfAndTheLibraryComesLast) {
  const auto lines = Run({});
  // With nothing else in the folder, the program registers itself, and the library found through
  // PATH comes last.
  EXPECT_EQ(PairNames(lines), (TStrings{kProgramName, "halvenor.dll"}));
  const auto log = Starting(lines, "LOG ");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(TStrings(log.begin(), log.begin() + 3),
            (TStrings{"HalvStream initialized and ready",
                      std::string("HalvProc: Got library ") + kProgramName,
                      "HalvProc initialized and ready"}));
  EXPECT_TRUE(Logged(lines, "HalvProc: Function Halv_StrTokenize found in library halvenor.dll"));
  EXPECT_TRUE(Logged(lines, "HalvProc: Function Halv_GetFileRec found in library halvenor.dll"));
  for (const auto& entry : Starting(lines, "ENTRY "))
    EXPECT_EQ(entry.substr(entry.find(' ')), " bound") << entry;
  EXPECT_EQ(Starting(lines, "SECOND "), TStrings{"unchanged"});
}

TEST_F(LayoutTest, TheLibraryInTheFolderIsFoundUnderItsScannedPair) {
  const auto lines = Run({{TEntryKind::LibraryUpper, "HALVENOR.DLL"}});
  // The library found in the folder is registered first under its own upper-case name and again
  // last as halvenor.dll. Both pairs hold the same handle.
  EXPECT_EQ(PairNames(lines), (TStrings{"HALVENOR.DLL", kProgramName, "halvenor.dll"}));
  EXPECT_EQ(Handle(lines, 0), Handle(lines, 2)) << "both pairs hold the same module";
  EXPECT_TRUE(
      Logged(lines, "HalvProc: Function Halv_ReadVersionInfo found in library HALVENOR.DLL"));
  EXPECT_EQ(Starting(lines, "SECOND "), TStrings{"unchanged"});
}

TEST_F(LayoutTest, TheModuleRegisteredFirstWins) {
  const auto lines = Run({{TEntryKind::Module, "first.dll"}, {TEntryKind::Module, "second.dll"}});
  const auto names = PairNames(lines);
  ASSERT_EQ(names.size(), 4u);
  // However the two modules are ordered, the program and the library take the last two places.
  EXPECT_EQ(names[2], kProgramName);
  EXPECT_EQ(names[3], "halvenor.dll");
  // The file search decides which of the two comes first.
  EXPECT_TRUE(Logged(lines, "HalvProc: Function Halv_Max found in library " + names[0]));
  // -12345 is what the test module's Halv_Max returns for (3, 7), so the module beat the library's
  // version.
  EXPECT_EQ(Starting(lines, "MAXNOW "), TStrings{"-12345"}) << "the test module's Halv_Max";
  // The test module has no Halv_Min, so that entry falls through to the library.
  EXPECT_TRUE(Logged(lines, "HalvProc: Function Halv_Min found in library halvenor.dll"));
}

TEST_F(LayoutTest, HiddenSystemFoldersAndNonModulesAreNotRegistered) {
  const auto lines = Run({{TEntryKind::Hidden, "hidden.dll"},
                          {TEntryKind::System, "system.dll"},
                          {TEntryKind::Folder, "folder.dll"},
                          {TEntryKind::Text, "text.dll"},
                          {TEntryKind::Module, "module.dll"}});
  EXPECT_EQ(PairNames(lines), (TStrings{"module.dll", kProgramName, "halvenor.dll"}));
  for (const char* name : {"hidden.dll", "system.dll", "folder.dll", "text.dll"})
    EXPECT_FALSE(Logged(lines, std::string("HalvProc: Got library ") + name)) << name;
}

// A DLL of the folder that the program does not bind (as a browser's
// Downloads folder may hold) is mapped to read its exports, never run; one
// that exports a bound name is loaded and found first, as before.
TEST_F(LayoutTest, OnlyModulesThatExportABoundNameAreLoaded) {
  const auto lines = Run({{TEntryKind::Marker, "downloaded.dll"},
                          {TEntryKind::Marker, "tool.exe"},
                          {TEntryKind::Module, "module.dll"}});
  // The marker file would exist had either copy's start-up code run.
  EXPECT_FALSE(fs::exists(folder_ / "marker.ran")) << "a module's start-up code ran";
  EXPECT_EQ(PairNames(lines), (TStrings{"module.dll", kProgramName, "halvenor.dll"}));
  for (const char* name : {"downloaded.dll", "tool.exe"})
    EXPECT_FALSE(Logged(lines, std::string("HalvProc: Got library ") + name)) << name;
  EXPECT_TRUE(Logged(lines, "HalvProc: Function Halv_Max found in library module.dll"));
  EXPECT_EQ(Starting(lines, "MAXNOW "), TStrings{"-12345"});

  // Loaded for real, the same file does leave its marker.
  HMODULE loaded = ::LoadLibraryA((folder_ / "downloaded.dll").string().c_str());
  ASSERT_NE(loaded, nullptr);
  ::FreeLibrary(loaded);
  EXPECT_TRUE(fs::exists(folder_ / "marker.ran"));
}

TEST_F(LayoutTest, ACallBeforeBindingBindsEverythingAndCompletesTheCall) {
  const auto lines = Run({}, "lazy");
  // The call made before any binding still returns the library's result, max(3, 7) = 7.
  EXPECT_EQ(Starting(lines, "MAX "), TStrings{"7"});
  EXPECT_EQ(PairNames(lines), (TStrings{kProgramName, "halvenor.dll"}));
  for (const auto& entry : Starting(lines, "ENTRY "))
    EXPECT_EQ(entry.substr(entry.find(' ')), " bound") << entry;
  EXPECT_EQ(Starting(lines, "SECOND "), TStrings{"unchanged"});
}

// Before the platform's error handling starts, the allocator's failures end
// the process with the run-time error box: a child shows what it would show.
int RunErrorChild(const std::string& which) {
  // StartErrorHandling is never called here, so a failure ends the process instead of raising.
  // PrintBox sends the box text to standard output.
  SetRuntimeErrorBox(PrintBox);
  SetMemoryManager(TCounted::kManager);
  if (which == "203") {
    TCounted::refuse = true;
    // A refused get gives 203. The other branch frees a stack address, which gives 204. return 0
    // is reached only if neither ended the process.
    HalvGetMem(8);
  } else {
    int onStack = 0;
    HalvFreeMem(&onStack);
  }
  return 0;
}

TEST(RuntimeError, EarlyFailuresEndTheProcessWithTheirNumber) {
  for (const char* which : {"203", "204"}) {
    const std::string command = "\"" + ThisProgram() + "\" --runerror " + which;
    FILE* out = ::_popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, out) != nullptr;
    const int status = ::_pclose(out);
    EXPECT_TRUE(got) << which;
    // The child's exit status equals the error number.
    EXPECT_EQ(status, std::atoi(which)) << which;
    const std::string text(line);
    // The line is "BOX " (4 characters), then "Runtime error NNN" (17), then " at " and the
    // address.
    EXPECT_EQ(text.substr(4, 17), std::string("Runtime error ") + which) << text;
    EXPECT_EQ(text.substr(21, 4), " at ") << text;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Child modes are recognised by their exact argument count before the test framework sees the
  // arguments.
  if (argc == 4 && std::string(argv[1]) == "--layout") return RunLayoutChild(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--runerror") return RunErrorChild(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
