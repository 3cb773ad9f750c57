// morvi-cli run as its own process on real files, as a user or a script
// runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "TestFiles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Each byte shows its own offset in both nibbles (0x00, 0x11 … 0x99). A patch at offset 2
// therefore searches "2233", and a wrong byte shows where it came from.
const TBytes kExe = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

// exitCode stays -1 unless Spawn reports one. err holds the error text with one trailing line end
// removed by RunOnce.
struct TRun {
  int exitCode = -1;
  std::vector<std::string> out;  // lines, without line ends
  std::string err;
};

// Splits at "\n" and drops every "\r". A last line without "\n" is kept only when not empty:
// "a\r\nb" gives {"a", "b"}, "a\n\n" gives {"a", ""}, and "" gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

#ifdef _WIN32
// The build gives a Linux path; Wine sees the Linux root as drive Z:.
std::string CliPath() {
  // A path starting with "/" becomes a drive-Z path with backslashes: "/tmp/x/morvi-cli" gives
  // "Z:\tmp\x\morvi-cli". Any other path is kept as it is.
  std::string path = MORVI_CLI_PATH;
  if (!path.empty() && path[0] == '/') {
    for (char& c : path)
      if (c == '/') c = '\\';
    path = "Z:" + path;
  }
  return path;
}

// One argument as the C run-time of the child splits it again.
std::string Quote(const std::string& arg) {
  // A non-empty argument without space, tab or quote goes as it is. Otherwise it is wrapped in
  // quotes, and backslashes are doubled only before a quote or the closing quote. a"b becomes
  // "a\"b", a path ending in "\" with a space gets "\\" before the closing quote, and "" stands
  // for an empty argument.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// bInheritHandle is TRUE so the child can use the handle as a standard stream. A write handle
// creates or truncates its file, while a read handle needs the file to exist.
HANDLE OpenInherited(const std::filesystem::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileA(path.string().c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

// The child runs in folder (when not empty) and looks for settings where the
// platform keeps them: the Windows folder.
int Spawn(const std::vector<std::string>& args, const std::filesystem::path& in,
          const std::filesystem::path& out, const std::filesystem::path& err,
          const std::filesystem::path& folder) {
  // With no application name, CreateProcessA takes the program from the first token of the command
  // line. That is why the path is quoted like any argument.
  std::string commandLine = Quote(CliPath());
  for (const std::string& arg : args) commandLine += " " + Quote(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below are ignored and the child gets the parent's streams.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = OpenInherited(in, false);
  startup.hStdOutput = OpenInherited(out, true);
  // One file for both, as "2>&1" gives it: one handle, so neither overwrites the other.
  startup.hStdError = err == out ? startup.hStdOutput : OpenInherited(err, true);
  PROCESS_INFORMATION process{};
  // Stays 255 when the child never starts, so such a run reads as exit code 255 with the reason in
  // its error text.
  DWORD exitCode = 255;
  const std::string current = folder.string();
  // A start that fails is the machine's, not morvi-cli's: tried again, and
  // told in the run's error text when it keeps failing.
  BOOL started = FALSE;
  DWORD startError = 0;
  // At most three tries, 500 ms apart, so a machine that keeps refusing costs about a second per
  // run.
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(500);
    // Handle inheritance must be on for the standard handles to reach the child. An empty folder
    // passes null, so the child starts in the test's current folder.
    started = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               current.empty() ? nullptr : current.c_str(), &startup, &process);
    if (!started) startError = ::GetLastError();
  }
  if (started) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  } else {
    // Written to the child's error file, so the test shows the start failure in run.err instead of
    // as an unexplained exit code.
    const std::string why =
        "the test could not start morvi-cli: error " + std::to_string(startError) + "\n";
    DWORD written = 0;
    ::WriteFile(startup.hStdError, why.data(), static_cast<DWORD>(why.size()), &written, nullptr);
  }
  ::CloseHandle(startup.hStdInput);
  ::CloseHandle(startup.hStdOutput);
  // Standard error closes separately only when it is its own handle. One handle shared with output
  // would otherwise be closed twice.
  if (startup.hStdError != startup.hStdOutput) ::CloseHandle(startup.hStdError);
  return static_cast<int>(exitCode);
}

// Another program holds the file open without sharing it.
class THeldOpen {
 public:
  // Share mode 0: while this object lives, any other open of the file fails, morvi-cli's included.
  // ok() tells whether the hold itself succeeded.
  explicit THeldOpen(const std::filesystem::path& path)
      : handle_(::CreateFileA(path.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
  ~THeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// GetWindowsDirectoryA returns the length it copied, so a failing call yields an empty path.
std::filesystem::path SettingsFolder() {
  char folder[MAX_PATH + 1];
  const UINT length = ::GetWindowsDirectoryA(folder, sizeof folder);
  return std::string(folder, length);
}
#else
// The settings folder the child looks in: $XDG_CONFIG_HOME/morvi/, set for it.
std::filesystem::path gSettingsHome;
// gSettingsHome is set per test in SetUp, and the child is given it as XDG_CONFIG_HOME, so each
// test has its own settings folder.
std::filesystem::path SettingsFolder() { return gSettingsHome / "morvi"; }
// A library preloaded into the child, when not empty.
std::string gPreload;

// The child runs in folder (when not empty).
int Spawn(const std::vector<std::string>& args, const std::filesystem::path& in,
          const std::filesystem::path& out, const std::filesystem::path& err,
          const std::filesystem::path& folder) {
  // execv wants char*, so the arguments are copied into strings that live until the exec. argv[0]
  // is the program path, and the list ends with null.
  std::vector<char*> argv;
  std::string program = MORVI_CLI_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // A child that cannot change folder exits with 126, and one whose exec fails exits with 127.
    // The test sees these as exit codes.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    if (!gSettingsHome.empty()) ::setenv("XDG_CONFIG_HOME", gSettingsHome.c_str(), 1);
    if (!gPreload.empty()) {
      ::setenv("LD_PRELOAD", gPreload.c_str(), 1);
      // The sanitizers' run-time wants to come first, and a preloaded shim comes before it.
      const char* options = std::getenv("ASAN_OPTIONS");
      // The caller's own ASAN_OPTIONS are kept, and the link-order check is appended after them.
      const std::string more = std::string(options ? options : "") + ":verify_asan_link_order=0";
      ::setenv("ASAN_OPTIONS", more.c_str(), 1);
    }
    ::dup2(::open(in.c_str(), O_RDONLY), 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    // One file for both, as "2>&1" gives it.
    if (err == out)
      ::dup2(1, 2);
    else
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Returns -1 when the fork fails, the wait fails, or the child ends by a signal. Otherwise it
  // returns the child's exit status.
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
#endif

// Text as the table prints it: control characters as \xNN.
std::string Escaped(const std::string& text) {
  // Only C0 controls and 0x7F are escaped, in upper-case hex: ESC gives "\x1B" and backspace gives
  // "\x08". Bytes from 0x80 up pass unchanged, which is why comparisons of text that may hold them
  // are guarded by IsAscii.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string result;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      result += "\\x";
      result += kDigits[c >> 4];
      result += kDigits[c & 15];
    } else {
      result += static_cast<char>(c);
    }
  }
  return result;
}

// Lines are compared only for text this is true of, because Escaped here leaves bytes from 0x80 up
// unchanged, while the program's table may print them escaped.
bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The lead byte sets the length: below 0x80 gives 1, C2–DF gives 2, E0–EF gives 3, F0–F4 gives 4,
// and any other byte fails. Every following byte must be of the form 10xxxxxx. "\xC3\xA9" passes,
// while a lone "\xC2" fails because its length runs past the end.
bool IsValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80                 ? 1
                          : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (!length || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// A member of a --json document, read as the type the test expects; a
// missing member or another type throws.
std::string Text(const nlohmann::json& object, const char* key) {
  // nlohmann's at() throws on a missing member and get() on another type, so a malformed document
  // fails the test with the exception's text.
  return object.at(key).get<std::string>();
}
int64_t Int(const nlohmann::json& object, const char* key) { return object.at(key).get<int64_t>(); }
bool Bool(const nlohmann::json& object, const char* key) { return object.at(key).get<bool>(); }

// Apply's progress as the table run prints it: without --verbose, the
// lines of the byte patches, which follow "Try data patches...", are left out.
std::vector<std::string> TableProgress(const nlohmann::json& progress, bool verbose) {
  std::vector<std::string> lines;
  for (const nlohmann::json& line : progress) {
    lines.push_back(Escaped(line.get<std::string>()));
    if (!verbose && lines.back() == "Try data patches...") break;
  }
  return lines;
}

// A --json run held against the table run it stands for: the same exit code
// and errors, one valid document, and the same rows, verdict and names.
// verbose: the table run was made with --verbose.
void ExpectJsonMatchesTable(const std::string& command, const TRun& table, const TRun& json,
                            bool verbose) {
  // Each branch below handles one kind of document and returns. The last part, for check and
  // apply, runs when no earlier branch matched.
  EXPECT_EQ(json.exitCode, table.exitCode);
  EXPECT_EQ(json.err, table.err);
  // A usage error prints nothing to standard output in either run, so only the exit code and the
  // error text are compared.
  if (json.out.empty() && table.out.empty() && table.exitCode == 1) return;  // a usage error
  // ASSERT ends the function here, so json.out[0] below always exists.
  ASSERT_EQ(json.out.size(), 1u) << "one document, on one line";
  EXPECT_TRUE(IsValidUtf8(json.out[0]));
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json.out[0]);
  } catch (const std::exception& e) {
    // FAIL() returns from this function, so doc is never used unparsed.
    FAIL() << e.what() << ": " << json.out[0];
  }
  EXPECT_EQ(Text(doc, "command"), command);
  EXPECT_EQ(Int(doc, "exitCode"), table.exitCode);
  EXPECT_FALSE(Text(doc, "exitMeaning").empty());
  // The message is looked for inside the error text, not compared whole, and only when it is
  // ASCII, for the reason given at Escaped.
  if (doc.contains("error") && IsAscii(Text(doc.at("error"), "message"))) {
    EXPECT_NE(table.err.find(Escaped(Text(doc.at("error"), "message"))), std::string::npos)
        << table.err;
  }
  if (command == "remove" && doc.contains("stretches")) {
    // One line per stretch under the header, then the verdict lines.
    const auto& stretches = doc.at("stretches");
    // At least the header, one line per stretch, and the verdict.
    ASSERT_GE(table.out.size(), stretches.size() + 2);
    EXPECT_EQ(table.out[0], "  offset      length  state");
    for (size_t i = 0; i < stretches.size(); ++i) {
      char head[64];
      // Offset 2, length 2 gives "  0x00000002       2  ", then the state, such as "put back".
      std::snprintf(head, sizeof head, "  0x%08X  %6u  ",
                    static_cast<unsigned>(Int(stretches[i], "offset")),
                    static_cast<unsigned>(Int(stretches[i], "length")));
      EXPECT_EQ(table.out[i + 1],
                head + Text(stretches[i], "state") +
                    (Bool(stretches[i], "pastEnd") ? " (added past the original's end)" : ""));
    }
    // Then one line per recorded registry value, as status gives them. Their
    // states may differ: the registry is not put back between the two runs.
    const auto& values = doc.at("registryValues");
    ASSERT_GE(table.out.size(), stretches.size() + values.size() + 2);
    // The first line after the header and the stretches.
    size_t row = stretches.size() + 1;
    for (const nlohmann::json& value : values) {
      // Only the start is compared: two spaces, the escaped value, then two more spaces.
      EXPECT_TRUE(table.out[row].starts_with("  " + Escaped(Text(value, "value")) + "  "))
          << table.out[row];
      ++row;
    }
    EXPECT_EQ(table.out[row++], Text(doc, "verdictText"));
    // The same shape as check's and apply's: one object per edit that stays,
    // said on a line of its own.
    ASSERT_TRUE(doc.at("registryEdits").is_array());
    // One line stands for the edits that stay, however many there are.
    if (!doc.at("registryEdits").empty()) {
      ASSERT_LT(row, table.out.size());
      EXPECT_TRUE(table.out[row++].starts_with("Registry values are not undone: "));
    }
    // A record that was not used, and why, as status says it.
    const std::string record = Text(doc, "record");
    // A reason comes exactly with a record that is set aside or damaged, never with "none" or
    // "in-use".
    EXPECT_EQ(doc.contains("recordWhy"), record == "set-aside" || record == "damaged");
    if (doc.contains("recordWhy")) {
      ASSERT_LT(row, table.out.size());
      EXPECT_TRUE(table.out[row++].ends_with(Escaped(Text(doc, "recordWhy"))));
    }
    // Every table line has been accounted for, and none is left over.
    EXPECT_EQ(row, table.out.size());
    return;
  }
  if (command == "status" && doc.contains("record")) {
    // The backup, the record's verdict, then each patch's line, its places
    // under a header, and its registry values.
    ASSERT_GE(table.out.size(), 2u);
    // A null backup is printed as "backup: none". Otherwise its path follows "backup: ".
    EXPECT_EQ(table.out[0], doc.at("backup").is_null() ? std::string("backup: none")
                                                       : "backup: " + Text(doc, "backup"));
    const auto& patches = doc.at("patches");
    const std::string record = Text(doc, "record");
    // The texts for set-aside and damaged end with ": ", and recordWhy is appended to them.
    // "in-use" with two patches gives "record: in use, 2 patches", and with one gives "1 patch".
    const std::map<std::string, std::string> recordLines = {
        {"none", "record: none: Morvi has applied nothing here since it keeps one"},
        {"in-use", patches.size() == 1
                       ? std::string("record: in use, 1 patch")
                       : "record: in use, " + std::to_string(patches.size()) + " patches"},
        {"set-aside", "record: set aside, not used: "},
        {"damaged", "record: damaged, not used: "}};
    ASSERT_TRUE(recordLines.contains(record)) << record;
    EXPECT_EQ(table.out[1],
              recordLines.at(record) +
                  (doc.contains("recordWhy") ? Escaped(Text(doc, "recordWhy")) : std::string()));
    EXPECT_EQ(doc.contains("recordWhy"), record == "set-aside" || record == "damaged");
    // Patches are listed only under a record that is in use.
    EXPECT_TRUE(patches.empty() || record == "in-use");
    size_t row = 2;
    for (size_t i = 0; i < patches.size(); ++i) {
      const nlohmann::json& patch = patches[i];
      ASSERT_LT(row, table.out.size());
      char number[32];
      // The patch number, right-aligned in three columns: the first patch gives "  1  ", then
      // name, time and state, each separated by two spaces.
      std::snprintf(number, sizeof number, "%3zu  ", i + 1);
      EXPECT_EQ(table.out[row++], number + Escaped(Text(patch, "name")) + "  " +
                                      Text(patch, "time") + "  " + Text(patch, "state"));
      // Sixty-four characters, as a SHA-256 digest written in hex takes.
      EXPECT_EQ(Text(patch, "sha256").size(), 64u);
      const auto& places = patch.at("places");
      // The places header appears only when the patch has places, so a patch with none goes
      // straight to its registry values.
      if (!places.empty()) {
        ASSERT_LT(row, table.out.size());
        EXPECT_EQ(table.out[row++], "       offset      length  state");
      }
      for (const nlohmann::json& place : places) {
        ASSERT_LT(row, table.out.size());
        char head[64];
        // Indented seven spaces under the patch line: offset 0x20, length 2 gives "
        // 0x00000020       2  ".
        std::snprintf(head, sizeof head, "       0x%08X  %6u  ",
                      static_cast<unsigned>(Int(place, "offset")),
                      static_cast<unsigned>(Int(place, "length")));
        EXPECT_EQ(table.out[row++], head + Escaped(Text(place, "state")) +
                                        (Bool(place, "pastEnd") ? " (added past the end)" : ""));
      }
      for (const nlohmann::json& value : patch.at("registryValues")) {
        ASSERT_LT(row, table.out.size());
        EXPECT_EQ(table.out[row++],
                  "       " + Escaped(Text(value, "value")) + "  " + Escaped(Text(value, "state")));
      }
    }
    EXPECT_EQ(row, table.out.size());
    return;
  }
  // A document with neither patches nor patchFiles belongs to a run that stopped with an error.
  // Its standard output holds only the progress printed so far.
  if (!doc.contains("patches") && !doc.contains("patchFiles")) {
    // A failure part way through an apply: its progress so far.
    EXPECT_TRUE(doc.contains("error"));
    // A document without progress expects no output at all, such as a check that could not open
    // FF7.EXE.
    EXPECT_EQ(table.out,
              TableProgress(doc.contains("progress") ? doc.at("progress") : nlohmann::json::array(),
                            verbose));
    return;
  }
  if (command == "list") {
    const auto& files = doc.at("patchFiles");
    // With --game, a file that clashes has a line of the files under its own.
    std::vector<std::string> fileLines, clashLines;
    // A line starting with "  clashes with " is a clash line. Every other line belongs to a file,
    // in the document's order.
    for (const std::string& line : table.out)
      (line.starts_with("  clashes with ") ? clashLines : fileLines).push_back(line);
    ASSERT_EQ(files.size(), fileLines.size());
    size_t clashing = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string& name = Text(files[i], "name");
      const std::string& description = Text(files[i], "description");
      if (IsAscii(name)) {
        EXPECT_TRUE(fileLines[i].starts_with(Escaped(name) + "  ")) << fileLines[i];
      }
      if (IsAscii(description)) {
        EXPECT_TRUE(fileLines[i].ends_with(Escaped(description))) << fileLines[i];
      }
      // A state appears only when list was given --game. A file whose clashesWith is not empty is
      // expected to have one clash line.
      if (files[i].contains("state")) {
        EXPECT_NE(fileLines[i].find("  " + Text(files[i], "state") + "  "), std::string::npos)
            << fileLines[i];
        clashing += files[i].at("clashesWith").empty() ? 0 : 1;
      }
    }
    EXPECT_EQ(clashLines.size(), clashing);
    return;
  }
  // check and apply: each registry edit has its line, as the table writes it.
  if (doc.contains("registryEdits")) {
    for (const nlohmann::json& edit : doc.at("registryEdits")) {
      // An edit is checked only when all of its texts are ASCII, for the reason given at Escaped.
      if (!IsAscii(Text(edit, "key") + Text(edit, "name") + Text(edit, "data") + Text(edit, "why")))
        continue;
      char head[48];
      // Edit 1, "written", "game setting" gives "  1  written          game setting   ". The 15-
      // and 13-wide columns line up the key that follows.
      std::snprintf(head, sizeof head, "%3d  %-15s  %-13s  ", static_cast<int>(Int(edit, "number")),
                    Text(edit, "status").c_str(), Text(edit, "class").c_str());
      // An empty key prints the root alone. Otherwise the root and the key are joined by a
      // backslash.
      const std::string key = Text(edit, "key").empty()
                                  ? Text(edit, "root")
                                  : Text(edit, "root") + "\\" + Text(edit, "key");
      std::string line = head + Escaped(key) + ", " +
                         (Text(edit, "name").empty() ? "(Default)" : Escaped(Text(edit, "name"))) +
                         ", " + Text(edit, "type") + ", " + Escaped(Text(edit, "data"));
      if (!Text(edit, "why").empty()) line += "  (" + Escaped(Text(edit, "why")) + ")";
      // The line is searched anywhere in the output, because edit lines come before the report's
      // header: in check's registry table, or in apply's progress.
      EXPECT_NE(std::find(table.out.begin(), table.out.end(), line), table.out.end()) << line;
    }
  }
  // check and apply: what comes before the report's header is apply's
  // progress, then one line per patch, then the verdict lines.
  const auto& patches = doc.at("patches");
  size_t row = 0;
  while (row < table.out.size() && !table.out[row].starts_with("  #  offset")) ++row;
  std::vector<std::string> progress(table.out.begin(),
                                    table.out.begin() + std::min(row, table.out.size()));
  // With no byte patches there is no header, so the verdict is searched among those lines, the
  // progress is cut there, and row points at it. For check with no patches, out is {"no byte
  // patches", "apply will write nothing: …"}: the verdict is found at 0, progress ends up empty,
  // and row becomes 0.
  if (patches.empty()) {
    row = progress.size();
    for (size_t i = 0; i < progress.size(); ++i)
      if (progress[i] == Text(doc, "verdictText")) row = i, progress.resize(i);
  } else {
    ASSERT_LT(row, table.out.size()) << "no report header";
    ++row;
  }
  if (command == "apply") {
    const std::vector<std::string> expected = TableProgress(doc.at("progress"), verbose);
    // The progress lines must match in number. They are compared one by one only where the
    // expected line is ASCII.
    ASSERT_EQ(expected.size(), progress.size());
    for (size_t i = 0; i < progress.size(); ++i)
      if (IsAscii(expected[i])) {
        EXPECT_EQ(expected[i], progress[i]);
      }
  }
  // At least one line per patch and the verdict after them.
  ASSERT_GE(table.out.size(), row + patches.size() + 1);
  for (const nlohmann::json& patch : patches) {
    const std::string& line = table.out[row++];
    char head[64];
    // Patch 1 at offset 2, "will apply" gives "  1  0x00000002  will apply       ". These are the
    // columns of kHeader.
    std::snprintf(head, sizeof head, "%3d  0x%08X  %-15s  ", static_cast<int>(Int(patch, "number")),
                  static_cast<unsigned>(Int(patch, "offset")), Text(patch, "status").c_str());
    EXPECT_TRUE(line.starts_with(head)) << line;
    if (IsAscii(Text(patch, "name"))) {
      EXPECT_TRUE(line.starts_with(head + Escaped(Text(patch, "name")))) << line;
    }
    if (patch.contains("found")) {
      EXPECT_NE(
          line.find("found " + Text(patch, "found") + ", expected " + Text(patch, "expected")),
          std::string::npos)
          << line;
    }
    // reached is false exactly when the line carries "not reached", as a patch after the one where
    // Apply stops does.
    EXPECT_EQ(Bool(patch, "reached"), line.find("not reached") == std::string::npos) << line;
    if (patch.contains("causeText") && IsAscii(Text(patch, "causeText"))) {
      EXPECT_NE(line.find(Escaped(Text(patch, "causeText"))), std::string::npos) << line;
    }
  }
  EXPECT_EQ(table.out[row++], Text(doc, "verdictText"));
  // A non-null stopsAt adds one line, such as "Apply stops at patch 1 (…) and writes nothing".
  if (!doc.at("stopsAt").is_null()) {
    EXPECT_EQ(table.out[row++], Text(doc, "stopsText"));
  }
  // What apply wrote (check: will write) and left out, from the same outcome.
  ASSERT_TRUE(doc.contains("outcome"));
  const nlohmann::json& outcome = doc.at("outcome");
  // The same outcome object is a prediction in check's document and a fact in apply's.
  EXPECT_EQ(Bool(outcome, "predicted"), command == "check");
  // A refusal is one line starting "apply will write nothing: ". Otherwise the outcome's lines
  // follow as they are, such as "apply will write: 1 byte patch, 0 registry values".
  if (outcome.contains("refusal")) {
    ASSERT_LT(row, table.out.size());
    EXPECT_EQ(table.out[row++], "apply will write nothing: " + Text(outcome, "refusal"));
  } else {
    for (const nlohmann::json& line : outcome.at("lines")) {
      ASSERT_LT(row, table.out.size());
      EXPECT_EQ(table.out[row++], line.get<std::string>());
    }
  }
  // A non-empty list prints "warnings:" and then each warning indented two spaces.
  if (doc.contains("warnings") && !doc.at("warnings").empty()) {
    ASSERT_LT(row, table.out.size());
    EXPECT_EQ(table.out[row++], "warnings:");
    for (const nlohmann::json& warning : doc.at("warnings")) {
      ASSERT_LT(row, table.out.size());
      EXPECT_FALSE(Text(warning, "code").empty());
      if (IsAscii(Text(warning, "text"))) {
        EXPECT_EQ(table.out[row], "  " + Escaped(Text(warning, "text")));
      }
      ++row;
    }
  }
  // Each line of the table run was matched against the document, and none is left over.
  EXPECT_EQ(row, table.out.size());
}

class CliTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    // A folder beside the test's folder, holding the standard streams, the child's settings and
    // the input. TearDown removes it itself, because TTempFolderTest removes only its own folder.
    io_ = folder_.parent_path() / (folder_.filename().string() + "-io");
    std::filesystem::create_directories(io_);
#ifndef _WIN32
    // Every child of this test reads its settings from here and never from the user's.
    gSettingsHome = io_ / "config";
    std::filesystem::create_directories(SettingsFolder());
#endif
    std::filesystem::create_directories(folder_ / "game");
    // Each test starts from a game folder holding only the ten bytes of kExe.
    WriteBytes(GamePath("FF7.EXE"), kExe);
  }
  void TearDown() override {
    std::filesystem::remove_all(io_);
    TTempFolderTest::TearDown();
  }

  // Check, apply, list, status and remove --yes runs are run again with --json and
  // the two held against each other; apply's and remove's second runs start
  // from the game folder as the first found it.
  TRun Run(const std::vector<std::string>& args, const std::string& input = "",
           const std::filesystem::path& current = {}) {
    // remove counts only with --yes. Without it, remove asks, and the question would sit in front
    // of the document.
    const bool remove = !args.empty() && args[0] == "remove" &&
                        std::find(args.begin(), args.end(), "--yes") != args.end();
    // Only runs that print a table are doubled. A run given --json or --help already is the only
    // kind it can be.
    const bool compare = !args.empty() &&
                         (args[0] == "check" || args[0] == "apply" || args[0] == "list" ||
                          args[0] == "status" || remove) &&
                         std::find(args.begin(), args.end(), "--json") == args.end() &&
                         std::find(args.begin(), args.end(), "--help") == args.end();
    if (!compare) return RunOnce(args, input, current);
    std::vector<std::string> jsonArgs = args;
    // --json goes directly after the command word, leaving every other argument where it was.
    jsonArgs.insert(jsonArgs.begin() + 1, "--json");
    std::filesystem::path game;
    // The game folder is taken from either "--game DIR" or "--game=DIR". A relative one is
    // resolved against the child's current folder, since the child resolves it there.
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--game" && i + 1 < args.size()) game = args[i + 1];
      if (args[i].starts_with("--game=")) game = args[i].substr(7);
    }
    if (!current.empty() && !game.empty()) game = current / game;
    const auto before = GameFiles(game);
    const bool verbose = std::find(args.begin(), args.end(), "--verbose") != args.end();
    const TRun table = RunOnce(args, input, current);
    // apply and remove change the game folder. The folder is put back before the --json run so it
    // starts as the table run did. Without a game folder, or when it cannot be put back, only the
    // table run is returned.
    if (args[0] == "apply" || remove) {
      const auto after = GameFiles(game);
      if (game.empty() || !PutBack(game, before)) return table;
      const TRun json = RunOnce(jsonArgs, input, current);
      SCOPED_TRACE("morvi-cli " + args[0] + " --json");
      ExpectJsonMatchesTable(args[0], table, json, verbose);
      // The record's registry arrays are emptied on both sides, because the second run finds the
      // values already written and records none.
      EXPECT_EQ(WithoutRecordedValues(GameFiles(game)), WithoutRecordedValues(after))
          << args[0] << " --json wrote what the table run wrote";
      return table;
    }
    const TRun json = RunOnce(jsonArgs, input, current);
    SCOPED_TRACE("morvi-cli " + args[0] + " --json");
    ExpectJsonMatchesTable(args[0], table, json, verbose);
    return table;
  }

  // The regular files of a game folder, by name.
  static std::map<std::string, std::string> GameFiles(const std::filesystem::path& game) {
    std::map<std::string, std::string> files;
    std::error_code ignored;
    // Only regular files that are not links are read. A missing folder yields an empty map instead
    // of throwing, because the error code is taken.
    for (auto& entry : std::filesystem::directory_iterator(game, ignored))
      if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored))
        files[entry.path().filename().string()] = ReadText(entry.path());
    // The record tells when each patch was applied: two runs differ in that alone.
    if (auto record = files.find("FF7.MORVIRECORD"); record != files.end())
      record->second =
          std::regex_replace(record->second, std::regex("\"time\":\"[^\"]*\""), "\"time\":\"\"");
    return files;
  }

  // The registry is not put back between the two runs (on Windows it is the
  // real one), so the second finds the values written and records none.
  static std::map<std::string, std::string> WithoutRecordedValues(
      std::map<std::string, std::string> files) {
    // The record's "registry" array is replaced by "[]", whatever it held.
    if (auto record = files.find("FF7.MORVIRECORD"); record != files.end())
      record->second = std::regex_replace(record->second, std::regex("\"registry\":\\[[^\\]]*\\]"),
                                          "\"registry\":[]");
    return files;
  }

  // The game folder as it was; false when that cannot be done here (a link,
  // a file held open or read-only), and the --json run is then left out.
  static bool PutBack(const std::filesystem::path& game,
                      const std::map<std::string, std::string>& files) {
    std::error_code ignored;
    // A link, folder or other non-regular entry cannot be put back this way, so the --json run is
    // skipped.
    for (auto& entry : std::filesystem::directory_iterator(game, ignored))
      if (entry.is_symlink(ignored) || !entry.is_regular_file(ignored)) return false;
    // Files the snapshot lacks are removed, and files whose text differs are rewritten with the
    // snapshot's text. A file the snapshot holds but the folder no longer has is not written, so
    // the final comparison then returns false.
    for (const auto& [name, content] : GameFiles(game)) {
      const auto it = files.find(name);
      if (it == files.end()) {
        if (!std::filesystem::remove(game / name, ignored)) return false;
      } else if (it->second != content) {
        std::ofstream out(game / name, std::ios::binary | std::ios::trunc);
        if (!out.write(it->second.data(), static_cast<std::streamsize>(it->second.size())))
          return false;
      }
    }
    return GameFiles(game) == files;
  }

  // Standard output and error into one file, as "2>&1" gives them: the
  // text in the order the two were written.
  std::string RunTogether(const std::vector<std::string>& args, const std::string& input) {
    WriteBytes(io_ / "in", input);
    // The exit code is not kept: these tests read only the interleaved text.
    Spawn(args, io_ / "in", io_ / "both", io_ / "both", {});
    return ReadText(io_ / "both");
  }

