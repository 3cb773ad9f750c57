#pragma once
// The C interface of halvenor.dll, compiled by the library and by the
// program alike, so a change of type or calling convention breaks both builds.
//
// Calling convention: HALV_CALL, __stdcall on 32-bit Windows (the platform's
// own DLL convention; the .def file strips the @N decoration) and the one
// x64 convention on 64-bit Windows.
//
// Types at the boundary:
// - a text handed in: const char*, NUL-terminated 8-bit text; null reads as
//   the empty text, as the library hands the empty text out as null;
// - a text handed out: char**, the caller's text variable; the library stores
//   a NUL-terminated block from SysGetMem, or null for the empty text; the
//   caller releases a non-null block with SysFreeMem;
// - a character set: const uint8_t*, 32 bytes, bit (c % 8) of byte (c / 8)
//   set when c is in it; null reads as the empty set;
// - byte: uint8_t; value: int32_t, except where it holds an address, which is
//   pointer-sized on 64-bit Windows; float: float.
// No C++ exception ever leaves the library.

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define HALV_CALL __stdcall
#else
#define HALV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The library's allocator, linked when the program is loaded. Sizes are
// signed 32-bit; a negative size is refused like an impossible one.
void* HALV_CALL SysGetMem(int32_t size);                   // null when no memory is left
int32_t HALV_CALL SysFreeMem(void* block);                 // 0 when released
void* HALV_CALL SysReallocMem(void* block, int32_t size);  // null: old block kept

// What Halv_GetFileRec fills in.
typedef struct THalvFileRec {
  int64_t Size;         // bytes
  int64_t WriteTime;    // last write, 100 ns units since 1601-01-01 UTC
  uint32_t Attributes;  // the file's attribute bits
} THalvFileRec;

#ifdef __cplusplus
}
#endif

// The 27 named functions in binding order, with their result, parameters
// and the argument names the binding stubs pass on:
//   X(name, result, (parameters), (arguments))
#define HALV_UTILITY_FUNCTIONS(X)                                                                  \
  /* Splits text at the delimiters into fields[0..highIndex]; the last field takes the rest;       \
     returns how many fields the text holds (delimiters + 1). */                                   \
  X(Halv_StrTokenize, int32_t,                                                                     \
    (const char* text, char** fields, int32_t highIndex, const uint8_t* delimiters),               \
    (text, fields, highIndex, delimiters))                                                         \
  /* Every field, no limit, as the text of a string list: the fields joined by CR LF;              \
     returns the number of fields. */                                                              \
  X(Halv_StrSLTokenize, int32_t, (const char* text, char** list, const uint8_t* delimiters),       \
    (text, list, delimiters))                                                                      \
  /* As Halv_StrTokenize, split at every occurrence of a delimiter text. */                        \
  X(Halv_StrStrTokenize, int32_t,                                                                  \
    (const char* text, char** fields, int32_t highIndex, const char* delimiter),                   \
    (text, fields, highIndex, delimiter))                                                          \
  /* As Halv_StrTokenize with one delimiter; a delimiter between two quote characters does         \
     not split and the quote characters are dropped. */                                            \
  X(Halv_StrQuotesTokenize, int32_t,                                                               \
    (const char* text, char** fields, int32_t highIndex, uint8_t delimiter, uint8_t quote),        \
    (text, fields, highIndex, delimiter, quote))                                                   \
  /* As Halv_StrSLTokenize with sets of delimiters and of quote characters. */                     \
  X(Halv_StrQuotesSLTokenize, int32_t,                                                             \
    (const char* text, char** list, const uint8_t* delimiters, const uint8_t* quotes),             \
    (text, list, delimiters, quotes))                                                              \
  /* The temporary folder and the Windows folder, each ending with a backslash. */                 \
  X(Halv_TempPath, void, (char** result), (result))                                                \
  X(Halv_WindowsPath, void, (char** result), (result))                                             \
  /* "512 bytes", "1.5 KB", "2.0 MB", up to "2.0 GB": one decimal from KB up, the unit picked      \
     after rounding (1,048,525 bytes are "1.0 MB"); a negative size keeps its sign ("-1.5 KB"). */ \
  X(Halv_FileSizeStr, void, (int32_t size, char** result), (size, result))                         \
  /* The text with every oldChar turned into the low byte of newChar. */                           \
  X(Halv_SwapChar, void, (const char* text, char** result, uint8_t oldChar, int32_t newChar),      \
    (text, result, oldChar, newChar))                                                              \
  /* The text without the low byte of character. */                                                \
  X(Halv_RemoveChar, void, (const char* text, char** result, int32_t character),                   \
    (text, result, character))                                                                     \
  /* 1 when text matches pattern ("*" any run, "?" any one character), else 0. */                  \
  X(Halv_MatchWildcard, int32_t, (const char* text, const char* pattern), (text, pattern))         \
  /* A Windows colour value: red in the low byte, then green, then blue. */                        \
  X(Halv_MakeColor, uint32_t, (int32_t red, uint8_t green, uint8_t blue), (red, green, blue))      \
  /* GlobalAlloc and GlobalFree. */                                                                \
  X(Halv_GlobalGetMem, void*, (uint32_t flags, int32_t size), (flags, size))                       \
  X(Halv_GlobalFreeMem, void*, (void* block), (block))                                             \
  /* Decimal with a "," between groups of three digits: "-1,234,567". */                           \
  X(Halv_IntToFullStr, void, (int32_t value, char** result), (value, result))                      \
  /* How often the low byte of character stands in text. */                                        \
  X(Halv_CountChar, int32_t, (const char* text, int32_t character), (text, character))             \
  /* 1 when text is an optional sign followed by one or more decimal digits, else 0. */            \
  X(Halv_IsNumeric, int32_t, (const char* text), (text))                                           \
  X(Halv_Max, int32_t, (int32_t a, int32_t b), (a, b))                                             \
  X(Halv_Min, int32_t, (int32_t a, int32_t b), (a, b))                                             \
  X(Halv_MaxF, float, (float a, float b), (a, b))                                                  \
  X(Halv_MinF, float, (float a, float b), (a, b))                                                  \
  /* 1 when text begins or ends with part (case matters), else 0. */                               \
  X(Halv_BeginsWith, int32_t, (const char* text, const char* part), (text, part))                  \
  X(Halv_EndsWith, int32_t, (const char* text, const char* part), (text, part))                    \
  /* The program's file version: major, minor, release, build in 16 bits each, major first;        \
     0 when the program has no version resource. */                                                \
  X(Halv_AppVersion, int64_t, (void), ())                                                          \
  /* The program's version as "major.minor.release", ".build" added when not 0; empty when         \
     the program has no version resource. */                                                       \
  X(Halv_ReadVersionInfo, void, (char** result), (result))                                         \
  /* The same for any file. */                                                                     \
  X(Halv_ReadFileVersionInfo, void, (const char* path, char** result), (path, result))             \
  /* Size, write time and attributes of a file; 1 when found, else 0 and rec cleared. */           \
  X(Halv_GetFileRec, int32_t, (const char* path, THalvFileRec* rec), (path, rec))

// A function type per name: THalv_StrTokenize and so on.
#define HALV_DECLARE_FUNCTION_TYPE(name, result, parameters, arguments) \
  typedef result HALV_CALL T##name parameters;
HALV_UTILITY_FUNCTIONS(HALV_DECLARE_FUNCTION_TYPE)
#undef HALV_DECLARE_FUNCTION_TYPE
