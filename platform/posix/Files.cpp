#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Error.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

namespace {

TWriteFaultHook gWriteFaultHook = nullptr;

bool StepAllowed(TWriteStep step) { return !gWriteFaultHook || gWriteFaultHook(step); }

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t got = ::read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

void SetWriteFaultHook(TWriteFaultHook hook) { gWriteFaultHook = hook; }

std::string TempPathFor(const std::string& path) { return path + ".morvi-new"; }

std::string ProfileFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/morvi/";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.config/morvi/";
}

bool ReadSharedFile(const std::string& path, std::string& content) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF)
    return false;
  content.resize(static_cast<size_t>(st.st_size));
  ssize_t got = 0;
  size_t done = 0;
  while (done < content.size() && (got = ::read(fd.get(), content.data() + done,
                                                content.size() - done)) > 0)
    done += static_cast<size_t>(got);
  content.resize(done);
  return true;
}

void LoadFileImage(const std::string& path, TMemoryImage& image) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) Raise(Fmt(kSFOpenError, path));
  if (st.st_size > 0x7FFFFFFF) Raise(kSReadError);
  image.SetSize(static_cast<size_t>(st.st_size));
  if (!ReadAll(fd.get(), image.Data(), image.Size())) Raise(kSReadError);
}

TWriteResult WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size) {
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return TWriteResult::CannotCreate;
    TFd probe(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!probe) return TWriteResult::CannotCreate;
  }

  const std::string temp = TempPathFor(path);
  TFd fd;
  if (StepAllowed(TWriteStep::CreateTemp))
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                    exists ? (st.st_mode & 07777) : 0644));
  if (!fd) return TWriteResult::CannotCreate;

  auto fail = [&](TWriteResult result) {
    fd.reset();
    ::unlink(temp.c_str());
    return result;
  };
  if (!StepAllowed(TWriteStep::Write)) {
    WriteAll(fd.get(), data, size / 2);
    return fail(TWriteResult::WriteFailed);
  }
  if (!WriteAll(fd.get(), data, size)) return fail(TWriteResult::WriteFailed);
  if (!StepAllowed(TWriteStep::Flush) || ::fsync(fd.get()) != 0)
    return fail(TWriteResult::WriteFailed);
  if (exists) ::fchmod(fd.get(), st.st_mode & 07777);
  fd.reset();
  if (!StepAllowed(TWriteStep::Replace) || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return TWriteResult::CannotCreate;
  }
  return TWriteResult::Ok;
}

bool CopyWholeFile(const std::string& source, const std::string& target, bool failIfExists) {
  TFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const mode_t mode = st.st_mode & 07777;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};

  if (!failIfExists) {
    TFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    uint8_t buffer[0x10000];
    ssize_t got = 0;
    while (out && (got = ::read(in.get(), buffer, sizeof buffer)) > 0)
      if (!WriteAll(out.get(), buffer, static_cast<size_t>(got))) return false;
    return out && got == 0 && ::fchmod(out.get(), mode) == 0 && ::futimens(out.get(), times) == 0;
  }

  // Only spares a needless copy: the link below is what refuses to replace.
  struct stat existing;
  if (::lstat(target.c_str(), &existing) == 0) return false;
  const std::string temp = TempPathFor(target);
  ::unlink(temp.c_str());
  TFd out;
  if (StepAllowed(TWriteStep::CreateTemp))
    out.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out) return false;

  auto fail = [&] {
    out.reset();
    ::unlink(temp.c_str());
    return false;
  };
  // A refused Write step copies half the bytes, as a disk that fills up would.
  const bool writeAllowed = StepAllowed(TWriteStep::Write);
  const uint64_t limit = writeAllowed ? static_cast<uint64_t>(st.st_size) : st.st_size / 2;
  uint8_t buffer[0x10000];
  for (uint64_t done = 0; done < limit;) {
    const size_t want = limit - done < sizeof buffer ? size_t(limit - done) : sizeof buffer;
    const ssize_t got = ::read(in.get(), buffer, want);
    if (got <= 0 || !WriteAll(out.get(), buffer, static_cast<size_t>(got))) return fail();
    done += static_cast<uint64_t>(got);
  }
  if (!writeAllowed) return fail();
  if (!StepAllowed(TWriteStep::Flush) || ::fsync(out.get()) != 0 ||
      ::fchmod(out.get(), mode) != 0 || ::futimens(out.get(), times) != 0)
    return fail();
  out.reset();
  // link() never replaces: it fails when target has appeared meanwhile.
  if (!StepAllowed(TWriteStep::Replace) || ::link(temp.c_str(), target.c_str()) != 0) return fail();
  ::unlink(temp.c_str());
  return true;
}
