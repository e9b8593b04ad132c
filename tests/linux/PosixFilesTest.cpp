/*
 * Runs PosixFiles against a fresh folder under /tmp that the fixture makes for each test and
 * removes afterwards. The tests check that kinds and sizes are read through links. They check that
 * copyFile writes only a new regular file holding the source's bytes, caps what it reads at a
 * bound and leaves no file when it fails. They check that createFile and createFolders never
 * replace what is there. They also check that each file and folder made is owner-only whatever the
 * umask or the source's mode.
 */
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/PosixFiles.h"

using platform::FileWrite;
using platform::ItemKind;
using platform::linux_impl::PosixFiles;

namespace {

// 100 MiB, that is 104857600 bytes; the sparse file below is one byte longer.
constexpr std::uint64_t kBound = 100 * 1024 * 1024;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PosixFilesTest : public ::testing::Test {
protected:
  PosixFilesTest() {
    char name[] = "/tmp/zarvo-files-XXXXXX";
    dir = mkdtemp(name);
  }
  ~PosixFilesTest() override { std::filesystem::remove_all(dir); }

  std::string dir;
  PosixFiles files;
};

} // namespace

TEST_F(PosixFilesTest, TellsFilesFoldersAndMissingItemsThroughLinks) {
  writeAll(dir + "/file", "abc");
  std::filesystem::create_directory(dir + "/folder");
  std::filesystem::create_symlink(dir + "/file", dir + "/link-to-file");
  std::filesystem::create_symlink(dir + "/folder", dir + "/link-to-folder");
  std::filesystem::create_symlink(dir + "/nothing", dir + "/dangling");

  EXPECT_EQ(files.itemKind(dir + "/file"), ItemKind::File);
  EXPECT_EQ(files.itemKind(dir + "/folder"), ItemKind::Folder);
  EXPECT_EQ(files.itemKind(dir + "/link-to-file"), ItemKind::File);
  EXPECT_EQ(files.itemKind(dir + "/link-to-folder"), ItemKind::Folder);
  // itemKind follows links, so a link to nothing reads as Missing while exists still sees the link
  // itself.
  EXPECT_EQ(files.itemKind(dir + "/dangling"), ItemKind::Missing);
  EXPECT_EQ(files.itemKind(dir + "/nothing"), ItemKind::Missing);
  // A name is taken by anything, a link that leads nowhere too.
  EXPECT_TRUE(files.exists(dir + "/dangling"));
  EXPECT_TRUE(files.exists(dir + "/link-to-file"));
  EXPECT_FALSE(files.exists(dir + "/nothing"));
  EXPECT_EQ(files.fileSize(dir + "/link-to-file"), 3u);
  EXPECT_EQ(files.fileSize(dir + "/nothing"), std::nullopt);
}

TEST_F(PosixFilesTest, SizeOfASparseFileIsItsLength) {
  int fd = open((dir + "/sparse").c_str(), O_CREAT | O_WRONLY, 0644);
  // Sets the length without writing any data, leaving a hole; fileSize must report the length,
  // kBound + 1, not what is stored on disk.
  ASSERT_EQ(ftruncate(fd, 104857601), 0);
  close(fd);
  EXPECT_EQ(files.fileSize(dir + "/sparse"), 104857601u);
}

TEST_F(PosixFilesTest, CopiesTheBytesBehindALinkIntoANewFile) {
  // 131 and 251 make a pattern that repeats every 251 bytes, which no power-of-two buffer size
  // divides, so a block copied twice, skipped or shifted shows up in the comparison; the extra 17
  // bytes leave a short last block.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 131 % 251);
  writeAll(dir + "/original", bytes);
  std::filesystem::create_symlink(dir + "/original", dir + "/link");

  ASSERT_EQ(files.copyFile(dir + "/link", dir + "/copy", kBound),
            FileWrite::done);

  struct stat info;
  // lstat rather than stat, so a link at the destination would be seen as a link.
  ASSERT_EQ(lstat((dir + "/copy").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "a copy is never a link";
  EXPECT_EQ(readAll(dir + "/copy"), bytes);
  // Changing the original later leaves the copy alone.
  writeAll(dir + "/original", "changed");
  EXPECT_EQ(readAll(dir + "/copy"), bytes);
}

TEST_F(PosixFilesTest, CopiesFilesWhoseSizeIsNotKnownInAdvance) {
  // Files under /proc report a size of zero yet have content, so the copy has to read until the
  // end.
  ASSERT_EQ(files.copyFile("/proc/self/status", dir + "/status", kBound),
            FileWrite::done);
  EXPECT_NE(readAll(dir + "/status").find("Name:"), std::string::npos);
}

TEST_F(PosixFilesTest, CopyNeverReplacesAndFailuresLeaveNothing) {
  writeAll(dir + "/source", "new");
  writeAll(dir + "/existing", "keep me");
  std::filesystem::create_directory(dir + "/folder");
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir + "/elsewhere",
                                  dir + "/dangling-destination");

  EXPECT_EQ(files.copyFile(dir + "/source", dir + "/existing", kBound),
            FileWrite::failed);
  EXPECT_EQ(readAll(dir + "/existing"), "keep me");
  // The destination is a link to a missing file; the copy must fail rather than create the file
  // the link points to.
  EXPECT_EQ(
      files.copyFile(dir + "/source", dir + "/dangling-destination", kBound),
      FileWrite::failed);
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));

  // Opening a FIFO for reading waits for a writer, so the one-second limit checks that the copy
  // does not block on the pipe.
  for (const char *source : {"/folder", "/missing", "/pipe"}) {
    SCOPED_TRACE(source);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(files.copyFile(dir + source, dir + "/out", kBound),
              FileWrite::failed);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
  }
  // copyFile does not make missing parent folders.
  EXPECT_EQ(files.copyFile(dir + "/source", dir + "/no-folder/out", kBound),
            FileWrite::failed);
}

