#pragma once
// What an Apply can know before it writes anything, the registry included,
// so that a run that cannot write FF7.EXE stops with nothing changed.

#include <string>

#include "engine/Check.h"
#include "platform/MemoryImage.h"

class TIniFile;
class TMemoryImage;

inline constexpr char kSCannotWriteExe[] =
    "Cannot write %s: it is read-only or in use, or its folder refuses a new file. Nothing was "
    "changed";

struct TApplyPreflight {
  TCheckReport Report;  // the byte patches as they stand before the Apply
  // False when a byte patch will stop the Apply: it then writes nothing at
  // all, the registry included, and its byte phase raises the reason.
  bool RegistryPhase = true;
};

// Checks the byte patches against GameFolder + "FF7.EXE", raising its load
// failures as an Apply would meet them (missing, not a regular file, too
// large, held open by another program). When a byte patch will be written,
// tries the crash-safe replace of FF7.EXE without writing it: a read-only
// file, one in use, or a folder that refuses a new file raises
// kSCannotWriteExe, kind FileAccess.
TApplyPreflight PreflightApply(const TIniFile& patchFile, const std::string& gameFolder);
// The same, leaving FF7.EXE as loaded in image (the check gives it back as it
// found it), so that the Apply that follows under the folder's lock need not
// read it again.
TApplyPreflight PreflightApply(const TIniFile& patchFile, const std::string& gameFolder,
                               TMemoryImage& image);
