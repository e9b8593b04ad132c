/*
 * Builds and checks signatures of application bundles. makeSeal walks the bundle with collect,
 * turning every file, folder and link outside the signature folder into a line, sorts the lines by
 * path and puts the header first; signBundle signs those bytes with a developer key,
 * countersignBundle with a release key. verifyBundle checks the stored signature over the stored
 * seal and requires the signature folder to hold only its three known files. It then rebuilds the
 * seal and compares it byte for byte with the stored one, naming the first differing line.
 * checkNotarization adds the release key's signature over the same seal.
 */
#include "platform/linux/BundleSignature.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::linux_impl {

namespace {

constexpr const char *kSignatureFolder = "Contents/_CodeSignature";
constexpr const char *kSealHeader = "quorin-code-resources 1";
constexpr const char *kSignatureHeader = "quorin-code-signature 1";
constexpr const char *kNotarizationHeader = "quorin-notarization 1";
// Read size for hashing files: 1 MiB per read call.
constexpr std::size_t kChunk = 1 << 20;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Two lowercase digits per byte, high half first: 0xa3 becomes "a3".
std::string hex(const unsigned char *bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string sha256Hex(const void *data, std::size_t count) {
  unsigned char digest[32];
  unsigned length = 0;
  // For SHA-256 the length comes back as 32, giving 64 hex characters.
  EVP_Digest(data, count, digest, &length, EVP_sha256(), nullptr);
  return hex(digest, length);
}

std::optional<std::string> fileSha256Hex(const std::string &path) {
  // O_NOFOLLOW makes a symbolic link at the path fail to open instead of hashing what it points
  // to.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return std::nullopt;
  DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> buffer(kChunk);
  bool good = true;
  for (;;) {
    ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    // End of file ends the loop as a success; any other read error, after EINTR retries, ends it
    // as a failure.
    if (got <= 0) {
      good = got == 0;
      break;
    }
    EVP_DigestUpdate(context.get(), buffer.data(), std::size_t(got));
  }
  close(fd);
  unsigned char digest[32];
  unsigned length = 0;
  // The digest is finalized even on failure, then discarded.
  EVP_DigestFinal_ex(context.get(), digest, &length);
  if (!good)
    return std::nullopt;
  return hex(digest, length);
}

std::string base64(const KeyBytes &bytes) {
  // Four characters per started group of three bytes: a 32-byte key gives 44 characters, a 64-byte
  // signature 88.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                                bytes.data(), int(bytes.size()));
  text.resize(std::size_t(written));
  return text;
}

std::optional<KeyBytes> fromBase64(const std::string &text) {
  // Only whole groups of four characters are accepted; an empty text is refused too.
  if (text.empty() || text.size() % 4 != 0)
    return std::nullopt;
  KeyBytes bytes(text.size() / 4 * 3);
  int written = EVP_DecodeBlock(
      bytes.data(), reinterpret_cast<const unsigned char *>(text.data()),
      int(text.size()));
  if (written < 0)
    return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so those are taken off: 44 characters
  // ending in one "=" decode to 33 bytes, leaving the 32 key bytes.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  bytes.resize(std::size_t(written) - padding);
  return bytes;
}

std::optional<std::string> readWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // Reaching the end sets eof and fail, which are expected; only bad means a read error.
  if (in.bad())
    return std::nullopt;
  return data;
}

bool writeWhole(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  // Closing first flushes, so a failed write of the buffered tail also shows in the stream state.
  out.close();
  return bool(out);
}

bool verifySignature(const KeyBytes &publicKey, const KeyBytes &signature,
                     const std::string &message) {
  // Ed25519 keys are 32 bytes and signatures 64; anything else fails before OpenSSL sees it.
  if (publicKey.size() != 32 || signature.size() != 64)
    return false;
  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                      publicKey.data(), publicKey.size()),
          EVP_PKEY_free);
  DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 signs the message itself in one pass, so no digest is named.
  bool valid =
      key && context &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr,
                           key.get()) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                       reinterpret_cast<const unsigned char *>(message.data()),
                       message.size()) == 1;
  // Failures leave entries on OpenSSL's error queue; they are cleared so they do not linger for
  // later calls.
  ERR_clear_error();
  return valid;
}

Key readPrivateKey(const std::string &keyFile) {
  Key none(nullptr, EVP_PKEY_free);
  FILE *file = std::fopen(keyFile.c_str(), "r");
  if (!file)
    return none;
  EVP_PKEY *key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  ERR_clear_error();
  // Only Ed25519 keys are accepted; a readable key of another type is freed and refused.
  if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    return none;
  }
  return Key(key, EVP_PKEY_free);
}

