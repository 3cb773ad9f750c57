// A module that exports nothing the program binds and whose start-up code
// leaves a marker file beside it: the module scan must never run it.

#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) int MorviUnboundExport() { return 1; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char path[MAX_PATH] = "";
  const DWORD length = ::GetModuleFileNameA(instance, path, MAX_PATH);
  std::string marker(path, length);
  marker = marker.substr(0, marker.find_last_of('\\') + 1) + "marker.ran";
  HANDLE file = ::CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return TRUE;
}
