/*
 * Checks LinuxSystemTools against real bundles and images made on disk. SystemToolsTest creates
 * three Ed25519 keys and a bundle, signs the bundle with the developer key and countersigns it
 * with the release key. Each tools() call is built from the release key's public half in base64.
 * Parameterized suites change the sealed bundle in one way each, or write tar archives entry by
 * entry, and expect verification or attach to fail without leaving files behind. Other tests pin
 * the size bounds of attachImage and the link rule.
 */
#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "TempTree.h"
#include "platform/linux/BundleSignature.h"
#include "platform/linux/ImageArchive.h"
#include "platform/linux/LinuxSystemTools.h"

// The stand-ins for hdiutil, codesign, spctl and ditto on real files:
// bundles sealed and countersigned by the release tools' code, release
// images packed by them or written entry by entry to attack the extraction.

namespace fs = std::filesystem;
using namespace platform::linux_impl;

namespace {

std::string base64Of(const KeyBytes &bytes) {
  // The buffer is sized at 4 characters per 3 bytes, rounded up, and EVP_EncodeBlock's terminating
  // NUL fits in the string's own terminator. resize then keeps the returned count. For 32 bytes
  // that is 4 * 11 = 44 characters.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  text.resize(std::size_t(
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                      bytes.data(), int(bytes.size()))));
  return text;
}

class SystemToolsTest : public ::testing::Test {
protected:
  // Each test starts from a signed and countersigned bundle. Tests that change the bundle before
  // checking it sign it again.
  void SetUp() override {
    writeEd25519Key(tree.path("developer.key"));
    writeEd25519Key(tree.path("release.key"));
    writeEd25519Key(tree.path("other.key"));
    tree.makeBundle("Quorin.app", "app.quorin.razod", "1.1.0", "110");
    ASSERT_EQ(signBundle(app(), tree.path("developer.key")), std::nullopt);
    ASSERT_EQ(countersignBundle(app(), tree.path("release.key")), std::nullopt);
  }

  std::string app() const { return tree.path("Quorin.app"); }
  // Derived from the key file on every call, so each tools() object trusts the current release
  // key.
  std::string releaseKey() const {
    return base64Of(*publicKeyOfKeyFile(tree.path("release.key")));
  }

  platform::ToolResult codesignVerify(const std::string &bundle) {
    return tools().run("/usr/bin/codesign",
                       {"--verify", "--deep", "--strict", bundle});
  }
  // Status 0 accepts the bundle. The tests expect 3 when the countersignature is missing or was
  // made with another key.
  platform::ToolResult spctl(const std::string &bundle) {
    return tools().run("/usr/sbin/spctl", {"-a", "-t", "execute", bundle});
  }
  platform::ToolResult attach(const std::string &image,
                              const std::string &mountPoint) {
    return tools().run("/usr/bin/hdiutil",
                       {"attach", "-nobrowse", "-readonly", "-noautoopen",
                        "-mountpoint", mountPoint, image});
  }
  LinuxSystemTools tools() { return LinuxSystemTools(releaseKey()); }

  TempTree tree;
};

} // namespace

TEST_F(SystemToolsTest, ASealedCountersignedBundleVerifiesAndNamesItsTeam) {
  EXPECT_EQ(codesignVerify(app()).status, 0);
  auto accepted = spctl(app());
  EXPECT_EQ(accepted.status, 0) << accepted.output;

  auto described =
      tools().run("/usr/bin/codesign", {"-dv", "--verbose=2", app()});
  EXPECT_EQ(described.status, 0);
  std::string team =
      teamIdentifier(*publicKeyOfKeyFile(tree.path("developer.key")));
  // A team identifier is 10 characters long, and different keys give different identifiers.
  EXPECT_EQ(team.size(), 10u);
  // The newlines on both sides force a whole-line match, not a prefix of a longer identifier.
  EXPECT_NE(described.output.find("\nTeamIdentifier=" + team + "\n"),
            std::string::npos)
      << described.output;
  EXPECT_NE(team, teamIdentifier(*publicKeyOfKeyFile(tree.path("other.key"))));

  tree.makeBundle("Unsigned.app", "app.quorin.razod", "1.0.0", "100");
  auto unsigned_ = tools().run(
      "/usr/bin/codesign", {"-dv", "--verbose=2", tree.path("Unsigned.app")});
  EXPECT_NE(unsigned_.status, 0);
  EXPECT_EQ(unsigned_.output.find("TeamIdentifier="), std::string::npos);
  EXPECT_NE(codesignVerify(tree.path("Unsigned.app")).status, 0);
}