std::optional<KeyBytes> rawPublicKey(EVP_PKEY *key) {
  KeyBytes raw(32);
  std::size_t length = raw.size();
  // Raw Ed25519 public keys are 32 bytes; any other length is refused.
  if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 ||
      length != 32)
    return std::nullopt;
  return raw;
}

std::optional<KeyBytes> sign(EVP_PKEY *key, const std::string &message) {
  DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  KeyBytes signature(64);
  std::size_t length = signature.size();
  // One-shot signing with no digest, as Ed25519 needs; the result is 64 bytes.
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char *>(message.data()),
                     message.size()) != 1)
    return std::nullopt;
  return signature;
}

// "NAME VALUE" lines after a fixed first line, as a map.
std::optional<std::map<std::string, std::string>>
parseRecord(const std::string &text, const char *header) {
  // The first line must equal the header exactly. Each later line splits at its first space, so
  // values may hold spaces; a repeated name keeps its last value, and a line without a space, an
  // empty one included, refuses the whole record. A final line break adds no empty line, and an
  // empty text is refused.
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != header)
        return std::nullopt;
      first = false;
      continue;
    }
    auto space = line.find(' ');
    if (space == std::string::npos)
      return std::nullopt;
    fields[line.substr(0, space)] = line.substr(space + 1);
  }
  if (first)
    return std::nullopt;
  return fields;
}

// All three files live in the signature folder below the bundle.
std::string sealPath(const std::string &bundle) {
  return bundle + "/" + kSignatureFolder + "/CodeResources";
}
std::string signaturePath(const std::string &bundle) {
  return bundle + "/" + kSignatureFolder + "/CodeSignature";
}
std::string notarizationPath(const std::string &bundle) {
  return bundle + "/" + kSignatureFolder + "/Notarization";
}

// Appends the seal lines of everything below `relative` (a folder of the
// bundle, "" for its top) to `lines`.
std::optional<std::string> collect(const std::string &bundle,
                                   const std::string &relative,
                                   std::vector<std::string> &lines) {
  std::string folder = relative.empty() ? bundle : bundle + "/" + relative;
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return "cannot read " + folder + ": " + std::strerror(errno);
  // All names are read and the folder closed before recursing, so only one folder is open at a
  // time.
  std::vector<std::string> names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  closedir(dir);
  for (const auto &name : names) {
    std::string path = relative.empty() ? name : relative + "/" + name;
    // Only the signature folder at its exact place below the top is skipped; a folder of that name
    // elsewhere is sealed.
    if (path == kSignatureFolder)
      continue;
    // A line break would split a seal line, so such names are refused.
    if (name.find('\n') != std::string::npos)
      return "a file name holds a line break: " + path;
    std::string full = bundle + "/" + path;
    struct stat info;
    // lstat, so links are sealed as links and never followed.
    if (lstat(full.c_str(), &info) != 0)
      return "cannot read " + full + ": " + std::strerror(errno);
    char mode[8];
    // Permission bits with setuid, setgid and sticky as four octal digits: mode 0100755 gives
    // "0755".
    std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
    if (S_ISDIR(info.st_mode)) {
      lines.push_back(std::string("dir ") + mode + " - " + path);
      if (auto error = collect(bundle, path, lines))
        return error;
    } else if (S_ISREG(info.st_mode)) {
      auto digest = fileSha256Hex(full);
      if (!digest)
        return "cannot read " + full;
      lines.push_back(std::string("file ") + mode + " " + *digest + " " + path);
    } else if (S_ISLNK(info.st_mode)) {
      // A link's st_size is its target's length; one byte more lets a target that grew since lstat
      // show up as a full buffer, which is refused. readlink adds no terminator, so only length
      // bytes are hashed.
      std::string target(std::size_t(info.st_size) + 1, '\0');
      ssize_t length = readlink(full.c_str(), target.data(), target.size());
      if (length < 0 || std::size_t(length) >= target.size())
        return "cannot read the link " + full;
      lines.push_back(std::string("link ") + mode + " " +
                      sha256Hex(target.data(), std::size_t(length)) + " " +
                      path);
    } else {
      // Devices, pipes and sockets cannot be sealed.
      return "not a file, folder or link: " + path;
    }
  }
  return std::nullopt;
}

