/*
 * Runs the updater end to end against an HTTPS release server on real files in a temporary tree.
 * The fixture builds a signed running bundle and an unsigned newer one; the release tool or helper
 * methods then seal, pack and publish the new one, and each test drives check, download and
 * install by advancing a virtual clock. VirtualTimeCurl turns each libcurl transfer into a task on
 * that clock, so network work happens only inside advance. Every state the updater reports goes
 * into published for comparison. ReleaseTamperTest reuses the fixture, makes one change per case
 * to the bundle, image, manifest or target folder, and checks the exact error text and that
 * nothing is left behind.
 */
#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "ReleaseServer.h"
#include "TempTree.h"
#include "coding/Ed25519.h"
#include "platform/linux/ArchiveReleaseImages.h"
#include "platform/linux/CurlHttp.h"
#include "platform/linux/PlistBundle.h"
#include "platform/linux/PosixFiles.h"
#include "release/BundleSeal.h"
#include "support/FakePlatform.h"
#include "shell/PartServices.h"
#include "update/QuorinUpdater.h"

// Whole releases, made by the release tools, published by the HTTPS release
// server and taken by the updater: downloaded by libcurl (trusting only the
// test CA), checked, extracted, verified and copied on real files in a
// temporary folder. Time is virtual; each
// transfer runs when its task is due.

namespace fs = std::filesystem;
using nlohmann::json;
using namespace platform::linux_impl;

namespace {

// HTTPS_PKI_DIR is set by the build; keys and the release public key are read from it.
const std::string kPki = HTTPS_PKI_DIR;

std::string firstLine(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Hashes the whole file with SHA-256 and returns 64 lowercase hex digits, the form the manifest's
// sha256 field carries.
std::string sha256Of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in),
                    std::istreambuf_iterator<char>()};
  unsigned char digest[32];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(),
             nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i)
    text += {hex[digest[i] >> 4], hex[digest[i] & 15]};
  return text;
}

// Transfers through libcurl, run as tasks on the virtual clock.
class VirtualTimeCurl : public platform::Http {
public:
  explicit VirtualTimeCurl(VirtualClock &clock) : clock_(clock) {}
  void send(platform::HttpRequest request,
            std::function<void(platform::HttpResponse)> completion) override {
    // The transfer runs to completion inside the task, so completion is called on the test thread
    // during a clock advance, 0.01 virtual seconds after send.
    clock_.schedule(0.01, [request, completion] {
      completion(CurlHttp::perform(request));
    });
  }
  std::shared_ptr<platform::DownloadTask>
  download(platform::HttpRequest request,
           std::function<void(platform::DownloadResult)> completion) override {
    // The task object is returned at once; the scheduled lambda captures it, keeping it alive
    // until performDownload receives it.
    auto task = std::make_shared<CurlDownload>();
    clock_.schedule(
        0.01,
        [request, completion, task] {
          CurlHttp::performDownload(request, *task, completion);
        },
        /*background=*/true);
    return task;
  }

private:
  VirtualClock &clock_;
};

class ReleaseHttpsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(server.port(), 0) << "the release server did not start";
    fs::create_directories(tree.path("tmp"));
    fs::create_directories(tree.path("www"));
    // Points TMPDIR into the tree so temporary files made through the standard temporary folder
    // land where leftInTemporary looks.
    setenv("TMPDIR", tree.path("tmp").c_str(), 1);
    // Aims the updater at this server and the test release public key; TearDown restores the build
    // settings.
    QuorinReleaseConfiguration::overrideForTesting(
        {origin(), firstLine(kPki + "/release.pub"), "quorin"});

    // The running copy is 1.0.0 build 100 sealed with the developer key only; the
    // RunningCopyUnsigned case removes that seal to expect a refusal.
    tree.makeBundle("Applications/Quorin.app", "app.quorin.razod", "1.0.0",
                    "100");
    ASSERT_EQ(::release::signBundle(files, running(), keyOf("developer.key")),
              std::nullopt);
    // The new bundle, 1.1.0 build 110, stays unsealed here; each test seals it in its own way.
    tree.makeBundle("build/Quorin.app", "app.quorin.razod", "1.1.0", "110");

    // The fake bundle matches the running copy, so the check asks for version 1.0.0 build 100, as
    // the first request in the publish test shows.
    fake.bundle.path = running();
    fake.bundle.info = {{"CFBundleIdentifier", "app.quorin.razod"},
                        {"CFBundleShortVersionString", "1.0.0"},
                        {"CFBundleVersion", "100"}};
    updater.start();
    // onChange is set only after start(), so any state start() reports at once is not collected.
    updater.onChange = [this](const json &state) {
      published.push_back(state);
    };
  }

  void TearDown() override {
    // Undoes makeApplicationsReadOnly: detach the read-only bind mount, then give the owner write
    // access back, so the folder is writable again after every case.
    if (readOnlyMount)
      umount2(tree.path("Applications").c_str(), MNT_DETACH);
    fs::permissions(tree.path("Applications"), fs::perms::owner_all,
                    fs::perm_options::add);
    QuorinReleaseConfiguration::restoreBuildSettings();
  }

  std::string origin() const {
    return "https://127.0.0.1:" + std::to_string(server.port());
  }
  // Reads a PEM key file from the PKI folder and parses it as an Ed25519 signing key.
  static Ed25519SigningKey keyOf(const std::string &name) {
    std::ifstream in(kPki + "/" + name);
    std::string pem{std::istreambuf_iterator<char>(in),
                    std::istreambuf_iterator<char>()};
    return *Ed25519SigningKey::fromPem(pem);
  }

  std::string running() const { return tree.path("Applications/Quorin.app"); }
  std::string release() const { return tree.path("build/Quorin.app"); }
  std::string image() const { return tree.path("www/Quorin-1.1.0.tar.gz"); }

  // Seals the new bundle as the release tools do and packs it.
  void sealAndPack(const std::string &developerKey = "developer.key",
                   bool countersign = true) {
    ASSERT_EQ(::release::signBundle(files, release(), keyOf(developerKey)),
              std::nullopt);
    // With countersign false only the developer seal is applied, as the NoReleaseCountersignature
    // case needs.
    if (countersign) {
      ASSERT_EQ(
          ::release::countersignBundle(files, release(), keyOf("release.key")),
          std::nullopt);
    }
  }
  // Packs the release bundle into the tar.gz image in www, the folder the server publishes.
  void pack() { ASSERT_EQ(packImage(release(), image()), std::nullopt); }

  json manifestOfImage() {
    // A correct manifest for the packed image, with its URL on this server, SHA-256 and byte size;
    // it reads the image file, so pack must run first, and the cases that alter one field start
    // from it.
    return {{"kind", "quorin-update"},
            {"audience", "quorin"},
            {"version", "1.1.0"},
            {"build", "110"},
            {"url", origin() + "/Quorin-1.1.0.tar.gz"},
            {"sha256", sha256Of(image())},
            {"size", fs::file_size(image())}};
  }

  // Publishes `manifest`, signed with the release key by the release tool.
  void publish(const json &manifest) {
    // The release tool reads the written manifest, and its output is redirected into envelope.json
    // beside it; a nonzero exit status fails the test.
    std::ofstream(tree.path("www/manifest.json")) << manifest.dump();
    std::string command = "sh " + std::string(RELEASE_TOOL) + " sign " + kPki +
                          "/release.key " + tree.path("www/manifest.json") +
                          " >" + tree.path("www/envelope.json");
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Finds the release, downloads it and lets verification finish.
  void checkAndDownload() {
    // Nothing runs until the clock advances; one virtual second covers the 0.01 s transfer tasks
    // and the work they start.
    updater.check();
    fake.clock.advance(1);
    // The check must find the release; published is then cleared so the last entry after download
    // is the download's outcome.
    ASSERT_EQ(published.back()["phase"], "available") << published.back();
    published.clear();
    updater.download();
    fake.clock.advance(1);
  }

  std::vector<std::string> leftInTemporary() {
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(tree.path("tmp")))
      left.push_back(entry.path().filename().string());
    return left;
  }

  void makeApplicationsReadOnly() {
    std::string folder = tree.path("Applications");
    // Without root, removing the owner's write bit is enough to refuse writes.
    if (geteuid() != 0) {
      fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
      return;
    }
    // Permissions do not stop root: a read-only bind mount in a mount
    // namespace of this test process does.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    // Making / recursively private stops the bind mount from propagating back to the parent
    // namespace.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr),
              0);
    // Set before the remount, so TearDown detaches the bind even when the remount fails.
    readOnlyMount = true;
    // A bind mount takes MS_RDONLY only through a remount of the bind, not in the call that
    // creates it.
    ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr,
                    MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
  }

  // Members are built in declaration order: tree must exist before server uses its paths, and
  // fake, http, files and images before the platform and the updater built on them.
  TempTree tree;
  ReleaseServer server{"folder", tree.path("www")};
  FakePlatform fake;
  VirtualTimeCurl http{fake.clock};
  PosixFiles files;
  ArchiveReleaseImages images;
  platform::Platform platform = fake.withSwaps(
      {.http = &http, .files = &files, .releaseImages = &images});
  std::shared_ptr<QuorinUpdater> ownedUpdater =
      QuorinUpdater::create(updaterServices(platform));
  QuorinUpdater &updater = *ownedUpdater;
  std::vector<json> published;
  bool readOnlyMount = false;
};

} // namespace

