#include "platform/linux/FileTree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::linux_impl {

namespace {

std::vector<std::string> entriesOf(DIR *dir) {
  std::vector<std::string> names;
  while (dirent *entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  return names;
}

std::string failure(const std::string &path) {
  return path + ": " + std::strerror(errno);
}

std::optional<std::string> copyFile(const std::string &from,
                                    const std::string &to, mode_t mode) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0)
    return failure(from);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    std::string error = failure(to);
    close(in);
    return error;
  }
  std::optional<std::string> error;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      error = failure(from);
      break;
    }
    if (got == 0)
      break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(out, buffer.data() + done, std::size_t(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0) {
        error = failure(to);
        break;
      }
      done += put;
    }
    if (error)
      break;
  }
  if (!error && fchmod(out, mode) != 0)
    error = failure(to);
  if (close(out) != 0 && !error)
    error = failure(to);
  close(in);
  return error;
}

} // namespace

bool removeTreeAt(int directoryFd, const char *name) {
  struct stat info;
  if (fstatat(directoryFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (!S_ISDIR(info.st_mode))
    return unlinkat(directoryFd, name, 0) == 0 || errno == ENOENT;
  // A folder must be readable, searchable and writable to be emptied; when
  // it cannot be made so, opening or emptying it below fails instead.
  if ((info.st_mode & S_IRWXU) != S_IRWXU) {
    [[maybe_unused]] int changed =
        fchmodat(directoryFd, name, info.st_mode | S_IRWXU, 0);
  }
  return emptyFolderAt(directoryFd, name) &&
         (unlinkat(directoryFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool emptyFolderAt(int directoryFd, const char *name) {
  int fd = openat(directoryFd, name,
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  DIR *dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  bool emptied = true;
  for (const auto &child : entriesOf(dir))
    emptied = removeTreeAt(fd, child.c_str()) && emptied;
  closedir(dir);
  return emptied;
}

std::optional<std::string> copyTree(const std::string &from,
                                    const std::string &to) {
  struct stat info;
  if (lstat(from.c_str(), &info) != 0)
    return failure(from);
  mode_t mode = info.st_mode & 07777;
  if (S_ISREG(info.st_mode))
    return copyFile(from, to, mode);
  if (S_ISLNK(info.st_mode)) {
    std::string target(std::size_t(info.st_size) + 1, '\0');
    ssize_t length = readlink(from.c_str(), target.data(), target.size());
    if (length < 0 || std::size_t(length) >= target.size())
      return failure(from);
    target.resize(std::size_t(length));
    if (symlink(target.c_str(), to.c_str()) != 0)
      return failure(to);
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode))
    return from + ": not a file, folder or link";
  // Filled while writable to its owner; its own mode is set last.
  if (mkdir(to.c_str(), 0700) != 0)
    return failure(to);
  DIR *dir = opendir(from.c_str());
  if (!dir)
    return failure(from);
  auto names = entriesOf(dir);
  closedir(dir);
  for (const auto &name : names)
    if (auto error = copyTree(from + "/" + name, to + "/" + name))
      return error;
  if (chmod(to.c_str(), mode) != 0)
    return failure(to);
  return std::nullopt;
}

} // namespace platform::linux_impl
