#pragma once
// morvi-cli: the patch engine from a terminal or a script. It reads no
// settings file and writes none; every folder comes from its arguments.

#include <iosfwd>
#include <string>
#include <vector>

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

// The texts of a command line that cannot be run.
inline constexpr char kUnknownOption[] = "unknown option: %s";
inline constexpr char kMissingValue[] = "%s needs a value";
inline constexpr char kMissingArgument[] = "missing argument: %s";
inline constexpr char kExtraArgument[] = "unexpected argument: %s";

// For the commands kept in files of their own.
class EMorviError;
class TJsonWriter;
// A folder typed on the command line, followed by its separator when it
// lacks one, so that a file name can follow it directly.
std::string FolderArgument(const std::string& typed);
// Ends a --json document with the run's exit code and what it means.
int EndJsonDocument(TJsonWriter& json, int exitCode, std::ostream& out);
// Tells a failure that ended a run (on err, and in the --json document when
// there is one) and returns its exit code.
int ReportFailure(const EMorviError& e, TJsonWriter* json, std::ostream& out, std::ostream& err);
