#pragma once
// What the support tests share with the child processes they start from
// their own program file.

#include <windows.h>

#include <cstdio>
#include <string>

inline std::string ThisProgram() {
  char path[MAX_PATH];
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// The run-time error box of a child: the text goes to standard output, where
// the parent reads it.
inline void PrintBox(const char* text) {
  std::printf("BOX %s\n", text);
  std::fflush(stdout);
}
