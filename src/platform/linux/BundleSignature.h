#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux_impl {

// Code signatures of application bundles. A signed bundle carries, in
// Contents/_CodeSignature/:
//
//   CodeResources  the seal: "quorin-code-resources 1", then one line per
//                  file, folder and symbolic link of the bundle outside
//                  that folder, sorted by path:
//                  "file MODE SHA256 PATH", "dir MODE - PATH" or
//                  "link MODE SHA256-OF-TARGET PATH" (MODE in octal)
//   CodeSignature  "quorin-code-signature 1", "key " + the developer's raw
//                  Ed25519 public key and "signature " + its signature
//                  over the seal's bytes, both in standard base64
//   Notarization   "quorin-notarization 1" and "signature " + the release
//                  key's signature over the same seal's bytes
//
// The seal's first line keeps its bytes apart from anything else the
// release key signs (manifests are JSON).

using KeyBytes = std::vector<std::uint8_t>;

// The team identifier of a developer key: the first ten characters of the
// RFC 4648 base32 form of the key's SHA-256.
std::string teamIdentifier(const KeyBytes &developerPublicKey);

// The developer key a bundle claims to be signed with, read without
// checking the signature; nothing for an unsigned bundle.
std::optional<KeyBytes> signingKey(const std::string &bundle);

// Nothing when the seal is signed by the key in CodeSignature and lists
// exactly what the bundle holds (no file missing, extra or changed, no
// other mode or link target, nothing unknown in the signature folder);
// otherwise what is wrong.
std::optional<std::string> verifyBundle(const std::string &bundle);

// Nothing when the bundle verifies and its seal is countersigned by the
// release key (standard base64 of its raw Ed25519 public key).
std::optional<std::string> checkNotarization(const std::string &bundle,
                                             const std::string &releaseKey);

// Seals and signs a bundle with a developer's Ed25519 private key (a PEM
// file), removing any earlier countersignature. Nothing, or the failure.
std::optional<std::string> signBundle(const std::string &bundle,
                                      const std::string &developerKeyFile);

// Countersigns a bundle that verifies with the release private key (PEM).
std::optional<std::string> countersignBundle(const std::string &bundle,
                                             const std::string &releaseKeyFile);

// The raw public key of an Ed25519 private key file (PEM).
std::optional<KeyBytes> publicKeyOfKeyFile(const std::string &keyFile);

} // namespace platform::linux_impl
