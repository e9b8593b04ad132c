#pragma once

#include <optional>
#include <string>
#include <variant>

#include "coding/ByteCoding.h"
#include "coding/Ed25519.h"
#include "platform/Files.h"

// Seals of application bundles. A signed bundle carries, in
// Contents/_CodeSignature/:
//
//   CodeResources     the seal: "quorin-code-resources 1", then one line per
//                     file, folder and symbolic link of the bundle outside
//                     that folder, sorted by path:
//                     "file MODE SHA256 PATH", "dir MODE - PATH" or
//                     "link MODE SHA256-OF-TARGET PATH" (MODE in octal)
//   CodeSignature     "quorin-code-signature 1", "key " + the developer's raw
//                     Ed25519 public key and "signature " + its signature
//                     over the seal's bytes, both in standard base64
//   Countersignature  "quorin-countersignature 1" and "signature " + the
//                     release key's signature over the same seal's bytes
//
// The seal's first line keeps its bytes apart from anything else the
// release key signs (manifests are JSON).
namespace release {

// Why a bundle's seal does not hold.
struct SealFault {
  enum class Kind {
    notSigned,        // no signature record
    malformed,        // a record or key that cannot be read
    forged,           // the signature is not the key's over the seal
    unsealedContents, // something unknown in the signature folder
    contentsDiffer,   // an item added, missing or changed since sealing
    unreadable,       // the bundle cannot be read or holds what no seal can
  };
  Kind kind;
  std::string detail; // for people

  bool operator==(const SealFault &) const = default;
};

// Why a bundle's countersignature does not hold.
enum class CountersignFault { sealBroken, missing, foreign };

// The seal of what the bundle holds now, or why it cannot be made.
std::variant<std::string, SealFault> sealOf(platform::Files &files,
                                            const std::string &bundle);

// The developer key the bundle claims to be signed with, read without
// checking the signature; nothing for an unsigned bundle.
std::optional<Bytes> signingKey(platform::Files &files,
                                const std::string &bundle);

// Nothing when the seal is signed by the key in the signature record and
// lists exactly what the bundle holds (no item missing, extra or changed,
// no other mode or link target, nothing unknown in the signature folder).
std::optional<SealFault> verifySeal(platform::Files &files,
                                    const std::string &bundle);

// Nothing when the bundle's seal holds and is countersigned by the raw
// release public key `releaseKey`.
std::optional<CountersignFault> checkCountersignature(platform::Files &files,
                                                      const std::string &bundle,
                                                      const Bytes &releaseKey);

// Seals the bundle and signs the seal with the developer's key, removing
// any earlier countersignature. Nothing, or the failure.
std::optional<std::string> signBundle(platform::Files &files,
                                      const std::string &bundle,
                                      const Ed25519SigningKey &developerKey);

// Countersigns a bundle whose seal holds with the release key.
std::optional<std::string>
countersignBundle(platform::Files &files, const std::string &bundle,
                  const Ed25519SigningKey &releaseKey);

} // namespace release