TEST_F(ReleaseHttpsTest, APublishedReleaseIsStagedAndSwappedIn) {
  std::string command = "QUORIN_CODESIGN=" + std::string(CODESIGN_TOOL) +
                        " sh " + RELEASE_TOOL + " publish " + kPki +
                        "/developer.key " + kPki + "/release.key " + release() +
                        " " + origin() + " " + tree.path("www") +
                        " 'Faster – and signed' >/dev/null";
  // Publishes through the release tool with release notes holding an en dash and a codesign tool
  // from the build.
  ASSERT_EQ(std::system(command.c_str()), 0);

  updater.check();
  fake.clock.advance(1);
  // The notes arrive with the en dash as a plain hyphen.
  EXPECT_EQ(published.back(), json({{"phase", "available"},
                                    {"version", "1.1.0"},
                                    {"notes", "Faster - and signed"}}));
  updater.download();
  fake.clock.advance(1);
  // The last three states are downloading at progress 0, verifying, then ready.
  EXPECT_EQ(
      std::vector<json>(published.end() - 3, published.end()),
      (std::vector<json>{
          {{"phase", "downloading"}, {"version", "1.1.0"}, {"progress", 0.0}},
          {{"phase", "verifying"}, {"version", "1.1.0"}},
          {{"phase", "ready"}, {"version", "1.1.0"}}}));
  // The new copy is staged as a hidden bundle next to the running one.
  std::string staged = tree.path("Applications/.Quorin-update.app");
  EXPECT_EQ(updater.stagedApp, staged);
  EXPECT_EQ(::release::verifySeal(files, staged), std::nullopt);
  EXPECT_TRUE(leftInTemporary().empty());
  // Asks for up to two requests and expects exactly two: the update query, matched by prefix, and
  // the image.
  auto requests = server.takeRequests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with(
      "GET /api/update?audience=quorin&version=1.0.0&build=100"));
  EXPECT_EQ(requests[1], "GET /Quorin-1.1.0.tar.gz");

  // Installing swaps the bundles: the staged copy becomes the running path, the old one is kept as
  // a hidden previous copy, and the new app is opened once through the fake processes.
  updater.installAndRelaunch();
  EXPECT_EQ(readInfoPlist(running() +
                          "/Contents/Info.plist")["CFBundleShortVersionString"],
            "1.1.0");
  EXPECT_EQ(readInfoPlist(
                tree.path("Applications/.Quorin-previous.app/"
                          "Contents/Info.plist"))["CFBundleShortVersionString"],
            "1.0.0");
  EXPECT_FALSE(fs::exists(staged));
  ASSERT_EQ(fake.processes.opened.size(), 1u);
  EXPECT_EQ(fake.processes.opened[0].first, running());
}

// Declared ahead so Tamper::make can take the fixture.
class ReleaseTamperTest;