#ifndef _WIN32
  // Standard output a pipe, read to its end while the child runs.
  static std::string RunIntoPipe(const std::vector<std::string>& args) {
    int fds[2];
    // A pipe that cannot be made yields a text no run prints, so the comparison fails.
    if (::pipe(fds) != 0) return "(no pipe)";
    std::string program = MORVI_CLI_PATH;
    std::vector<std::string> copies(args);
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // Standard input is /dev/null. No settings folder or preload is set here, unlike in Spawn.
    if (child == 0) {
      ::close(fds[0]);
      ::dup2(fds[1], 1);
      ::dup2(::open("/dev/null", O_RDWR), 0);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // The parent closes its write end first. Otherwise read would never see the end, since the
    // pipe would still have a writer.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
  }
#endif

  TRun RunOnce(const std::vector<std::string>& args, const std::string& input,
               const std::filesystem::path& current) {
    WriteBytes(io_ / "in", input);
    TRun run;
    run.exitCode = Spawn(args, io_ / "in", io_ / "out", io_ / "err", current);
    run.out = Lines(ReadText(io_ / "out"));
    run.err = ReadText(io_ / "err");
    // One "\n", then one "\r", is taken off the end: "msg\r\n" becomes "msg", so a message
    // compares alike on both platforms.
    if (!run.err.empty() && run.err.back() == '\n') run.err.pop_back();
    if (!run.err.empty() && run.err.back() == '\r') run.err.pop_back();
    return run;
  }

  std::filesystem::path GamePath(const std::string& name) const { return folder_ / "game" / name; }
  // The game folder as typed, without its separator, and as the engine
  // takes it, with one.
  std::string Game() const { return (folder_ / "game").string(); }
  std::string GameText() const { return Game() + kSep; }
  // The patch file is written into the test's folder, not the game folder, and its full path is
  // returned for the command line.
  std::string Patch(const std::string& text, const std::string& name = "test.morvi") {
    WriteBytes(Path(name), text);
    return Path(name).string();
  }
  // The lock file a writing run leaves is not listed, so a folder after apply lists only FF7.EXE,
  // the backup and the record.
  std::vector<std::string> GameNames() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder_ / "game"))
      if (entry.path().filename() != kLockFileName)
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path io_;
};

