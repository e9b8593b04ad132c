/*
 * Tests ArchiveReleaseImages extraction on real files with libarchive. The fixture writes a
 * signing key and a bundle into a temporary tree and extracts into deep/out, two levels below the
 * tree, so an entry that climbs out of the output has somewhere visible to land. Sealed bundles
 * are packed with packImage, and their seals are checked after extraction and after copyTree.
 * Hand-built images come from writeArchive and writeBomb, and each refused image must leave the
 * output folder empty. Size bounds are checked against plain file sizes, a size declared only in a
 * header, and the logical size of sparse files.
 */
#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TempTree.h"
#include "platform/linux/ArchiveReleaseImages.h"
#include "platform/linux/PosixFiles.h"
#include "release/BundleSeal.h"
#include "release/ExtractionRules.h"

// Release images on real files: bundles sealed by the release code, packed
// and extracted by libarchive, and images written entry by entry to attack
// the extraction.

namespace fs = std::filesystem;
using namespace platform::linux_impl;

namespace {

class ArchiveReleaseImagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    writeEd25519Key(tree.path("developer.key"));
    tree.makeBundle("Quorin.app", "app.quorin.razod", "1.1.0", "110");
    fs::create_directory(tree.path("deep"));
    fs::create_directory(tree.path("deep/out"));
  }

  std::string app() const { return tree.path("Quorin.app"); }
  std::string out() const { return tree.path("deep/out"); }

  void seal() {
    auto key = Ed25519SigningKey::fromPem(tree.read("developer.key"));
    ASSERT_TRUE(key);
    ASSERT_EQ(release::signBundle(files, app(), *key), std::nullopt);
  }

  std::optional<std::string> extract(const std::string &image,
                                     release::ImageLimits limits = {}) {
    // Leaving limits at {} builds the rules from the default ImageLimits.
    release::ExtractionRules rules(limits);
    return images.extract(image, out(), rules);
  }

  TempTree tree;
  PosixFiles files;
  ArchiveReleaseImages images;
};

TEST_F(ArchiveReleaseImagesTest,
       APackedSealedBundleComesOutAndCopiesStillSealed) {
  // The folder is made read-only before sealing. The packed image, the extraction and copyTree
  // must all carry that mode through with the seal still valid.
  chmod(tree.path("Quorin.app/Contents/Resources/app/public").c_str(), 0555);
  seal();
  ASSERT_EQ(packImage(app(), tree.path("image.tar.gz")), std::nullopt);

  ASSERT_EQ(extract(tree.path("image.tar.gz")), std::nullopt);
  std::string extracted = out() + "/Quorin.app";
  EXPECT_EQ(release::verifySeal(files, extracted), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(extracted + "/Contents/Resources/page"));

  std::string copy = tree.path(".Quorin-update.app");
  ASSERT_TRUE(files.copyTree(extracted, copy));
  EXPECT_EQ(release::verifySeal(files, copy), std::nullopt);
  // copyTree returns false when the destination's parent folders do not exist.
  EXPECT_FALSE(files.copyTree(extracted, tree.path("missing/x/y")));

  // A mode changed on disk breaks the seal.
  chmod((copy + "/Contents/MacOS/Quorin").c_str(), 0700);
  auto fault = release::verifySeal(files, copy);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, release::SealFault::Kind::contentsDiffer);
}

struct RawEntry {
  std::string path;
  unsigned type = AE_IFREG;
  std::string contents; // a file's bytes or a link's target
  // For a hard link, contents holds the path of the target entry, and the entry is written as a
  // header with no data.
  bool hardLink = false;
  unsigned mode = 0; // 0: 0755 for folders, 0644 otherwise
};