// The seal of what the bundle holds now, or why it cannot be made.
std::optional<std::string> makeSeal(const std::string &bundle,
                                    std::string &error) {
  struct stat info;
  // The bundle must itself be a folder, not a link to one.
  if (lstat(bundle.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = bundle + " is not a bundle folder";
    return std::nullopt;
  }
  std::vector<std::string> lines;
  if (auto failure = collect(bundle, "", lines)) {
    error = *failure;
    return std::nullopt;
  }
  // Sorted by path, the last field of each line.
  auto pathOf = [](const std::string &line) {
    // Skips three spaces: "dir 0755 - Contents" yields "Contents"; paths holding spaces stay whole
    // since only the first three count.
    std::size_t at = 0;
    for (int field = 0; field < 3; ++field)
      at = line.find(' ', at) + 1;
    return std::string_view(line).substr(at);
  };
  // readdir returns names in no set order; sorting by path bytes makes the seal the same for the
  // same contents.
  std::sort(lines.begin(), lines.end(),
            [&](const std::string &a, const std::string &b) {
              return pathOf(a) < pathOf(b);
            });
  // Each line, the last included, ends in a line break.
  std::string seal = std::string(kSealHeader) + "\n";
  for (const auto &line : lines)
    seal += line + "\n";
  return seal;
}

// The first line of `sealed` and `actual` that differ, for a message.
std::string firstDifference(const std::string &sealed,
                            const std::string &actual) {
  // at becomes the first byte where the texts part, or the shorter one's length.
  std::size_t at = 0;
  while (at < sealed.size() && at < actual.size() && sealed[at] == actual[at])
    ++at;
  auto lineAround = [at](const std::string &text) {
    // Takes the line holding at. When one text is the other plus more lines, at is the shorter
    // one's length, just after its final line break, so its line comes out empty: an empty sealed
    // line reads as an added file, an empty actual one as a missing file.
    std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? end : end - start);
  };
  std::string was = lineAround(sealed), is = lineAround(actual);
  if (was.empty())
    return "a file was added: " + is;
  if (is.empty())
    return "a sealed file is missing: " + was;
  return "a sealed file was changed: " + was + " is now " + is;
}

struct Signed {
  std::string seal;
  KeyBytes key;
  KeyBytes signature;
};

// A missing CodeSignature file counts as unsigned; anything unreadable or unparsable after that is
// malformed. The key length is checked here, the signature's only when verified.
std::optional<Signed> readSignature(const std::string &bundle,
                                    std::string &error) {
  auto record = readWhole(signaturePath(bundle));
  if (!record) {
    error = "code object is not signed at all";
    return std::nullopt;
  }
  auto fields = parseRecord(*record, kSignatureHeader);
  std::optional<KeyBytes> key, signature;
  if (fields) {
    key = fromBase64((*fields)["key"]);
    signature = fromBase64((*fields)["signature"]);
  }
  auto seal = readWhole(sealPath(bundle));
  if (!key || key->size() != 32 || !signature || !seal) {
    error = "the code signature is malformed";
    return std::nullopt;
  }
  return Signed{*seal, *key, *signature};
}

} // namespace

std::string teamIdentifier(const KeyBytes &developerPublicKey) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  unsigned char digest[32];
  unsigned length = 0;
  EVP_Digest(developerPublicKey.data(), developerPublicKey.size(), digest,
             &length, EVP_sha256(), nullptr);
  std::string team;
  // Ten characters take 50 bits: the first seven bytes are enough.
  std::uint64_t bits = 0;
  // Seven digest bytes fill the low 56 bits of bits.
  for (int i = 0; i < 7; ++i)
    bits = bits << 8 | digest[i];
  // Character i takes the five bits below bit 56 - 5i: the first uses bits 55 to 51, the tenth
  // bits 10 to 6, and the low six bits go unused. A digest starting with byte 0xff starts the
  // identifier with "7".
  for (int i = 0; i < 10; ++i)
    team += alphabet[(bits >> (56 - 5 * (i + 1))) & 31];
  return team;
}

std::optional<KeyBytes> signingKey(const std::string &bundle) {
  std::string error;
  // The error is dropped: any failure to read the record gives nothing.
  auto signature = readSignature(bundle, error);
  if (!signature)
    return std::nullopt;
  return signature->key;
}