namespace {

// One case: name is the test name, make changes the fixture before the check, and message is the
// error text expected.
struct Tamper {
  std::string name;
  std::function<void(ReleaseTamperTest &)> make;
  std::string message;
};

// Makes gtest print a case by its name rather than its bytes.
void PrintTo(const Tamper &tamper, std::ostream *out) { *out << tamper.name; }

const std::string kVerification = "The new app failed verification: ";
const std::string kMount = "Couldn't open the downloaded release image.";
const std::string kChecksum = "The download is damaged (checksum mismatch).";

} // namespace

class ReleaseTamperTest : public ReleaseHttpsTest,
                          public ::testing::WithParamInterface<Tamper> {
public:
  using ReleaseHttpsTest::image;
  using ReleaseHttpsTest::makeApplicationsReadOnly;
  using ReleaseHttpsTest::manifestOfImage;
  using ReleaseHttpsTest::pack;
  using ReleaseHttpsTest::publish;
  using ReleaseHttpsTest::release;
  using ReleaseHttpsTest::running;
  using ReleaseHttpsTest::sealAndPack;
  using ReleaseHttpsTest::tree;
};

TEST_P(ReleaseTamperTest, IsRefusedWithItsTextAndLeavesNothing) {
  // Kept so the test can show a refused update left the running copy's Info.plist as it was.
  std::string runningPlist =
      tree.read("Applications/Quorin.app/Contents/Info.plist");
  GetParam().make(*this);
  checkAndDownload();

  std::string message = GetParam().message;
  // "$RUNNING" is 8 characters, replaced by the running path; only AppFolderReadOnly uses it.
  if (auto at = message.find("$RUNNING"); at != std::string::npos)
    message.replace(at, 8, running());
  EXPECT_EQ(published.back(), json({{"phase", "error"}, {"message", message}}));
  EXPECT_FALSE(updater.busy);
  EXPECT_FALSE(updater.stagedApp);
  EXPECT_TRUE(leftInTemporary().empty())
      << ::testing::PrintToString(leftInTemporary());
  EXPECT_FALSE(fs::exists(tree.path("Applications/.Quorin-update.app")));
  EXPECT_EQ(tree.read("Applications/Quorin.app/Contents/Info.plist"),
            runningPlist);
  // Only the AbsolutePathEntry case names this path; it must never be written outside the tree.
  EXPECT_FALSE(fs::exists("/tmp/quorin-https-escaped"));
}