struct TPatchSpec {
  // All texts as the patch file holds them: offset becomes Suggest (decimal or "0x" hex), and
  // search and replace are hex pairs.
  std::string name, offset, search, replace;
};

// extra goes between Description and NumPatches. Sections are numbered from 1.
// {"Speed","2","2233","AABB"} gives "[Patch]", "Description=A test patch", "NumPatches=1",
// "[Patch1]", "Name=Speed", "Suggest=2", "Search=2233", "Replace=AABB", each line ended by CRLF.
std::string PatchText(const std::vector<TPatchSpec>& patches, const std::string& extra = "") {
  std::string text = "[Patch]\r\nDescription=A test patch\r\n" + extra +
                     "NumPatches=" + std::to_string(patches.size()) + "\r\n";
  for (size_t i = 0; i < patches.size(); ++i) {
    text += "[Patch" + std::to_string(i + 1) + "]\r\nName=" + patches[i].name +
            "\r\nSuggest=" + patches[i].offset + "\r\nSearch=" + patches[i].search +
            "\r\nReplace=" + patches[i].replace + "\r\n";
  }
  return text;
}

const char kHeader[] = "  #  offset      status           name";

// The cases trace each verdict on kExe. "Chained" searches what "Speed" writes, so in order both
// apply. Byte 0 is already 00 and bytes 8–9 already 8899, so "already applied". Offset 4 finds
// 4455, not 4456. A 2-byte Search at offset 9 runs past the 10-byte file. Offset -1 prints as
// 0xFFFFFFFF. The exit codes are 0, 2, 6, 3 and 5.
TEST_F(CliTest, CheckReportsEachPatchAndAVerdictAndWritesNothing) {
  const struct {
    const char* name;
    std::vector<TPatchSpec> patches;
    int exitCode;
    std::vector<std::string> out;
    std::string err;
  } cases[] = {
      {"all will apply",
       {{"Speed", "0x2", "2233", "AABB"}, {"Chained", "2", "AABB", "CCDD"}},
       0,
       {kHeader, "  1  0x00000002  will apply       Speed",
        "  2  0x00000002  will apply       Chained", "all 2 byte patches will apply"},
       ""},
      {"already applied",
       {{"One", "0", "FF", "00"}, {"Two", "8", "0000", "8899"}},
       2,
       {kHeader, "  1  0x00000000  already applied  One", "  2  0x00000008  already applied  Two",
        "already applied", "apply will write nothing: every byte patch is already applied"},
       ""},
      {"partly applied",
       {{"One", "0", "FF", "00"}, {"Two", "1", "11", "01"}},
       0,
       {kHeader, "  1  0x00000000  already applied  One", "  2  0x00000001  will apply       Two",
        "1 of 2 byte patches will apply, the other is already applied"},
       ""},
      {"fits in part",
       {{"Fits", "1", "11", "01"}, {"Other version", "4", "4456", "00"}, {"", "5", "", "00"}},
       6,
       {kHeader, "  1  0x00000001  will apply       Fits",
        "  2  0x00000004  does not match   Other version  (found 4455, expected 4456; written "
        "for another release of FF7.EXE)",
        "  3  0x00000005  does not match     (no Search bytes, never applied)",
        "fits in part: 2 of 3 byte patches do not match, apply writes the other 1",
        "apply will write: 1 byte patch, 0 registry values",
        "apply will leave out: 2 byte patches that do not match"},
       ""},
      {"does not fit",
       {{"Other version", "4", "4456", "00"}, {"", "5", "", "00"}},
       3,
       {kHeader,
        "  1  0x00000004  does not match   Other version  (found 4455, expected 4456; written "
        "for another release of FF7.EXE)",
        "  2  0x00000005  does not match     (no Search bytes, never applied)",
        "does not fit this file: 2 of 2 do not match",
        "apply will write nothing: no byte patch will apply"},
       ""},
      {"out of range",
       {{"Past the end", "9", "9900", "00"}, {"Later", "0", "00", "01"}},
       3,
       {kHeader,
        "  1  0x00000009  out of range     Past the end  (offset 0x00000009 is past the end of "
        "FF7.EXE (10 bytes))",
        "  2  0x00000000  will apply       Later  (not reached: Apply stops before it)",
        "out of range: byte patch 1 is past the end of the file",
        "Apply stops at patch 1 (offset 0x00000009 is past the end of FF7.EXE (10 bytes)) and "
        "writes nothing",
        "apply will write nothing: Apply stops at byte patch 1"},
       ""},
      {"negative offset",
       {{"Before the start", "-1", "00", "01"}},
       3,
       {kHeader,
        "  1  0xFFFFFFFF  out of range     Before the start  (offset 0xFFFFFFFF is past the end "
        "of FF7.EXE (10 bytes))",
        "out of range: byte patch 1 is past the end of the file",
        "Apply stops at patch 1 (offset 0xFFFFFFFF is past the end of FF7.EXE (10 bytes)) and "
        "writes nothing",
        "apply will write nothing: Apply stops at byte patch 1"},
       ""},
      {"bad pattern",
       {{"Good", "0", "00", "01"}, {"Bad", "1", "11", "0G"}},
       5,
       {kHeader, "  1  0x00000000  will apply       Good",
        "  2  0x00000001  bad pattern      Bad  ('0G' is not a hex pair (two of 0-9 and A-F))",
        "bad patch file",
        "Apply stops at patch 2 ('0G' is not a hex pair (two of 0-9 and A-F)) and writes nothing",
        "apply will write nothing: Apply stops at byte patch 2"},
       ""},
      {"no byte patches",
       {},
       0,
       {"no byte patches",
        "apply will write nothing: there is no byte patch and no registry value to write"},
       ""},
  };
  for (const auto& c : cases) {
    const TRun run = Run({"check", Patch(PatchText(c.patches)), "--game", Game()});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    // check writes nothing: FF7.EXE keeps its bytes, and no backup, record or other file appears
    // beside it.
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), kExe) << c.name;
    EXPECT_EQ(GameNames(), std::vector<std::string>{"FF7.EXE"}) << c.name;
  }
}

// One verdict for each fixture (the engine's and the window's tables hold the
// same ones): check's verdict and exit code in text and --json, and apply's
// exit code, which check predicts, registry edits included.
TEST_F(CliTest, CheckPredictsApplyForEveryVerdict) {
  // An autostart entry: refused always, so nothing is written to the registry.
  const std::string refused =
      "NumReg=1\r\nRegEdit1=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\"
      "MorviVerdictTest:STRING:calc\r\n";
#ifdef _WIN32
  const int leftOut = 6;  // the refused edit is left out of an Apply that writes
#else
  const int leftOut = 0;  // no registry here: apply makes no registry edit
#endif
  // "fits in part": a finds 00 at 0, while b expects 01 at 1 where 11 stands. "already applied":
  // bytes 0 and 1 already hold 00 and 11, each patch's Replace. "out of range": offset 10 is the
  // end of a 10-byte file.
  const struct {
    const char* name;
    std::vector<TPatchSpec> patches;
    std::string extra;
    const char* verdict;
    int exitCode;
    std::string lastLine;
  } cases[] = {
      {"no byte patches",
       {},
       "",
       "no-patches",
       0,
       "apply will write nothing: there is no byte patch and no registry value to write"},
      {"all will apply",
       {{"a", "0", "00", "01"}, {"b", "1", "11", "01"}},
       "",
       "all-will-apply",
       0,
       "all 2 byte patches will apply"},
      {"fits in part",
       {{"a", "0", "00", "01"}, {"b", "1", "01", "02"}},
       "",
       "fits-in-part",
       6,
       "apply will leave out: 1 byte patch that does not match"},
      {"already applied",
       {{"a", "0", "01", "00"}, {"b", "1", "01", "11"}},
       "",
       "already-applied",
       2,
       "apply will write nothing: every byte patch is already applied"},
      {"applied in part, the rest will apply",
       {{"a", "0", "00", "01"}, {"b", "1", "01", "11"}},
       "",
       "applied-in-part",
       0,
       "1 of 2 byte patches will apply, the other is already applied"},
      {"applied in part, one does not match",
       {{"a", "0", "00", "01"}, {"b", "1", "01", "11"}, {"c", "2", "01", "02"}},
       "",
       "applied-in-part",
       6,
       "apply will leave out: 1 byte patch that does not match"},
      {"does not fit",
       {{"a", "1", "01", "02"}, {"b", "2", "01", "02"}},
       "",
       "does-not-fit",
       3,
       "apply will write nothing: no byte patch will apply"},
      {"out of range",
       {{"a", "0", "00", "01"}, {"b", "10", "00", "01"}},
       "",
       "out-of-range",
       3,
       "apply will write nothing: Apply stops at byte patch 2"},
      {"bad patch file",
       {{"a", "0", "00", "01"}, {"b", "1", "11", "Z1"}},
       "",
       "bad-patch-file",
       5,
       "apply will write nothing: Apply stops at byte patch 2"},
      {"all will apply, a registry edit refused",
       {{"a", "0", "00", "01"}},
       refused,
       "all-will-apply",
       leftOut,
       ""},
      {"already applied, a registry edit refused",
       {{"a", "0", "01", "00"}},
       refused,
       "already-applied",
       2,
       "apply will write nothing: every byte patch is already applied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten each case, since the apply at the end of the previous case may have changed it.
    WriteBytes(GamePath("FF7.EXE"), kExe);
    const std::string patch = Patch(PatchText(c.patches, c.extra));
    const TRun check = Run({"check", patch, "--game", Game()});
    // Run above has already compared the table with --json. This separate run reads the verdict's
    // code, which the table does not print.
    const TRun json = RunOnce({"check", "--json", patch, "--game", Game()}, "", {});
    ASSERT_EQ(json.out.size(), 1u);
    const nlohmann::json doc = nlohmann::json::parse(json.out[0]);
    EXPECT_EQ(Text(doc, "verdict"), c.verdict);
    EXPECT_EQ(check.exitCode, c.exitCode);
    if (!c.lastLine.empty()) {
      ASSERT_FALSE(check.out.empty());
      // The last line before any warnings.
      const auto warnings = std::find(check.out.begin(), check.out.end(), "warnings:");
      ASSERT_NE(warnings, check.out.begin());
      EXPECT_EQ(*(warnings - 1), c.lastLine);
    }
    const TRun apply = Run({"apply", patch, "--game", Game()});
    EXPECT_EQ(apply.exitCode, check.exitCode) << "check predicts apply";
    // Backup and record are removed, so the next case's apply starts with no history in the
    // folder.
    std::filesystem::remove(GamePath("FF7.MORVIBACKUP"));
    std::filesystem::remove(GamePath("FF7.MORVIRECORD"));
  }
}

TEST_F(CliTest, GameFolderWorksWithAndWithoutItsSeparator) {
  const std::string patch = Patch(PatchText({{"Speed", "2", "2233", "AABB"}}));
  // The three forms are a folder without its separator, one with it, and the "--game=" form with
  // it. All must give the same report.
  const TRun without = Run({"check", patch, "--game", Game()});
  const TRun with = Run({"check", patch, "--game", GameText()});
  const TRun joined = Run({"check", patch, "--game=" + GameText()});
  EXPECT_EQ(without.exitCode, 0);
  EXPECT_EQ(without.out.back(), "its byte patch will apply");
  EXPECT_EQ(with.exitCode, 0);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(joined.out, without.out);
}

// By default apply prints its phases, the report and the verdict; each byte
// patch's lines come with --verbose alone, in their place between them.
TEST_F(CliTest, ApplyBacksUpAppliesAndReportsWhatItWrote) {
  // Speed turns 2233 into AABB, and Chained turns that AABB into CCDD. Applied in order, they
  // leave CC DD at offsets 2 and 3.
  const std::string patch =
      Patch(PatchText({{"Speed", "2", "2233", "AABB"}, {"Chained", "2", "AABB", "CCDD"}}));
  const std::vector<std::string> phases = {
      "Backup made: " + GameText() + "FF7.MORVIBACKUP",
      "Update registry...",
      "Registry edits skipped: --no-registry",
      "Try data patches...",
  };
  const std::vector<std::string> bytePatches = {
      "Patch Speed",
      "Matched! Applying...",
      "Patch Chained",
      "Matched! Applying...",
  };
  const std::vector<std::string> report = {
      kHeader,
      "  1  0x00000002  already applied  Speed",
      "  2  0x00000002  already applied  Chained",
      "already applied",
  };
  const auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
  };
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> out;
  } cases[] = {
      {"default", {}, joined({phases, report})},
      {"--verbose", {"--verbose"}, joined({phases, bytePatches, report})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the original with no backup, so each makes its own backup of kExe.
    WriteBytes(GamePath("FF7.EXE"), kExe);
    std::filesystem::remove(GamePath("FF7.MORVIBACKUP"));
    std::vector<std::string> args = {"apply", patch, "--game", Game(), "--no-registry"};
    args.insert(args.begin() + 1, c.options.begin(), c.options.end());
    const TRun first = Run(args);
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, c.out);
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")),
              (TBytes{0x00, 0x11, 0xCC, 0xDD, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}));
    EXPECT_EQ(ReadBytes(GamePath("FF7.MORVIBACKUP")), kExe);
  }

  // Again: nothing left to do, so nothing is written, registry edits
  // included, and the report alone is shown.
  const TRun second = Run({"apply", patch, "--game", GameText(), "--no-registry"});
  // Exit 2 with nothing written. The last two lines are the verdict and the reason, and the backup
  // still holds the original.
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_EQ(second.out.at(0), kHeader);
  ASSERT_GE(second.out.size(), 2u);
  EXPECT_EQ(second.out[second.out.size() - 2], "already applied");
  EXPECT_EQ(second.out.back(), "Nothing written: every byte patch is already applied");
  EXPECT_EQ(ReadBytes(GamePath("FF7.MORVIBACKUP")), kExe);
  EXPECT_EQ(GameNames(),
            (std::vector<std::string>{"FF7.EXE", "FF7.MORVIBACKUP", "FF7.MORVIRECORD"}));
}

// check has no progress lines: --verbose, taken so that apply's command
// line serves it too, leaves its report as it is.
TEST_F(CliTest, CheckReportsTheSameWithVerbose) {
  const std::vector<TPatchSpec> cases[] = {
      {{"Speed", "2", "2233", "AABB"}, {"Chained", "2", "AABB", "CCDD"}},
      {{"Fits", "1", "11", "01"}, {"Other", "4", "4456", "00"}},
      {{"Bad", "1", "11", "0G"}},
  };
  // For each of fitting, fitting in part and a bad pattern, the report with --verbose must equal
  // the one without, exit code and error text included.
  for (const auto& patches : cases) {
    const std::string patch = Patch(PatchText(patches));
    const TRun plain = Run({"check", patch, "--game", Game()});
    const TRun verbose = Run({"check", patch, "--game", Game(), "--verbose"});
    EXPECT_EQ(verbose.exitCode, plain.exitCode) << patches[0].name;
    EXPECT_EQ(verbose.out, plain.out) << patches[0].name;
    EXPECT_EQ(verbose.err, plain.err) << patches[0].name;
  }
}