std::optional<std::string> verifyBundle(const std::string &bundle) {
  std::string error;
  auto signature = readSignature(bundle, error);
  if (!signature)
    return error;
  // The stored seal is checked against its signature before anything on disk is hashed; a signed
  // text without the seal header is refused.
  if (!signature->seal.starts_with(std::string(kSealHeader) + "\n") ||
      !verifySignature(signature->key, signature->signature, signature->seal))
    return std::string("invalid signature (code or signature have been "
                       "modified)");
  std::string folder = bundle + "/" + kSignatureFolder;
  struct stat folderInfo;
  if (lstat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
    return std::string("the signature folder is not a folder");
  // Any entry but the three known names, or a known name that is not a regular file, is unsealed
  // content; the last one found is reported.
  if (DIR *dir = opendir(folder.c_str())) {
    std::optional<std::string> unknown;
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      struct stat info;
      bool known = name == "CodeResources" || name == "CodeSignature" ||
                   name == "Notarization";
      if (name == "." || name == "..")
        continue;
      if (!known || lstat((folder + "/" + name).c_str(), &info) != 0 ||
          !S_ISREG(info.st_mode))
        unknown = "unsealed contents in the signature folder: " + name;
    }
    closedir(dir);
    if (unknown)
      return unknown;
  }
  // Only after all this is the bundle rehashed and compared byte for byte with the signed seal.
  auto actual = makeSeal(bundle, error);
  if (!actual)
    return error;
  if (*actual != signature->seal)
    return firstDifference(signature->seal, *actual);
  return std::nullopt;
}

std::optional<std::string> checkNotarization(const std::string &bundle,
                                             const std::string &releaseKey) {
  // Verifying first ties the seal to the bundle's present contents, so the countersignature
  // checked below covers them.
  if (auto broken = verifyBundle(bundle))
    return broken;
  auto record = readWhole(notarizationPath(bundle));
  if (!record)
    return std::string("no notarization ticket");
  auto fields = parseRecord(*record, kNotarizationHeader);
  auto signature = fields ? fromBase64((*fields)["signature"]) : std::nullopt;
  auto key = fromBase64(releaseKey);
  // The seal is read again; verifyBundle has already matched it to the contents.
  auto seal = readWhole(sealPath(bundle));
  if (!signature || !key || !seal || !verifySignature(*key, *signature, *seal))
    return std::string("the notarization ticket is not the release key's");
  return std::nullopt;
}

std::optional<std::string> signBundle(const std::string &bundle,
                                      const std::string &developerKeyFile) {
  Key key = readPrivateKey(developerKeyFile);
  if (!key)
    return developerKeyFile + " is not an Ed25519 private key";
  std::string folder = bundle + "/" + kSignatureFolder;
  // An existing folder is reused; Contents must already exist for mkdir to succeed.
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    return "cannot create " + folder + ": " + std::strerror(errno);
  std::string error;
  // The seal is made before anything is written; collect skips the signature folder, so writing
  // there afterwards leaves it unchanged.
  auto seal = makeSeal(bundle, error);
  if (!seal)
    return error;
  auto publicKey = rawPublicKey(key.get());
  auto signature = sign(key.get(), *seal);
  if (!publicKey || !signature)
    return std::string("cannot sign with ") + developerKeyFile;
  std::string record = std::string(kSignatureHeader) + "\nkey " +
                       base64(*publicKey) + "\nsignature " +
                       base64(*signature) + "\n";
  // A countersignature over an earlier seal would no longer match, so it is removed before the new
  // files are written.
  unlink(notarizationPath(bundle).c_str());
  // The seal first, then the signature record that covers it.
  if (!writeWhole(sealPath(bundle), *seal) ||
      !writeWhole(signaturePath(bundle), record))
    return "cannot write the signature into " + folder;
  return std::nullopt;
}

std::optional<std::string>
countersignBundle(const std::string &bundle,
                  const std::string &releaseKeyFile) {
  // Only a bundle whose seal matches its contents and developer signature gets countersigned.
  if (auto broken = verifyBundle(bundle))
    return bundle + ": " + *broken;
  Key key = readPrivateKey(releaseKeyFile);
  if (!key)
    return releaseKeyFile + " is not an Ed25519 private key";
  auto seal = readWhole(sealPath(bundle));
  // The stored seal's bytes are signed, the same bytes checkNotarization verifies.
  auto signature = seal ? sign(key.get(), *seal) : std::nullopt;
  if (!signature)
    return std::string("cannot countersign with ") + releaseKeyFile;
  std::string record = std::string(kNotarizationHeader) + "\nsignature " +
                       base64(*signature) + "\n";
  if (!writeWhole(notarizationPath(bundle), record))
    return "cannot write " + notarizationPath(bundle);
  return std::nullopt;
}

std::optional<KeyBytes> publicKeyOfKeyFile(const std::string &keyFile) {
  // The public half of the key file, in the raw form signBundle stores.
  Key key = readPrivateKey(keyFile);
  if (!key)
    return std::nullopt;
  return rawPublicKey(key.get());
}

} // namespace platform::linux_impl
