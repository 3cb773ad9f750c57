/*
 * Tests TUniqueHandle, a move-only owner that closes its handle through a traits type and never
 * closes the traits' invalid value. The counting traits record each close in a shared list. The
 * main test clears that list before each table row and compares it afterwards, so each row's
 * expected list includes the closes done by its owners' destructors. Away from Windows, a second
 * test runs the same owner over real file descriptors through TFd and checks whether they are open
 * with fcntl.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "platform/UniqueHandle.h"

#ifndef _WIN32
#include <fcntl.h>

#include "platform/posix/Fd.h"
#endif

namespace {

// The list is a function-local static, shared by every row and by TCountedTraits::Close; the test
// clears it between rows.
std::vector<int>& Closed() {
  static std::vector<int> closed;
  return closed;
}

// A handle kind whose close is only written down, so that every close can be counted.
struct TCountedTraits {
  using Type = int;
  static Type Invalid() { return -1; }
  static void Close(Type handle) { Closed().push_back(handle); }
};
using TCounted = TUniqueHandle<TCountedTraits>;

// Copying is rejected at compile time so that two owners can never close one handle, and moves are
// required not to throw.
static_assert(!std::is_copy_constructible_v<TCounted>);
static_assert(!std::is_copy_assignable_v<TCounted>);
static_assert(std::is_nothrow_move_constructible_v<TCounted>);
static_assert(std::is_nothrow_move_assignable_v<TCounted>);

// An empty owner tests false and holds the traits' invalid value, here -1.
void ExpectEmpty(const TCounted& owner) {
  EXPECT_FALSE(owner);
  EXPECT_EQ(owner.get(), -1);
}

// Each case runs on fresh owners and checks what it holds along the way;
// closed lists every close in order, those of the owners' destructors last.
struct TCase {
  const char* name;
  void (*run)();
  // In the first move-assignment row, {2, 1} is handle 2 closed by the assignment, then 1 closed
  // by to's destructor; the emptied from adds nothing.
  std::vector<int> closed;
};

const TCase kCases[] = {
    {"an owner closes its handle when it ends", [] { TCounted owner(1); }, {1}},
    {"an empty owner closes nothing",
     [] {
       TCounted none;
       TCounted invalid(-1);
       ExpectEmpty(none);
       ExpectEmpty(invalid);
     },
     {}},
    {"a move hands the handle over and leaves the source empty",
     [] {
       TCounted from(1);
       TCounted to(std::move(from));
       ExpectEmpty(from);
       EXPECT_EQ(to.get(), 1);
       EXPECT_TRUE(Closed().empty());
     },
     {1}},
    {"a move assignment closes the target's old handle first",
     [] {
       TCounted from(1);
       TCounted to(2);
       to = std::move(from);
       EXPECT_EQ(Closed(), std::vector<int>{2});
       ExpectEmpty(from);
       EXPECT_EQ(to.get(), 1);
     },
     {2, 1}},
    {"a move assignment from an empty owner closes the target's handle",
     [] {
       TCounted from;
       TCounted to(2);
       to = std::move(from);
       EXPECT_EQ(Closed(), std::vector<int>{2});
       ExpectEmpty(to);
     },
     {2}},
    {"a move assignment to itself keeps the handle",
     [] {
       TCounted owner(1);
       TCounted& same = owner;
       // Assigning an owner to itself through a reference must neither close nor drop handle 1;
       // its destructor then closes it once.
       owner = std::move(same);
       EXPECT_EQ(owner.get(), 1);
       EXPECT_TRUE(Closed().empty());
     },
     {1}},
    {"a moved-from owner takes a new handle",
     [] {
       TCounted from(1);
       TCounted to(std::move(from));
       // The moved-from owner holds -1, so reset(3) closes nothing. Destructors run in reverse
       // order, to first, which gives {1, 3}.
       from.reset(3);
       EXPECT_TRUE(Closed().empty());
     },
     {1, 3}},
    {"reset to another handle closes the old one",
     [] {
       TCounted owner(1);
       owner.reset(2);
       EXPECT_EQ(Closed(), std::vector<int>{1});
       EXPECT_EQ(owner.get(), 2);
     },
     {1, 2}},
    {"reset to nothing closes and empties",
     [] {
       TCounted owner(1);
       owner.reset();
       ExpectEmpty(owner);
       // A second reset on an already emptied owner closes nothing, so 1 appears once.
       owner.reset();
     },
     {1}},
    {"reset of an empty owner closes nothing",
     [] {
       TCounted owner;
       owner.reset();
       owner.reset(-1);
       ExpectEmpty(owner);
     },
     {}},
    {"release hands the handle out unclosed",
     [] {
       TCounted owner(1);
       EXPECT_EQ(owner.release(), 1);
       ExpectEmpty(owner);
       // Releasing an empty owner gives the invalid value.
       EXPECT_EQ(owner.release(), -1);
     },
     {}},
};

TEST(UniqueHandle, ClosesEachHandleOnceAndNeverTheInvalidValue) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clearing first keeps closes from an earlier row out of this row's comparison.
    Closed().clear();
    c.run();
    EXPECT_EQ(Closed(), c.closed);
  }
}

#ifndef _WIN32
// F_GETFD fails with -1 on a descriptor that is not open, which makes it a test for whether the
// owner closed it.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// File descriptors take the same owner as Windows handles.
TEST(UniqueHandle, OwnsARealFileDescriptor) {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TFd from(fd);
  TFd to(std::move(from));
  EXPECT_FALSE(from);
  EXPECT_TRUE(IsOpen(fd));
  // reset with no argument closes the descriptor at once, not when the owner ends.
  to.reset();
  EXPECT_FALSE(IsOpen(fd));

  const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  {
    TFd owner(kept);
    EXPECT_EQ(owner.release(), kept);
  }
  // After release, the owner's destructor left the descriptor open; wrapping it again below is
  // what closes it.
  EXPECT_TRUE(IsOpen(kept));
  { TFd again(kept); }
  EXPECT_FALSE(IsOpen(kept));
}
#endif

}  // namespace