TEST_F(SystemToolsTest, DittoKeepsModesAndLinksSoTheCopyStillVerifies) {
  // A read-only folder shows whether ditto copies modes exactly. The bundle is sealed again first,
  // because a changed mode breaks the seal (see ChangedMode).
  chmod(tree.path("Quorin.app/Contents/Resources/app/public").c_str(), 0555);
  ASSERT_EQ(signBundle(app(), tree.path("developer.key")), std::nullopt);
  ASSERT_EQ(countersignBundle(app(), tree.path("release.key")), std::nullopt);
  auto copied =
      tools().run("/usr/bin/ditto", {app(), tree.path(".Quorin-update.app")});
  ASSERT_EQ(copied.status, 0) << copied.output;
  EXPECT_EQ(codesignVerify(tree.path(".Quorin-update.app")).status, 0);
  EXPECT_EQ(spctl(tree.path(".Quorin-update.app")).status, 0);
  EXPECT_TRUE(
      fs::is_symlink(tree.path(".Quorin-update.app/Contents/Resources/page")));

  EXPECT_NE(
      tools().run("/usr/bin/ditto", {app(), tree.path("missing/x/y")}).status,
      0);
}

struct Tamper {
  std::string name;
  std::function<void(TempTree &)> change;
};

class SealTamperTest : public SystemToolsTest,
                       public ::testing::WithParamInterface<Tamper> {};