// --json prints the document alone, with or without --verbose, and the
// document holds every byte patch's progress lines either way.
TEST_F(CliTest, JsonIsTheSameWithVerbose) {
  const std::string patch =
      Patch(PatchText({{"Speed", "2", "2233", "AABB"}, {"Other", "4", "4456", "00"}}));
  for (const char* command : {"check", "apply"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> docs;
    // Both runs start from the original, so the two documents can be compared byte for byte.
    for (const bool verbose : {false, true}) {
      WriteBytes(GamePath("FF7.EXE"), kExe);
      std::filesystem::remove(GamePath("FF7.MORVIBACKUP"));
      std::vector<std::string> args = {command, patch, "--game", Game(), "--no-registry", "--json"};
      if (verbose) args.push_back("--verbose");
      const TRun run = RunOnce(args, "", {});
      // check predicts apply's exit code: the patch fits in part.
      EXPECT_EQ(run.exitCode, 6);
      ASSERT_EQ(run.out.size(), 1u);
      docs.push_back(run.out[0]);
    }
    EXPECT_EQ(docs[0], docs[1]);
    const nlohmann::json doc = nlohmann::json::parse(docs[0]);
    if (std::string(command) == "apply") {
      // "Other" finds 4455, so its "Patch Other" line has no "Matched!" after it, and the progress
      // ends there.
      EXPECT_EQ(
          doc.at("progress"),
          nlohmann::json({"Backup made: " + GameText() + "FF7.MORVIBACKUP", "Update registry...",
                          "Registry edits skipped: --no-registry", "Try data patches...",
                          "Patch Speed", "Matched! Applying...", "Patch Other"}));
    }
  }
}

// Standard output is held and written in large pieces, yet whatever was
// printed before a question, or before an error on standard error, comes
// before it where both streams go to one place.
TEST_F(CliTest, OutputAndErrorsComeInTheOrderWritten) {
  // A backup is present so restore gets as far as its question.
  WriteBytes(GamePath("FF7.MORVIBACKUP"), kExe);
  const std::string patch = Patch(PatchText({{"A", "2", "2233", "AABB"}}));
  const std::string bad =
      Patch(PatchText({{"Fits", "1", "11", "01"}, {"Bad", "2", "22", "X1"}}), "bad.morvi");
  const std::string missing = Path("missing.morvi").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"restore, answered no",
       {"restore", "--game", Game()},
       "n\n",
       {"Restore backup and undo all applied patches? [y/N] Nothing restored"}},
      {"remove, answered no",
       {"remove", patch, "--game", Game()},
       "n\n",
       {"Remove the patch test.morvi from FF7.EXE? [y/N] Nothing removed"}},
      {"remove --json, answered no: the question on standard error",
       {"remove", patch, "--game", Game(), "--json"},
       "n\n",
       {"Remove the patch test.morvi from FF7.EXE? [y/N] {\"command\":\"remove\"..."}},
      {"apply that stops: its message, then the report",
       {"apply", bad, "--game", Game(), "--no-registry", "--verbose"},
       "",
       {"bad.morvi, byte patch 2 (Bad): 'X1' is not a hex pair (two of 0-9 and A-F). Nothing was "
        "changed",
        kHeader, "  1  0x00000001  will apply       Fits",
        "  2  0x00000002  bad pattern      Bad  ('X1' is not a hex pair (two of 0-9 and A-F))",
        "bad patch file",
        "Apply stops at patch 2 ('X1' is not a hex pair (two of 0-9 and A-F)) and writes nothing",
        "Nothing written: Apply stops at byte patch 2"}},
      {"a usage error",
       {"apply", patch, "--game", Game(), "--verbose", "--no-such-option"},
       "",
       {"unknown option: --no-such-option", "usage: morvi-cli apply PATCHFILE --game DIR..."}},
      {"a patch file that cannot be read",
       {"check", missing, "--game", Game(), "--verbose"},
       "",
       {"Cannot open file " + missing}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first lines are compared. A line ending in "..." must start with the text before
    // the dots.
    const std::vector<std::string> lines = Lines(RunTogether(c.args, c.input));
    ASSERT_GE(lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // A line given with "..." is matched by its beginning.
      const std::string& expected = c.lines[i];
      if (expected.ends_with("..."))
        EXPECT_TRUE(lines[i].starts_with(expected.substr(0, expected.size() - 3))) << lines[i];
      else
        EXPECT_EQ(lines[i], expected);
    }
  }
}

#ifndef _WIN32
// Output held back and written in large pieces is the same bytes to a file
// and to a pipe, for a report longer than what is held at once.
TEST_F(CliTest, OutputIsTheSameToAFileAndToAPipe) {
  std::vector<TPatchSpec> many;
  // The offsets cycle through 0 to 8 with Search "0011". Only the patches at offset 0 find those
  // bytes, yet every patch gets a report line, which makes the output long.
  for (int i = 0; i < 3000; ++i)
    many.push_back({"Patch number " + std::to_string(i), std::to_string(i % 9), "0011", "AABB"});
  const std::string patch = Patch(PatchText(many));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", patch, "--game", Game()},
        std::vector<std::string>{"apply", patch, "--game", Game(), "--no-registry"},
        std::vector<std::string>{"apply", patch, "--game", Game(), "--no-registry", "--verbose"}}) {
    SCOPED_TRACE(args.back());
    WriteBytes(GamePath("FF7.EXE"), kExe);
    std::filesystem::remove(GamePath("FF7.MORVIBACKUP"));
    RunOnce(args, "", {});
    // The folder is reset after the file run, so the pipe run starts from the same FF7.EXE and no
    // backup.
    const std::string toFile = ReadText(io_ / "out");
    WriteBytes(GamePath("FF7.EXE"), kExe);
    std::filesystem::remove(GamePath("FF7.MORVIBACKUP"));
    // Longer than 64 KiB, so the held output is written in several pieces.
    EXPECT_GT(toFile.size(), 64u * 1024);
    // EXPECT_TRUE on the comparison avoids printing two texts of over 64 KiB when they differ.
    EXPECT_TRUE(toFile == RunIntoPipe(args));
  }
}
#endif

TEST_F(CliTest, ApplyThatCannotFitOrStopsSaysSo) {
  const struct {
    const char* name;
    std::vector<TPatchSpec> patches;
    int exitCode;
    std::string err;
    TBytes exe;
  } cases[] = {
      {"applied in part",
       {{"Fits", "1", "11", "01"}, {"Other", "4", "4456", "00"}},
       6,
       "",
       {0x00, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}},
      {"does not fit, nothing written",
       {{"Done", "0", "FF", "00"}, {"Other", "4", "4456", "00"}},
       3,
       "",
       kExe},
      {"out of range",
       {{"Fits", "1", "11", "01"}, {"Past the end", "10", "00", "00"}},
       3,
       "test.morvi, byte patch 2 (Past the end): offset 0x0000000A is past the end of FF7.EXE "
       "(10 bytes). Nothing was changed",
       kExe},
      {"bad pattern",
       {{"Fits", "1", "11", "01"}, {"Bad", "2", "22", "X1"}},
       5,
       "test.morvi, byte patch 2 (Bad): 'X1' is not a hex pair (two of 0-9 and A-F). Nothing was "
       "changed",
       kExe},
      {"pattern too long",
       {{"Long", "0", std::string(512, '0'), "00"}},
       5,
       "test.morvi, byte patch 1 (Long): A byte pattern holds at most 255 bytes (510 hex digits). "
       "Nothing was changed",
       kExe},
  };
  for (const auto& c : cases) {
    WriteBytes(GamePath("FF7.EXE"), kExe);
    const TRun run = Run({"apply", Patch(PatchText(c.patches)), "--game", Game(), "--no-registry"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), c.exe) << c.name;
    // Even a run that stops prints the report, so the faulty patch is named on standard output as
    // well as in the error.
    ASSERT_FALSE(run.out.empty()) << c.name;
    // The report tells which patch is at fault.
    EXPECT_TRUE(std::find(run.out.begin(), run.out.end(), kHeader) != run.out.end()) << c.name;
  }
}

TEST_F(CliTest, FilesThatCannotBeReadOrWrittenGiveTheEnginesMessage) {
  // Without FF7.EXE both commands stop with exit 4, and apply leaves no backup or record behind.
  const std::string patch = Patch(PatchText({{"Speed", "2", "2233", "AABB"}}));
  const std::string exe = GameText() + "FF7.EXE";
  std::filesystem::remove(GamePath("FF7.EXE"));
  for (const char* command : {"check", "apply"}) {
    const TRun run = Run({command, patch, "--game", Game()});
    EXPECT_EQ(run.exitCode, 4) << command;
    EXPECT_EQ(run.err, "Cannot open file " + exe) << command;
  }
  EXPECT_EQ(GameNames(), std::vector<std::string>{});

  WriteBytes(GamePath("FF7.EXE"), kExe);
  const std::string missing = Path("missing.morvi").string();
  // With FF7.EXE back, a missing patch file gives the same exit code and names that file instead.
  for (const char* command : {"check", "apply"}) {
    const TRun run = Run({command, missing, "--game", Game()});
    EXPECT_EQ(run.exitCode, 4) << command;
    EXPECT_EQ(run.err, "Cannot open file " + missing) << command;
  }
  EXPECT_EQ(GameNames(), std::vector<std::string>{"FF7.EXE"});
}

// A file without write permission is read-only for root too, as Windows'
// attribute makes it for every user; check predicts the refusal.
TEST_F(CliTest, ReadOnlyExecutableIsNotWritten) {
  const std::string patch = Patch(PatchText({{"Speed", "2", "2233", "AABB"}}));
  // A backup of one byte is enough for restore to get past looking for one and meet the read-only
  // FF7.EXE.
  WriteBytes(GamePath("FF7.MORVIBACKUP"), TBytes{0x01});
  SetReadOnly(GamePath("FF7.EXE"), true);
  const std::string refusal = "Cannot write " + GameText() +
                              "FF7.EXE: it is read-only or in use, or its folder refuses a new "
                              "file. Nothing was changed";
  // check predicts the refusal: exit 4, with its last line giving apply's reason.
  const TRun check = Run({"check", patch, "--game", Game()});
  EXPECT_EQ(check.exitCode, 4);
  ASSERT_FALSE(check.out.empty());
  EXPECT_EQ(check.out.back(), "apply will write nothing: " + refusal);
  const TRun apply = Run({"apply", patch, "--game", Game(), "--no-registry"});
  EXPECT_EQ(apply.exitCode, 4);
  EXPECT_EQ(apply.err, refusal);
  // Restore in the same words: read-only, and nothing was changed.
  const TRun restore = Run({"restore", "--game", Game(), "--yes"});
  EXPECT_EQ(restore.exitCode, 4);
  EXPECT_EQ(restore.err, refusal);
  EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), kExe);
}

#ifdef _WIN32
TEST_F(CliTest, ExecutableInUseIsNotWritten) {
  const std::string patch = Patch(PatchText({{"Speed", "2", "2233", "AABB"}}));
  WriteBytes(GamePath("FF7.MORVIBACKUP"), TBytes{0x01});
  // The hold lasts the whole loop, so each of the three commands meets the file held open.
  THeldOpen held(GamePath("FF7.EXE"));
  ASSERT_TRUE(held.ok());
  const std::string exe = GameText() + "FF7.EXE";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"check", patch, "--game", Game()}, "Cannot open file " + exe},
      {{"apply", patch, "--game", Game(), "--no-registry"}, "Cannot open file " + exe},
      // Restore reads FF7.EXE first, to tell whether it is the release the
      // backup was made of.
      {{"restore", "--game", Game(), "--yes"}, "Cannot open file " + exe},
  };
  for (const auto& c : cases) {
    const TRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 4) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
  }
}
#endif

TEST_F(CliTest, RestoreAsksUnlessToldYes) {
  const TBytes patched = {0xEE, 0xEE};
  // This FF7.EXE is not the backup's, and no record explains it: the
  // question says so.
  const auto asked = [](const std::string& then) {
    return std::vector<std::string>{
        "Restore backup and undo all applied patches?", "",
        "FF7.EXE differs from the backup outside what Morvi recorded: the backup is of another "
        "release of FF7.EXE, and restoring it would replace this one. [y/N] " +
            then};
  };
  // Before any backup exists, restore with --yes stops with exit 4, naming the backup.
  const TRun noBackup = Run({"restore", "--game", Game(), "--yes"});
  EXPECT_EQ(noBackup.exitCode, 4);
  EXPECT_EQ(noBackup.err, "Cannot open file " + GameText() + "FF7.MORVIBACKUP");

  WriteBytes(GamePath("FF7.MORVIBACKUP"), kExe);
  const struct {
    const char* name;
    std::vector<std::string> extra;
    std::string answer;
    int exitCode;
    std::vector<std::string> out;
    TBytes exe;
  } cases[] = {
      {"no", {}, "n\n", 1, asked("Nothing restored"), patched},
      {"no answer", {}, "", 1, asked("Nothing restored"), patched},
      {"anything else", {}, "sure\n", 1, asked("Nothing restored"), patched},
      {"y", {}, "y\n", 0, asked("Restored " + GameText() + "FF7.EXE from the backup"), kExe},
      {"YES", {}, "YES\r\n", 0, asked("Restored " + GameText() + "FF7.EXE from the backup"), kExe},
      {"--yes", {"--yes"}, "", 0, {"Restored " + GameText() + "FF7.EXE from the backup"}, kExe},
  };
  for (const auto& c : cases) {
    // Each case starts from a FF7.EXE that differs from the backup, and the backup must never
    // change.
    WriteBytes(GamePath("FF7.EXE"), patched);
    std::vector<std::string> args = {"restore", "--game", Game()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const TRun run = Run(args, c.answer);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), c.exe) << c.name;
    EXPECT_EQ(ReadBytes(GamePath("FF7.MORVIBACKUP")), kExe) << c.name;
  }
}

TEST_F(CliTest, RemoveTakesOnePatchBackOutAndSaysWhatItDid) {
  // Patch a turns 2233 at offset 2 into AABB and 88 at offset 8 into E8. Its registry edit has no
  // record, so every remove of a ends with the line telling that registry values are not undone.
  const std::string a = PatchText({{"A", "2", "2233", "AABB"}, {"A2", "8", "88", "E8"}},
                                  "NumReg=1\r\nRegEdit1=HKCU\\Software\\Square Soft, Inc.\\Final "
                                  "Fantasy VII\\MorviCliTest\\Remove:DWORD:1\r\n");
  const std::string backup = GameText() + "FF7.MORVIBACKUP";
  const std::string header = "  offset      length  state";
  const std::string registry =
      "Registry values are not undone: Morvi has no record of this patch's 1 registry edits";
  const TBytes withA = {0x00, 0x11, 0xAA, 0xBB, 0x44, 0x55, 0x66, 0x77, 0xE8, 0x99};
  // withAThenC has byte 8 rewritten to CC after a, so that place is kept. grown is kExe with its
  // last byte F9 and FA FB added. Patch G wrote those bytes, and removing it puts back 99 and cuts
  // the two added bytes.
  TBytes withAThenC = withA, withC = kExe, grown = kExe;
  withAThenC[8] = withC[8] = 0xCC;
  grown.back() = 0xF9;
  grown.insert(grown.end(), {0xFA, 0xFB});
  const struct {
    const char* name;
    bool backup;
    TBytes exe;  // before
    std::string patch;
    int exitCode;
    std::vector<std::string> out;
    std::string err;
    TBytes after;
  } cases[] = {
      {"removed",
       true,
       withA,
       a,
       0,
       {header, "  0x00000002       2  put back", "  0x00000008       1  put back", "removed",
        registry},
       "",
       kExe},
      {"removed in part",
       true,
       withAThenC,
       a,
       6,
       {header, "  0x00000002       2  put back", "  0x00000008       1  changed since, kept",
        "removed in part: 1 of 2 places were changed since and kept", registry},
       "",
       withC},
      {"nothing to remove",
       true,
       kExe,
       a,
       2,
       {header, "  0x00000002       2  not there", "  0x00000008       1  not there",
        "not there: nothing to remove", registry},
       "",
       kExe},
      {"growth cut off",
       true,
       grown,
       PatchText({{"G", "9", "99", "F9FAFB"}}),
       0,
       {header, "  0x00000009       1  put back",
        "  0x0000000A       2  put back (added past the original's end)", "removed"},
       "",
       kExe},
      {"changes nothing in the original",
       true,
       withA,
       PatchText({{"N", "0", "FF", "00"}}),
       3,
       {},
       "This patch changes no byte of the original FF7.EXE (its backup " + backup +
           "), so there is nothing to remove. Nothing was changed",
       withA},
      {"would stop Apply on the original",
       true,
       withA,
       PatchText({{"A", "2", "2233", "AABB"}, {"O", "20", "00", "01"}}),
       5,
       {},
       "On the original FF7.EXE, Apply stops at patch 2 (offset 0x00000014 is past the end of "
       "FF7.EXE (10 bytes)): there is nothing it could have written. Nothing was changed",
       withA},
      {"no backup",
       false,
       withA,
       a,
       4,
       {},
       "Cannot remove a patch without the backup " + backup +
           ", which holds the original bytes. Nothing was changed",
       withA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(GamePath("FF7.MORVIBACKUP"));
    // The backup is rewritten or taken away per case, so each case sees only its own.
    if (c.backup) WriteBytes(GamePath("FF7.MORVIBACKUP"), kExe);
    WriteBytes(GamePath("FF7.EXE"), c.exe);
    const TRun run = Run({"remove", Patch(c.patch), "--game", Game(), "--yes"});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), c.after);
    if (c.backup) {
      EXPECT_EQ(ReadBytes(GamePath("FF7.MORVIBACKUP")), kExe);
    }
  }
}

