/*
 * Implements the Linux file layer on path strings. New files come from createNew, which makes them
 * exclusively, without following links, at mode 0600; copyFile and createFile then fill them
 * through copyContents or writeAll and pass the outcome to finish, which closes the descriptor and
 * deletes the file unless all went well. Copies try a clone, then copy_file_range, then a buffered
 * read loop, each bounded by maxBytes. Kind and size queries follow symbolic links, while exists,
 * itemInfo and linkTarget look at the link itself.
 */
#include "platform/linux/PosixFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/FileTree.h"
#include "platform/linux/PlistBundle.h"
#include "platform/linux/TemporaryDirectory.h"

namespace platform::linux_impl {

namespace {

// Owns the descriptor and closes it on destruction; read retries on EINTR, returns 0 at end of
// file and std::nullopt on other errors.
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

// stat follows links, so a link to a regular file counts as a file.
bool PosixFiles::isFile(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool PosixFiles::isExecutableFile(const std::string &path) {
  // access checks against the real user and group ids.
  return isFile(path) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> PosixFiles::read(const std::string &path) {
  // Checked first so that a directory or a pipe is never read through the stream.
  if (!isFile(path))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  // Only a read error (badbit) fails; an empty file gives an empty string.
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
    // The member is cleared before closing, so the destructor never closes the number again, and a
    // second close reports success.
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
    // Zero bytes written counts as failure so the loop cannot spin.
    if (written <= 0)
      return false;
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// The outcome of a write that failed with errno.
FileWrite failure() {
  // Reads errno, so it has to run before anything else can change it.
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG
             ? FileWrite::noSpace
             : FileWrite::failed;
}

// Copies from `in` through a buffer; `copied` bytes are in `out` already.
// Stops once more than `maxBytes` have been read, before writing them.
// Reads are whole buffers: some files in /proc take no other lengths.
FileWrite copyByReading(int in, int out, std::uint64_t copied,
                        std::uint64_t maxBytes) {
  // One buffer of 1 MiB for the whole copy.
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
    // With maxBytes 10 and 8 bytes copied, a read of 4 makes 12, so tooLarge comes back before
    // those 4 are written.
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
    // A source grown past maxBytes after it was measured shows up in the clone's size and gives
    // tooLarge, and finish then deletes the clone.
    return std::uint64_t(info.st_size) > maxBytes ? FileWrite::tooLarge
                                                  : FileWrite::done;
  }
  std::uint64_t copied = 0;
  for (;;) {
    // Asks for one byte more than the limit allows so an overrun shows: with maxBytes 100 and
    // nothing copied, room is 101, and a 101-byte source gives tooLarge. Each call is capped at 1
    // GiB.
    std::uint64_t room = maxBytes + 1 - copied;
    ssize_t got = copy_file_range(in, nullptr, out, nullptr,
                                  std::min<std::uint64_t>(room, 1 << 30), 0);
    if (got > 0) {
      copied += static_cast<std::uint64_t>(got);
      if (copied > maxBytes)
        return FileWrite::tooLarge;
      continue;
    }
    // End of input after some bytes means done; end of input before any may be an empty file or
    // one that reports no size, and goes on to the buffered copy.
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
    // An error after the kernel copied some bytes, or any other errno, fails the copy.
    return FileWrite::failed;
  }
}

// Opens a new file, private to the user, for writing; never an existing
// item, never through a symbolic link.
int createNew(const std::string &path) {
  // O_EXCL refuses any existing item and O_NOFOLLOW a final symbolic link.
  int fd = open(path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Whatever the umask left out is given back.
  if (fd >= 0 && fchmod(fd, 0600) != 0) {
    // A file that cannot get its mode is removed rather than left with other permissions.
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  return fd;
}

// Ends writing a new file: closes it, and removes it unless all went well.
FileWrite finish(Descriptor &out, const std::string &path, FileWrite outcome) {
  // A close error turns success into failure, read from errno by failure(); an outcome that
  // already failed keeps its reason.
  if (!out.close() && outcome == FileWrite::done)
    outcome = failure();
  // Every outcome but done, tooLarge included, deletes the partly written file.
  if (outcome != FileWrite::done)
    unlink(path.c_str());
  return outcome;
}

} // namespace

ItemKind PosixFiles::itemKind(const std::string &path) {
  struct stat info;
  // Follows links: a dangling link is Missing, and anything not a directory, pipes and devices
  // included, is File.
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
  // stat follows links, so a link to a regular file gives that file's size.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFiles::createFolders(const std::string &path) {
  for (std::size_t slash = path.find('/', 1);;
       slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    // Only folders made here are set to exactly 0700, and existing ones keep their mode; a prefix
    // that exists as a file passes with EEXIST and is caught by the final check.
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
  // fstat on the opened descriptor checks the item actually opened, not whatever the path names by
  // then.
  if (!in.valid() || fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return FileWrite::failed;
  // An oversized source is refused before any target is created.
  if (std::uint64_t(info.st_size) > maxBytes)
    return FileWrite::tooLarge;
  Descriptor out(createNew(to));
  if (!out.valid())
    return failure();
  // A read-ahead hint; its result is ignored.
  posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return finish(out, to,
                copyContents(in.get(), out.get(), info.st_size, maxBytes));
}

FileWrite PosixFiles::createFile(const std::string &path,
                                 const std::string &bytes) {
  // Empty bytes make an empty file, since writeAll returns true at once.
  Descriptor out(createNew(path));
  if (!out.valid())
    return failure();
  return finish(out, path,
                writeAll(out.get(), bytes.data(), bytes.size())
                    ? FileWrite::done
                    : failure());
}

std::string PosixFiles::temporaryDirectory() {
  return linux_impl::temporaryDirectory();
}

bool PosixFiles::moveItem(const std::string &from, const std::string &to) {
  // RENAME_NOREPLACE refuses an existing destination; errno is read before exists() can change it.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return true;
  // A file system that cannot refuse to replace: check first.
  return errno == EINVAL && !exists(to) &&
         std::rename(from.c_str(), to.c_str()) == 0;
}

Exchange PosixFiles::exchangeItems(const std::string &a, const std::string &b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
    return Exchange::done;
  // EINVAL or ENOSYS mean the swap cannot be done this way here; other errors are failures.
  return errno == EINVAL || errno == ENOSYS ? Exchange::unsupported
                                            : Exchange::failed;
}

bool PosixFiles::removeItem(const std::string &path) {
  // AT_FDCWD resolves a relative path against the working directory.
  return removeTreeAt(AT_FDCWD, path.c_str());
}

std::unique_ptr<FileReader>
PosixFiles::openForReading(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  return std::make_unique<PosixFileReader>(fd);
}

std::optional<std::map<std::string, std::string>>
PosixFiles::propertyList(const std::string &path) {
  return readPropertyList(path);
}

std::optional<ItemInfo> PosixFiles::itemInfo(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0)
    return std::nullopt;
  ItemInfo item;
  // Keeps the permission bits plus set-user-id, set-group-id and sticky; other kinds leave type
  // unset here.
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
PosixFiles::folderEntries(const std::string &path) {
  DIR *dir = opendir(path.c_str());
  if (!dir)
    return std::nullopt;
  std::vector<std::string> names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

std::optional<std::string> PosixFiles::linkTarget(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return std::nullopt;
  // One byte more than lstat reported, so a link that grew since then fills the buffer and is
  // refused.
  std::string target(std::size_t(info.st_size) + 1, '\0');
  ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0 || std::size_t(length) >= target.size())
    return std::nullopt;
  target.resize(std::size_t(length));
  return target;
}

bool PosixFiles::writeFile(const std::string &path, const std::string &bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    // A zero-byte write ends the loop as a failure.
    written = put > 0;
    done += written ? std::size_t(put) : 0;
  }
  // The close result counts, since deferred write errors can be reported there.
  return close(fd) == 0 && written;
}

bool PosixFiles::copyTree(const std::string &from, const std::string &to) {
  // True exactly when linux_impl::copyTree returns a value that converts to false.
  return !linux_impl::copyTree(from, to);
}

} // namespace platform::linux_impl
