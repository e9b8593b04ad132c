/*
 * Tests the checks a release passes before it is used. decodeEnvelope and decodeManifest parse
 * text into structs, checking only shape and field types. isAcceptableManifest then applies value
 * rules against an audience and a release origin. Each case is built from one valid manifest by
 * replacing or removing a single key, so it isolates one rule, and SCOPED_TRACE names the case
 * that fails. The split matters: a negative size decodes but is not acceptable.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "update/UpdateManifest.h"

using nlohmann::json;

namespace {

constexpr const char *kOrigin = "https://updates.example.org";

// Every field passes both decoding and the acceptance rules for kOrigin and audience quorin, so
// each case below differs from a good manifest in one way only.
json goodManifest() {
  return {{"kind", "quorin-update"},
          {"audience", "quorin"},
          {"version", "1.4.0"},
          {"build", "140"},
          {"url", "https://updates.example.org/Quorin-1.4.0.tar"},
          {"sha256", std::string(64, 'a')},
          {"size", 12345},
          {"notes", "Faster start"}};
}

// Takes the manifest by value, so the shared good copy is not changed between cases.
json with(json manifest, const std::string &key, json value) {
  manifest[key] = std::move(value);
  return manifest;
}

json without(json manifest, const std::string &key) {
  manifest.erase(key);
  return manifest;
}

} // namespace

TEST(UpdateManifestTest, DecodesEveryField) {
  auto manifest = decodeManifest(goodManifest().dump());
  ASSERT_TRUE(manifest);
  // The aggregate order is kind, audience, version, build, url, sha256, size, notes.
  EXPECT_EQ(*manifest,
            (UpdateManifest{"quorin-update", "quorin", "1.4.0", "140",
                            "https://updates.example.org/"
                            "Quorin-1.4.0.tar",
                            std::string(64, 'a'), 12345, "Faster start"}));
}

TEST(UpdateManifestTest, KeepsToTheTypesOfEachField) {
  struct Case {
    const char *name;
    json manifest;
    bool decodes;
  };
  // Decoding checks types only. Notes is optional and may be null. Size must be a JSON number with
  // an integral value that fits int64, so 2^63 and 1e19 fail while INT64_MAX, -5 and 12345.0 pass.
  // Key names match case-sensitively.
  const std::vector<Case> cases = {
      {"unknown keys ignored", with(goodManifest(), "channel", "beta"), true},
      {"no notes", without(goodManifest(), "notes"), true},
      {"null notes", with(goodManifest(), "notes", nullptr), true},
      {"notes as a number", with(goodManifest(), "notes", 3), false},
      {"no size", without(goodManifest(), "size"), false},
      {"version as a number", with(goodManifest(), "version", 1.4), false},
      {"build as a number", with(goodManifest(), "build", 140), false},
      {"kind as null", with(goodManifest(), "kind", nullptr), false},
      {"url as an array", with(goodManifest(), "url", json::array()), false},
      {"sha256 missing", without(goodManifest(), "sha256"), false},
      {"audience as a bool", with(goodManifest(), "audience", true), false},
      {"size as text", with(goodManifest(), "size", "12345"), false},
      {"size fractional", with(goodManifest(), "size", 12.5), false},
      {"size as a bool", with(goodManifest(), "size", true), false},
      {"size negative", with(goodManifest(), "size", -5), true},
      {"size largest int64", with(goodManifest(), "size", INT64_MAX), true},
      {"size beyond int64", with(goodManifest(), "size", 9223372036854775808u),
       false},
      {"size integral float", with(goodManifest(), "size", 12345.0), true},
      {"size huge float", with(goodManifest(), "size", 1e19), false},
      {"keys differ in case", without(with(goodManifest(), "Size", 1), "size"),
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeManifest(c.manifest.dump()).has_value(), c.decodes);
  }
  // An integral float decodes to the same integer: 12345.0 gives 12345 and 1e3 gives 1000.
  EXPECT_EQ(decodeManifest(with(goodManifest(), "size", 12345.0).dump())->size,
            12345);
  EXPECT_EQ(decodeManifest(R"({"kind":"quorin-update","audience":"quorin",
    "version":"1","build":"1","url":"u","sha256":"s","size":1e3})")
                ->size,
            1000);
  // A missing notes key decodes to an empty optional, not to an empty string.
  EXPECT_FALSE(decodeManifest(without(goodManifest(), "notes").dump())->notes);
}

TEST(UpdateManifestTest, RejectsTextThatIsNoJSONObject) {
  // Each text is empty, not JSON, JSON that is not an object, truncated, or followed by extra
  // text; both decoders must reject every one.
  for (std::string text : {"", "null", "[]", "\"text\"", "{", "{} trailing",
                           "\xFF\xFE", R"({"kind":"quorin-update",)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodeManifest(text));
    EXPECT_FALSE(decodeEnvelope(text));
  }
}

TEST(UpdateManifestTest, EnvelopeNeedsTwoStrings) {
  // Extra keys such as v are ignored, and the payload and signature strings are returned as they
  // stand, without decoding.
  auto envelope =
      decodeEnvelope(R"({"payload":"cA","signature":"c2ln","v":2})");
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->payload, "cA");
  EXPECT_EQ(envelope->signature, "c2ln");
  // Both keys must be present, must be strings and must match in case.
  EXPECT_FALSE(decodeEnvelope(R"({"payload":"cA"})"));
  EXPECT_FALSE(decodeEnvelope(R"({"payload":"cA","signature":null})"));
  EXPECT_FALSE(decodeEnvelope(R"({"payload":1,"signature":"c2ln"})"));
  EXPECT_FALSE(decodeEnvelope(R"({"Payload":"cA","signature":"c2ln"})"));
}

TEST(UpdateManifestTest, AcceptsOnlyManifestsThatKeepEveryRule) {
  struct Case {
    const char *name;
    json manifest;
    bool acceptable;
  };
  json good = goodManifest();
  // Kind must match exactly, and audience must equal the one passed in. The url must parse, use
  // lowercase https and name exactly the origin's host, though user info before the host and a
  // port are allowed. Sha256 must be 64 hex digits in either case, and size must lie between 1 and
  // 999,999,999.
  const std::vector<Case> cases = {
      {"good", good, true},
      {"kind with a trailing space", with(good, "kind", "quorin-update "),
       false},
      {"kind in capitals", with(good, "kind", "Quorin-Update"), false},
      {"another audience", with(good, "audience", "zarvo"), false},
      {"url that is no URL",
       with(good, "url", "https://updates.example.org/a b"), false},
      {"url without scheme", with(good, "url", "//updates.example.org/q.tar"),
       false},
      {"http url", with(good, "url", "http://updates.example.org/q.tar"),
       false},
      {"HTTPS in capitals", with(good, "url", "HTTPS://updates.example.org/q"),
       false},
      {"subdomain host", with(good, "url", "https://cdn.updates.example.org/q"),
       false},
      {"other host", with(good, "url", "https://example.org/q.tar"), false},
      {"host hidden behind user info",
       with(good, "url", "https://updates.example.org@evil.example/q"), false},
      {"user info before the release host",
       with(good, "url", "https://someone@updates.example.org/q.tar"), true},
      {"release host with a port",
       with(good, "url", "https://updates.example.org:8443/q.tar"), true},
      {"no host", with(good, "url", "https:/q.tar"), false},
      {"sha256 uppercase", with(good, "sha256", std::string(64, 'F')), true},
      {"sha256 mixed digits",
       with(good, "sha256",
            "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123"),
       true},
      {"sha256 63 characters", with(good, "sha256", std::string(63, 'a')),
       false},
      {"sha256 65 characters", with(good, "sha256", std::string(65, 'a')),
       false},
      {"sha256 with a g", with(good, "sha256", std::string(63, 'a') + "g"),
       false},
      {"size 0", with(good, "size", 0), false},
      {"size 1", with(good, "size", 1), true},
      {"size negative", with(good, "size", -1), false},
      {"size 999,999,999", with(good, "size", 999'999'999), true},
      {"size 1,000,000,000", with(good, "size", 1'000'000'000), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = decodeManifest(c.manifest.dump());
    // Every case decodes, so a false result comes from the acceptance rules alone.
    ASSERT_TRUE(manifest);
    EXPECT_EQ(isAcceptableManifest(*manifest, "quorin", kOrigin), c.acceptable);
  }
}

TEST(UpdateManifestTest, HostsAreComparedAsOptionalText) {
  auto manifest = decodeManifest(goodManifest().dump());
  ASSERT_TRUE(manifest);
  // An origin without a host matches only a URL without one.
  EXPECT_FALSE(isAcceptableManifest(*manifest, "quorin", "https:"));
  manifest->url = "https:/q.tar";
  // A URL without a host matches that origin, but not kOrigin, whose host is present.
  EXPECT_TRUE(isAcceptableManifest(*manifest, "quorin", "https:"));
  EXPECT_FALSE(isAcceptableManifest(*manifest, "quorin", kOrigin));
}