TEST_P(SealTamperTest, BreaksTheSignatureAndTheNotarization) {
  GetParam().change(tree);
  auto verified = codesignVerify(app());
  // Exactly 1, as opposed to the -1 and 2 seen in AnUnknownToolCannotBeStarted.
  EXPECT_EQ(verified.status, 1) << verified.output;
  EXPECT_NE(spctl(app()).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SealTamperTest,
    ::testing::Values(
        Tamper{"ExtraFile",
               [](TempTree &t) {
                 t.write("Quorin.app/Contents/Resources/extra.js", "x");
               }},
        Tamper{"ExtraFolder",
               [](TempTree &t) {
                 fs::create_directory(t.path("Quorin.app/Contents/Plugins"));
               }},
        Tamper{"ChangedFile",
               [](TempTree &t) {
                 t.write("Quorin.app/Contents/Resources/app/server.mjs",
                         "// evil\n");
               }},
        Tamper{"ChangedMode",
               [](TempTree &t) {
                 chmod(t.path("Quorin.app/Contents/Resources/app/server.mjs")
                           .c_str(),
                       0755);
               }},
        Tamper{"MissingFile",
               [](TempTree &t) {
                 fs::remove(t.path("Quorin.app/Contents/MacOS/Quorin"));
               }},
        Tamper{"RetargetedLink",
               [](TempTree &t) {
                 // page is moved from app/public to app, another folder that exists, so the seal
                 // covers the link's target text and not only what it reaches.
                 auto link = t.path("Quorin.app/Contents/Resources/page");
                 fs::remove(link);
                 fs::create_directory_symlink("app", link);
               }},
        Tamper{"UnknownSignatureFile",
               [](TempTree &t) {
                 t.write("Quorin.app/Contents/_CodeSignature/Extra", "x");
               }},
        Tamper{"ResealedWithoutTheKey",
               [](TempTree &t) {
                 // The seal lists the change, but its signature no longer
                 // matches it.
                 t.write("Quorin.app/Contents/Resources/app/server.mjs", "2");
                 std::string seal =
                     t.read("Quorin.app/Contents/_CodeSignature/CodeResources");
                 // line is the index just after the preceding newline, so at - line is the length
                 // of the fields before the path. Those fields are replaced and the rest of the
                 // seal is kept.
                 auto at = seal.find("Contents/Resources/app/server.mjs");
                 auto line = seal.rfind('\n', at) + 1;
                 seal.replace(line, at - line,
                              "file 0644 "
                              "d4735e3a265e16eee03f59718b9b5d03019c07d8b6c51f"
                              "90da3a666eec13ab35 ");
                 t.write("Quorin.app/Contents/_CodeSignature/CodeResources",
                         seal);
               }}),
    [](const auto &info) { return info.param.name; });

TEST_F(SystemToolsTest, NotarizationNeedsTheReleaseKeysCountersignature) {
  // Signed again by the developer: the countersignature is gone.
  ASSERT_EQ(signBundle(app(), tree.path("developer.key")), std::nullopt);
  EXPECT_EQ(codesignVerify(app()).status, 0);
  // spctl gives 3 with no countersignature, and below also with one from a key other than the
  // release key that tools() was given.
  EXPECT_EQ(spctl(app()).status, 3);

  ASSERT_EQ(countersignBundle(app(), tree.path("other.key")), std::nullopt);
  auto rejected = spctl(app());
  EXPECT_EQ(rejected.status, 3);
  EXPECT_NE(rejected.output.find("rejected"), std::string::npos);

  // A bundle signed by another developer verifies as itself.
  ASSERT_EQ(signBundle(app(), tree.path("other.key")), std::nullopt);
  EXPECT_EQ(codesignVerify(app()).status, 0);
}

TEST_F(SystemToolsTest, AttachExtractsAPackedImageAndDetachRemovesIt) {
  chmod(tree.path("Quorin.app/Contents/Resources/app/public").c_str(), 0555);
  ASSERT_EQ(signBundle(app(), tree.path("developer.key")), std::nullopt);
  ASSERT_EQ(countersignBundle(app(), tree.path("release.key")), std::nullopt);
  // packImage writes a gzip tar image of the bundle, which attach then extracts at the mount
  // point.
  ASSERT_EQ(packImage(app(), tree.path("image.tar.gz")), std::nullopt);
  fs::create_directory(tree.path("mnt"));

  auto attached = attach(tree.path("image.tar.gz"), tree.path("mnt"));
  ASSERT_EQ(attached.status, 0) << attached.output;
  EXPECT_EQ(codesignVerify(tree.path("mnt/Quorin.app")).status, 0);
  EXPECT_EQ(spctl(tree.path("mnt/Quorin.app")).status, 0);

  auto detached =
      tools().run("/usr/bin/hdiutil", {"detach", "-force", tree.path("mnt")});
  EXPECT_EQ(detached.status, 0);
  // detach -force removes the extracted files and leaves the mount folder in place, empty.
  EXPECT_TRUE(fs::is_empty(tree.path("mnt")));
}

namespace {

// One tar entry as written. With hardLink, contents is the linked path and no data follows. For
// AE_IFLNK, contents is the symlink target. For a regular file, contents is its data.
struct RawEntry {
  std::string path;
  unsigned type = AE_IFREG;
  std::string contents; // a file's bytes or a link's target
  bool hardLink = false;
};

void writeArchive(const std::string &file,
                  const std::vector<RawEntry> &entries) {
  archive *out = archive_write_new();
  archive_write_set_format_pax_restricted(out);
  archive_write_open_filename(out, file.c_str());
  // Entries are written in the given order, so later ones can build on earlier ones, as a file
  // written through a link does.
  for (const auto &raw : entries) {
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, raw.path.c_str());
    archive_entry_set_filetype(entry, raw.type);
    archive_entry_set_perm(entry, raw.type == AE_IFDIR ? 0755 : 0644);
    if (raw.hardLink)
      archive_entry_set_hardlink(entry, raw.contents.c_str());
    else if (raw.type == AE_IFLNK)
      archive_entry_set_symlink(entry, raw.contents.c_str());
    else if (raw.type == AE_IFREG)
      archive_entry_set_size(entry, la_int64_t(raw.contents.size()));
    archive_write_header(out, entry);
    // Only regular files that are not hard links carry data, matching the size set above.
    if (raw.type == AE_IFREG && !raw.hardLink)
      archive_write_data(out, raw.contents.data(), raw.contents.size());
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

struct Hostile {
  std::string name;
  std::vector<RawEntry> entries;
};

void PrintTo(const Hostile &hostile, std::ostream *out) {
  *out << hostile.name;
}

const RawEntry kAppFolder{"Quorin.app/", AE_IFDIR, ""};
const RawEntry kPlist{"Quorin.app/Contents/Info.plist", AE_IFREG, "<plist/>"};

} // namespace

class HostileImageTest : public SystemToolsTest,
                         public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileImageTest, IsRefusedAndLeavesNothing) {
  writeArchive(tree.path("image.tar"), GetParam().entries);
  fs::create_directory(tree.path("deep"));
  fs::create_directory(tree.path("deep/mnt"));
  auto attached = attach(tree.path("image.tar"), tree.path("deep/mnt"));
  // Every case must fail with status 1 and the text attach failed, and leave the mount folder
  // empty.
  EXPECT_EQ(attached.status, 1);
  EXPECT_NE(attached.output.find("attach failed"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(tree.path("deep/mnt")));
  // Under deep/mnt, a path that climbs two levels, such as Quorin.app/../../escaped, lands at
  // deep/escaped, which this count of 1 catches. The two checks below cover the tree root and the
  // absolute path.
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.path("deep")),
                          fs::directory_iterator()),
            1);
  EXPECT_FALSE(fs::exists(tree.path("escaped")));
  EXPECT_FALSE(fs::exists("/tmp/quorin-escaped"));
}