TEST_F(CliTest, RemoveAsksUnlessToldYes) {
  const std::string patch = Patch(PatchText({{"A", "2", "2233", "AABB"}}));
  const std::string question = "Remove the patch test.morvi from FF7.EXE? [y/N] ";
  // withA is kExe with a's first patch applied. Each case starts from it again.
  const TBytes withA = {0x00, 0x11, 0xAA, 0xBB, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  WriteBytes(GamePath("FF7.MORVIBACKUP"), kExe);
  const struct {
    const char* name;
    std::string answer;
    int exitCode;
    std::vector<std::string> out;
    TBytes exe;
  } cases[] = {
      {"no", "n\n", 1, {question + "Nothing removed"}, withA},
      {"no answer", "", 1, {question + "Nothing removed"}, withA},
      {"yes",
       "yes\r\n",
       0,
       {question + "  offset      length  state", "  0x00000002       2  put back", "removed"},
       kExe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(GamePath("FF7.EXE"), withA);
    const TRun run = Run({"remove", patch, "--game", Game()}, c.answer);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), c.exe);
  }

  // With --json the question goes to standard error, the document alone to
  // standard output.
  for (const char* answer : {"n\n", "y\n"}) {
    SCOPED_TRACE(answer);
    WriteBytes(GamePath("FF7.EXE"), withA);
    const TRun run = Run({"remove", patch, "--game", Game(), "--json"}, answer);
    const bool yes = answer[0] == 'y';
    EXPECT_EQ(run.exitCode, yes ? 0 : 1);
    EXPECT_EQ(run.err, question);
    ASSERT_EQ(run.out.size(), 1u);
    const nlohmann::json doc = nlohmann::json::parse(run.out[0]);
    EXPECT_EQ(Text(doc, "command"), "remove");
    EXPECT_EQ(Bool(doc, "confirmed"), yes);
    EXPECT_EQ(doc.contains("stretches"), yes);
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), yes ? kExe : withA);
  }
}

// Under the game's own key, where a patch writes without a question: the
// registry values of the record's tests.
constexpr char kRecordKey[] = "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliRecord";

#ifdef _WIN32
// The key made empty; a patch's value is written only where its key is.
void MakeRecordKey() {
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kRecordKey);
  HKEY key = nullptr;
  // Created after the tree is deleted, so the key exists and is empty.
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

// Sets a value so a test can stand for a user changing it by hand.
void SetRecordKeyDword(const char* name, DWORD value) {
  ASSERT_EQ(::RegSetKeyValueA(HKEY_CURRENT_USER, kRecordKey, name, REG_DWORD, &value, sizeof value),
            ERROR_SUCCESS);
}

// A value of the key as "DWORD 5" or "SZ new", or "(none)".
std::string RecordKeyValue(const char* name) {
  DWORD type = 0;
  char data[64] = "";
  // One byte short of the buffer, so a string value that fills it still ends in a null.
  DWORD size = sizeof data - 1;
  if (::RegGetValueA(HKEY_CURRENT_USER, kRecordKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type, data,
                     &size) != ERROR_SUCCESS)
    return "(none)";
  // A DWORD 5 gives "DWORD 5" and a string gives "SZ " with its text. Any other type gives its
  // number.
  if (type == REG_DWORD) return "DWORD " + std::to_string(*reinterpret_cast<DWORD*>(data));
  return (type == REG_SZ ? "SZ " : "type " + std::to_string(type) + " ") + std::string(data);
}
#endif

// The record's time stamps as "<time>": a run's lines compare whole.
std::vector<std::string> WithoutTimes(std::vector<std::string> lines) {
  // Any stamp of the form digits-digits-digitsTdigits:digits:digitsZ becomes "<time>", so expected
  // lines need no clock.
  static const std::regex kTime("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  for (std::string& line : lines) line = std::regex_replace(line, kTime, "<time>");
  return lines;
}

// status as a user meets the game folder, each state from the one before:
// nothing applied yet, two patches applied (the second over a byte of the
// first, and growing the file), both changed by hand since, FF7.EXE replaced
// by another release, a damaged record, and no FF7.EXE. Each run again with
// --json, which must say the same.
TEST_F(CliTest, StatusTellsEachRecordedPatchPlaceByPlaceAndTheRecordsVerdict) {
  // a writes A2A3 over 0203 at offset 2 and BA over 0A at offset 10, and sets one value. b writes
  // B3 over a's A3 at offset 3, and E0E1E2E3 over 1E1F at offset 30, which grows the 32-byte file
  // by two bytes past its end.
  const std::string regEdit =
      std::string("NumReg=1\r\nRegEdit1=HKCU\\") + kRecordKey + "\\Volume:DWORD:100\r\n";
  const std::string a =
      Patch(PatchText({{"a1", "2", "0203", "A2A3"}, {"a2", "10", "0A", "BA"}}, regEdit), "A.morvi");
  const std::string b =
      Patch(PatchText({{"b1", "3", "A3", "B3"}, {"b2", "30", "1E1F", "E0E1E2E3"}}), "B.morvi");
  const std::string backup = "backup: " + GameText() + "FF7.MORVIBACKUP";
  const std::string header = "       offset      length  state";
#ifdef _WIN32
  MakeRecordKey();
  const std::string value = std::string("       HKCU\\") + kRecordKey + ": Volume  ";
  const std::vector<std::string> volumeThere = {value + "still there"};
  const std::vector<std::string> volumeChanged = {value + "changed since"};
#else
  // There is no registry here: the patch's value is neither set nor recorded.
  const std::vector<std::string> volumeThere, volumeChanged;
#endif
  const auto lines = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
  };
  // Every byte XOR 0x5A: a file where no byte is the original's, standing for another release.
  TBytes update = Original();
  for (uint8_t& byte : update) byte ^= 0x5A;
  const struct {
    const char* name;
    std::function<void()> make;
    int exitCode;
    std::vector<std::string> out;
    std::string err;
  } cases[] = {
      {"nothing applied yet",
       [&] { WriteBytes(GamePath("FF7.EXE"), Original()); },
       0,
       {"backup: none", "record: none: Morvi has applied nothing here since it keeps one"},
       ""},
      {"two applied, the second over a byte of the first",
       [&] {
         for (const std::string& patch : {a, b})
           EXPECT_EQ(RunOnce({"apply", patch, "--game", Game()}, "", {}).exitCode, 0);
       },
       0,
       lines({{backup, "record: in use, 2 patches", "  1  A.morvi  <time>  still there", header,
               "       0x00000002       1  still there",
               "       0x00000003       1  written since by B.morvi",
               "       0x0000000A       1  still there"},
              volumeThere,
              {"  2  B.morvi  <time>  still there", header,
               "       0x00000003       1  still there", "       0x0000001E       2  still there",
               "       0x00000020       2  still there (added past the end)"}}),
       ""},
      {"changed by hand since: one of A's bytes and its value; B's taken back out",
       [&] {
         // A's two bytes at 2 and 3 stay, while offset 10 becomes EE. B's byte 3 and its growth
         // are gone, so B is "not there" and A is "in part".
         WriteBytes(GamePath("FF7.EXE"), With(Original(), {{2, {0xA2, 0xA3}}, {10, {0xEE}}}));
#ifdef _WIN32
         SetRecordKeyDword("Volume", 7);
#endif
       },
       0,
       lines(
           {{backup, "record: in use, 2 patches", "  1  A.morvi  <time>  in part", header,
             "       0x00000002       2  still there", "       0x0000000A       1  changed since"},
            volumeChanged,
            {"  2  B.morvi  <time>  not there", header, "       0x00000003       1  not there",
             "       0x0000001E       2  not there",
             "       0x00000020       2  not there (added past the end)"}}),
       ""},
      {"FF7.EXE replaced by another release",
       [&] { WriteBytes(GamePath("FF7.EXE"), update); },
       0,
       {backup,
        "record: set aside, not used: FF7.EXE no longer holds the bytes that stood before its "
        "first entry (a game update or another tool replaced it)"},
       ""},
      {"a damaged record",
       [&] { WriteBytes(GamePath("FF7.MORVIRECORD"), std::string("MZ\x90")); },
       0,
       {backup, "record: damaged, not used: The record " + GameText() +
                    "FF7.MORVIRECORD cannot be read: it is not JSON"},
       ""},
      {"no FF7.EXE",
       [&] { std::filesystem::remove(GamePath("FF7.EXE")); },
       4,
       {},
       "Cannot open file " + GameText() + "FF7.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes the folder left by the one before, so the cases must run in this order.
    c.make();
    const auto before = GameFiles(folder_ / "game");
    const TRun run = Run({"status", "--game", Game()});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(WithoutTimes(run.out), c.out);
    EXPECT_EQ(run.err, c.err);
    // The snapshot is taken after the change, so any file status wrote or changed would show.
    EXPECT_EQ(GameFiles(folder_ / "game"), before) << "status writes nothing";
  }
#ifdef _WIN32
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kRecordKey);
#endif
}

// What a user with several patches met before Morvi kept a record, run as
// the user runs morvi-cli: apply in turn, then remove, with the bytes of
// FF7.EXE (and on Windows the registry values) remove must leave, its lines
// and its exit code. The engine's table of these faults, case by case.
TEST_F(CliTest, TheFiveFaultsOfRemoveWithoutARecordAreGone) {
  const std::string key = std::string("HKCU\\") + kRecordKey;
  const std::string backup = GameText() + "FF7.MORVIBACKUP";
  const std::string header = "  offset      length  state";
  // Original with 99 9A at 9, EE at 20 and 20 at 32, so the file grows to 33 bytes. Its byte 8 is
  // still 08.
  const TBytes otherRelease = With(Original(), {{9, {0x99, 0x9A}}, {20, {0xEE}}, {32, {0x20}}});
#ifdef _WIN32
  const std::vector<std::string> valuesPutBack = {
      "  " + key + ": Volume  put back", "  " + key + ": Fresh  deleted (it did not exist before)"};
#else
  const std::vector<std::string> valuesPutBack;
#endif
  const auto lines = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
  };
  const struct {
    const char* name;
    TBytes exe;     // FF7.EXE before the first apply
    TBytes backup;  // the backup made beforehand, when not FF7.EXE itself
    std::vector<std::pair<std::string, std::string>> applied;  // in order
    std::string removed, removedText;
    std::string applyNote;  // a line the last apply prints
    int exitCode;
    std::vector<std::string> out;
    TBytes after;
  } cases[] = {
      {"a patch that builds on another: its byte on the other's goes, the other's stays",
       Original(),
       {},
       {{"Q.morvi", PatchText({{"q", "2", "0203", "A2A3"}})},
        {"P.morvi", PatchText({{"p1", "2", "A2A3", "B2B3"}, {"p2", "10", "0A", "BA"}})}},
       "P.morvi",
       "",
       "",
       0,
       {header, "  0x00000002       2  put back", "  0x0000000A       1  put back", "removed"},
       With(Original(), {{2, {0xA2, 0xA3}}})},
      {"a smaller patch of the same idea never takes back bytes a kept patch wrote",
       Original(),
       {},
       {{"Q.morvi", PatchText({{"q", "4", "0405060708", "C4C5C6C7C8"}})}},
       "P.morvi",
       PatchText({{"p", "4", "040506", "C4C5C6"}}),
       "",
       2,
       {header, "  0x00000004       3  kept: these bytes were written by Q.morvi",
        "not there: nothing to remove"},
       With(Original(), {{4, {0xC4, 0xC5, 0xC6, 0xC7, 0xC8}}})},
      {"a backup of another release: bytes that stood in this FF7.EXE come back",
       otherRelease,
       Original(),
       {{"P.morvi", PatchText({{"p", "8", "08", "F8F9FA"}})}},
       "P.morvi",
       "",
       "FF7.EXE differs from the backup " + backup +
           " outside what Morvi recorded: the backup is of another release of FF7.EXE, and "
           "Restore would bring that one back",
       0,
       {header, "  0x00000008       3  put back", "removed"},
       otherRelease},
      {"a byte changed since by a later patch: the other three go, that one stays",
       Original(),
       {},
       {{"P.morvi", PatchText({{"p", "12", "0C0D0E0F", "ACADAEAF"}})},
        {"Q.morvi", PatchText({{"q", "13", "AD", "DD"}})}},
       "P.morvi",
       "",
       "",
       6,
       {header, "  0x0000000C       1  put back",
        "  0x0000000D       1  kept: these bytes were written by Q.morvi",
        "  0x0000000E       2  put back",
        "removed in part: 1 of 3 places were changed since and kept"},
       With(Original(), {{13, {0xDD}}})},
      {"registry values go back: the old data, and a value that was not there is deleted",
       Original(),
       {},
       {{"R.morvi", PatchText({{"r", "1", "01", "E1"}}, "NumReg=2\r\nRegEdit1=" + key +
                                                            "\\Volume:DWORD:100\r\nRegEdit2=" +
                                                            key + "\\Fresh:STRING:new\r\n")}},
       "R.morvi",
       "",
       "",
       0,
       lines({{header, "  0x00000001       1  put back"}, valuesPutBack, {"removed"}}),
       Original()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no backup, record or FF7.EXE left by the one before.
    for (const char* name : {"FF7.EXE", "FF7.MORVIBACKUP", "FF7.MORVIRECORD"})
      std::filesystem::remove(GamePath(name));
    WriteBytes(GamePath("FF7.EXE"), c.exe);
    if (!c.backup.empty()) WriteBytes(GamePath("FF7.MORVIBACKUP"), c.backup);
#ifdef _WIN32
    MakeRecordKey();
    // On Windows, Volume is 5 before every case, and Fresh is absent. Remove must bring them back
    // to that.
    SetRecordKeyDword("Volume", 5);
#endif
    // Run once each, as a user would: a second run with --json would find
    // the registry values of the first.
    TRun applied;
    for (const auto& [name, text] : c.applied) {
      applied = RunOnce({"apply", Patch(text, name), "--game", Game()}, "", {});
      EXPECT_EQ(applied.exitCode, 0) << name << ": " << applied.err;
    }
    if (!c.applyNote.empty()) {
      EXPECT_NE(std::find(applied.out.begin(), applied.out.end(), c.applyNote), applied.out.end());
    }
    // With no text given, the patch file already written by the applies is removed. Otherwise a
    // file of that name is written first, never applied.
    const std::string removed =
        c.removedText.empty() ? Path(c.removed).string() : Patch(c.removedText, c.removed);
    const TRun run = Run({"remove", removed, "--game", Game(), "--yes"});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), c.after);
