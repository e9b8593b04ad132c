#include "platform/linux/PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

// The outcome of a write that failed with errno.
FileWrite failure() {
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG
             ? FileWrite::noSpace
             : FileWrite::failed;
}

// Copies from `in` through a buffer; `copied` bytes are in `out` already.
// Stops once more than `maxBytes` have been read, before writing them.
// Reads are whole buffers: some files in /proc take no other lengths.
FileWrite copyByReading(int in, int out, std::uint64_t copied,
                        std::uint64_t maxBytes) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return FileWrite::failed;
    if (got == 0)
      return FileWrite::done;
    copied += static_cast<std::uint64_t>(got);
    if (copied > maxBytes)
      return FileWrite::tooLarge;
    if (!writeAll(out, buffer.data(), static_cast<size_t>(got)))
      return failure();
  }
}

FileWrite copyContents(int in, int out, std::uint64_t reportedSize,
                       std::uint64_t maxBytes) {
  // A clone shares the extents the file really has, so its size is known.
  if (reportedSize <= maxBytes && ioctl(out, FICLONE, in) == 0) {
    struct stat info;
    if (fstat(out, &info) != 0)
      return FileWrite::failed;
    return std::uint64_t(info.st_size) > maxBytes ? FileWrite::tooLarge
                                                  : FileWrite::done;
  }
  std::uint64_t copied = 0;
  for (;;) {
    std::uint64_t room = maxBytes + 1 - copied;
    ssize_t got = copy_file_range(in, nullptr, out, nullptr,
                                  std::min<std::uint64_t>(room, 1 << 30), 0);
    if (got > 0) {
      copied += static_cast<std::uint64_t>(got);
      if (copied > maxBytes)
        return FileWrite::tooLarge;
      continue;
    }
    if (got == 0 && copied > 0)
      return FileWrite::done;
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
      return FileWrite::noSpace;
    // Nothing copied in the kernel (another file system, or a file whose
    // size is not known in advance, as in /proc): copy through a buffer.
    if (copied == 0 && (got == 0 || errno == EXDEV || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EINVAL))
      return copyByReading(in, out, copied, maxBytes);
    return FileWrite::failed;
  }
}

// Opens a new file, private to the user, for writing; never an existing
// item, never through a symbolic link.
int createNew(const std::string &path) {
  int fd = open(path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Whatever the umask left out is given back.
  if (fd >= 0 && fchmod(fd, 0600) != 0) {
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  return fd;
}

// Ends writing a new file: closes it, and removes it unless all went well.
FileWrite finish(Descriptor &out, const std::string &path, FileWrite outcome) {
  if (!out.close() && outcome == FileWrite::done)
    outcome = failure();
  if (outcome != FileWrite::done)
    unlink(path.c_str());
  return outcome;
}

} // namespace

ItemKind PosixFiles::itemKind(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return ItemKind::Missing;
  return S_ISDIR(info.st_mode) ? ItemKind::Folder : ItemKind::File;
}

bool PosixFiles::exists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::optional<std::uint64_t> PosixFiles::fileSize(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFiles::createFolders(const std::string &path) {
  for (std::size_t slash = path.find('/', 1);;
       slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) == 0)
      chmod(prefix.c_str(), 0700); // whatever the umask left out
    else if (errno != EEXIST)
      return false;
    if (slash == std::string::npos)
      break;
  }
  return itemKind(path) == ItemKind::Folder;
}

FileWrite PosixFiles::copyFile(const std::string &from, const std::string &to,
                               std::uint64_t maxBytes) {
  // Non-blocking, so that a named pipe cannot hold the copy up; only a
  // regular file is read, whatever the path named when it was looked at.
  Descriptor in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (!in.valid() || fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return FileWrite::failed;
  if (std::uint64_t(info.st_size) > maxBytes)
    return FileWrite::tooLarge;
  Descriptor out(createNew(to));
  if (!out.valid())
    return failure();
  posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return finish(out, to,
                copyContents(in.get(), out.get(), info.st_size, maxBytes));
}

FileWrite PosixFiles::createFile(const std::string &path,
                                 const std::string &bytes) {
  Descriptor out(createNew(path));
  if (!out.valid())
    return failure();
  return finish(out, path,
                writeAll(out.get(), bytes.data(), bytes.size())
                    ? FileWrite::done
                    : failure());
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