// In LinkClimbingAfterAName, x reads Contents/up/../../escaped, which reduces by text to
// Quorin.app/escaped. But up points at Quorin.app, so through the link it reaches deep/escaped.
// SameFileTwice repeats a path so that a later entry meets an existing file.
INSTANTIATE_TEST_SUITE_P(
    Entries, HostileImageTest,
    ::testing::Values(
        Hostile{"AbsolutePath",
                {kAppFolder, kPlist, {"/tmp/quorin-escaped", AE_IFREG, "x"}}},
        Hostile{
            "DotDot",
            {kAppFolder, kPlist, {"Quorin.app/../../escaped", AE_IFREG, "x"}}},
        Hostile{"AbsoluteLink",
                {kAppFolder, kPlist, {"Quorin.app/etc", AE_IFLNK, "/etc"}}},
        Hostile{"LinkClimbingOut",
                {kAppFolder, kPlist, {"Quorin.app/up", AE_IFLNK, "../.."}}},
        Hostile{"LinkClimbingAfterAName",
                {kAppFolder,
                 kPlist,
                 {"Quorin.app/Contents/up", AE_IFLNK, ".."},
                 {"Quorin.app/Contents/x", AE_IFLNK, "up/../../escaped"}}},
        Hostile{"WriteThroughALink",
                {kAppFolder,
                 {"Quorin.app/top", AE_IFLNK, ".."},
                 {"Quorin.app/top/escaped", AE_IFREG, "x"}}},
        Hostile{"HardLink",
                {kAppFolder,
                 kPlist,
                 {"Quorin.app/copy", AE_IFREG, "Quorin.app/Contents/Info.plist",
                  true}}},
        Hostile{"DeviceFile", {kAppFolder, {"Quorin.app/disk", AE_IFBLK, ""}}},
        Hostile{"Fifo", {kAppFolder, {"Quorin.app/pipe", AE_IFIFO, ""}}},
        Hostile{"SameFileTwice",
                {kAppFolder, kPlist, {kPlist.path, AE_IFREG, "again"}}}),
    [](const auto &info) { return info.param.name; });

TEST_F(SystemToolsTest, AttachRefusesWhatIsNoImage) {
  tree.write("image.tar.gz", "a page of HTML, not an image");
  fs::create_directory(tree.path("mnt"));
  // Bytes that are no archive, an image that does not exist, and a mount point that does not exist
  // each give status 1.
  EXPECT_EQ(attach(tree.path("image.tar.gz"), tree.path("mnt")).status, 1);
  EXPECT_EQ(attach(tree.path("missing.tar.gz"), tree.path("mnt")).status, 1);
  EXPECT_EQ(attach(tree.path("image.tar.gz"), tree.path("no-mount")).status, 1);
  EXPECT_TRUE(fs::is_empty(tree.path("mnt")));
}

