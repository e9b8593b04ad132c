/*
 * Unit tests for the update-manifest fetch. manifestURL builds the query, manifestRequest sets up
 * the GET, and manifestFromResponse decides on an answer in this order: status and transport
 * error, then the envelope's signature against the release key, then the manifest's own rules.
 * describe turns each result into the text a user would see, so the cases compare single strings.
 * Tests whose texts name the host set QuorinReleaseConfiguration for the test and restore the
 * build settings at the end.
 */
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestReleaseKey.h"
#include "update/ManifestFetch.h"

using nlohmann::json;
using platform::HttpResponse;

namespace {

// Valid manifest with an all-zero sha256 of 64 hex digits; describe reports it as "manifest 2.0".
const std::string kManifest =
    R"({"kind":"quorin-update","audience":"quorin","version":"2.0",)"
    R"("build":"200","url":"https://updates.example.org/Quorin-2.0.tar",)"
    R"("sha256":")" +
    std::string(64, '0') + R"(","size":1024})";

// A 200 answer with no transport error.
HttpResponse ok(std::string body) { return {200, std::move(body), ""}; }

// A problem becomes its user text; a manifest becomes "manifest " plus its version.
std::string describe(const ManifestResult &result) {
  if (auto *problem = std::get_if<UpdateProblem>(&result))
    return problem->errorDescription();
  return "manifest " + std::get<UpdateManifest>(result).version;
}

class ManifestFetchTest : public ::testing::Test {
protected:
  ManifestResult answer(const HttpResponse &response) const {
    return manifestFromResponse(response, release);
  }

  TestReleaseKey key;
  ReleaseConstants release{"https://updates.example.org", key.publicKey(),
                           "quorin"};
};

} // namespace

TEST_F(ManifestFetchTest, URLCarriesTheThreeQueryItemsInOrder) {
  // audience comes from the release, then version and build in that order.
  EXPECT_EQ(manifestURL(release, "1.2.3", "45"),
            "https://updates.example.org/api/update"
            "?audience=quorin&version=1.2.3&build=45");
  // Values are percent-encoded so that they cannot break the query apart;
  // what a query may hold stays as it is.
  EXPECT_EQ(manifestURL(release, "1.0 beta&x=y#z", "7%+/?:@!$'()*,;~"),
            "https://updates.example.org/api/update?audience=quorin"
            "&version=1.0%20beta%26x%3Dy%23z&build=7%25+/?:@!$'()*,;~");
  // Non-ASCII bytes are encoded one by one in upper-case hex, and so are quotes, angle brackets,
  // brackets, backslash, caret, backtick, braces and the bar.
  EXPECT_EQ(manifestURL(release, "1.0\xE2\x80\x94rc", "\"<>[]\\^`{|}"),
            "https://updates.example.org/api/update?audience=quorin"
            "&version=1.0%E2%80%94rc&build=%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D");
  ReleaseConstants broken = release;
  broken.origin = "https://bad host";
  // An origin that isn't a valid URL gives no URL at all.
  EXPECT_FALSE(manifestURL(broken, "1", "1"));
}

TEST_F(ManifestFetchTest, RequestIsAPlainGetWithAFifteenSecondTimeOut) {
  auto request = manifestRequest("https://updates.example.org/api/update");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://updates.example.org/api/update");
  EXPECT_EQ(request.timeout, 15);
  EXPECT_TRUE(request.headers.empty());
  // The body cap is 1 MiB, 1048576 bytes.
  EXPECT_EQ(request.maxBodyBytes, 1u << 20);
}

// Only status 200 reaches the body, and 404 alone means the feed is missing. Any other status, 201
// included, a missing response, or a transport error after a 200 all count as a network problem. A
// body over the cap, marked by the fourth field, is a bad manifest, even before a status.
TEST_F(ManifestFetchTest, StatusDecidesBeforeTheBody) {
  const std::string network =
      "Couldn't reach updates.example.org. Check your connection.";
  struct Case {
    const char *name;
    HttpResponse response;
    std::string outcome;
  };
  std::string envelope = key.envelope(kManifest);
  const std::vector<Case> cases = {
      {"200", ok(envelope), "manifest 2.0"},
      {"404", {404, envelope, ""}, "The update feed is not published yet."},
      {"500", {500, envelope, ""}, network},
      {"503", {503, "", ""}, network},
      {"201", {201, envelope, ""}, network},
      {"no response", {std::nullopt, "", "Connection refused"}, network},
      {"transport error after a status", {200, envelope, "timed out"}, network},
      {"body beyond the cap",
       {200, "", "Failure writing output", true},
       "The update info is not valid."},
      {"body beyond the cap before any status",
       {std::nullopt, "", "Maximum file size exceeded", true},
       "The update info is not valid."},
  };
  // The network text names the origin's host. EXPECT_EQ doesn't stop the test, so the restore
  // below still runs after a failed case.
  QuorinReleaseConfiguration::overrideForTesting(release);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(answer(c.response)), c.outcome);
  }
  QuorinReleaseConfiguration::restoreBuildSettings();
}

