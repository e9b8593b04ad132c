#include "coding/ByteCoding.h"

std::string base64Encode(const std::uint8_t *bytes, std::size_t count) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  for (std::size_t i = 0; i < count; i += 3) {
    std::uint32_t chunk = std::uint32_t(bytes[i]) << 16;
    if (i + 1 < count)
      chunk |= std::uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < count)
      chunk |= bytes[i + 2];
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    out += i + 1 < count ? alphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < count ? alphabet[chunk & 63] : '=';
  }
  return out;
}

namespace {

// The value of one base64 letter, or -1 for any other character.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

} // namespace

std::optional<Bytes> strictBase64(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() &&
         text[text.size() - 1 - padding] == '=')
    ++padding;
  std::string_view letters = text.substr(0, text.size() - padding);

  Bytes bytes;
  bytes.reserve(letters.size() * 3 / 4);
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : letters) {
    int value = base64Value(c);
    if (value < 0)
      return std::nullopt; // a third "=" from the end lands here too
    bits = (bits << 6) | std::uint32_t(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes.push_back(std::uint8_t(bits >> bitCount));
      bits &= (1u << bitCount) - 1;
    }
  }
  // Bits left over in a padded final group are dropped, as RFC 4648 allows.
  return bytes;
}

std::optional<Bytes> base64URL(std::string_view text) {
  std::string standard(text);
  for (char &c : standard) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
  }
  standard.append((4 - standard.size() % 4) % 4, '=');
  return strictBase64(standard);
}

std::string hexString(const Bytes &bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}