#ifdef _WIN32
    EXPECT_EQ(RecordKeyValue("Volume"), "DWORD 5");
    EXPECT_EQ(RecordKeyValue("Fresh"), "(none)");
#endif
  }
#ifdef _WIN32
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kRecordKey);
#endif
}

TEST_F(CliTest, ListShowsPatchFilesSortedWithoutRegardToCase) {
  // A folder ending in ".morvi" and files ending in ".txt" or ".morvi.bak" are not listed. The
  // ending matches in any case, and the sort ignores case, so A.MORVI comes before b.morvi. A file
  // without a Description shows "<Description>".
  std::filesystem::create_directories(Path("patches") / "sub.morvi");
  WriteBytes(Path("patches") / "b.morvi", std::string("[Patch]\r\nDescription=Second\r\n"));
  WriteBytes(Path("patches") / "A.MORVI", std::string("[Patch]\r\nDescription=First\r\n"));
  WriteBytes(Path("patches") / "c.morvi", std::string("no description here\r\n"));
  WriteBytes(Path("patches") / "notes.txt", std::string("[Patch]\r\nDescription=Not a patch\r\n"));
  WriteBytes(Path("patches") / "d.morvi.bak",
             std::string("[Patch]\r\nDescription=Not a patch\r\n"));
  const TRun run = Run({"list", Path("patches").string()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, (std::vector<std::string>{"A.MORVI  First", "b.morvi  Second",
                                               "c.morvi  <Description>"}));

  const TRun missing = Run({"list", Path("nowhere").string()});
  EXPECT_EQ(missing.exitCode, 4);
  EXPECT_EQ(missing.err, "File not found");
}

TEST_F(CliTest, CheckSaysWhyEachPatchDoesNotFit) {
  std::filesystem::create_directories(Path("patches"));
  const auto patchIn = [&](const std::string& name, const std::vector<TPatchSpec>& patches) {
    WriteBytes(Path("patches") / name, PatchText(patches));
    return (Path("patches") / name).string();
  };
  // Battle speed is applied through Morvi and writes A1A2 at offsets 1–2. Menus.morvi's B4 is
  // written at offset 4 by hand, and offset 8 becomes EE.
  const std::string battle = patchIn("Battle speed.morvi", {{"Fast", "1", "1122", "A1A2"}});
  patchIn("Menus.morvi", {{"Menu", "4", "44", "B4"}});
  // Byte 2 is held by the recorded patch, and byte 4 carries Menus.morvi's Replace. Byte 6 is
  // still the backup's 66 where 60 is expected. Byte 8 differs from the backup. The four causes
  // follow in that order.
  const std::string wanting = patchIn("Wanting.morvi", {{"Under battle", "2", "22", "C2"},
                                                        {"Under menus", "4", "44", "C4"},
                                                        {"Other release", "6", "60", "C6"},
                                                        {"By hand", "8", "88", "C8"}});
  ASSERT_EQ(Run({"apply", battle, "--game", Game()}).exitCode, 0);
  TBytes exe = ReadBytes(GamePath("FF7.EXE"));
  exe[4] = 0xB4;  // Menus.morvi's bytes, not applied through Morvi
  exe[8] = 0xEE;  // a hand
  WriteBytes(GamePath("FF7.EXE"), exe);

  const TRun check = Run({"check", wanting, "--game", Game()});
  EXPECT_EQ(check.exitCode, 3);
  EXPECT_EQ(check.out,
            (std::vector<std::string>{
                "  #  offset      status           name",
                "  1  0x00000002  does not match   Under battle  (found A2, expected 22; "
                "held by Battle speed.morvi)",
                "  2  0x00000004  does not match   Under menus  (found B4, expected 44; "
                "Menus.morvi's bytes are there)",
                "  3  0x00000006  does not match   Other release  (found 66, expected "
                "60; written for another release of FF7.EXE)",
                "  4  0x00000008  does not match   By hand  (found EE, expected 88; "
                "changed by something other than Morvi)",
                "does not fit this file: 4 of 4 do not match",
                "apply will write nothing: no byte patch will apply"}));
  const TRun json = RunOnce({"check", "--json", wanting, "--game", Game()}, "", {});
  const nlohmann::json doc = nlohmann::json::parse(json.out.at(0));
  const char* causes[] = {"held by recorded patch", "folder patch bytes", "other release",
                          "changed elsewhere"};
  ASSERT_EQ(doc.at("patches").size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Text(doc.at("patches")[i], "cause"), causes[i]);
}

TEST_F(CliTest, ConflictsNamesEveryPairOfClashingFilesWithTheirPlaces) {
  std::filesystem::create_directories(Path("patches"));
  const auto patchIn = [&](const std::string& name, const std::vector<TPatchSpec>& patches) {
    WriteBytes(Path("patches") / name, PatchText(patches));
  };
  // a and b both write offset 2 with different bytes. c writes a's second patch's exact bytes, so
  // it does not clash. d searches A1, the byte a writes, so it fits only after a.
  patchIn("a.morvi", {{"", "1", "1122", "A1A2"}, {"", "6", "66", "A6"}});
  patchIn("b.morvi", {{"", "2", "2233", "B2B3"}});
  patchIn("c.morvi", {{"", "6", "66", "A6"}});  // a's second patch: written alike
  patchIn("d.morvi", {{"", "1", "A1", "D1"}});  // needs a first

  const TRun run = Run({"conflicts", Path("patches").string(), "--game", Game()});
  // Exit code 7 means clashing files. With b and d removed the exit code is 0, and with a missing
  // folder it is 4.
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.out,
            (std::vector<std::string>{
                "a.morvi and b.morvi clash in 1 place:",
                "  0x00000002  1 byte     both write there, with other bytes",
                "a.morvi and d.morvi clash in 1 place:",
                "  0x00000001  1 byte     they fit only with a.morvi applied before d.morvi",
                "2 pairs of patch files clash"}));
  const TRun json = RunOnce({"conflicts", Path("patches").string(), "--json"}, "", {});
  EXPECT_EQ(json.exitCode, 7);
  const nlohmann::json doc = nlohmann::json::parse(json.out.at(0));
  EXPECT_EQ(Text(doc, "exitMeaning"), "patch files clash");
  ASSERT_EQ(doc.at("clashes").size(), 2u);
  EXPECT_EQ(Text(doc.at("clashes")[1], "second"), "d.morvi");
  EXPECT_EQ(Int(doc.at("clashes")[1].at("places")[0], "offset"), 1);
  EXPECT_EQ(Text(doc.at("clashes")[1].at("places")[0], "kind"), "order");

  std::filesystem::remove(Path("patches") / "b.morvi");
  std::filesystem::remove(Path("patches") / "d.morvi");
  const TRun none = Run({"conflicts", Path("patches").string()});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, std::vector<std::string>{"No patch files clash"});
  EXPECT_EQ(Run({"conflicts", Path("nowhere").string()}).exitCode, 4);
  // conflicts reads FF7.EXE only, so the game folder is left as it was.
  EXPECT_EQ(GameNames(), std::vector<std::string>{"FF7.EXE"});
}

TEST_F(CliTest, ListWithAGameShowsEachFilesStateAndWhatItClashesWith) {
  std::filesystem::create_directories(Path("patches"));
  const auto patchIn = [&](const std::string& name, const std::vector<TPatchSpec>& patches) {
    WriteBytes(Path("patches") / name, PatchText(patches));
    return (Path("patches") / name).string();
  };
  // a, applied, writes A1 at 1. b wants 11 at 1 but fits at 3, so it fits in part. c fits. d
  // expects 70 where 77 stands, so it does not fit.
  const std::string a = patchIn("a.morvi", {{"", "1", "11", "A1"}});
  patchIn("b.morvi", {{"", "1", "11", "B1"}, {"", "3", "33", "B3"}});
  patchIn("c.morvi", {{"", "5", "55", "C5"}});
  patchIn("d.morvi", {{"", "7", "70", "D7"}});
  ASSERT_EQ(Run({"apply", a, "--game", Game()}).exitCode, 0);
  const TRun run = Run({"list", Path("patches").string(), "--game", Game()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, (std::vector<std::string>{
                         "a.morvi  applied       A test patch",
                         "  clashes with b.morvi",
                         "b.morvi  fits in part  A test patch",
                         "  clashes with a.morvi (applied)",
                         "c.morvi  fits          A test patch",
                         "d.morvi  does not fit  A test patch",
                     }));
}

TEST_F(CliTest, RegistryEditsAreMadeOrSkippedAsAsked) {
  const std::string patch =
      Patch(PatchText({{"Speed", "2", "2233", "AABB"}},
                      "NumReg=1\r\nRegEdit1=HKCU\\Software\\Square Soft, Inc.\\Final Fantasy "
                      "VII\\MorviCliTest\\Volume:DWORD:100\r\n"));
#ifdef _WIN32
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER,
                              "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegDeleteValueA(key, "Volume");
  auto volume = [&]() -> long {
    DWORD value = 0, size = sizeof value;
    return ::RegQueryValueExA(key, "Volume", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                              &size) == ERROR_SUCCESS
               ? static_cast<long>(value)
               : -1;
  };
#endif
  // With --no-registry the third line is the skip, after the backup line and "Update registry...".
  const TRun skipped = Run({"apply", patch, "--game", Game(), "--no-registry"});
  EXPECT_EQ(skipped.exitCode, 0);
  EXPECT_EQ(skipped.out.at(2), "Registry edits skipped: --no-registry");
#ifdef _WIN32
  EXPECT_EQ(volume(), -1);
#endif

  // FF7.EXE goes back to the original, so the second apply has bytes to write.
  WriteBytes(GamePath("FF7.EXE"), kExe);
  const TRun made = Run({"apply", patch, "--game", Game()});
  EXPECT_EQ(made.exitCode, 0);
  EXPECT_EQ(made.out.at(0), "Update registry...");
#if defined(_WIN32)
  // On Windows the edit's row follows "Update registry..." and the table's header. Elsewhere the
  // second line says why no edit is made.
  EXPECT_EQ(made.out.at(2),
            "  1  written          game setting   HKCU\\Software\\Square Soft, Inc.\\Final Fantasy "
            "VII\\MorviCliTest, Volume, DWORD, 100");
  EXPECT_EQ(made.out.at(3), "Try data patches...");
  EXPECT_EQ(volume(), 100);
#elif !defined(_WIN32)
  EXPECT_EQ(
      made.out.at(1),
      "Registry edits skipped: there is no Windows registry here (they are made only on Windows)");
#endif
#ifdef _WIN32
  ::RegCloseKey(key);
  ::RegDeleteKeyA(HKEY_CURRENT_USER,
                  "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest");
#endif
}

TEST_F(CliTest, EveryCommandHasHelpAndMisuseExitsWithOne) {
  // Bare "--help" lists every command on a line of its own, starting with two spaces.
  const TRun help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command : {"check", "apply", "restore", "list", "remove", "make", "conflicts"}) {
    const TRun run = Run({command, "--help"});
    EXPECT_EQ(run.exitCode, 0) << command;
    ASSERT_FALSE(run.out.empty()) << command;
    // Each command's help starts with "usage: morvi-cli " and the command, and exits with 0.
    EXPECT_EQ(run.out[0].rfind(std::string("usage: morvi-cli ") + command, 0), 0u) << run.out[0];
    // The program's own help names it too.
    EXPECT_NE(std::find_if(help.out.begin(), help.out.end(),
                           [&](const std::string& line) {
                             return line.starts_with(std::string("  ") + command + " ");
                           }),
              help.out.end())
        << command;
  }
  const struct {
    std::vector<std::string> args;
    std::string firstError;
  } misuses[] = {
      {{}, "usage: morvi-cli <command> [arguments]"},
      {{"patch"}, "unknown command: patch"},
      {{"check", "x.morvi"}, "missing argument: --game DIR"},
      {{"check", "--game", Game()}, "missing argument: PATCHFILE"},
      {{"check", "x.morvi", "--game"}, "--game needs a value"},
      {{"check", "x.morvi", "y.morvi", "--game", Game()}, "unexpected argument: y.morvi"},
      {{"restore", "--game", Game(), "--no-registry"}, "unknown option: --no-registry"},
      {{"list"}, "missing argument: PATCHDIR"},
      {{"conflicts"}, "missing argument: PATCHDIR"},
      {{"conflicts", "p", "--strict"}, "unknown option: --strict"},
      {{"make", "a", "b"}, "missing argument: -o PATCHFILE"},
      {{"make", "a", "-o", "p.morvi"}, "missing argument: MODIFIED"},
      {{"make", "--game", Game(), "a", "-o", "p.morvi"}, "unexpected argument: a"},
      {{"make", "a", "b", "--output"}, "--output needs a value"},
  };
  for (const auto& m : misuses) {
    const TRun run = Run(m.args);
    EXPECT_EQ(run.exitCode, 1) << m.firstError;
    EXPECT_EQ(run.err.substr(0, run.err.find_first_of("\r\n")), m.firstError);
    EXPECT_TRUE(run.out.empty()) << m.firstError;
  }
  EXPECT_EQ(GameNames(), std::vector<std::string>{"FF7.EXE"});
}

TEST_F(CliTest, PatchFileNamedWithoutAFolderIsReadFromTheCurrentFolder) {
  // The same name in the settings folder holds another patch; it is never read.
  const std::string name = "bare-" + std::to_string(ProcessId()) + ".morvi";
  const std::filesystem::path decoy = SettingsFolder() / name;
  WriteBytes(decoy, PatchText({{"Decoy", "0", "00", "EE"}}));
  const std::string exe = GameText() + "FF7.EXE";
  // The path in the current folder is the one errors name, because the child runs in the test's
  // folder.
  const std::string here = Path(name).string();
  const struct {
    const char* name;
    bool inCurrentFolder;
    std::vector<std::string> args;
    int exitCode;
    std::string lastLine, err;
    TBytes exe;
  } cases[] = {
      {"check, none here",
       false,
       {"check", name, "--game", Game()},
       4,
       "",
       "Cannot open file " + here,
       kExe},
      {"apply, none here",
       false,
       {"apply", name, "--game", Game(), "--no-registry"},
       4,
       "",
       "Cannot open file " + here,
       kExe},
      {"check", true, {"check", name, "--game", Game()}, 0, "its byte patch will apply", "", kExe},
      {"apply",
       true,
       {"apply", name, "--game", Game(), "--no-registry"},
       0,
       "already applied",
       "",
       {0x00, 0x11, 0xAA, 0xBB, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}},
  };
  // The two "none here" cases run before the patch is written, so they must come first.
  for (const auto& c : cases) {
    if (c.inCurrentFolder) Patch(PatchText({{"Speed", "2", "2233", "AABB"}}), name);
    const TRun run = Run(c.args, "", folder_);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    if (!c.lastLine.empty()) {
      ASSERT_FALSE(run.out.empty()) << c.name;
      EXPECT_EQ(run.out.back(), c.lastLine) << c.name;
    }
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), c.exe) << c.name;
  }
  std::filesystem::remove(decoy);
}

TEST_F(CliTest, ControlCharactersFromAPatchFileArePrintedEscaped) {
  // ESC, a backspace and DEL, each written as \xNN, while the printable text around them stays.
  const std::string evil = "Speed\x1B[2K\bDone\x7F";
  const std::string shown = "Speed\\x1B[2K\\x08Done\\x7F";
  std::filesystem::create_directories(Path("patches"));
  const std::string patch = (Path("patches") / "evil.morvi").string();
  WriteBytes(
      patch,
      "[Patch]\r\nDescription=Fine\x1B]0;owned\x07 really\r\nNumPatches=1\r\n[Patch1]\r\nName=" +
          evil + "\r\nSuggest=2\r\nSearch=2233\r\nReplace=AABB\r\n");
  const TRun check = Run({"check", patch, "--game", Game()});
  EXPECT_EQ(check.out,
            (std::vector<std::string>{kHeader, "  1  0x00000002  will apply       " + shown,
                                      "its byte patch will apply"}));
  const TRun list = Run({"list", Path("patches").string()});
  EXPECT_EQ(list.out, std::vector<std::string>{"evil.morvi  Fine\\x1B]0;owned\\x07 really"});
  const TRun apply = Run({"apply", patch, "--game", Game(), "--no-registry", "--verbose"});
  EXPECT_EQ(apply.exitCode, 0);
  EXPECT_TRUE(std::find(apply.out.begin(), apply.out.end(), "Patch " + shown) != apply.out.end());
  // No line of any of the three runs carries an ESC byte.
  for (const TRun* run : {&check, &list, &apply})
    for (const std::string& line : run->out)
      EXPECT_EQ(line.find('\x1B'), std::string::npos) << line;
}

