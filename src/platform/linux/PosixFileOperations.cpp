/*
 * Implements FileOperations for Linux with direct system calls on path strings, relative ones
 * resolved against the working directory. Queries other than createDirectory use lstat and so
 * describe a final symbolic link itself rather than its target. Moves and swaps go through
 * renameat2, reading is done by a descriptor-owning reader, and removal, tree copies, property
 * lists and the scratch folder are passed to the FileTree, PlistBundle and TemporaryDirectory
 * helpers.
 */
#include "platform/linux/PosixFileOperations.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/FileTree.h"
#include "platform/linux/PlistBundle.h"
#include "platform/linux/TemporaryDirectory.h"

namespace platform::linux_impl {

namespace {

// Owns the descriptor and closes it on destruction; read retries calls interrupted by a signal,
// returns 0 at end of file and std::nullopt on any other error.
class PosixFileReader : public FileReader {
public:
  explicit PosixFileReader(int fd) : fd_(fd) {}
  ~PosixFileReader() override { close(fd_); }

  std::optional<std::size_t> read(std::uint8_t *buffer,
                                  std::size_t count) override {
    for (;;) {
      ssize_t got = ::read(fd_, buffer, count);
      if (got >= 0)
        return std::size_t(got);
      if (errno != EINTR)
        return std::nullopt;
    }
  }

private:
  int fd_;
};

} // namespace

std::string PosixFileOperations::temporaryDirectory() {
  return linux_impl::temporaryDirectory();
}

// lstat, so a dangling symbolic link still counts as existing.
bool PosixFileOperations::exists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::optional<std::int64_t>
PosixFileOperations::fileSize(const std::string &path) {
  struct stat info;
  // A symbolic link gives std::nullopt even when it points at a regular file.
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return std::int64_t(info.st_size);
}

bool PosixFileOperations::moveItem(const std::string &from,
                                   const std::string &to) {
  // RENAME_NOREPLACE makes the kernel refuse an existing destination atomically; errno is read
  // before exists() runs, since that call may change it.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return true;
  // A file system that cannot refuse to replace: check first.
  return errno == EINVAL && !exists(to) &&
         std::rename(from.c_str(), to.c_str()) == 0;
}

Exchange PosixFileOperations::exchangeItems(const std::string &a,
                                            const std::string &b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
    return Exchange::done;
  // EINVAL (flag not supported here) or ENOSYS (no renameat2 in the kernel) tell the caller to
  // swap some other way; other errors are plain failures.
  return errno == EINVAL || errno == ENOSYS ? Exchange::unsupported
                                            : Exchange::failed;
}

bool PosixFileOperations::removeItem(const std::string &path) {
  return removeTreeAt(AT_FDCWD, path.c_str());
}

bool PosixFileOperations::createDirectory(const std::string &path) {
  // Makes each prefix ending before a '/' and then the whole path; searching from index 1 skips an
  // absolute path's leading '/': "/a/b" makes "/a", then "/a/b".
  for (std::size_t slash = path.find('/', 1);;
       slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (slash == std::string::npos)
      break;
  }
  struct stat info;
  // EEXIST is accepted at every step, so the result rests on this check that the full path is a
  // directory, following a final link.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::unique_ptr<FileReader>
PosixFileOperations::openForReading(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  return std::make_unique<PosixFileReader>(fd);
}

std::optional<std::map<std::string, std::string>>
PosixFileOperations::propertyList(const std::string &path) {
  return readPropertyList(path);
}

std::optional<ItemInfo> PosixFileOperations::itemInfo(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0)
    return std::nullopt;
  ItemInfo item;
  // Keeps the permission bits plus set-user-id, set-group-id and sticky; pipes, sockets and
  // devices leave type unset here.
  item.mode = info.st_mode & 07777;
  if (S_ISREG(info.st_mode))
    item.type = ItemInfo::Type::file;
  else if (S_ISDIR(info.st_mode))
    item.type = ItemInfo::Type::folder;
  else if (S_ISLNK(info.st_mode))
    item.type = ItemInfo::Type::link;
  return item;
}

std::optional<std::vector<std::string>>
PosixFileOperations::folderEntries(const std::string &path) {
  DIR *dir = opendir(path.c_str());
  if (!dir)
    return std::nullopt;
  std::vector<std::string> names;
  // Names come in readdir order, without "." and "..".
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

std::optional<std::string>
PosixFileOperations::linkTarget(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return std::nullopt;
  // One byte more than the reported length: a result that fills the buffer means the link changed
  // after lstat, so for st_size 5 a length of 6 is refused.
  std::string target(std::size_t(info.st_size) + 1, '\0');
  ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0 || std::size_t(length) >= target.size())
    return std::nullopt;
  target.resize(std::size_t(length));
  return target;
}

bool PosixFileOperations::writeFile(const std::string &path,
                                    const std::string &bytes) {
  // Creates or truncates; the 0644 mode is reduced by the umask.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    // A write of zero bytes counts as failure, ending the loop instead of spinning.
    written = put > 0;
    done += written ? std::size_t(put) : 0;
  }
  // A close error fails the write too, since deferred write errors can be reported there.
  return close(fd) == 0 && written;
}

bool PosixFileOperations::copyTree(const std::string &from,
                                   const std::string &to) {
  // True exactly when linux_impl::copyTree returns a value that converts to false.
  return !linux_impl::copyTree(from, to);
}

} // namespace platform::linux_impl