INSTANTIATE_TEST_SUITE_P(
    Releases, ReleaseTamperTest,
    ::testing::Values(
        Tamper{"SizeOffByOne",
               [](ReleaseTamperTest &t) {
                 t.sealAndPack();
                 t.pack();
                 json manifest = t.manifestOfImage();
                 // A size one byte over the real one is reported as a checksum mismatch too.
                 manifest["size"] = manifest["size"].get<std::int64_t>() + 1;
                 t.publish(manifest);
               },
               kChecksum},
        Tamper{"Checksum",
               [](ReleaseTamperTest &t) {
                 t.sealAndPack();
                 t.pack();
                 json manifest = t.manifestOfImage();
                 // 64 hex digits keep the digest well formed while matching no image.
                 manifest["sha256"] = std::string(64, 'a');
                 t.publish(manifest);
               },
               kChecksum},
        Tamper{"ExtraFile",
               [](ReleaseTamperTest &t) {
                 t.sealAndPack();
                 // Added after sealing, so the seal does not cover the file.
                 t.tree.write("build/Quorin.app/Contents/Resources/extra.js",
                              "steal()");
                 t.pack();
                 t.publish(t.manifestOfImage());
               },
               kVerification + "broken signature"},
        Tamper{"ChangedFile",
               [](ReleaseTamperTest &t) {
                 t.sealAndPack();
                 t.tree.write("build/Quorin.app/Contents/Resources/app/"
                              "server.mjs",
                              "steal()");
                 t.pack();
                 t.publish(t.manifestOfImage());
               },
               kVerification + "broken signature"},
        Tamper{"ChangedMode",
               [](ReleaseTamperTest &t) {
                 t.sealAndPack();
                 // Only the mode changes after sealing, so the seal covers file modes too.
                 fs::permissions(t.release() +
                                     "/Contents/Resources/app/server.mjs",
                                 fs::perms::owner_exec, fs::perm_options::add);
                 t.pack();
                 t.publish(t.manifestOfImage());
               },
               kVerification + "broken signature"},
        Tamper{"LinkEscapingTheTree",
               [](ReleaseTamperTest &t) {
                 // Five levels up from Resources leaves the tree; made before sealing, so the seal
                 // is valid and the refusal comes when the image is opened.
                 fs::create_directory_symlink(
                     "../../../../..", t.release() + "/Contents/Resources/up");
                 t.sealAndPack();
                 t.pack();
                 t.publish(t.manifestOfImage());
               },
               kMount},
        Tamper{"AbsolutePathEntry",
               [](ReleaseTamperTest &t) {
                 t.sealAndPack();
                 // Overwrites the image with an archive whose only entry is a regular file at an
                 // absolute path; the sealed bundle is not in it.
                 archive *out = archive_write_new();
                 archive_write_set_format_pax_restricted(out);
                 archive_write_add_filter_gzip(out);
                 archive_write_open_filename(out, t.image().c_str());
                 archive_entry *entry = archive_entry_new();
                 archive_entry_set_pathname(entry, "/tmp/quorin-https-escaped");
                 archive_entry_set_filetype(entry, AE_IFREG);
                 archive_entry_set_perm(entry, 0644);
                 archive_entry_set_size(entry, 1);
                 archive_write_header(out, entry);
                 archive_write_data(out, "x", 1);
                 archive_entry_free(entry);
                 archive_write_close(out);
                 archive_write_free(out);
                 t.publish(t.manifestOfImage());
               },
               kMount},
        Tamper{"OtherDeveloperKey",
               [](ReleaseTamperTest &t) {
                 t.sealAndPack("other-developer.key");
                 t.pack();
                 t.publish(t.manifestOfImage());
               },
               kVerification + "signed by a different developer"},
        Tamper{"NoReleaseCountersignature",
               [](ReleaseTamperTest &t) {
                 // The developer seal alone, with no release countersignature.
                 t.sealAndPack("developer.key", false);
                 t.pack();
                 t.publish(t.manifestOfImage());
               },
               kVerification + "not countersigned by the release key"},
        Tamper{"OtherBundleIdentifier",
               [](ReleaseTamperTest &t) {
                 // Another bundle identifier with the same version and build as the manifest.
                 fs::remove_all(t.release());
                 t.tree.makeBundle("build/Quorin.app", "app.other", "1.1.0",
                                   "110");
                 t.sealAndPack();
                 t.pack();
                 t.publish(t.manifestOfImage());
               },
               kVerification + "unexpected app or version"},
        Tamper{"OtherBuild",
               [](ReleaseTamperTest &t) {
                 // Build 111 while the manifest says 110.
                 fs::remove_all(t.release());
                 t.tree.makeBundle("build/Quorin.app", "app.quorin.razod",
                                   "1.1.0", "111");
                 t.sealAndPack();
                 t.pack();
                 t.publish(t.manifestOfImage());
               },
               kVerification + "unexpected app or version"},
        Tamper{"RunningCopyUnsigned",
               [](ReleaseTamperTest &t) {
                 // Removes the running copy's seal before the new release is made.
                 fs::remove_all(t.running() + "/Contents/_CodeSignature");
                 t.sealAndPack();
                 t.pack();
                 t.publish(t.manifestOfImage());
               },
               kVerification +
                   "this copy of Quorin is not signed by its developer"},
        Tamper{"ImageNotFound",
               [](ReleaseTamperTest &t) {
                 t.sealAndPack();
                 t.pack();
                 json manifest = t.manifestOfImage();
                 // The manifest is built first because it hashes the image; the image is then
                 // removed, so its URL serves nothing.
                 fs::remove(t.image());
                 t.publish(manifest);
               },
               "The download failed. Try again."},
        Tamper{"AppFolderReadOnly",
               [](ReleaseTamperTest &t) {
                 t.sealAndPack();
                 t.pack();
                 t.publish(t.manifestOfImage());
                 // Made read-only after publishing, so only staging next to the running copy
                 // fails.
                 t.makeApplicationsReadOnly();
               },
               "Couldn't install the update: no write access next to " +
                   std::string("$RUNNING")}),
    [](const auto &info) { return info.param.name; });