// Writes a tar image, gzip-compressed when `gzip`.
void writeArchive(const std::string &file, const std::vector<RawEntry> &entries,
                  bool gzip = false) {
  archive *out = archive_write_new();
  // Restricted pax format still carries the links, special file types and set-id modes that the
  // hostile cases use.
  archive_write_set_format_pax_restricted(out);
  if (gzip)
    archive_write_add_filter_gzip(out);
  archive_write_open_filename(out, file.c_str());
  for (const auto &raw : entries) {
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, raw.path.c_str());
    archive_entry_set_filetype(entry, raw.type);
    // An explicit mode such as 04755 is kept as given. A folder with mode 0 gets 0755, and
    // anything else with mode 0 gets 0644.
    archive_entry_set_perm(entry, raw.mode               ? raw.mode
                                  : raw.type == AE_IFDIR ? 0755
                                                         : 0644);
    if (raw.hardLink)
      archive_entry_set_hardlink(entry, raw.contents.c_str());
    else if (raw.type == AE_IFLNK)
      archive_entry_set_symlink(entry, raw.contents.c_str());
    else if (raw.type == AE_IFREG)
      archive_entry_set_size(entry, la_int64_t(raw.contents.size()));
    archive_write_header(out, entry);
    // Data follows only a regular file's header. A hard link's size is never set, so nothing
    // follows its header.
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

// A gzip image of a few hundred bytes whose one file announces `stated`
// bytes: it ends right after that file's header, before the zeros a real
// bomb would inflate to.
void writeBomb(const std::string &file, la_int64_t stated) {
  // The tar is collected in memory through a write callback, which stops accepting bytes once full
  // is set.
  struct Sink {
    std::string tar;
    bool full = false;
  } sink;
  archive *tar = archive_write_new();
  archive_write_set_format_ustar(tar);
  // With 0 bytes per block, each write goes straight to the callback instead of being held until a
  // whole block is ready.
  archive_write_set_bytes_per_block(tar, 0);
  archive_write_open(
      tar, &sink, nullptr,
      [](archive *, void *data, const void *bytes, size_t length) {
        auto *to = static_cast<Sink *>(data);
        if (to->full)
          return la_ssize_t(-1);
        to->tar.append(static_cast<const char *>(bytes), length);
        return la_ssize_t(length);
      },
      nullptr);
  archive_entry *entry = archive_entry_new();
  archive_entry_set_pathname(entry, "Quorin.app/bomb");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, stated);
  archive_write_header(tar, entry);
  // After the header, the callback fails every write. The data padding and end-of-archive blocks
  // that freeing the archive would emit are dropped, so the tar ends right after the header.
  sink.full = true; // no padding up to the stated size
  archive_write_free(tar);

  archive *gzip = archive_write_new();
  // Raw format writes the single entry's bytes with no container, so the file is the tar alone,
  // compressed with gzip.
  archive_write_set_format_raw(gzip);
  archive_write_add_filter_gzip(gzip);
  archive_write_open_filename(gzip, file.c_str());
  archive_entry_clear(entry);
  archive_entry_set_pathname(entry, "image.tar");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, la_int64_t(sink.tar.size()));
  archive_write_header(gzip, entry);
  archive_write_data(gzip, sink.tar.data(), sink.tar.size());
  archive_write_close(gzip);
  archive_write_free(gzip);
  archive_entry_free(entry);
}

// Each hostile case shares these valid entries, so its refusal must come from its one bad entry
// and not from a missing bundle.
const RawEntry kAppFolder{"Quorin.app/", AE_IFDIR, ""};
const RawEntry kPlist{"Quorin.app/Contents/Info.plist", AE_IFREG, "<plist/>"};

} // namespace

class HostileImageTest : public ArchiveReleaseImagesTest,
                         public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileImageTest, IsRefusedAndLeavesNothing) {
  writeArchive(tree.path("image.tar.gz"), GetParam().entries, true);
  EXPECT_NE(extract(tree.path("image.tar.gz")), std::nullopt);
  // Valid entries written before the bad one must also be gone, so a refused image leaves no
  // partial extraction.
  EXPECT_TRUE(fs::is_empty(out()));
  // deep must hold only out. "Quorin.app/../../escaped" resolves from out to deep/escaped, so it
  // would show up here as a second entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.path("deep")),
                          fs::directory_iterator()),
            1);
  EXPECT_FALSE(fs::exists(tree.path("escaped")));
  EXPECT_FALSE(fs::exists("/tmp/quorin-escaped"));
}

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
        Hostile{"WriteThroughALink",
                {kAppFolder,
                 {"Quorin.app/top", AE_IFLNK, "."},
                 {"Quorin.app/top/escaped", AE_IFREG, "x"}}},
        Hostile{"HardLink",
                {kAppFolder,
                 kPlist,
                 {"Quorin.app/copy", AE_IFREG, "Quorin.app/Contents/Info.plist",
                  true}}},
        Hostile{"DeviceFile", {kAppFolder, {"Quorin.app/disk", AE_IFBLK, ""}}},
        Hostile{"Fifo", {kAppFolder, {"Quorin.app/pipe", AE_IFIFO, ""}}},
        Hostile{"SetUserIdFile",
                {kAppFolder,
                 {"Quorin.app/tool", AE_IFREG, "#!/bin/sh\n", false, 04755}}},
        Hostile{
            "SetGroupIdFolder",
            {kAppFolder, {"Quorin.app/shared", AE_IFDIR, "", false, 02775}}},
        Hostile{"SameFileTwice",
                {kAppFolder, kPlist, {kPlist.path, AE_IFREG, "again"}}}),
    [](const auto &info) { return info.param.name; });

