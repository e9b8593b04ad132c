#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a path names, symbolic links followed.
enum class ItemKind { Missing, File, Folder };

// What is at a path, links not followed.
struct ItemInfo {
  enum class Type { file, folder, link, other };
  Type type = Type::other;
  unsigned mode = 0; // the permission bits, 07777 at most
};

// How writing a new file ended.
enum class FileWrite {
  done,
  // The source holds more than the bytes allowed.
  tooLarge,
  // The file system (or the user's quota) is full.
  noSpace,
  failed,
};

enum class Exchange { done, unsupported, failed };

// A file opened for reading from its start.
class FileReader {
public:
  virtual ~FileReader() = default;
  // Reads up to `count` bytes into `buffer`: how many it read, 0 at the
  // end of the file, nothing when the read failed.
  virtual std::optional<std::size_t> read(std::uint8_t *buffer,
                                          std::size_t count) = 0;
};

// Reading, creating, moving and removing files and folders. Paths are
// absolute.
class Files {
public:
  virtual ~Files() = default;
  virtual bool isFile(const std::string &path) = 0;
  virtual bool isExecutableFile(const std::string &path) = 0;
  // The whole file, or nothing when it is missing or unreadable.
  virtual std::optional<std::string> read(const std::string &path) = 0;

  // The operations below may be called from any thread.

  // The user's temporary directory, without a trailing slash.
  virtual std::string temporaryDirectory() = 0;
  virtual ItemKind itemKind(const std::string &path) = 0;
  // What is at `path` itself; nothing when nothing is.
  virtual std::optional<ItemInfo> itemInfo(const std::string &path) = 0;
  // True when anything is at `path`; a link counts, wherever it points.
  virtual bool exists(const std::string &path) = 0;
  // The size in bytes of the regular file at `path`, links followed;
  // nothing when there is none or its attributes cannot be read.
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
  // Writes `bytes` to the file at `path`, replacing what it held.
  virtual bool writeFile(const std::string &path, const std::string &bytes) = 0;
  virtual std::unique_ptr<FileReader>
  openForReading(const std::string &path) = 0;
  // Renames a file or folder; fails when something is already at `to`.
  virtual bool moveItem(const std::string &from, const std::string &to) = 0;
  // Swaps what is at `a` and at `b` in one step, so that no moment sees
  // either of them missing.
  virtual Exchange exchangeItems(const std::string &a,
                                 const std::string &b) = 0;
  // Removes a file, a link or a folder with everything in it. False when
  // something is left.
  virtual bool removeItem(const std::string &path) = 0;
  // The names in a folder, "." and ".." left out, in no particular order;
  // nothing when it cannot be read.
  virtual std::optional<std::vector<std::string>>
  folderEntries(const std::string &path) = 0;
  // Where the symbolic link at `path` points.
  virtual std::optional<std::string> linkTarget(const std::string &path) = 0;
  // Copies the file, link or folder at `from` to `to`, which must not
  // exist, keeping every mode and copying links as links. False when it
  // failed; what was copied until then stays.
  virtual bool copyTree(const std::string &from, const std::string &to) = 0;
  // The text values of a property list's top dictionary; nothing when the
  // file is not a property list holding a dictionary.
  virtual std::optional<std::map<std::string, std::string>>
  propertyList(const std::string &path) = 0;
};

} // namespace platform
