#pragma once
// A file descriptor, owned by the portable TUniqueHandle.

#include <unistd.h>

#include "platform/UniqueHandle.h"

struct TFdTraits {
  using Type = int;
  static Type Invalid() { return -1; }
  static void Close(Type fd) { ::close(fd); }
};
using TFd = TUniqueHandle<TFdTraits>;
