#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What a path names, symbolic links followed.
enum class ItemKind { Missing, File, Folder };

// How writing a new file ended.
enum class FileWrite {
  done,
  // The source holds more than the bytes allowed.
  tooLarge,
  // The file system (or the user's quota) is full.
  noSpace,
  failed,
};

class Files {
public:
  virtual ~Files() = default;
  virtual bool isFile(const std::string &path) = 0;
  virtual bool isExecutableFile(const std::string &path) = 0;
  // The whole file, or nothing when it is missing or unreadable.
  virtual std::optional<std::string> read(const std::string &path) = 0;

  // The operations below may be called from any thread.
  virtual ItemKind itemKind(const std::string &path) = 0;
  // True when anything is at `path`; a link counts, wherever it points.
  virtual bool exists(const std::string &path) = 0;
  // The size in bytes, or nothing when the attributes cannot be read.
  virtual std::optional<std::uint64_t> fileSize(const std::string &path) = 0;
  // Creates the folder and any missing folders above it, those it makes
  // private to the user; true when it exists afterwards.
  virtual bool createFolders(const std::string &path) = 0;
  // Copies the bytes of a regular file (through any symbolic link) to a new
  // file `to`, private to the user. Reads at most `maxBytes` + 1 bytes,
  // whatever size the file reports: tooLarge when there are more. Never
  // replaces an existing item; a failed copy leaves nothing behind.
  virtual FileWrite copyFile(const std::string &from, const std::string &to,
                             std::uint64_t maxBytes) = 0;
  // Writes `bytes` to a new file, private to the user. Never replaces an
  // existing item; a failed write leaves nothing behind.
  virtual FileWrite createFile(const std::string &path,
                               const std::string &bytes) = 0;
};

} // namespace platform