// Three inputs are refused here: bytes that are not an archive, a file that does not exist, and a
// destination folder that does not exist.
TEST_F(ArchiveReleaseImagesTest, RefusesWhatIsNoImage) {
  tree.write("image.tar.gz", "a page of HTML, not an image");
  EXPECT_NE(extract(tree.path("image.tar.gz")), std::nullopt);
  EXPECT_NE(extract(tree.path("missing.tar.gz")), std::nullopt);
  release::ExtractionRules rules;
  EXPECT_NE(
      images.extract(tree.path("image.tar.gz"), tree.path("no-folder"), rules),
      std::nullopt);
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(ArchiveReleaseImagesTest, AGzipBombOverFourGiBIsRefusedAtItsHeader) {
  // (4 << 30) + 1 = 4294967297 bytes is stated in a header that is backed by under 4096 bytes. The
  // refusal message shows that the size is rejected from the header, before any data is inflated.
  writeBomb(tree.path("bomb.tar.gz"), (la_int64_t(4) << 30) + 1);
  ASSERT_LT(fs::file_size(tree.path("bomb.tar.gz")), 4096u);
  auto refused = extract(tree.path("bomb.tar.gz"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "the image is too large");
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(ArchiveReleaseImagesTest, BoundsTheExtractedSize) {
  writeArchive(
      tree.path("image.tar"),
      {kAppFolder, {"Quorin.app/big", AE_IFREG, std::string(4096, 'x')}});
  // The file holds 4096 bytes. A bound of 4095 is refused and leaves out empty, while 4096 passes,
  // so the bound is inclusive.
  EXPECT_NE(extract(tree.path("image.tar"), {.maxBytes = 4095}), std::nullopt);
  EXPECT_TRUE(fs::is_empty(out()));
  EXPECT_EQ(extract(tree.path("image.tar"), {.maxBytes = 4096}), std::nullopt);
  EXPECT_EQ(fs::file_size(out() + "/Quorin.app/big"), 4096u);
}

// Holes count: two sparse files of 3 MiB each, a few bytes in the image,
// unpack to 6 MiB and are held to the bound by their logical size.
TEST_F(ArchiveReleaseImagesTest, CountsSparseEntriesWithTheirHoles) {
  // logical = 3 << 20 = 3145728 bytes. Writing 3 bytes at offset 3145725 leaves a hole in front of
  // them.
  constexpr off_t logical = 3 << 20;
  fs::create_directories(tree.path("sparse/Quorin.app"));
  for (const char *name : {"one", "two"}) {
    std::string file = tree.path(std::string("sparse/Quorin.app/") + name);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(pwrite(fd, "end", 3, logical - 3), 3);
    close(fd);
  }
  // GNU tar stores the holes as a map, as release tooling would.
  std::string command = "tar --sparse -czf '" + tree.path("image.tar.gz") +
                        "' -C '" + tree.path("sparse") + "' Quorin.app";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The compressed image is under 4096 bytes, so only the logical sizes can exceed the bounds
  // tried below.
  ASSERT_LT(fs::file_size(tree.path("image.tar.gz")), 4096u);

  // Two files of 3145728 bytes add up to 6291456. A bound of 6291455 is refused, and 6291456 is
  // accepted.
  EXPECT_NE(extract(tree.path("image.tar.gz"), {.maxBytes = 2 * logical - 1}),
            std::nullopt);
  EXPECT_TRUE(fs::is_empty(out()));
  EXPECT_EQ(extract(tree.path("image.tar.gz"), {.maxBytes = 2 * logical}),
            std::nullopt);
  EXPECT_EQ(fs::file_size(out() + "/Quorin.app/two"), std::uintmax_t(logical));
}
