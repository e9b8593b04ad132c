#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "TestReleaseKey.h"
#include "release/BundleSeal.h"
#include "release/TeamIdentifier.h"
#include "support/FakePlatform.h"

// Seals, team identifiers and countersignatures on bundles in the fake file
// system, signed with keys made for the test.

namespace {

constexpr const char *kApp = "/build/Quorin.app";
const std::string kRecords = std::string(kApp) + "/Contents/_CodeSignature";

// Public: the tamper table changes the bundle through it.
class BundleSealTest : public ::testing::Test {
public:
  BundleSealTest() {
    files.addFile(path("Contents/Info.plist"), R"({"CFBundleVersion":"1"})");
    files.addFile(path("Contents/MacOS/Quorin"), "binary", 0755);
    files.addLink(path("Contents/Current"), "MacOS");
    files.addFolder(path("Contents/Empty"), 0700);
  }

  static std::string path(const std::string &relative) {
    return std::string(kApp) + "/" + relative;
  }
  static Ed25519SigningKey keyOf(const TestReleaseKey &key) {
    return *Ed25519SigningKey::fromPem(key.pem());
  }

  void sealAndCountersign() {
    ASSERT_EQ(release::signBundle(files, kApp, keyOf(developer)), std::nullopt);
    ASSERT_EQ(release::countersignBundle(files, kApp, keyOf(releaseKey)),
              std::nullopt);
  }

  // Replaces the seal with `seal`, validly signed by the developer: a list
  // the developer's key vouches for but the tree does not match.
  void resign(const std::string &seal) {
    files.nodes.at(kRecords + "/CodeResources").contents = seal;
    files.nodes.at(kRecords + "/CodeSignature").contents =
        "quorin-code-signature 1\nkey " +
        base64Of(keyOf(developer).publicKey()) + "\nsignature " +
        base64Of(developer.sign(seal)) + "\n";
  }

  std::string &contentsOf(const std::string &relative) {
    return files.nodes.at(path(relative)).contents;
  }

  Bytes releasePublicKey() const { return keyOf(releaseKey).publicKey(); }
  std::string seal() {
    return contentsOf("Contents/_CodeSignature/CodeResources");
  }

  FakeFiles files;
  TestReleaseKey developer, otherDeveloper, releaseKey;
};

TEST_F(BundleSealTest, ASealListsEveryItemSortedByPathWithItsModeAndDigest) {
  auto seal = release::sealOf(files, kApp);
  ASSERT_TRUE(std::holds_alternative<std::string>(seal));
  EXPECT_EQ(std::get<std::string>(seal),
            "quorin-code-resources 1\n"
            "dir 0755 - Contents\n"
            "link 0777 "
            "ba3cb005cef1d595c796a558ace487c92e591017e0ccd0015a5d2c22cdae44e4 "
            "Contents/Current\n"
            "dir 0700 - Contents/Empty\n"
            "file 0644 "
            "29335b47f747b345e60865511dc7bfa0fb17a0fa085fcefe933b754b48a40088 "
            "Contents/Info.plist\n"
            "dir 0755 - Contents/MacOS\n"
            "file 0755 "
            "9a3a45d01531a20e89ac6ae10b0b0beb0492acd7216a368aa062d1a5fecaf9cd "
            "Contents/MacOS/Quorin\n");
}

TEST_F(BundleSealTest, ASealedCountersignedBundleVerifiesAndNamesItsTeam) {
  sealAndCountersign();
  EXPECT_EQ(release::verifySeal(files, kApp), std::nullopt);
  EXPECT_EQ(release::checkCountersignature(files, kApp, releasePublicKey()),
            std::nullopt);
  EXPECT_EQ(release::teamOf(files, kApp),
            release::teamIdentifier(keyOf(developer).publicKey()));
  EXPECT_NE(release::teamOf(files, kApp),
            release::teamIdentifier(keyOf(otherDeveloper).publicKey()));

  // A copy verifies as well: nothing in the seal names where it is.
  files.addFolder("/Applications");
  ASSERT_TRUE(files.copyTree(kApp, "/Applications/.Quorin-update.app"));
  EXPECT_EQ(release::verifySeal(files, "/Applications/.Quorin-update.app"),
            std::nullopt);
}

TEST(TeamIdentifier, IsTheStartOfTheBase32OfTheKeysSha256) {
  // SHA-256 of 32 zero bytes: 66687aadf862bd77...
  EXPECT_EQ(release::teamIdentifier(Bytes(32, 0)), "MZUHVLPYMK");
  EXPECT_EQ(release::teamIdentifier(Bytes(32, 0)).size(), 10u);
  EXPECT_NE(release::teamIdentifier(Bytes(32, 1)), "MZUHVLPYMK");
}

TEST_F(BundleSealTest, AnUnsignedBundleHasNoTeam) {
  EXPECT_EQ(release::teamOf(files, kApp), std::nullopt);
  EXPECT_EQ(release::verifySeal(files, kApp)->kind,
            release::SealFault::Kind::notSigned);
}

struct Tamper {
  std::string name;
  std::function<void(BundleSealTest &)> change;
  release::SealFault::Kind fault;
};

void PrintTo(const Tamper &tamper, std::ostream *out) { *out << tamper.name; }

class SealTamperTest : public BundleSealTest,
                       public ::testing::WithParamInterface<Tamper> {};

TEST_P(SealTamperTest, IsFoundAndBreaksTheCountersignatureToo) {
  sealAndCountersign();
  GetParam().change(*this);
  auto fault = release::verifySeal(files, kApp);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, GetParam().fault) << fault->detail;
  EXPECT_TRUE(release::checkCountersignature(files, kApp, releasePublicKey()));
}

