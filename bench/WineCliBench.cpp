// morvi-cli apply and check as a user runs them under Wine (or Windows):
// cold, one process each, their output going to a file, beside the engine's
// Apply alone in a fresh process of its own (this program started again with
// --apply-once), on 50,000 byte patches over 1.5 MB in random order, each run
// from the unpatched image. morvi-cli is the one of this build. With --smoke,
// one run of each on 1,000 patches, which only shows that it runs.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Workload.h"
#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr double kTarget = 1.5;

// A command-line argument as the C run-time reads it back: quoted, with the
// backslashes before the closing quote doubled.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"" + text;
  const size_t trailing = text.size() - std::min(text.size(), text.find_last_not_of('\\') + 1);
  quoted.append(trailing, '\\');
  return quoted + "\"";
}

// Runs a command line to its end, its standard output and error going to
// outputPath, and gives the milliseconds from its start to its end; -1 when
// it could not be started.
double RunProcess(const std::string& commandLine, const std::string& outputPath) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = ::CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = startup.hStdError = output;
  PROCESS_INFORMATION process{};
  std::string line = commandLine;
  const auto start = TClock::now();
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    ::CloseHandle(output);
    return -1;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  const double ms = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(output);
  return ms;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The engine's Apply, as morvi-cli apply makes it, without its output.
int ApplyOnce(std::string gameFolder, const std::string& patchPath) {
  if (gameFolder.back() != '\\') gameFolder += '\\';
  try {
    TApplyOptions options;
    options.checkFirst = true;
    ApplyPatchFile(TIniFile(patchPath), gameFolder, options, [](const TProgress&) {});
  } catch (const EMorviError& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}

std::string ThisProgram() {
  char path[MAX_PATH] = "";
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--apply-once") return ApplyOnce(argv[2], argv[3]);
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  const size_t count = smoke ? 1000 : 50000;
  const int runs = smoke ? 1 : 7;
  const std::string self = ThisProgram();
  // bench/ and cli/ are folders of the same build.
  const std::string cli =
      (fs::path(self).parent_path().parent_path() / "cli" / "morvi-cli.exe").string();
  if (!fs::exists(cli)) {
    std::printf("no morvi-cli at %s\n", cli.c_str());
    return 1;
  }

  const fs::path folder = bench::ScratchFolder("morvi-wine-cli-bench");
  fs::create_directories(folder);
  const std::string gameFolder = folder.string() + "\\";
  const std::string exePath = gameFolder + kExeName;
  const std::string patchPath = gameFolder + "patch.morvi";
  const std::string outputPath = gameFolder + "output.txt";
  const std::string image = bench::MakeImage(bench::kSmallImage);
  bench::WriteFile(folder / kBackupName, image);
  bench::WriteFile(patchPath, bench::MakeUserPatchFile(image, count, bench::TOrder::Random));

  const std::string engineLine =
      Quoted(self) + " --apply-once " + Quoted(gameFolder) + " " + Quoted(patchPath);
  const auto cliLine = [&](const char* command) {
    return Quoted(cli) + " " + command + " " + Quoted(patchPath) + " --game " + Quoted(gameFolder) +
           " --no-registry";
  };
  std::vector<double> engine, apply, check;
  for (int run = 0; run < runs; ++run) {
    bench::WriteFile(exePath, image);
    engine.push_back(RunProcess(engineLine, outputPath));
    bench::WriteFile(exePath, image);
    apply.push_back(RunProcess(cliLine("apply"), outputPath));
    bench::WriteFile(exePath, image);
    check.push_back(RunProcess(cliLine("check"), outputPath));
  }
  int status = 0;
  const double e = Median(engine);
  std::printf("1.5 MB image, %zu patches in random order, cold, output to a file; median of %d\n",
              count, runs);
  std::printf("  the engine's Apply alone %.1f ms\n", e);
  for (const auto& [command, times] : {std::pair{"apply", &apply}, std::pair{"check", &check}}) {
    // Each run beside the engine's run right before it: the load of the
    // machine drifts far more from one run to the next than within one.
    std::vector<double> ratios;
    for (size_t i = 0; i < times->size(); ++i) ratios.push_back((*times)[i] / engine[i]);
    const double ms = Median(*times), ratio = Median(ratios);
    if (*std::min_element(times->begin(), times->end()) < 0) status = 1;
    std::printf("  morvi-cli %s %.1f ms: %.2f times the engine's Apply; target at most %.1f: %s\n",
                command, ms, ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
