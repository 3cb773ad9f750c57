#pragma once
// The platform's own failure texts, word for word as the user sees them.

inline constexpr char kSFOpenError[] = "Cannot open file %s";
inline constexpr char kSFCreateError[] = "Cannot create file %s";
inline constexpr char kSReadError[] = "Stream read error";
inline constexpr char kSWriteError[] = "Stream write error";
inline constexpr char kSMemoryStreamError[] = "Out of memory while expanding memory stream";
// Memory that ran out anywhere but in the image.
inline constexpr char kSOutOfMemory[] = "Out of memory";
inline constexpr char kSInvalidInteger[] = "'%s' is not a valid integer value";
inline constexpr char kSIniFileWriteError[] = "Unable to write to %s";

// Refusals of what cannot be a game executable, its backup or a patch file:
// told at once, before anything is read or written.
inline constexpr char kSNotRegularFile[] = "%s is not a regular file";
inline constexpr char kSFileTooLarge[] = "%s is too large (2 GB or more)";