using Kind = release::SealFault::Kind;
using T = BundleSealTest;

std::string withLine(std::string seal, const std::string &after,
                     const std::string &line) {
  auto at = seal.find(after);
  at = seal.find('\n', at) + 1;
  return seal.insert(at, line + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SealTamperTest,
    ::testing::Values(
        Tamper{"FileChanged",
               [](T &t) { t.contentsOf("Contents/MacOS/Quorin") = "other"; },
               Kind::contentsDiffer},
        Tamper{"ModeChanged",
               [](T &t) {
                 t.files.nodes.at(t.path("Contents/MacOS/Quorin")).mode = 0775;
               },
               Kind::contentsDiffer},
        Tamper{"LinkRetargeted",
               [](T &t) { t.contentsOf("Contents/Current") = "Resources"; },
               Kind::contentsDiffer},
        Tamper{"FileAdded",
               [](T &t) { t.files.addFile(t.path("Contents/extra"), "x"); },
               Kind::contentsDiffer},
        Tamper{"FileRemoved",
               [](T &t) { t.files.nodes.erase(t.path("Contents/Info.plist")); },
               Kind::contentsDiffer},
        Tamper{"EmptyFolderRemoved",
               [](T &t) { t.files.nodes.erase(t.path("Contents/Empty")); },
               Kind::contentsDiffer},
        Tamper{"FolderBecameALink",
               [](T &t) {
                 t.files.nodes.erase(t.path("Contents/Empty"));
                 t.files.addLink(t.path("Contents/Empty"), "MacOS");
               },
               Kind::contentsDiffer},
        // Lists the developer signed that do not match the tree.
        Tamper{"DuplicatePathInTheList",
               [](T &t) {
                 std::string seal = t.seal();
                 auto start = seal.find("file 0755");
                 std::string line =
                     seal.substr(start, seal.find('\n', start) - start);
                 t.resign(withLine(seal, line, line));
               },
               Kind::contentsDiffer},
        Tamper{"ListedPathMissingFromTheTree",
               [](T &t) {
                 t.resign(withLine(t.seal(), "Contents/Empty",
                                   "file 0644 " + std::string(64, '0') +
                                       " Contents/Ghost"));
               },
               Kind::contentsDiffer},
        Tamper{"ItemLeftOutOfTheList",
               [](T &t) {
                 std::string seal = t.seal();
                 auto start = seal.find("dir 0700");
                 t.resign(
                     seal.erase(start, seal.find('\n', start) + 1 - start));
               },
               Kind::contentsDiffer},
        Tamper{"SealChangedUnsigned",
               [](T &t) {
                 t.contentsOf("Contents/_CodeSignature/CodeResources") +=
                     "dir 0755 - Contents/Extra\n";
               },
               Kind::forged},
        Tamper{"SignedByAnotherKeyUnderThisKeysName",
               [](T &t) {
                 std::string &record =
                     t.contentsOf("Contents/_CodeSignature/CodeSignature");
                 record = record.substr(0, record.find("\nsignature ") + 1) +
                          "signature " +
                          base64Of(t.otherDeveloper.sign(t.seal())) + "\n";
               },
               Kind::forged},
        Tamper{"SignatureRemoved",
               [](T &t) {
                 t.files.nodes.erase(
                     t.path("Contents/_CodeSignature/CodeSignature"));
               },
               Kind::notSigned},
        Tamper{"SignatureGarbled",
               [](T &t) {
                 t.contentsOf("Contents/_CodeSignature/CodeSignature") =
                     "quorin-code-signature 1\nkey AAAA\nsignature !!\n";
               },
               Kind::malformed},
        Tamper{"UnknownRecord",
               [](T &t) {
                 t.files.addFile(t.path("Contents/_CodeSignature/Extra"), "x");
               },
               Kind::unsealedContents}),
    [](const auto &info) { return info.param.name; });

TEST_F(BundleSealTest, TheCountersignatureMustBeTheReleaseKeysOverThisSeal) {
  ASSERT_EQ(release::signBundle(files, kApp, keyOf(developer)), std::nullopt);
  EXPECT_EQ(release::checkCountersignature(files, kApp, releasePublicKey()),
            release::CountersignFault::missing);

  ASSERT_EQ(release::countersignBundle(files, kApp, keyOf(otherDeveloper)),
            std::nullopt);
  EXPECT_EQ(release::checkCountersignature(files, kApp, releasePublicKey()),
            release::CountersignFault::foreign);

  ASSERT_EQ(release::countersignBundle(files, kApp, keyOf(releaseKey)),
            std::nullopt);
  EXPECT_EQ(release::checkCountersignature(files, kApp, releasePublicKey()),
            std::nullopt);
  EXPECT_EQ(release::checkCountersignature(files, kApp, Bytes{}),
            release::CountersignFault::foreign);

  // Signing again makes a new seal; the old countersignature goes with it.
  files.addFile(path("Contents/Resources/new"), "x");
  ASSERT_EQ(release::signBundle(files, kApp, keyOf(developer)), std::nullopt);
  EXPECT_EQ(release::checkCountersignature(files, kApp, releasePublicKey()),
            release::CountersignFault::missing);
}

TEST_F(BundleSealTest, OnlyABundleWhoseSealHoldsIsCountersigned) {
  EXPECT_NE(release::countersignBundle(files, kApp, keyOf(releaseKey)),
            std::nullopt);
  ASSERT_EQ(release::signBundle(files, kApp, keyOf(developer)), std::nullopt);
  contentsOf("Contents/Info.plist") = "{}";
  EXPECT_NE(release::countersignBundle(files, kApp, keyOf(releaseKey)),
            std::nullopt);
  EXPECT_FALSE(files.exists(kRecords + "/Countersignature"));
}

} // namespace
