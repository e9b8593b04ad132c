// Signing and packing for releases, with the same code the updater verifies
// with:
//
//   quorin-codesign sign DEVELOPER_KEY APP       seal and sign a bundle
//   quorin-codesign countersign RELEASE_KEY APP  countersign a signed bundle
//   quorin-codesign verify APP [RELEASE_PUBKEY]  check a bundle
//   quorin-codesign pack APP IMAGE               write a release image
//   quorin-codesign info APP KEY                 print an Info.plist text
//   quorin-codesign manifest APP IMAGE URL [NOTES]
//                                                print the release manifest
//
// Keys are Ed25519 private keys in PEM files (quorin-release keygen).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "coding/Ed25519.h"
#include "platform/linux/ArchiveReleaseImages.h"
#include "platform/linux/PlistBundle.h"
#include "platform/linux/PosixFiles.h"
#include "release/BundleSeal.h"
#include "release/FileDigest.h"
#include "release/TeamIdentifier.h"

using platform::linux_impl::PosixFiles;

namespace {

// Prints the synopsis and returns 2, so a bad invocation exits with a different status from a
// command that ran and failed, which exits with 1.
int usage() {
  std::cerr << "usage: quorin-codesign sign DEVELOPER_KEY APP\n"
               "       quorin-codesign countersign RELEASE_KEY APP\n"
               "       quorin-codesign verify APP [RELEASE_PUBLIC_KEY]\n"
               "       quorin-codesign pack APP IMAGE\n"
               "       quorin-codesign info APP KEY\n"
               "       quorin-codesign manifest APP IMAGE URL [NOTES]\n";
  return 2;
}

// Every error goes to stderr with the tool's name in front and gives exit status 1.
int fail(const std::string &message) {
  std::cerr << "quorin-codesign: " << message << "\n";
  return 1;
}

// Turns an optional failure message into an exit status: no message gives 0, and a message is
// printed through fail and gives 1.
int report(const std::optional<std::string> &failure) {
  return failure ? fail(*failure) : 0;
}

// The stream iterators read the buffer directly and leave the stream's flags alone. So this test
// catches a file that could not be opened, and an empty or malformed PEM text is left for fromPem
// to reject.
std::optional<Ed25519SigningKey> readKey(const std::string &keyFile) {
  std::ifstream in(keyFile, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  if (!in && !in.eof())
    return std::nullopt;
  return Ed25519SigningKey::fromPem(pem);
}

// The same path serves sign and countersign, and counter picks between them. Countersigning
// returns straight away. Plain signing then sets the mode on the signature folder before its own
// result is reported.
int sign(const std::string &keyFile, const std::string &app, bool counter) {
  auto key = readKey(keyFile);
  if (!key)
    return fail(keyFile + " is not an Ed25519 private key");
  PosixFiles files;
  if (counter)
    return report(release::countersignBundle(files, app, *key));
  auto failure = release::signBundle(files, app, *key);
  // Readable by everyone, like the rest of an installed bundle; the seal
  // does not cover the folder it lives in.
  chmod((app + "/Contents/_CodeSignature").c_str(), 0755);
  return report(failure);
}

// main passes one or two arguments here. The seal is checked first, and the team and
// countersignature are looked at only once the seal holds. A second argument must be strict base64
// before it is used as the release public key.
int verify(const std::vector<std::string> &args) {
  const std::string &app = args[0];
  PosixFiles files;
  if (auto fault = release::verifySeal(files, app))
    return fail(app + ": " + fault->detail);
  std::cout << app << ": valid, team " << *release::teamOf(files, app) << "\n";
  if (args.size() == 2) {
    auto key = strictBase64(args[1]);
    if (!key)
      return fail(args[1] + " is not a base64 public key");
    // A missing countersignature and one made by another key are reported with different messages.
    if (auto fault = release::checkCountersignature(files, app, *key))
      return fail(app + (*fault == release::CountersignFault::missing
                             ? ": not countersigned"
                             : ": not countersigned by this release key"));
    std::cout << app << ": countersigned\n";
  }
  return 0;
}

// The Info.plist must carry both version keys, and the image must give both a size and a SHA-256
// digest. Otherwise nothing is printed. ordered_json keeps the keys in the order written here, so
// the output always starts with kind and audience.
int manifest(const std::vector<std::string> &args) {
  const std::string &app = args[0], &image = args[1], &url = args[2];
  auto info =
      platform::linux_impl::readPropertyList(app + "/Contents/Info.plist");
  if (!info || !info->contains("CFBundleShortVersionString") ||
      !info->contains("CFBundleVersion"))
    return fail(app + " has no versions in Contents/Info.plist");
  PosixFiles files;
  auto size = files.fileSize(image);
  auto digest = sha256Of(files, image);
  if (!size || !digest)
    return fail("cannot read " + image);
  // An unset or empty variable both fall back to the audience "quorin".
  const char *audience = std::getenv("QUORIN_RELEASE_AUDIENCE");
  nlohmann::ordered_json document = {
      {"kind", "quorin-update"},
      {"audience", audience && *audience ? audience : "quorin"},
      {"version", (*info)["CFBundleShortVersionString"]},
      {"build", (*info)["CFBundleVersion"]},
      {"url", url},
      {"sha256", *digest},
      {"size", *size}};
  // The notes key appears only when a fourth argument is given, so a manifest without notes has no
  // notes key at all.
  if (args.size() == 4)
    document["notes"] = args[3];
  std::cout << document.dump() << "\n";
  return 0;
}

} // namespace

// With fewer than three arguments there is no command or no operand, so usage is shown. Each
// command checks its exact operand count. For example, "verify APP KEY EXTRA" gives three
// operands, matches no branch and ends in usage with status 2.
int main(int argc, char **argv) {
  if (argc < 3)
    return usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "sign" && args.size() == 2)
    return sign(args[0], args[1], false);
  if (command == "countersign" && args.size() == 2)
    return sign(args[0], args[1], true);
  if (command == "verify" && (args.size() == 1 || args.size() == 2))
    return verify(args);
  if (command == "pack" && args.size() == 2)
    return report(platform::linux_impl::packImage(args[0], args[1]));
  // Prints the value of one Info.plist key, and fails if the file can't be read or the key is
  // absent.
  if (command == "info" && args.size() == 2) {
    auto info = platform::linux_impl::readPropertyList(args[0] +
                                                       "/Contents/Info.plist");
    if (!info || !info->contains(args[1]))
      return fail(args[0] + " has no " + args[1]);
    std::cout << (*info)[args[1]] << "\n";
    return 0;
  }
  if (command == "manifest" && (args.size() == 3 || args.size() == 4))
    return manifest(args);
  return usage();
}
