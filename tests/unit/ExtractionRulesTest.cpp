/*
 * Tests release::ExtractionRules by passing lists of fake image entries through FakeReleaseImages
 * into FakeFiles and then reading back the tree it wrote. The fixture registers the entries under
 * the content of one image file and extracts into one folder, so each test only builds entries and
 * checks paths. A refusal is any non-empty optional from extract. The hostile cases also require
 * that nothing at all was written, including entries that came before the bad one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestReleaseKey.h"
#include "release/BundleSeal.h"
#include "release/ExtractionRules.h"
#include "support/FakePlatform.h"

// What the extraction rules let out of a release image, on images of the
// fake platform read in order as the real reader reads them.

namespace {

using Type = platform::ImageEntry::Type;

constexpr const char *kImage = "/tmp/user/image";
constexpr const char *kFolder = "/tmp/user/extracted";

// The header fields are name, type, mode, size and link target, in that order, followed by the
// bytes. Folders carry size 0 and no bytes.
FakeImageEntry folder(const std::string &name, unsigned mode = 0755) {
  return {{name, Type::folder, mode, 0, ""}, ""};
}
FakeImageEntry file(const std::string &name, const std::string &bytes = "x",
                    unsigned mode = 0644) {
  // The declared size is taken from the bytes. The over-size cases below build their entries by
  // hand, with a large declared size and no bytes.
  return {{name, Type::file, mode, std::int64_t(bytes.size()), ""}, bytes};
}
FakeImageEntry link(const std::string &name, const std::string &target) {
  // Links always carry mode 0777 and size 0, with the target in the last header field.
  return {{name, Type::link, 0777, 0, target}, ""};
}

class ExtractionRulesTest : public ::testing::Test {
protected:
  ExtractionRulesTest() {
    // extract looks up its entries by the image file's content, not by its path.
    files.addFile(kImage, "image bytes");
    files.addFolder(kFolder, 0700);
  }

  std::optional<std::string> extract(const std::vector<FakeImageEntry> &entries,
                                     release::ImageLimits limits = {}) {
    // Replaces any list registered by an earlier call, so one test can extract several images in
    // turn.
    images.images["image bytes"] = entries;
    release::ExtractionRules rules(limits);
    return images.extract(kImage, kFolder, rules);
  }

  std::vector<std::string> extracted() const {
    auto paths = files.pathsUnder(kFolder);
    // The first listed path is kFolder itself, which exists from the constructor. Dropping it
    // leaves only what extraction wrote.
    paths.erase(paths.begin());
    return paths;
  }

  FakeFiles files;
  FakeReleaseImages images{files};
};

const FakeImageEntry kTop = folder("Quorin.app/");
const FakeImageEntry kPlist = file("Quorin.app/Contents/Info.plist");

TEST_F(ExtractionRulesTest, AdmitsFilesFoldersAndLinksInsideTheTree) {
  // Names spelled with ./, doubled slashes and a dot segment are accepted and land on their
  // normalized paths. The bare ./ entry adds no path of its own.
  EXPECT_EQ(extract({folder("./"), kTop, folder("Quorin.app/Contents"), kPlist,
                     link("Quorin.app/Contents/Current", "./Resources/x"),
                     link("Quorin.app/Contents/Up", "../Quorin.app"),
                     file("Quorin.app//./Contents/tool", "#!", 0755)}),
            std::nullopt);
  // Paths come back in byte order, so the uppercase names Current, Info.plist and Up sort before
  // the lowercase tool.
  EXPECT_EQ(extracted(),
            (std::vector<std::string>{
                std::string(kFolder) + "/Quorin.app",
                std::string(kFolder) + "/Quorin.app/Contents",
                std::string(kFolder) + "/Quorin.app/Contents/Current",
                std::string(kFolder) + "/Quorin.app/Contents/Info.plist",
                std::string(kFolder) + "/Quorin.app/Contents/Up",
                std::string(kFolder) + "/Quorin.app/Contents/tool"}));
  EXPECT_EQ(
      files.nodes.at(std::string(kFolder) + "/Quorin.app/Contents/tool").mode,
      0755u);
}

struct Hostile {
  std::string name;
  std::vector<FakeImageEntry> entries;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const Hostile &hostile, std::ostream *out) {
  *out << hostile.name;
}

class HostileEntriesTest : public ExtractionRulesTest,
                           public ::testing::WithParamInterface<Hostile> {};

// Most hostile images start with valid entries, so the empty tree shows that nothing before the
// bad entry is left behind.
TEST_P(HostileEntriesTest, AreRefusedAndLeaveNothing) {
  EXPECT_NE(extract(GetParam().entries), std::nullopt);
  EXPECT_TRUE(extracted().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Images, HostileEntriesTest,
    ::testing::Values(
        Hostile{"AbsolutePath", {kTop, kPlist, file("/tmp/escaped")}},
        Hostile{"DotDot", {kTop, kPlist, file("Quorin.app/../../escaped")}},
        Hostile{"DotDotInTheMiddle", {kTop, file("Quorin.app/a/../b")}},
        Hostile{"AbsoluteLink", {kTop, kPlist, link("Quorin.app/etc", "/etc")}},
        Hostile{"LinkClimbingOut",
                {kTop, kPlist, link("Quorin.app/up", "../..")}},
        Hostile{"LinkClimbingAfterAName",
                {kTop, link("Quorin.app/Contents/x", "a/../../../escaped")}},
        Hostile{"EmptyLink", {kTop, link("Quorin.app/none", "")}},
        Hostile{"WriteThroughALink",
                {kTop, link("Quorin.app/Contents", "Other"),
                 file("Quorin.app/Contents/Info.plist")}},
        Hostile{"HardLink",
                {kTop,
                 kPlist,
                 {{"Quorin.app/copy", Type::hardLink, 0644, 0,
                   "Quorin.app/Contents/Info.plist"},
                  ""}}},
        Hostile{"Device",
                {kTop, {{"Quorin.app/disk", Type::other, 0644, 0, ""}, ""}}},
        Hostile{"SetUserId", {kTop, file("Quorin.app/tool", "x", 04755)}},
        Hostile{"SetGroupId", {kTop, folder("Quorin.app/shared", 02755)}},
        Hostile{"SameFileTwice", {kTop, kPlist, file(kPlist.entry.name, "b")}},
        Hostile{"SameFileTwiceSpelledOtherwise",
                {kTop, kPlist, file("./Quorin.app/Contents//Info.plist")}},
        // Four GiB and one byte, announced by an entry of a tiny compressed
        // image: refused before anything is written.
        Hostile{"OverFourGiB",
                {kTop,
                 {{"Quorin.app/bomb", Type::file, 0644,
                   (std::int64_t(4) << 30) + 1, ""},
                  ""}}},
        Hostile{"OverFourGiBTogether",
                {kTop,
                 {{"Quorin.app/a", Type::file, 0644, std::int64_t(2) << 30, ""},
                  ""},
                 {{"Quorin.app/b", Type::file, 0644, std::int64_t(2) << 30, ""},
                  ""},
                 file("Quorin.app/c")}}),
    [](const auto &info) { return info.param.name; });

TEST_F(ExtractionRulesTest, BoundsEntriesAndBytes) {
  // Two four-byte files plus the folder make 8 bytes and 3 entries.
  std::vector<FakeImageEntry> image = {kTop, file("Quorin.app/a", "1234"),
                                       file("Quorin.app/b", "5678")};
  // 8 bytes exceed a maxBytes of 7. The next call fails in the same way, with 3 entries against 2.
  // The last call passes with exactly 8 and 3, so both bounds are inclusive.
  EXPECT_NE(extract(image, {.maxBytes = 7, .maxEntries = 10}), std::nullopt);
  EXPECT_NE(extract(image, {.maxBytes = 8, .maxEntries = 2}), std::nullopt);
  EXPECT_TRUE(extracted().empty());
  EXPECT_EQ(extract(image, {.maxBytes = 8, .maxEntries = 3}), std::nullopt);
}

// A target may only begin with dot-dots, at most as many as the folders above the link: a/b/link
// allows two. A dot-dot after a name, as in x/.., is refused even where it would stay inside, and
// absolute and empty targets are refused too.
TEST(LinkStaysInside, OnlyLeadingDotDotsWithinTheLinksDepth) {
  struct Case {
    const char *path, *target;
    bool inside;
  };
  for (const Case &c : std::vector<Case>{{"a/b/link", "../x", true},
                                         {"a/b/link", "../../x", true},
                                         {"a/link", "./x/./y", true},
                                         {"a/b/link", "../../../x", false},
                                         {"a/link", "x/../../y", false},
                                         {"a/link", "x/..", false},
                                         {"link", "/abs", false},
                                         {"link", "", false}})
    EXPECT_EQ(release::linkStaysInside(c.path, c.target), c.inside)
        << c.path << " -> " << c.target;
}

TEST_F(ExtractionRulesTest, ASealedBundleComesOutStillSealed) {
  TestReleaseKey developer;
  // The source bundle sits in the fake files outside kFolder and holds an executable with mode
  // 0755 and a relative link.
  files.addFile("/build/Quorin.app/Contents/MacOS/Quorin", "binary", 0755);
  files.addLink("/build/Quorin.app/Contents/Current", "MacOS");
  ASSERT_EQ(release::signBundle(files, "/build/Quorin.app",
                                *Ed25519SigningKey::fromPem(developer.pem())),
            std::nullopt);
  // imageOf packs the signed tree into entries under the top name, which extract then registers
  // and unpacks.
  EXPECT_EQ(extract(images.imageOf("/build/Quorin.app", "Quorin.app")),
            std::nullopt);
  // The seal verifies on the extracted copy, so extraction kept whatever signBundle covered.
  EXPECT_EQ(release::verifySeal(files, std::string(kFolder) + "/Quorin.app"),
            std::nullopt);
}

} // namespace
