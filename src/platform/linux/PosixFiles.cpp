#include "platform/linux/PosixFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <pwd.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace platform::linux_impl {

bool PosixFiles::isFile(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool PosixFiles::isExecutableFile(const std::string &path) {
  return isFile(path) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> PosixFiles::read(const std::string &path) {
  if (!isFile(path))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad())
    return std::nullopt;
  return std::move(content).str();
}

namespace {

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting whether the last writes reached the file.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fd_;
};

bool writeAll(int fd, const char *data, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, data, count);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool copyByReading(int in, int out) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    if (!writeAll(out, buffer.data(), static_cast<size_t>(got)))
      return false;
  }
}

bool copyContents(int in, int out) {
  if (ioctl(out, FICLONE, in) == 0)
    return true;
  bool copiedAny = false;
  for (;;) {
    ssize_t copied =
        copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (copied > 0) {
      copiedAny = true;
      continue;
    }
    if (copied == 0 && copiedAny)
      return true;
    if (copied < 0 && errno == EINTR)
      continue;
    // Nothing copied in the kernel (another file system, or a file whose
    // size is not known in advance): copy through a buffer instead.
    if (!copiedAny && (copied == 0 || errno == EXDEV || errno == ENOSYS ||
                       errno == EOPNOTSUPP || errno == EINVAL))
      return copyByReading(in, out);
    return false;
  }
}

// Opens a new file for writing; never an existing item, never through a
// symbolic link.
int createNew(const std::string &path) {
  return open(path.c_str(),
              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

} // namespace

ItemKind PosixFiles::itemKind(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return ItemKind::Missing;
  return S_ISDIR(info.st_mode) ? ItemKind::Folder : ItemKind::File;
}

std::optional<std::uint64_t> PosixFiles::fileSize(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFiles::createFolders(const std::string &path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

bool PosixFiles::copyFile(const std::string &from, const std::string &to) {
  // Non-blocking, so that a named pipe cannot hold the copy up.
  Descriptor in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (!in.valid() || fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  Descriptor out(createNew(to));
  if (!out.valid())
    return false;
  posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  bool copied = copyContents(in.get(), out.get());
  if (out.close() && copied)
    return true;
  unlink(to.c_str());
  return false;
}

bool PosixFiles::createFile(const std::string &path, const std::string &bytes) {
  Descriptor out(createNew(path));
  if (!out.valid())
    return false;
  bool written = writeAll(out.get(), bytes.data(), bytes.size());
  if (out.close() && written)
    return true;
  unlink(path.c_str());
  return false;
}

std::map<std::string, std::string> PosixProcessInfo::environment() {
  std::map<std::string, std::string> env;
  for (char **entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0)
      continue;
    env.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return env;
}

std::string PosixProcessInfo::homeDirectory() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? size : 16384);
  passwd entry;
  passwd *found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

} // namespace platform::linux_impl