TEST_F(PosixFilesTest, CreateFileWritesNewFilesOnly) {
  // Six bytes with a zero byte among them, so the write must take the length given rather than
  // stop at the zero.
  EXPECT_EQ(
      files.createFile(dir + "/picture.png", std::string("\x89PNG\0x", 6)),
      FileWrite::done);
  EXPECT_EQ(readAll(dir + "/picture.png"), std::string("\x89PNG\0x", 6));
  EXPECT_EQ(files.createFile(dir + "/picture.png", "other"), FileWrite::failed);
  EXPECT_EQ(readAll(dir + "/picture.png"), std::string("\x89PNG\0x", 6));
  // A regular file where the folder should be.
  writeAll(dir + "/not-a-folder", "");
  EXPECT_EQ(files.createFile(dir + "/not-a-folder/x.png", "x"),
            FileWrite::failed);
}

TEST_F(PosixFilesTest, CreatesNestedFolders) {
  std::string nested =
      dir + "/Library/Application Support/Zarvo Diduz/attachments";
  EXPECT_TRUE(files.createFolders(nested));
  EXPECT_EQ(files.itemKind(nested), ItemKind::Folder);
  EXPECT_TRUE(files.createFolders(nested)) << "an existing folder is fine";
  writeAll(dir + "/file", "");
  EXPECT_FALSE(files.createFolders(dir + "/file/sub"));
}

// A source that reports no size, or a wrong one, still gives no more than
// the bound: the copy stops one byte past it and leaves nothing.
TEST_F(PosixFilesTest, CopiesNoMoreThanTheBoundWhateverSizeTheSourceReports) {
  constexpr std::uint64_t bound = 1 << 20;
  writeAll(dir + "/exact", std::string(bound, 'x'));
  // Exactly the bound succeeds and one byte more is tooLarge: 1048576 against 1048577.
  writeAll(dir + "/over", std::string(bound + 1, 'x'));
  struct Case {
    std::string from;
    FileWrite outcome;
  };
  const std::vector<Case> cases = {
      // A regular file that reads as empty and holds gigabytes.
      {"/proc/self/pagemap", FileWrite::tooLarge},
      {dir + "/over", FileWrite::tooLarge},
      {dir + "/exact", FileWrite::done},
      // Endless, and no regular file once opened.
      {"/dev/zero", FileWrite::failed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(files.copyFile(c.from, dir + "/copy", bound), c.outcome);
    // The time limit shows the copy stops near the bound instead of reading the whole source.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(2));
    EXPECT_EQ(std::filesystem::exists(dir + "/copy"),
              c.outcome == FileWrite::done);
    // Cleared for the next case, since copyFile never replaces an existing file.
    std::filesystem::remove(dir + "/copy");
  }
}

// Staged copies of the user's files are theirs alone, whatever the umask
// and whatever the source's mode.
TEST_F(PosixFilesTest, NewFilesAndFoldersArePrivateWhateverTheUmask) {
  writeAll(dir + "/shared.txt", "for everyone");
  chmod((dir + "/shared.txt").c_str(), 0644);
  auto mode = [](const std::string &path) {
    struct stat info;
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    // Only the permission bits, without the file type.
    return info.st_mode & 07777;
  };
  // Under 0277 even the owner loses write and search, so 0700 after it shows the modes are not
  // left to the umask; under 0 nothing would be taken from group and others.
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
    SCOPED_TRACE(mask);
    mode_t previous = umask(mask);
    // Each mask gets its own top folder, named in decimal: m0, m18, m191.
    std::string top = dir + "/m" + std::to_string(mask);
    EXPECT_TRUE(files.createFolders(top + "/attachments"));
    EXPECT_EQ(
        files.copyFile(dir + "/shared.txt", top + "/attachments/copy", kBound),
        FileWrite::done);
    EXPECT_EQ(files.createFile(top + "/attachments/new", "x"), FileWrite::done);
    umask(previous);
    EXPECT_EQ(mode(top), 0700u);
    EXPECT_EQ(mode(top + "/attachments"), 0700u);
    // The source is 0644, so 0600 shows its mode is not carried over.
    EXPECT_EQ(mode(top + "/attachments/copy"), 0600u);
    EXPECT_EQ(mode(top + "/attachments/new"), 0600u);
  }
}
