// Signing and packing for releases, with the same code the updater verifies
// with:
//
//   quorin-codesign sign DEVELOPER_KEY APP       seal and sign a bundle
//   quorin-codesign countersign RELEASE_KEY APP  notarize a signed bundle
//   quorin-codesign verify APP [RELEASE_PUBKEY]  check a bundle
//   quorin-codesign pack APP IMAGE               write a release image
//   quorin-codesign info APP KEY                 print an Info.plist text
//   quorin-codesign manifest APP IMAGE URL [NOTES]
//                                                print the release manifest
//
// Keys are Ed25519 private keys in PEM files (quorin-release keygen).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/linux/BundleSignature.h"
#include "platform/linux/ImageArchive.h"
#include "platform/linux/PlistBundle.h"

using namespace platform::linux_impl;

namespace {

int usage() {
  std::cerr << "usage: quorin-codesign sign DEVELOPER_KEY APP\n"
               "       quorin-codesign countersign RELEASE_KEY APP\n"
               "       quorin-codesign verify APP [RELEASE_PUBLIC_KEY]\n"
               "       quorin-codesign pack APP IMAGE\n"
               "       quorin-codesign info APP KEY\n"
               "       quorin-codesign manifest APP IMAGE URL [NOTES]\n";
  return 2;
}

int fail(const std::string &message) {
  std::cerr << "quorin-codesign: " << message << "\n";
  return 1;
}

int report(const std::optional<std::string> &failure) {
  return failure ? fail(*failure) : 0;
}

std::optional<std::string> fileSha256(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount())
    EVP_DigestUpdate(context, chunk.data(), std::size_t(in.gcount()));
  unsigned char digest[32];
  unsigned length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  std::string text;
  char pair[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    text += pair;
  }
  return text;
}

int manifest(const std::vector<std::string> &args) {
  const std::string &app = args[0], &image = args[1], &url = args[2];
  auto info = readPropertyList(app + "/Contents/Info.plist");
  if (!info || !info->contains("CFBundleShortVersionString") ||
      !info->contains("CFBundleVersion"))
    return fail(app + " has no versions in Contents/Info.plist");
  struct stat file;
  auto digest = fileSha256(image);
  if (stat(image.c_str(), &file) != 0 || !digest)
    return fail("cannot read " + image);
  const char *audience = std::getenv("QUORIN_RELEASE_AUDIENCE");
  nlohmann::ordered_json document = {
      {"kind", "quorin-update"},
      {"audience", audience && *audience ? audience : "quorin"},
      {"version", (*info)["CFBundleShortVersionString"]},
      {"build", (*info)["CFBundleVersion"]},
      {"url", url},
      {"sha256", *digest},
      {"size", std::int64_t(file.st_size)}};
  if (args.size() == 4)
    document["notes"] = args[3];
  std::cout << document.dump() << "\n";
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "sign" && args.size() == 2)
    return report(signBundle(args[1], args[0]));
  if (command == "countersign" && args.size() == 2)
    return report(countersignBundle(args[1], args[0]));
  if (command == "verify" && (args.size() == 1 || args.size() == 2)) {
    if (auto broken = verifyBundle(args[0]))
      return fail(args[0] + ": " + *broken);
    std::cout << args[0] << ": valid, TeamIdentifier="
              << teamIdentifier(*signingKey(args[0])) << "\n";
    if (args.size() == 2) {
      if (auto rejected = checkNotarization(args[0], args[1]))
        return fail(args[0] + ": " + *rejected);
      std::cout << args[0] << ": notarized\n";
    }
    return 0;
  }
  if (command == "pack" && args.size() == 2)
    return report(packImage(args[0], args[1]));
  if (command == "info" && args.size() == 2) {
    auto info = readPropertyList(args[0] + "/Contents/Info.plist");
    if (!info || !info->contains(args[1]))
      return fail(args[0] + " has no " + args[1]);
    std::cout << (*info)[args[1]] << "\n";
    return 0;
  }
  if (command == "manifest" && (args.size() == 3 || args.size() == 4))
    return manifest(args);
  return usage();
}
