#pragma once
// The narrow file interface of the portable code. One implementation per
// platform: platform/win32/Files.cpp and platform/posix/Files.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

class TMemoryImage;

// The whole file, opened for reading and shared with other programs, as the
// private-profile functions open it. False when it cannot be opened or read.
bool ReadSharedFile(const std::string& path, std::string& content);

// Loads the whole file into the image, opened without sharing. Raises
// "Cannot open file <path>", "Stream read error" or the image's memory error.
void LoadFileImage(const std::string& path, TMemoryImage& image);

enum class TWriteResult { Ok, CannotCreate, WriteFailed };

// Gives the file exactly this content without ever leaving it half-written:
// the bytes go to a temporary file beside it, which is flushed and then
// replaces it, keeping its attributes. A file that is read-only, held open by
// another program or in a folder that denies writing gives CannotCreate; a
// failed write or flush gives WriteFailed. The old file stays whole and no
// temporary file is left in every failing case.
TWriteResult WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size);

// Copies source to target whole, as CopyFileA does: the new file gets the
// source's attributes and time of last change. With failIfExists an existing
// target is left alone and the copy fails; the bytes then go to a temporary
// file beside target that moves into place only when complete and never over
// a file of that name, so target ends up whole or absent and no temporary file
// stays. Without it, target is overwritten in place; a read-only target or one
// held open fails. False on any failure.
bool CopyWholeFile(const std::string& source, const std::string& target, bool failIfExists);

// The steps of WriteFileReplacing and of CopyWholeFile with failIfExists, for
// tests that make one of them fail.
enum class TWriteStep { CreateTemp, Write, Flush, Replace };
using TWriteFaultHook = bool (*)(TWriteStep step);  // false fails the step
void SetWriteFaultHook(TWriteFaultHook hook);

// The temporary file's name beside path.
std::string TempPathFor(const std::string& path);

// Where the private-profile functions keep a settings file named without a
// folder: the Windows folder there; a per-user configuration folder elsewhere.
// Ends with its separator.
std::string ProfileFolder();
