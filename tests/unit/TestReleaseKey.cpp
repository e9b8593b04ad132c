/*
 * Implements TestReleaseKey with OpenSSL's EVP interface: the constructor generates an Ed25519
 * key, publicKey and pem export it, and sign and envelope produce signatures over manifests.
 * OpenSSL failures are reported as gtest expectations rather than exceptions, so a broken key
 * fails the test that uses it.
 */
#include "TestReleaseKey.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "coding/TextCoding.h"

TestReleaseKey::TestReleaseKey()
    : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
  EXPECT_TRUE(key_);
}

std::string TestReleaseKey::publicKey() const {
  // Ed25519 public keys are 32 bytes and its signatures 64.
  Bytes raw(32);
  std::size_t length = raw.size();
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length), 1);
  return base64Of(raw);
}

std::string TestReleaseKey::pem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  EXPECT_EQ(PEM_write_bio_PrivateKey(out.get(), key_.get(), nullptr, nullptr, 0,
                                     nullptr, nullptr),
            1);
  char *data = nullptr;
  long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, std::size_t(length));
}

Bytes TestReleaseKey::sign(std::string_view message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(
      EVP_MD_CTX_new(), EVP_MD_CTX_free);
  Bytes signature(64);
  std::size_t length = signature.size();
  // Ed25519 takes no digest, so the digest type is null and signing must use the one-shot
  // EVP_DigestSign.
  EXPECT_EQ(
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()),
      1);
  EXPECT_EQ(
      EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char *>(message.data()),
                     message.size()),
      1);
  return signature;
}

std::string TestReleaseKey::envelope(std::string_view manifest) const {
  return R"({"payload":")" + base64URLOf(bytesOf(manifest)) +
         R"(","signature":")" + base64URLOf(sign(manifest)) + R"("})";
}

std::string base64Of(const Bytes &bytes) {
  return base64Encode(bytes.data(), bytes.size());
}

std::string base64URLOf(const Bytes &bytes) {
  std::string text = base64Of(bytes);
  for (char &c : text)
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  // Cutting at the first '=' removes padding, so "Zg==" becomes "Zg"; with no '=', find yields
  // npos and substr keeps the whole text.
  return text.substr(0, text.find('='));
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