// C1 controls (U+0080 to U+009F; 0x9B is CSI, an escape sequence's start in
// one character) never reach the terminal: as UTF-8, and outside Windows as
// single bytes, where they are not letters of the code page.
TEST_F(CliTest, C1ControlCharactersFromAPatchFileArePrintedEscaped) {
  const struct {
    const char* name;
    std::string written;
    std::string shown;
  } cases[] = {
      {"UTF-8",
       "Fast\xC2\x9B"
       "2J\xC2\x85go",
       "Fast\\xC2\\x9B2J\\xC2\\x85go"},
#ifndef _WIN32
      {"bytes",
       "Fast\x9B"
       "2J\x85go",
       "Fast\\x9B2J\\x85go"},
#endif
      {"letters stay", "Caf\xC3\xA9 \xC3\x80", "Caf\xC3\xA9 \xC3\x80"},
  };
  for (const auto& c : cases) {
    const std::string patch = Patch("[Patch]\r\nNumPatches=1\r\n[Patch1]\r\nName=" + c.written +
                                    "\r\nSuggest=2\r\nSearch=2233\r\nReplace=AABB\r\n");
    const TRun check = Run({"check", patch, "--game", Game()});
    // Three lines: the header, the patch's line and the verdict.
    ASSERT_EQ(check.out.size(), 3u) << c.name;
#ifdef _WIN32
    // The console's code page decides the letters; no C1 is left in any case.
    EXPECT_EQ(check.out[1].find("\xC2\x9B"), std::string::npos) << c.name;
#else
    EXPECT_EQ(check.out[1], "  1  0x00000002  will apply       " + c.shown) << c.name;
#endif
  }
}

// Each way a file cannot serve: refused at once with exit code 4 and a message
// that names it, FF7.EXE and the backup as they were, no temporary file left.
TEST_F(CliTest, FilesThatCannotServeAreRefusedAtOnce) {
  const std::string patch = Patch(PatchText({{"Speed", "2", "2233", "AABB"}}));
  const std::string exe = GameText() + "FF7.EXE";
  const std::string backup = GameText() + "FF7.MORVIBACKUP";
  const std::string notRegular = " is not a regular file";
  // FF7.EXE, the backup or the patch file as a folder or as a FIFO, and FF7.EXE and the backup as
  // one file under two names.
  enum TOdd { ExeFolder, BackupFolder, PatchFolder, HardLinks, ExeFifo, BackupFifo, PatchFifo };
  struct TCase {
    const char* name;
    TOdd odd;
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<TCase> cases = {
      {"FF7.EXE a folder: check", ExeFolder, {"check", patch, "--game", Game()}, exe + notRegular},
      {"FF7.EXE a folder: apply", ExeFolder, {"apply", patch, "--game", Game()}, exe + notRegular},
      {"FF7.EXE a folder: restore",
       ExeFolder,
       {"restore", "--game", Game(), "--yes"},
       exe + notRegular},
      {"backup a folder: apply",
       BackupFolder,
       {"apply", patch, "--game", Game()},
       backup + notRegular},
      {"backup a folder: restore",
       BackupFolder,
       {"restore", "--game", Game(), "--yes"},
       backup + notRegular},
      {"patch file a folder: check",
       PatchFolder,
       {"check", patch, "--game", Game()},
       patch + notRegular},
      {"patch file a folder: apply",
       PatchFolder,
       {"apply", patch, "--game", Game()},
       patch + notRegular},
      {"one file under both names: restore",
       HardLinks,
       {"restore", "--game", Game(), "--yes"},
       "Cannot restore: " + exe + " and the backup " + backup + " are the same file"},
  };
#ifndef _WIN32
  const std::vector<TCase> fifos = {
      {"FF7.EXE a FIFO: check", ExeFifo, {"check", patch, "--game", Game()}, exe + notRegular},
      {"FF7.EXE a FIFO: apply", ExeFifo, {"apply", patch, "--game", Game()}, exe + notRegular},
      {"FF7.EXE a FIFO: restore",
       ExeFifo,
       {"restore", "--game", Game(), "--yes"},
       exe + notRegular},
      {"backup a FIFO: apply", BackupFifo, {"apply", patch, "--game", Game()}, backup + notRegular},
      {"backup a FIFO: restore",
       BackupFifo,
       {"restore", "--game", Game(), "--yes"},
       backup + notRegular},
      {"patch file a FIFO: check",
       PatchFifo,
       {"check", patch, "--game", Game()},
       patch + notRegular},
  };
  cases.insert(cases.end(), fifos.begin(), fifos.end());
#endif
  for (const TCase& c : cases) {
    // The game folder and the patch are rebuilt per case. The patch may be a folder left by the
    // case before, hence remove_all.
    std::filesystem::remove_all(folder_ / "game");
    std::filesystem::remove_all(patch);
    std::filesystem::create_directories(folder_ / "game");
    Patch(PatchText({{"Speed", "2", "2233", "AABB"}}));
    std::string expectedNames = "FF7.EXE FF7.MORVIBACKUP";
    // A file is not written where the case puts a folder, a FIFO or a hard link in its place.
    if (c.odd != ExeFolder && c.odd != ExeFifo) WriteBytes(GamePath("FF7.EXE"), kExe);
    if (c.odd != BackupFolder && c.odd != BackupFifo && c.odd != HardLinks)
      WriteBytes(GamePath("FF7.MORVIBACKUP"), kExe);
    switch (c.odd) {
      case ExeFolder: std::filesystem::create_directories(GamePath("FF7.EXE")); break;
      case BackupFolder: std::filesystem::create_directories(GamePath("FF7.MORVIBACKUP")); break;
      case PatchFolder:
      case PatchFifo:
        std::filesystem::remove(patch);
        if (c.odd == PatchFolder) std::filesystem::create_directories(patch);
        break;
      case HardLinks:
        // The backup becomes a second name of FF7.EXE's file, so both hold kExe.
        std::filesystem::create_hard_link(GamePath("FF7.EXE"), GamePath("FF7.MORVIBACKUP"));
        break;
      default: break;
    }
#ifndef _WIN32
    const std::string fifo = c.odd == ExeFifo      ? GamePath("FF7.EXE").string()
                             : c.odd == BackupFifo ? GamePath("FF7.MORVIBACKUP").string()
                             : c.odd == PatchFifo  ? patch
                                                   : "";
    if (!fifo.empty()) {
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    }
#endif
    const TRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 4) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    if (c.odd != ExeFolder && c.odd != ExeFifo) {
      EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), kExe) << c.name;
    }
    if (c.odd != BackupFolder && c.odd != BackupFifo) {
      EXPECT_EQ(ReadBytes(GamePath("FF7.MORVIBACKUP")), kExe) << c.name;
    }
    // Besides the two names, no temporary file or other file is left.
    EXPECT_EQ(GameNames(), (std::vector<std::string>{"FF7.EXE", "FF7.MORVIBACKUP"})) << c.name;
  }
}

#ifndef _WIN32
// On a file system without record locks (a shim in morvi-cli), each writing
// command that takes over the holder file a run that ended left says so on
// standard error and, with --json, in the document; it then goes through.
// Where the system has record locks the holder file is not looked at.
TEST_F(CliTest, ALockLeftByARunThatEndedIsTakenOverAndSaid) {
  const std::string patch = Patch(PatchText({{"Speed", "2", "2233", "AABB"}}));
  const TBytes patched = {0x00, 0x11, 0xAA, 0xBB, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  const std::filesystem::path holder = GamePath("FF7.MORVILOCK.HOLDER");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string boot = ReadText("/proc/sys/kernel/random/boot_id");
  while (!boot.empty() && boot.back() == '\n') boot.pop_back();
  // Process id, host name and boot id, one per line. The process has ended on this host since this
  // boot, so the lock counts as left behind.
  const std::string ended = std::to_string(kEndedPid) + "\n" + host + "\n" + boot + "\n";
  const std::string said =
      "Took over the lock left by process " + std::to_string(kEndedPid) + ", which has ended";
  const struct {
    std::vector<std::string> args;
    bool json;
    bool recordLocks;
    TBytes exe;  // FF7.EXE before; after, the other of the two
  } cases[] = {
      {{"apply", patch, "--game", Game(), "--no-registry"}, false, false, kExe},
      {{"apply", "--json", patch, "--game", Game(), "--no-registry"}, true, false, kExe},
      {{"remove", patch, "--game", Game(), "--yes"}, false, false, patched},
      {{"remove", "--json", patch, "--game", Game(), "--yes"}, true, false, patched},
      {{"restore", "--game", Game(), "--yes"}, false, false, patched},
      {{"apply", patch, "--game", Game(), "--no-registry"}, false, true, kExe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.json ? " --json" : "") + (c.recordLocks ? ", record locks" : ""));
    WriteBytes(GamePath("FF7.EXE"), c.exe);
    WriteBytes(GamePath("FF7.MORVIBACKUP"), kExe);
    WriteBytes(holder, ended);
    // Set only around the run, so later runs in the test go without the shim.
    gPreload = c.recordLocks ? "" : MORVI_NO_RECORD_LOCKS;
    const TRun run = RunOnce(c.args, "", {});
    gPreload.clear();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, c.recordLocks ? "" : said);
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), c.exe == kExe ? patched : kExe);
    // Let go at the end; the ended run's stays where it was never looked at.
    EXPECT_EQ(std::filesystem::exists(holder), c.recordLocks);
    if (c.json) {
      ASSERT_EQ(run.out.size(), 1u);
      const nlohmann::json doc = nlohmann::json::parse(run.out[0]);
      ASSERT_TRUE(doc.contains("lockTakenOver")) << run.out[0];
      EXPECT_EQ(Int(doc.at("lockTakenOver"), "pid"), kEndedPid);
      EXPECT_EQ(Text(doc.at("lockTakenOver"), "message"), said);
    }
    std::filesystem::remove(holder);
  }
  // Without a holder file left, nothing is said.
  WriteBytes(GamePath("FF7.EXE"), kExe);
  gPreload = MORVI_NO_RECORD_LOCKS;
  const TRun run = RunOnce({"apply", "--json", patch, "--game", Game(), "--no-registry"}, "", {});
  gPreload.clear();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.size(), 1u);
  EXPECT_FALSE(nlohmann::json::parse(run.out[0]).contains("lockTakenOver"));
  EXPECT_FALSE(std::filesystem::exists(holder));
}
#endif

// Eight of the nine cases expect nothing changed and nothing printed: only the run whose backup
// path fits writes.
TEST_F(CliTest, ApplyWithoutAWayBackWritesNothing) {
  // A game folder whose backup path passes the platform's limit while
  // FF7.EXE's and the lock file's (two characters shorter) still fit: the
  // backup cannot be made, so nothing is written. One whose lock file's path
  // passes the limit stops before that, with the same reason.
#ifdef _WIN32
  const size_t longest = MAX_PATH - 1;
  // Wine still makes a backup one character past MAX_PATH - 1.
  const size_t past = 3;
#else
  const size_t longest = PATH_MAX - 1;
  const size_t past = 1;
#endif
  const std::string patch = Patch(PatchText({{"Speed", "2", "2233", "AABB"}}));
  const struct {
    const char* name;
    size_t backupPathLength;
    int exitCode;
    const char* errBefore;  // the error, on either side of the game folder
    const char* errAfter;
  } cases[] = {
      {"backup path at the limit", longest, 0, "", ""},
      {"backup path past the limit", longest + past, 4, "Cannot make the backup ",
       "FF7.MORVIBACKUP: the path is too long. Nothing was changed"},
      {"lock path past the limit", longest + past + 2, 4, "Cannot make FF7.MORVILOCK in ",
       ": the path is too long. Nothing was changed"},
  };
  for (const auto& c : cases) {
    // The folder is 16 characters shorter than the backup path: a separator and the 15 characters
    // of "FF7.MORVIBACKUP". The lock file's name is two characters shorter, so the third case's
    // folder, two characters longer, puts the lock path past the limit by past.
    const std::string folder = NestedFolderText(folder_ / c.name, c.backupPathLength - 16);
    ASSERT_EQ(folder.size(), c.backupPathLength - 16) << c.name;
    std::filesystem::create_directories(folder);
    const std::string game = folder + kSep;
    WriteBytes(game + "FF7.EXE", kExe);
    const TRun run = Run({"apply", patch, "--game", folder, "--no-registry"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    if (c.exitCode == 0) {
      EXPECT_EQ(run.err, "") << c.name;
      EXPECT_EQ(ReadBytes(game + "FF7.MORVIBACKUP"), kExe) << c.name;
      EXPECT_EQ(ReadBytes(game + "FF7.EXE"),
                (TBytes{0x00, 0x11, 0xAA, 0xBB, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}));
    } else {
      // The game folder, with its separator, sits between the two halves of the message.
      EXPECT_EQ(run.err, c.errBefore + game + c.errAfter) << c.name;
      EXPECT_EQ(ReadBytes(game + "FF7.EXE"), kExe) << c.name;
      EXPECT_TRUE(run.out.empty()) << c.name;
    }
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename() != kLockFileName)
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.exitCode == 0 ? (std::vector<std::string>{"FF7.EXE", "FF7.MORVIBACKUP",
                                                                 "FF7.MORVIRECORD"})
                                     : std::vector<std::string>{"FF7.EXE"})
        << c.name;
  }
}

// The version a script asks for, and on Windows the same one in the program
// file's version resource, where Explorer shows it.
TEST_F(CliTest, VersionIsTheProjectVersion) {
  for (const char* option : {"--version", "-V"}) {
    // Both options print one line, "morvi-cli " and the version, and exit 0.
    const TRun run = Run({option});
    EXPECT_EQ(run.exitCode, 0) << option;
    EXPECT_EQ(run.out, std::vector<std::string>{std::string("morvi-cli ") + MORVI_VERSION})
        << option;
  }
#ifdef _WIN32
  const std::string path = CliPath();
  std::vector<char> info(::GetFileVersionInfoSizeA(path.c_str(), nullptr));
  ASSERT_FALSE(info.empty()) << path;
  ASSERT_TRUE(::GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  char* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\FileVersion",
                               reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::string(text), MORVI_VERSION);
  ASSERT_TRUE(::VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\OriginalFilename",
                               reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::string(text), "morvi-cli.exe");
#endif
}