TEST_F(ManifestFetchTest, OnlyTheReleaseKeysSignatureOverTheExactBytesCounts) {
  const std::string signatureProblem =
      "The update info failed its signature check.";
  // The signature covers the exact manifest bytes; the cases below change the signature, the
  // encoding or the bytes one at a time.
  Bytes signature = key.sign(kManifest);
  std::string payload = base64URLOf(bytesOf(kManifest));
  auto envelopeOf = [](const std::string &payload,
                       const std::string &signature) {
    return json{{"payload", payload}, {"signature", signature}}.dump();
  };
  // 63 and 64 + 1 bytes around the real 64-byte signature.
  Bytes truncated(signature.begin(), signature.end() - 1);
  Bytes lengthened = signature;
  lengthened.push_back(0);
  std::string tampered = kManifest;
  // Version changed while the original signature is kept.
  tampered.replace(tampered.find("2.0"), 3, "2.1");
  std::string padded = base64Of(bytesOf(kManifest));
  std::string remainderOne = payload;
  // Padding with 'A' until the length leaves remainder 1 modulo 4, a length no base64 text can
  // have.
  while (remainderOne.size() % 4 != 1)
    remainderOne += 'A';

  struct Case {
    const char *name;
    std::string body;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"base64url without padding", envelopeOf(payload, base64URLOf(signature)),
       "manifest 2.0"},
      {"standard base64 with padding", envelopeOf(padded, base64Of(signature)),
       "manifest 2.0"},
      {"empty body", "", signatureProblem},
      {"not JSON", "<html>busy</html>", signatureProblem},
      {"envelope without signature", json{{"payload", payload}}.dump(),
       signatureProblem},
      {"payload length leaves a remainder of 1",
       envelopeOf(remainderOne, base64URLOf(signature)), signatureProblem},
      {"payload with a line break",
       envelopeOf(payload.substr(0, 8) + "\n" + payload.substr(8),
                  base64URLOf(signature)),
       signatureProblem},
      {"tampered payload",
       envelopeOf(base64URLOf(bytesOf(tampered)), base64URLOf(signature)),
       signatureProblem},
      {"another key's signature",
       envelopeOf(payload, base64URLOf(TestReleaseKey().sign(kManifest))),
       signatureProblem},
      {"signature of 63 bytes", envelopeOf(payload, base64URLOf(truncated)),
       signatureProblem},
      {"signature of 65 bytes", envelopeOf(payload, base64URLOf(lengthened)),
       signatureProblem},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(answer(ok(c.body))), c.outcome);
  }
}

// The key must be standard base64 of exactly a 32-byte Ed25519 key. Empty, cut short, followed by
// a newline, re-encoded as base64url, 31 bytes long, or a different key: each gives a signature
// problem.
TEST_F(ManifestFetchTest, PublicKeyMustBeStrictBase64OfAnEd25519Key) {
  std::string envelope = key.envelope(kManifest);
  std::string goodKey = release.publicKey;
  for (std::string publicKey :
       {std::string(""), goodKey.substr(0, 43), goodKey + "\n",
        base64URLOf(*strictBase64(goodKey)), base64Of(Bytes(31, 1)),
        TestReleaseKey().publicKey()}) {
    SCOPED_TRACE(publicKey);
    release.publicKey = publicKey;
    ManifestResult result = answer(ok(envelope));
    auto *problem = std::get_if<UpdateProblem>(&result);
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, UpdateProblem::signature());
  }
}

// A good signature does not save a manifest that breaks the rules: a missing size, a numeric
// version, an http URL, text that isn't JSON, or an empty payload is a bad manifest.
TEST_F(ManifestFetchTest, SignedButInvalidManifestsAreBadManifests) {
  json broken = json::parse(kManifest);
  broken.erase("size");
  json numericVersion = json::parse(kManifest);
  numericVersion["version"] = 2;
  json httpURL = json::parse(kManifest);
  httpURL["url"] = "http://updates.example.org/Quorin-2.0.tar";
  for (const std::string &manifest :
       {broken.dump(), numericVersion.dump(), httpURL.dump(),
        std::string("not json"), std::string()}) {
    SCOPED_TRACE(manifest);
    EXPECT_EQ(describe(answer(ok(key.envelope(manifest)))),
              "The update info is not valid.");
  }
}

TEST(UpdateProblemTest, EveryCaseHasItsText) {
  // The network text takes its host from this origin; the empty public key plays no part in any
  // text.
  QuorinReleaseConfiguration::overrideForTesting(
      {"https://releases.example.net", "", "quorin"});
  struct Case {
    UpdateProblem problem;
    std::string text;
  };
  const std::vector<Case> cases = {
      {UpdateProblem::codesign("broken signature"),
       "The new app failed verification: broken signature"},
      {UpdateProblem::install("no write access next to /opt/Quorin.app"),
       "Couldn't install the update: no write access next to "
       "/opt/Quorin.app"},
      {UpdateProblem::feedMissing(), "The update feed is not published yet."},
      {UpdateProblem::network(),
       "Couldn't reach releases.example.net. Check your connection."},
      {UpdateProblem::signature(),
       "The update info failed its signature check."},
      {UpdateProblem::badManifest(), "The update info is not valid."},
      {UpdateProblem::download(), "The download failed. Try again."},
      {UpdateProblem::diskFull(),
       "There isn't enough free disk space for the update."},
      {UpdateProblem::checksum(),
       "The download is damaged (checksum mismatch)."},
      {UpdateProblem::mount(), "Couldn't open the downloaded release image."},
  };
  // errorDescription of each case, with its detail text where the case carries one.
  for (const Case &c : cases)
    EXPECT_EQ(c.problem.errorDescription(), c.text);
  QuorinReleaseConfiguration::restoreBuildSettings();
}
