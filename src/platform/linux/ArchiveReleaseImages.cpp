#include "platform/linux/ArchiveReleaseImages.h"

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

std::string errorOf(archive *a) {
  const char *text = archive_error_string(a);
  return text ? text : "unreadable archive";
}

ImageEntry::Type typeOf(archive_entry *entry) {
  if (archive_entry_hardlink(entry))
    return ImageEntry::Type::hardLink;
  switch (archive_entry_filetype(entry)) {
  case AE_IFREG:
    return ImageEntry::Type::file;
  case AE_IFDIR:
    return ImageEntry::Type::folder;
  case AE_IFLNK:
    return ImageEntry::Type::link;
  default:
    return ImageEntry::Type::other;
  }
}

std::optional<std::string> extractEntries(archive *in, archive *out,
                                          const std::string &root,
                                          ExtractionGuard &guard) {
  archive_entry *entry = nullptr;
  int status;
  while ((status = archive_read_next_header(in, &entry)) == ARCHIVE_OK) {
    const char *name = archive_entry_pathname(entry);
    const char *link = archive_entry_symlink(entry);
    ImageEntry stated{name ? name : "", typeOf(entry),
                      unsigned(archive_entry_perm(entry)),
                      archive_entry_size(entry), link ? link : ""};
    auto verdict = guard.admit(stated);
    if (auto *refusal = std::get_if<EntryRefusal>(&verdict))
      return refusal->reason;
    const std::string &path = std::get<EntryPlace>(verdict).path;
    if (path.empty())
      continue; // the top folder itself: the extraction folder stands for it
    std::string target = root + "/" + path;
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(out, entry) != ARCHIVE_OK)
      return path + ": " + errorOf(out);
    const void *block;
    size_t size;
    la_int64_t offset;
    while ((status = archive_read_data_block(in, &block, &size, &offset)) ==
           ARCHIVE_OK) {
      if (offset < 0 || la_int64_t(size) > stated.size - offset)
        return "more bytes than the entry states: " + path;
      if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
        return path + ": " + errorOf(out);
    }
    if (status != ARCHIVE_EOF)
      return errorOf(in);
    if (archive_write_finish_entry(out) != ARCHIVE_OK)
      return path + ": " + errorOf(out);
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

std::optional<std::string>
ArchiveReleaseImages::extract(const std::string &image,
                              const std::string &folder,
                              ExtractionGuard &guard) {
  char resolved[PATH_MAX];
  struct stat info;
  if (!realpath(folder.c_str(), resolved) || stat(resolved, &info) != 0 ||
      !S_ISDIR(info.st_mode))
    return "no folder " + folder;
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
  auto error = extractEntries(in.get(), out.get(), resolved, guard);
  out.reset();
  if (error)
    emptyFolderAt(AT_FDCWD, resolved);
  return error;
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