// make writes a patch that check finds fitting on ORIGINAL, that apply turns
// into MODIFIED, and that check then finds applied; --game makes it from the
// backup and FF7.EXE.
TEST_F(CliTest, MakeWritesAPatchThatTurnsOriginalIntoModified) {
  // Byte 3 of kExe becomes 7F and 300 '+' bytes follow. The test expects make to write two byte
  // patches for these changes.
  std::string modified(kExe.begin(), kExe.end());
  modified[3] = '\x7F';
  modified += std::string(300, '+');  // two patches, chained from the last bytes
  WriteBytes(Path("modified.exe"), modified);
  const std::string original = GamePath("FF7.EXE").string();
  const std::string patch = Path("mine.morvi").string();
  const TRun made = RunOnce({"make", original, Path("modified.exe").string(), "-o", patch,
                             "--description", "Mine", "--name", "Part"},
                            "", {});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(made.out.size(), 1u);
  EXPECT_EQ(made.out[0], "Wrote " + patch + ": 2 byte patches");
  const std::string text = ReadText(patch);
  EXPECT_TRUE(text.starts_with("[Patch]\r\nDescription=Mine\r\nNumPatches=2\r\n")) << text;
  EXPECT_NE(text.find("Name=Part 1\r\n"), std::string::npos) << text;

  // The made patch fits the original (0), turns it into MODIFIED, and is then found already
  // applied (2).
  EXPECT_EQ(Run({"check", patch, "--game", Game()}).exitCode, 0);
  EXPECT_EQ(Run({"apply", patch, "--game", Game(), "--no-registry"}).exitCode, 0);
  EXPECT_EQ(ReadText(GamePath("FF7.EXE")), modified);
  EXPECT_EQ(Run({"check", patch, "--game", Game()}).exitCode, 2);

  // The backup is ORIGINAL now, FF7.EXE MODIFIED: the same patch again.
  const TRun fromGame = RunOnce({"make", "--game", Game(), "-o", Path("game.morvi").string(),
                                 "--description", "Mine", "--name", "Part", "--json"},
                                "", {});
  EXPECT_EQ(fromGame.exitCode, 0) << fromGame.err;
  ASSERT_EQ(fromGame.out.size(), 1u);
  const nlohmann::json doc = nlohmann::json::parse(fromGame.out[0]);
  EXPECT_EQ(Text(doc, "command"), "make");
  EXPECT_EQ(Int(doc, "numPatches"), 2);
  EXPECT_EQ(Int(doc, "exitCode"), 0);
  // Made from the backup and FF7.EXE, the patch text is byte for byte the one made from the two
  // files.
  EXPECT_EQ(ReadText(Path("game.morvi")), text);
}

TEST_F(CliTest, MakeRefusesAndWritesNothing) {
  const std::string exe = GamePath("FF7.EXE").string();
  const std::string shorter = Path("shorter.exe").string();
  WriteBytes(shorter, std::string("ab"));
  const std::string other = Path("other.exe").string();
  WriteBytes(other, std::string(kExe.size(), 'x'));
  const std::string existing = Path("existing.morvi").string();
  WriteBytes(existing, std::string("keep"));
  const std::string patch = Path("new.morvi").string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string error, kind;
  } cases[] = {
      {"the same bytes",
       {"make", exe, exe, "-o", patch},
       1,
       "the two files are the same: there is nothing to patch",
       "other"},
      {"a shorter MODIFIED",
       {"make", exe, shorter, "-o", patch},
       1,
       shorter + " is shorter than " + exe +
           ": a patch file cannot shorten FF7.EXE (Apply only writes bytes, it never removes any)",
       "other"},
      {"an existing PATCHFILE",
       {"make", exe, other, "-o", existing},
       1,
       existing + " exists already: --force replaces it",
       "other"},
      {"a line break",
       {"make", exe, other, "-o", patch, "--description", "a\nb"},
       1,
       "The description must be one line: it holds a line break",
       "other"},
      // A refusal, as the help says, even with --force.
      {"over ORIGINAL",
       {"make", exe, other, "-o", exe, "--force"},
       1,
       exe + " is one of the two files compared: it is not replaced",
       "other"},
      {"no backup",
       {"make", "--game", Game(), "-o", patch},
       4,
       "Cannot open file " + GamePath("FF7.MORVIBACKUP").string(),
       "file access"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = RunOnce(c.args, "", {});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.error);
    EXPECT_TRUE(run.out.empty());
    std::vector<std::string> jsonArgs = c.args;
    jsonArgs.push_back("--json");
    const TRun json = RunOnce(jsonArgs, "", {});
    EXPECT_EQ(json.exitCode, c.exitCode);
    ASSERT_EQ(json.out.size(), 1u);
    const nlohmann::json doc = nlohmann::json::parse(json.out[0]);
    EXPECT_EQ(Text(doc.at("error"), "message"), c.error);
    EXPECT_EQ(Text(doc.at("error"), "kind"), c.kind);
    // Neither run writes the patch, replaces the existing file, or changes FF7.EXE.
    EXPECT_FALSE(std::filesystem::exists(patch));
    EXPECT_EQ(ReadText(existing), "keep");
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), kExe);
  }
}

// The check's warnings come after the verdict, in the table and in --json
// (the Run twin), and leave the exit code as it was unless --strict.
TEST_F(CliTest, CheckWarnsAuthorsWithoutChangingTheExitCode) {
  const struct {
    const char* what;
    std::string text;
    std::string warning;  // "" for none
    int exitCode;
  } cases[] = {
      {"clean", PatchText({{"a", "2", "22", "AA"}}), "", 0},
      {"past NumPatches", PatchText({{"a", "2", "22", "AA"}}) + "[Patch2]\r\nSearch=00\r\n",
       "[Patch2] is past NumPatches (1): never tried", 0},
      {"missing sections",
       "[Patch]\r\nDescription=Short\r\nNumPatches=3\r\n"
       "[Patch1]\r\nName=a\r\nSuggest=2\r\nSearch=22\r\nReplace=AA\r\n",
       "NumPatches counts 2 sections the file lacks, the first [Patch2]", 0},
      {"a key written twice", PatchText({{"a", "2", "22", "AA"}}, "NumPatches=1\r\n"),
       "[Patch]: NumPatches is written more than once: only the first is read", 0},
      {"Search equal to Replace", PatchText({{"a", "2", "22", "22"}}),
       "[Patch1]: Search equals Replace: changes nothing", 2},
      {"odd digits", PatchText({{"a", "2", "223", "AA"}}),
       "[Patch1]: Search has an odd number of digits: the last one is ignored", 0},
      {"never matches after", PatchText({{"a", "2", "22", "AA"}, {"b", "2", "2233", "BBBB"}}),
       "[Patch2] can never match after [Patch1], which changes the same bytes", 6},
      {"misspelt key", PatchText({{"a", "2", "22", "AA"}}, "Sugest=1\r\n"),
       "[Patch]: Sugest is never read", 0},
      {"past NumReg", PatchText({{"a", "2", "22", "AA"}}, "RegEdit1=x\r\n"),
       "RegEdit1 is past NumReg (0): never applied", 0},
      {"missing registry edits", PatchText({{"a", "2", "22", "AA"}}, "NumReg=1\r\n"),
       "NumReg counts 1 entries the file lacks, the first RegEdit1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string patch = Patch(c.text);
    const TRun run = Run({"check", patch, "--game", Game()});
    EXPECT_EQ(run.exitCode, c.exitCode);
    const auto header = std::find(run.out.begin(), run.out.end(), "warnings:");
    if (c.warning.empty()) {
      EXPECT_EQ(header, run.out.end());
    } else {
      ASSERT_NE(header, run.out.end());
      EXPECT_EQ(std::vector<std::string>(header + 1, run.out.end()),
                std::vector<std::string>{"  " + c.warning});
    }
    // With --strict any warning makes the exit code 5. Without warnings, the exit code is the same
    // as without --strict.
    EXPECT_EQ(RunOnce({"check", patch, "--game", Game(), "--strict"}, "", {}).exitCode,
              c.warning.empty() ? c.exitCode : 5);
  }
}

// A patch that hides an autostart entry among a game's settings: check shows
// every edit before anything is written, apply makes only what it may.
TEST_F(CliTest, CheckListsEachRegistryEditAndApplyMakesOnlyWhatItMay) {
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // A game setting, an edit elsewhere in the user's part of the registry (a system edit), and an
  // entry under the autostart key. The last is refused in every case.
  const std::string patch =
      Patch(PatchText({{"Speed", "2", "2233", "AABB"}},
                      "NumReg=3\r\n"
                      "RegEdit1=HKCU\\Software\\Square Soft, Inc.\\Final Fantasy "
                      "VII\\MorviCliTest\\Volume:DWORD:100\r\n"
                      "RegEdit2=HKCU\\Software\\Microsoft\\MorviCliTest\\Mode:STRING:system\r\n"
                      "RegEdit3=HKCU\\" +
                          run + "\\MorviCliTestHelper:STRING:powershell -w hidden -c calc\r\n"));
  const std::string refusedLine =
      "  3  refused          refused        HKCU\\" + run +
      ", MorviCliTestHelper, STRING, powershell -w hidden -c calc  (Windows or another program "
      "starts or loads code named in HKCU\\" +
      run + ": MorviCliTestHelper)";
  const std::string refusedNamed =
      "  RegEdit3: HKCU\\" + run + ": MorviCliTestHelper = powershell -w hidden -c calc (STRING)";
#ifdef _WIN32
  // The keys are created first, because a value is written only where its key exists.
  for (const std::string& key :
       {std::string("Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest"),
        std::string("Software\\Microsoft\\MorviCliTest"), run}) {
    HKEY created = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &created, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(created);
  }
  const auto value = [](const std::string& key, const char* name) {
    char data[64] = {};
    DWORD size = sizeof data - 1;
    return ::RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, nullptr, data, &size) ==
                   ERROR_SUCCESS
               ? std::string(data)
               : std::string("(none)");
  };
  const auto clear = [] {
    ::RegDeleteTreeA(HKEY_CURRENT_USER,
                     "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest");
    ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Microsoft\\MorviCliTest");
  };
  const std::vector<std::string> checked = {
      "reg  status           class          key, name, type, data",
      "  1  will be written  game setting   HKCU\\Software\\Square Soft, Inc.\\Final Fantasy "
      "VII\\MorviCliTest, Volume, DWORD, 100",
      "  2  skipped          system edit    HKCU\\Software\\Microsoft\\MorviCliTest, Mode, STRING, "
      "system  (a system edit, not allowed)",
      refusedLine,
      "System edits skipped: 1 (--allow-system-registry makes them)",
      "  RegEdit2: HKCU\\Software\\Microsoft\\MorviCliTest: Mode = system (STRING)",
      "Registry edits refused: 1 (never made)",
      refusedNamed,
      kHeader,
  };
#else
  const std::vector<std::string> checked = {
      "reg  status           class          key, name, type, data",
      "  1  skipped          game setting   HKCU\\Software\\Square Soft, Inc.\\Final Fantasy "
      "VII\\MorviCliTest, Volume, DWORD, 100  (there is no "
      "Windows registry here)",
      "  2  skipped          system edit    HKCU\\Software\\Microsoft\\MorviCliTest, Mode, STRING, "
      "system  (there is no Windows registry here)",
      refusedLine,
      "Registry edits refused: 1 (never made)",
      refusedNamed,
      kHeader,
  };
#endif
  const TRun check = Run({"check", patch, "--game", Game()});
  // Check exits as apply will: in part where the registry leaves edits out;
  // without a registry there is no registry phase to leave them out of.
#ifdef _WIN32
  EXPECT_EQ(check.exitCode, 6);
#else
  EXPECT_EQ(check.exitCode, 0);
#endif
  // Only the first lines are compared: the registry table, its summaries, then the report's
  // header.
  EXPECT_EQ(std::vector<std::string>(
                check.out.begin(), check.out.begin() + std::min(check.out.size(), checked.size())),
            checked);
  EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), kExe);
#ifdef _WIN32
  EXPECT_EQ(value("Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest", "Volume"),
            "(none)");

  // Without leave, the system edit is skipped and the run is one applied in
  // part; with it, the system edit is made. The autostart entry never is.
  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow ? "--allow-system-registry" : "no flag");
    WriteBytes(GamePath("FF7.EXE"), kExe);
    std::vector<std::string> args = {"apply", patch, "--game", Game()};
    if (allow) args.push_back("--allow-system-registry");
    const TRun applied = Run(args);
    EXPECT_EQ(applied.exitCode, 6);
    // The edits come after "Update registry..." and the table's header.
    const auto at = std::find(applied.out.begin(), applied.out.end(), "Update registry...");
    // at[1] is the table's header, and at[2] to at[4] are the three edits' rows.
    ASSERT_LT(at + 5, applied.out.end());
    EXPECT_EQ(at[2],
              "  1  written          game setting   HKCU\\Software\\Square Soft, Inc.\\Final "
              "Fantasy VII\\MorviCliTest, Volume, DWORD, 100");
    EXPECT_EQ(at[3], allow ? "  2  written          system edit    "
                             "HKCU\\Software\\Microsoft\\MorviCliTest, Mode, STRING, system"
                           : "  2  skipped          system edit    "
                             "HKCU\\Software\\Microsoft\\MorviCliTest, Mode, STRING, system  (a "
                             "system edit, not allowed)");
    EXPECT_EQ(at[4], refusedLine);
    // Without the flag, the skipped system edit is named under its count.
    const auto skipped = std::find(at, applied.out.end(),
                                   "System edits skipped: 1 (--allow-system-registry makes them)");
    EXPECT_EQ(skipped != applied.out.end(), !allow);
    if (!allow && skipped + 1 < applied.out.end()) {
      EXPECT_EQ(skipped[1],
                "  RegEdit2: HKCU\\Software\\Microsoft\\MorviCliTest: Mode = system (STRING)");
    }
    // A DWORD of 100 read into a character buffer gives the byte 0x64 followed by zeros, which
    // reads as "d".
    EXPECT_EQ(value("Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest", "Volume"),
              "d");  // 100
    EXPECT_EQ(value("Software\\Microsoft\\MorviCliTest", "Mode"), allow ? "system" : "(none)");
    EXPECT_EQ(value(run, "MorviCliTestHelper"), "(none)");
    // The keys are recreated empty, so the second pass starts as the first did.
    clear();
    for (const std::string& key :
         {std::string("Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest"),
          std::string("Software\\Microsoft\\MorviCliTest")}) {
      HKEY created = nullptr;
      ::RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &created, nullptr);
      ::RegCloseKey(created);
    }
  }
  clear();
#endif
}

#ifdef _WIN32
// What can be known before writing stops apply before its registry phase:
// a read-only FF7.EXE, or one another program holds open, leaves the
// registry as it was.
TEST_F(CliTest, ApplyThatCannotWriteFF7StopsBeforeTheRegistry) {
  const std::string patch =
      Patch(PatchText({{"Speed", "2", "2233", "AABB"}},
                      "NumReg=1\r\nRegEdit1=HKCU\\Software\\Square Soft, Inc.\\Final Fantasy "
                      "VII\\MorviCliTest\\Volume:DWORD:100\r\n"));
  const std::string exe = GamePath("FF7.EXE").string();
  const auto volumeSet = [] {
    DWORD value = 0, size = sizeof value;
    return ::RegGetValueA(HKEY_CURRENT_USER,
                          "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest", "Volume",
                          RRF_RT_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
  };
  for (const char* how : {"read-only", "in use"}) {
    SCOPED_TRACE(how);
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER,
                                "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest", 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegDeleteValueA(key, "Volume");
    ::RegCloseKey(key);
    // Makes the backup, so the failing apply below meets FF7.EXE and not a missing backup. FF7.EXE
    // then goes back to the original.
    Run({"apply", patch, "--game", Game(), "--no-registry"});  // makes the backup first
    WriteBytes(GamePath("FF7.EXE"), kExe);
    TRun run;
    // The read-only attribute is cleared right after the run, so the files can be written and
    // removed afterwards.
    if (std::string(how) == "read-only") {
      ::SetFileAttributesA(exe.c_str(), FILE_ATTRIBUTE_READONLY);
      run = Run({"apply", patch, "--game", Game()});
      ::SetFileAttributesA(exe.c_str(), FILE_ATTRIBUTE_NORMAL);
      EXPECT_EQ(run.err, "Cannot write " + exe +
                             ": it is read-only or in use, or its folder refuses a new file. "
                             "Nothing was changed");
    } else {
      THeldOpen held(GamePath("FF7.EXE"));
      ASSERT_TRUE(held.ok());
      run = Run({"apply", patch, "--game", Game()});
      EXPECT_EQ(run.err, "Cannot open file " + exe);
    }
    EXPECT_EQ(run.exitCode, 4);
    // A value present would show the registry phase ran before the failure was found.
    EXPECT_FALSE(volumeSet()) << "the registry was changed";
    EXPECT_EQ(ReadBytes(GamePath("FF7.EXE")), kExe);
  }
  ::RegDeleteTreeA(HKEY_CURRENT_USER,
                   "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviCliTest");
}
#endif

}  // namespace
