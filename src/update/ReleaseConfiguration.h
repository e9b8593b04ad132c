#pragma once

#include <string>

// The release constants one update check works with.
struct ReleaseConstants {
  // "https://" and a host (a port at most): no path, no trailing slash.
  std::string origin;
  // Standard base64 of the raw 32-byte Ed25519 release public key.
  std::string publicKey;
  // The product word a manifest must be meant for.
  std::string audience;
};

// The release constants, fixed when the program is built (CMake cache
// variables QUORIN_RELEASE_ORIGIN, QUORIN_RELEASE_PUBLIC_KEY and
// QUORIN_RELEASE_AUDIENCE).
namespace QuorinReleaseConfiguration {

const std::string &origin();
const std::string &publicKey();
const std::string &audience();
// The host of `origin`, or "" when it names none.
std::string originHost();

// Makes this process use other constants, such as a local release server
// and a test key, until restoreBuildSettings(). Main thread only.
void overrideForTesting(ReleaseConstants constants);
void restoreBuildSettings();

} // namespace QuorinReleaseConfiguration
