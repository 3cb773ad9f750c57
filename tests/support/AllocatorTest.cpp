// Morvi.exe's allocations: with the global operator new/delete linked in,
// every C++ allocation goes through the allocator hook, which holds
// halvenor.dll's allocator from before the first static constructor.

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/MemoryImage.h"
#include "support/HalvMem.h"
#include "tests/support/ChildProcess.h"

namespace {

// The library's allocator, counted, with a switch that refuses the requests
// above a size: the small ones that raising an error needs still succeed.
struct TCounted {
  static inline int gets = 0, frees = 0;
  static inline bool refuse = false;
  static inline int32_t refuseAbove = 0;
  static void* HALV_CALL GetMem(int32_t size) {
    ++gets;
    return refuse && size > refuseAbove ? nullptr : SysGetMem(size);
  }
  static int32_t HALV_CALL FreeMem(void* block) {
    ++frees;
    return SysFreeMem(block);
  }
  static void* HALV_CALL ReallocMem(void* block, int32_t size) {
    return refuse && size > refuseAbove ? nullptr : SysReallocMem(block, size);
  }
  static constexpr TMemoryManager kManager = {GetMem, FreeMem, ReallocMem};
};

// Counts while it lives. Blocks from before and after stay compatible: the
// counted allocator is the library's.
class TCounting {
 public:
  TCounting() : saved_(GetMemoryManager()) {
    TCounted::gets = TCounted::frees = 0;
    TCounted::refuse = false;
    TCounted::refuseAbove = 0;
    SetMemoryManager(TCounted::kManager);
  }
  ~TCounting() {
    TCounted::refuse = false;
    SetMemoryManager(saved_);
  }

 private:
  TMemoryManager saved_;
};

TEST(SharedAllocator, IsInstalledBeforeAnyTestRuns) {
  EXPECT_TRUE(GetMemoryManager() == LibraryMemoryManager());
}

// Keeps the compiler from leaving out a new and delete pair.
void* volatile gSink = nullptr;

TEST(SharedAllocator, EveryKindOfAllocationGoesThroughTheHook) {
  const struct {
    const char* what;
    std::function<void()> allocateAndRelease;
  } cases[] = {
      {"new/delete",
       [] {
         gSink = new int(5);
         delete static_cast<int*>(gSink);
       }},
      {"new[]/delete[]",
       [] {
         gSink = new char[100];
         delete[] static_cast<char*>(gSink);
       }},
      {"std::string", [] { std::string text(200, 'x'); }},
      {"std::vector", [] { std::vector<int> values(50); }},
      {"std::map",
       [] {
         std::map<int, int>{{1, 2}};
       }},
      {"std::make_shared", [] { std::make_shared<std::string>("a"); }},
      {"aligned new",
       [] {
         struct alignas(64) TWide {
           char bytes[64];
         };
         auto* wide = new TWide;
         EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
         delete wide;
       }},
      {"new of size 0",
       [] {
         void* a = ::operator new(0);
         void* b = ::operator new(0);
         EXPECT_NE(a, nullptr);
         EXPECT_NE(a, b);
         ::operator delete(a);
         ::operator delete(b);
       }},
  };
  for (const auto& c : cases) {
    int gets = 0, frees = 0;
    {
      TCounting counting;
      c.allocateAndRelease();
      gets = TCounted::gets;
      frees = TCounted::frees;
    }
    EXPECT_GE(gets, 1) << c.what;
    EXPECT_EQ(frees, gets) << c.what;
  }
}

TEST(SharedAllocator, RefusedRequestsRaiseOrGiveNull) {
  StartErrorHandling();
  TCounting counting;
  TCounted::refuse = true;
  TCounted::refuseAbove = 500;
  std::string raised;
  try {
    std::vector<char> big(1000);
    gSink = big.data();
  } catch (const EMorviError& error) {
    raised = error.Message();
  }
  EXPECT_EQ(raised, "Out of memory");
  EXPECT_EQ(new (std::nothrow) char[1000], nullptr);

  TMemoryImage image;
  try {
    image.SetSize(1000);
    raised.clear();
  } catch (const EMorviError& error) {
    raised = error.Message();
  }
  EXPECT_EQ(raised, "Out of memory while expanding memory stream");
}

// Child side: each of these ends the process with the run-time error box,
// which prints here instead.
int RunChild(const std::string& which) {
  SetRuntimeErrorBox(PrintBox);
  if (which == "delete-foreign") {
    StartErrorHandling();  // delete cannot raise even then
    static int notFromTheHook = 0;
    ::operator delete(&notFromTheHook);
  } else if (which == "new-early") {
    SetMemoryManager(TCounted::kManager);
    TCounted::refuse = true;
    delete new int(1);
  }
  return 0;
}

TEST(SharedAllocator, FailuresThatCannotRaiseEndTheProcessWithTheRuntimeErrorBox) {
  const struct {
    const char* which;
    int code;
  } cases[] = {{"delete-foreign", 204}, {"new-early", 203}};
  for (const auto& c : cases) {
    const std::string command = "\"" + ThisProgram() + "\" --child " + c.which;
    FILE* out = ::_popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[256] = {};
    std::fgets(line, sizeof line, out);
    EXPECT_EQ(::_pclose(out), c.code) << c.which;
    const std::string text(line);
    EXPECT_EQ(text.substr(0, 21), "BOX Runtime error " + std::to_string(c.code)) << text;
    EXPECT_EQ(text.substr(21, 4), " at ") << text;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return RunChild(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
