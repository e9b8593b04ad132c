#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/PosixFiles.h"

using platform::ItemKind;
using platform::linux_impl::PosixFiles;

namespace {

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
  EXPECT_EQ(files.itemKind(dir + "/dangling"), ItemKind::Missing);
  EXPECT_EQ(files.itemKind(dir + "/nothing"), ItemKind::Missing);
  EXPECT_EQ(files.fileSize(dir + "/link-to-file"), 3u);
  EXPECT_EQ(files.fileSize(dir + "/nothing"), std::nullopt);
}

TEST_F(PosixFilesTest, SizeOfASparseFileIsItsLength) {
  int fd = open((dir + "/sparse").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(fd, 104857601), 0);
  close(fd);
  EXPECT_EQ(files.fileSize(dir + "/sparse"), 104857601u);
}

TEST_F(PosixFilesTest, CopiesTheBytesBehindALinkIntoANewFile) {
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 131 % 251);
  writeAll(dir + "/original", bytes);
  std::filesystem::create_symlink(dir + "/original", dir + "/link");

  ASSERT_TRUE(files.copyFile(dir + "/link", dir + "/copy"));

  struct stat info;
  ASSERT_EQ(lstat((dir + "/copy").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "a copy is never a link";
  EXPECT_EQ(readAll(dir + "/copy"), bytes);
  // Changing the original later leaves the copy alone.
  writeAll(dir + "/original", "changed");
  EXPECT_EQ(readAll(dir + "/copy"), bytes);
}

TEST_F(PosixFilesTest, CopiesFilesWhoseSizeIsNotKnownInAdvance) {
  ASSERT_TRUE(files.copyFile("/proc/self/status", dir + "/status"));
  EXPECT_NE(readAll(dir + "/status").find("Name:"), std::string::npos);
}

TEST_F(PosixFilesTest, CopyNeverReplacesAndFailuresLeaveNothing) {
  writeAll(dir + "/source", "new");
  writeAll(dir + "/existing", "keep me");
  std::filesystem::create_directory(dir + "/folder");
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir + "/elsewhere",
                                  dir + "/dangling-destination");

  EXPECT_FALSE(files.copyFile(dir + "/source", dir + "/existing"));
  EXPECT_EQ(readAll(dir + "/existing"), "keep me");
  EXPECT_FALSE(files.copyFile(dir + "/source", dir + "/dangling-destination"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));

  for (const char *source : {"/folder", "/missing", "/pipe"}) {
    SCOPED_TRACE(source);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(files.copyFile(dir + source, dir + "/out"));
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
  }
  EXPECT_FALSE(files.copyFile(dir + "/source", dir + "/no-folder/out"));
}

TEST_F(PosixFilesTest, CreateFileWritesNewFilesOnly) {
  EXPECT_TRUE(
      files.createFile(dir + "/picture.png", std::string("\x89PNG\0x", 6)));
  EXPECT_EQ(readAll(dir + "/picture.png"), std::string("\x89PNG\0x", 6));
  EXPECT_FALSE(files.createFile(dir + "/picture.png", "other"));
  EXPECT_EQ(readAll(dir + "/picture.png"), std::string("\x89PNG\0x", 6));
  // A regular file where the folder should be.
  writeAll(dir + "/not-a-folder", "");
  EXPECT_FALSE(files.createFile(dir + "/not-a-folder/x.png", "x"));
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
