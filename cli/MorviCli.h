#pragma once
// morvi-cli: the patch engine from a terminal or a script. It reads no
// settings file and writes none; every folder comes from its arguments.

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Json.h"

// What a run ends with, for scripts.
enum TExitCode : int {
  kExitDone = 0,  // done, or every byte patch will apply
  kExitOther = 1,
  kExitAlreadyApplied = 2,
  kExitDoesNotFit = 3,
  kExitFileAccess = 4,  // missing, read-only or in use
  kExitBadPatchFile = 5,
  kExitAppliedInPart = 6,  // apply wrote the patches that matched; some did not match
};

// Runs one command; args are the arguments after the program's name. Reports
// go to out, failures (the engine's own messages) to err, and the restore
// question reads its answer from in.
int RunMorviCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                std::istream& in);

// For the commands kept in files of their own.
// A folder typed on the command line, followed by its separator when it
// lacks one, so that a file name can follow it directly.
std::string FolderArgument(const std::string& typed);
// Ends a --json document with the run's exit code and what it means.
int EndJsonDocument(TJson& json, int exitCode, std::ostream& out);
