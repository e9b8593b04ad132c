/*
 * Checks that writes which run out of space report it and leave no partial files. Each test builds
 * a Report inside the callback given to onSmallFileSystem, together with the fixture's `disk`
 * folder. The callback returns the Report's text, and an empty string means every check held.
 * Source files are written by TempTree outside `disk`.
 */
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "LoopbackServer.h"
#include "SmallFileSystem.h"
#include "TempTree.h"
#include "platform/linux/CurlHttp.h"
#include "platform/linux/JsonUserDefaults.h"
#include "platform/linux/PosixFiles.h"

// Each test works on a real tmpfs of 256 KiB that fills up (ENOSPC), in a
// child process of its own; the child reports what did not hold.

namespace fs = std::filesystem;
using platform::FileWrite;

namespace {

// 262,144 bytes; the 1 MiB inputs are four times that, so they can never fit.
constexpr std::size_t kDiskSize = 256 * 1024;

// Collects what did not hold in the child.
struct Report {
  // One line per failed check. The text comes back as the callback's result, so the outcome is
  // judged where EXPECT_EQ runs.
  std::string problems;
  void check(bool held, const std::string &what) {
    if (!held)
      problems += what + "\n";
  }
};

// Takes up what room is left.
void fill(const std::string &path) {
  // Writes 4096-byte blocks until write returns 0 or -1, which on this disk means it is full.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

std::vector<std::string> namesIn(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename());
  // Sorted, so comparisons do not depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

class FullDiskTest : public ::testing::Test {
protected:
  // tree is declared before disk, so it exists when disk is initialized. Both are ready before
  // this body creates the folder.
  FullDiskTest() { fs::create_directory(disk); }

  TempTree tree;
  std::string disk = tree.path("disk");
};

} // namespace

TEST_F(FullDiskTest, StagedFilesAndPicturesSayNoSpaceAndLeaveNothing) {
  tree.write("big.bin", std::string(1 << 20, 'b'));
  tree.write("small.txt", "small");
  std::string big = tree.path("big.bin"), small = tree.path("small.txt");
  std::string problems = onSmallFileSystem(disk, kDiskSize, [&] {
    Report report;
    platform::linux_impl::PosixFiles files;
    std::string folder = disk + "/attachments";
    report.check(files.createFolders(folder), "the folder is made");
    report.check(files.copyFile(small, folder + "/1-small.txt", 1 << 30) ==
                     FileWrite::done,
                 "a file that fits is copied");
    report.check(files.copyFile(big, folder + "/2-big.bin", 1 << 30) ==
                     FileWrite::noSpace,
                 "a file that does not fit says so");
    report.check(files.createFile(folder + "/3-picture.png",
                                  std::string(1 << 20, 'p')) ==
                     FileWrite::noSpace,
                 "a picture that does not fit says so");
    // Only the copy that fit remains: the failed copy and picture left nothing.
    report.check(namesIn(folder) == std::vector<std::string>{"1-small.txt"},
                 "nothing half-written is left");
    return report.problems;
  });
  EXPECT_EQ(problems, "");
}

TEST_F(FullDiskTest, SettingsThatCannotBeWrittenKeepThePreviousFile) {
  std::string problems = onSmallFileSystem(disk, kDiskSize, [&] {
    Report report;
    std::string path = disk + "/config/defaults.json";
    {
      // The inner scope ends this instance before the file is reopened from disk.
      platform::linux_impl::JsonUserDefaults defaults(path);
      report.check(defaults.set("quorin.defaultBot", std::string("scout")),
                   "a value is written");
      // Uses up what room is left, so the 64 KiB value below cannot be written.
      fill(disk + "/filler");
      report.check(
          !defaults.set("quorin.defaultBot", std::string(64 * 1024, 'x')),
          "a value that cannot be written is not reported as set");
      report.check(defaults.stringValue("quorin.defaultBot") == "scout",
                   "the value is the previous one");
    }
    platform::linux_impl::JsonUserDefaults reopened(path);
    report.check(reopened.stringValue("quorin.defaultBot") == "scout",
                 "the previous file is intact");
    // Only the settings file remains, so no temporary file from the failed write is left.
    report.check(namesIn(disk + "/config") ==
                     std::vector<std::string>{"defaults.json"},
                 "no temporary file is left");
    return report.problems;
  });
  EXPECT_EQ(problems, "");
}

TEST_F(FullDiskTest, AnUpdateDownloadSaysNoSpaceAndLeavesNothing) {
  std::string body(1 << 20, 'u');
  LoopbackServer server([&](const std::string &) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  });
  // The child connects by address: curl starts no resolver thread for it.
  std::string url = server.url("/release.dmg");
  std::string problems = onSmallFileSystem(disk, kDiskSize, [&] {
    Report report;
    // Set inside the callback, so the download's temporary file goes to the small disk.
    setenv("TMPDIR", disk.c_str(), 1);
    platform::linux_impl::CurlDownload task;
    platform::HttpRequest request;
    request.url = url;
    request.timeout = 5;
    platform::DownloadResult result;
    platform::linux_impl::CurlHttp::performDownload(
        request, task, [&](platform::DownloadResult r) { result = r; });
    // noSpace is what tells a full disk apart from other failures; the error text is added to the
    // message.
    report.check(result.noSpace, "the full disk is told: " + result.error);
    report.check(!result.file, "no file is handed on");
    report.check(namesIn(disk).empty(), "no partial download is left");
    return report.problems;
  });
  EXPECT_EQ(problems, "");
}
