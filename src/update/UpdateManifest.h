#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the release server answers: the manifest's bytes and their Ed25519
// signature, both in base64url.
struct SignedEnvelope {
  std::string payload;
  std::string signature;
};

// The signed description of one release.
struct UpdateManifest {
  std::string kind;
  std::string audience;
  std::string version;
  std::string build;
  std::string url;
  std::string sha256;
  std::int64_t size = 0;
  std::optional<std::string> notes;

  bool operator==(const UpdateManifest &) const = default;
};

// A JSON object with the string members "payload" and "signature" (others
// are ignored), or nothing.
std::optional<SignedEnvelope> decodeEnvelope(std::string_view json);

// A JSON object with every required key of the right type, or nothing. Text
// fields must be JSON strings; "size" a JSON number with an integral value
// that fits 64 signed bits; "notes" may be absent or null. Other keys are
// ignored.
std::optional<UpdateManifest> decodeManifest(std::string_view json);

// The rules a decoded manifest must meet, checked in order: the kind, the
// audience, an https download URL on the host of `origin`, a 64-digit
// hexadecimal SHA-256 and a size from 1 to 999,999,999.
bool isAcceptableManifest(const UpdateManifest &manifest,
                          std::string_view audience, std::string_view origin);
