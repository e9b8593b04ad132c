/*
 * Mutation-fuzzes the decoding of the release server's answer with fixed seeds, so every run sees
 * the same inputs. A Mutator built from a seed and kTokens changes either whole signed envelopes
 * or manifests that are signed only afterwards. feed passes each result through
 * manifestFromResponse with status 200 and sorts it into Outcomes. Any manifest it accepts must
 * still pass isAcceptableManifest, and any problem other than a signature or bad-manifest one
 * fails the test. The last test checks extreme nesting on its own.
 */
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "TestReleaseKey.h"
#include "support/Mutator.h"
#include "update/ManifestFetch.h"

// Bounded mutation runs with a fixed seed: whatever the release server
// sends, the decoders neither crash nor throw, and every answer is a
// manifest that keeps the rules or one of the problems a body can cause.

namespace {

// Mutations per test; with two seeds in the first test, each seed gets half.
constexpr int kRuns = 3000;

const std::string kManifest =
    R"({"kind":"quorin-update","audience":"quorin","version":"2.0.1",)"
    R"("build":"201","url":"https://updates.example.org/Quorin-2.0.1.tar",)"
    R"("sha256":"0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef",)"
    R"("size":1048576,"notes":"Fixes \u2014 and more"})";

// Pieces that JSON and base64 decoders find interesting.
const std::vector<std::string> kTokens = {"\"",
                                          "{",
                                          "}",
                                          "[",
                                          "]",
                                          ",",
                                          ":",
                                          "\\",
                                          "\\u",
                                          "\\ud800",
                                          "null",
                                          "true",
                                          "-",
                                          "0",
                                          "-0",
                                          "1.5",
                                          "1e3",
                                          "1e999",
                                          "18446744073709551616",
                                          "9223372036854775808",
                                          "-9223372036854775809",
                                          "=",
                                          "==",
                                          "-",
                                          "_",
                                          "+",
                                          "/",
                                          "\n",
                                          " ",
                                          std::string(1, '\0'),
                                          "\xFF",
                                          "\xC3",
                                          "\xE2\x80\x94",
                                          "\"size\":",
                                          "\"notes\":null",
                                          "\"payload\":",
                                          "[[[[[[[[",
                                          "}}}}"};

// Counts of each accepted outcome; any other outcome fails inside feed instead of being counted.
struct Outcomes {
  int manifests = 0;
  int signature = 0;
  int badManifest = 0;
};

// Feeds one body through the whole check of an answer with status 200.
void feed(const std::string &body, const ReleaseConstants &release,
          Outcomes &outcomes) {
  // Only a starting value. If the call throws, ASSERT_NO_THROW returns from feed before the
  // switch, so this value is never classified.
  ManifestResult result = UpdateProblem::network();
  ASSERT_NO_THROW(result = manifestFromResponse({200, body, ""}, release));
  if (auto *manifest = std::get_if<UpdateManifest>(&result)) {
    ++outcomes.manifests;
    // Being decoded is not enough: a manifest must still meet the audience and origin rules of
    // this release.
    EXPECT_TRUE(
        isAcceptableManifest(*manifest, release.audience, release.origin));
    return;
  }
  switch (std::get<UpdateProblem>(result).kind) {
  case UpdateProblem::Kind::signature:
    ++outcomes.signature;
    break;
  case UpdateProblem::Kind::badManifest:
    ++outcomes.badManifest;
    break;
  // network, feedMissing and the download and install problems cannot come from the body of a 200
  // answer.
  default:
    ADD_FAILURE() << "unexpected problem for "
                  << ::testing::PrintToString(body);
  }
}

class ManifestFetchFuzzTest : public ::testing::Test {
protected:
  TestReleaseKey key;
  // Origin, public key of the test key and audience, in that order.
  ReleaseConstants release{"https://updates.example.org", key.publicKey(),
                           "quorin"};
};

} // namespace

TEST_F(ManifestFetchFuzzTest, MutatedEnvelopes) {
  // A fixed seed keeps failures reproducible.
  Mutator mutator(0x5eed1, kTokens);
  // Two envelope shapes: the key's own, and one built by hand from padded standard base64 for both
  // payload and signature.
  const std::vector<std::string> seeds = {
      key.envelope(kManifest),
      R"({"payload":")" + base64Of(bytesOf(kManifest)) + R"(","signature":")" +
          base64Of(key.sign(kManifest)) + R"("})"};
  Outcomes outcomes;
  // i % 2 alternates between the two seeds.
  for (int i = 0; i < kRuns; ++i)
    feed(mutator.mutate(seeds[i % seeds.size()]), release, outcomes);
  // Most mutations break the envelope or its signature; none may pass with
  // changed payload bytes.
  EXPECT_GT(outcomes.signature, kRuns / 2);
}

TEST_F(ManifestFetchFuzzTest, MutatedManifestsSignedByTheReleaseKey) {
  Mutator mutator(0x5eed2, kTokens);
  Outcomes outcomes;
  for (int i = 0; i < kRuns; ++i) {
    // The manifest is mutated first and signed afterwards, so its signature is always valid.
    std::string manifest = mutator.mutate(kManifest);
    // The decoder is also called directly, apart from the envelope check.
    ASSERT_NO_THROW(decodeManifest(manifest));
    feed(key.envelope(manifest), release, outcomes);
  }
  // A valid signature never turns into a signature problem.
  EXPECT_EQ(outcomes.signature, 0);
  // Both outcomes must occur, which shows the mutations reach past the signature check in both
  // directions.
  EXPECT_GT(outcomes.manifests, 0);
  EXPECT_GT(outcomes.badManifest, 0);
}

TEST_F(ManifestFetchFuzzTest, DeeplyNestedPayloadIsJustABadManifest) {
  // 100000 opening and 100000 closing brackets, signed, so only the manifest decoder sees them.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  Outcomes outcomes;
  feed(key.envelope(deep), release, outcomes);
  // The same nesting as the value of a key inside an object.
  feed(key.envelope(R"({"kind":)" + deep + "}"), release, outcomes);
  EXPECT_EQ(outcomes.badManifest, 2);
}
