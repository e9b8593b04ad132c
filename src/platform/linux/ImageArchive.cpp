#include "platform/linux/ImageArchive.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/FileTree.h"

namespace platform::linux_impl {

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive *)>;
using Entry = std::unique_ptr<archive_entry, void (*)(archive_entry *)>;

std::vector<std::string> components(const std::string &path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The entry's path inside the tree without "." and empty steps, or nothing
// when it is absolute or climbs with "..". "" is the top itself.
std::optional<std::string> cleanPath(const std::string &name) {
  if (name.starts_with('/'))
    return std::nullopt;
  std::string clean;
  for (const auto &part : components(name)) {
    if (part.empty() || part == ".")
      continue;
    if (part == "..")
      return std::nullopt;
    clean += clean.empty() ? part : "/" + part;
  }
  return clean;
}

std::string errorOf(archive *a) {
  const char *text = archive_error_string(a);
  return text ? text : "unreadable archive";
}

std::optional<std::string> extract(archive *in, archive *out,
                                   const std::string &root,
                                   const ImageLimits &limits) {
  std::int64_t entries = 0, bytes = 0;
  archive_entry *entry = nullptr;
  int status;
  while ((status = archive_read_next_header(in, &entry)) == ARCHIVE_OK) {
    const char *name = archive_entry_pathname(entry);
    auto path = cleanPath(name ? name : "");
    if (!path)
      return std::string("an entry leaves the image: ") + (name ? name : "");
    if (path->empty())
      continue; // the top folder itself: the mount point stands for it
    if (++entries > limits.maxEntries)
      return std::string("the image holds too many entries");
    if (archive_entry_hardlink(entry))
      return "a hard link in the image: " + *path;
    auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char *target = archive_entry_symlink(entry);
      if (!target || !linkStaysInside(*path, target))
        return "a link leads out of the image: " + *path;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return "not a file, folder or link: " + *path;
    }
    if (archive_entry_size(entry) > limits.maxBytes - bytes)
      return std::string("the image is too large");
    std::string target = root + "/" + *path;
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(out, entry) != ARCHIVE_OK)
      return *path + ": " + errorOf(out);
    // Entries count with their logical size, holes included: a sparse
    // entry's blocks alone would let a few bytes stand for gigabytes.
    std::int64_t room = limits.maxBytes - bytes, extent = 0;
    const void *block;
    size_t size;
    la_int64_t offset;
    while ((status = archive_read_data_block(in, &block, &size, &offset)) ==
           ARCHIVE_OK) {
      if (offset < 0 || offset > room || std::int64_t(size) > room - offset)
        return std::string("the image is too large");
      extent = std::max(extent, offset + std::int64_t(size));
      if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
        return *path + ": " + errorOf(out);
    }
    if (status != ARCHIVE_EOF)
      return errorOf(in);
    bytes += std::max(extent, std::int64_t(archive_entry_size(entry)));
    if (archive_write_finish_entry(out) != ARCHIVE_OK)
      return *path + ": " + errorOf(out);
  }
  if (status != ARCHIVE_EOF)
    return errorOf(in);
  // Folders get their final modes only now.
  if (archive_write_close(out) != ARCHIVE_OK)
    return errorOf(out);
  return std::nullopt;
}

std::optional<std::string> addTree(archive *out, const std::string &from,
                                   const std::string &name) {
  struct stat info;
  if (lstat(from.c_str(), &info) != 0)
    return from + ": " + std::strerror(errno);
  Entry entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_perm(entry.get(), info.st_mode & 07777);
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  archive_entry_set_mtime(entry.get(), info.st_mtime, 0);
  std::vector<std::string> children;
  std::string link;
  if (S_ISDIR(info.st_mode)) {
    archive_entry_set_filetype(entry.get(), AE_IFDIR);
    DIR *dir = opendir(from.c_str());
    if (!dir)
      return from + ": " + std::strerror(errno);
    while (dirent *child = readdir(dir)) {
      std::string childName = child->d_name;
      if (childName != "." && childName != "..")
        children.push_back(childName);
    }
    closedir(dir);
    std::sort(children.begin(), children.end());
  } else if (S_ISLNK(info.st_mode)) {
    link.resize(std::size_t(info.st_size) + 1);
    ssize_t length = readlink(from.c_str(), link.data(), link.size());
    if (length < 0 || std::size_t(length) >= link.size())
      return from + ": unreadable link";
    link.resize(std::size_t(length));
    archive_entry_set_filetype(entry.get(), AE_IFLNK);
    archive_entry_set_symlink(entry.get(), link.c_str());
  } else if (S_ISREG(info.st_mode)) {
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), info.st_size);
  } else {
    return from + ": not a file, folder or link";
  }
  if (archive_write_header(out, entry.get()) != ARCHIVE_OK)
    return errorOf(out);
  if (S_ISREG(info.st_mode)) {
    int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return from + ": " + std::strerror(errno);
    std::vector<char> buffer(1 << 20);
    ssize_t got;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0)
      if (archive_write_data(out, buffer.data(), std::size_t(got)) != got) {
        close(fd);
        return errorOf(out);
      }
    close(fd);
    if (got < 0)
      return from + ": " + std::strerror(errno);
  }
  for (const auto &child : children)
    if (auto error = addTree(out, from + "/" + child, name + "/" + child))
      return error;
  return std::nullopt;
}

} // namespace

bool linkStaysInside(const std::string &path, const std::string &target) {
  if (target.empty() || target.starts_with('/'))
    return false;
  auto folderDepth = std::ptrdiff_t(components(path).size()) - 1;
  bool climbing = true;
  for (const auto &part : components(target)) {
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      if (!climbing || --folderDepth < 0)
        return false;
    } else {
      climbing = false;
    }
  }
  return true;
}

std::optional<std::string> attachImage(const std::string &image,
                                       const std::string &mountPoint,
                                       ImageLimits limits) {
  char resolved[PATH_MAX];
  struct stat info;
  if (!realpath(mountPoint.c_str(), resolved) || stat(resolved, &info) != 0 ||
      !S_ISDIR(info.st_mode))
    return "no mount point folder " + mountPoint;
  Archive in(archive_read_new(), archive_read_free);
  archive_read_support_format_tar(in.get());
  archive_read_support_filter_gzip(in.get());
  if (archive_read_open_filename(in.get(), image.c_str(), 1 << 16) !=
      ARCHIVE_OK)
    return errorOf(in.get());
  Archive out(archive_write_disk_new(), archive_write_free);
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                     ARCHIVE_EXTRACT_NO_OVERWRITE);
  auto error = extract(in.get(), out.get(), resolved, limits);
  out.reset();
  if (error)
    emptyFolderAt(AT_FDCWD, resolved);
  return error;
}

bool detachImage(const std::string &mountPoint) {
  return emptyFolderAt(AT_FDCWD, mountPoint.c_str());
}

std::optional<std::string> packImage(const std::string &app,
                                     const std::string &image,
                                     const std::string &topName) {
  Archive out(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(out.get());
  archive_write_add_filter_gzip(out.get());
  if (archive_write_open_filename(out.get(), image.c_str()) != ARCHIVE_OK)
    return errorOf(out.get());
  if (auto error = addTree(out.get(), app, topName))
    return error;
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return errorOf(out.get());
  return std::nullopt;
}

} // namespace platform::linux_impl