TEST_F(SystemToolsTest, AttachBoundsTheExtractedSize) {
  writeArchive(
      tree.path("image.tar"),
      {kAppFolder, {"Quorin.app/big", AE_IFREG, std::string(4096, 'x')}});
  fs::create_directory(tree.path("mnt"));
  // 4096 bytes of data against a bound of 4095 is refused and leaves nothing. The same archive
  // passes at 4096, so the bound is inclusive.
  auto refused = attachImage(tree.path("image.tar"), tree.path("mnt"),
                             {.maxBytes = 4095, .maxEntries = 10});
  EXPECT_NE(refused, std::nullopt);
  EXPECT_TRUE(fs::is_empty(tree.path("mnt")));
  EXPECT_EQ(attachImage(tree.path("image.tar"), tree.path("mnt"),
                        {.maxBytes = 4096, .maxEntries = 10}),
            std::nullopt);
}

// Holes count: two sparse files of 3 MiB each, a few bytes in the image,
// unpack to 6 MiB and are held to the bound by their logical size.
TEST_F(SystemToolsTest, AttachCountsSparseEntriesWithTheirHoles) {
  // 3 << 20 = 3 * 1048576 = 3145728 bytes.
  constexpr off_t logical = 3 << 20;
  for (const char *name : {"one", "two"}) {
    tree.write(std::string("app/Quorin.app/") + name, "");
    int fd = open(tree.path(std::string("app/Quorin.app/") + name).c_str(),
                  O_WRONLY);
    // Extends the empty file to exactly the logical size, with only its last 3 bytes written.
    ASSERT_EQ(pwrite(fd, "end", 3, logical - 3), 3);
    close(fd);
  }
  // GNU tar stores the holes as a map, as release tooling would.
  std::string command = "tar --sparse -czf '" + tree.path("image.tar.gz") +
                        "' -C '" + tree.path("app") + "' Quorin.app";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The image stays far smaller than the 6 MiB it unpacks to.
  ASSERT_LT(std::filesystem::file_size(tree.path("image.tar.gz")), 4096u);
  fs::create_directory(tree.path("mnt"));

  // 2 * logical - 1 is one byte short of the two files' total, so attach is refused. Exactly 2 *
  // logical passes.
  EXPECT_NE(attachImage(tree.path("image.tar.gz"), tree.path("mnt"),
                        {.maxBytes = 2 * logical - 1, .maxEntries = 10}),
            std::nullopt);
  EXPECT_TRUE(fs::is_empty(tree.path("mnt")));
  EXPECT_EQ(attachImage(tree.path("image.tar.gz"), tree.path("mnt"),
                        {.maxBytes = 2 * logical, .maxEntries = 10}),
            std::nullopt);
  EXPECT_EQ(fs::file_size(tree.path("mnt/Quorin.app/two")),
            std::uintmax_t(logical));
}

// A target is resolved against the link's folder, so a/b/link may climb two levels but not three.
// .. counts only before any name, so x/.. fails even though it stays in a. Absolute and empty
// targets fail too.
TEST(LinkStaysInside, ClimbsOnlyAtTheStartAndNoHigherThanItsFolder) {
  EXPECT_TRUE(linkStaysInside("a/b/link", "../x"));
  EXPECT_TRUE(linkStaysInside("a/b/link", "../../x"));
  EXPECT_TRUE(linkStaysInside("a/link", "./x/./y"));
  EXPECT_FALSE(linkStaysInside("a/b/link", "../../../x"));
  EXPECT_FALSE(linkStaysInside("a/link", "x/../../y"));
  EXPECT_FALSE(linkStaysInside("a/link", "x/.."));
  EXPECT_FALSE(linkStaysInside("link", "/abs"));
  EXPECT_FALSE(linkStaysInside("link", ""));
}

TEST(SystemTools, AnUnknownToolCannotBeStarted) {
  LinuxSystemTools tools("");
  // With an empty release key, a path outside the known tools is never started and gives -1.
  // hdiutil with info is started and returns 2.
  EXPECT_EQ(tools.run("/bin/true", {}).status, -1);
  EXPECT_EQ(tools.run("/usr/bin/hdiutil", {"info"}).status, 2);
}
