#include "release/BundleSeal.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "coding/Sha256.h"
#include "release/FileDigest.h"

namespace release {

namespace {

using platform::ItemInfo;

constexpr const char *kSignatureFolder = "Contents/_CodeSignature";
constexpr const char *kSealHeader = "quorin-code-resources 1";
constexpr const char *kSignatureHeader = "quorin-code-signature 1";
constexpr const char *kCountersignatureHeader = "quorin-countersignature 1";
constexpr const char *kSealName = "CodeResources";
constexpr const char *kSignatureName = "CodeSignature";
constexpr const char *kCountersignatureName = "Countersignature";

std::string recordPath(const std::string &bundle, const char *name) {
  return bundle + "/" + kSignatureFolder + "/" + name;
}

std::optional<std::string> readWhole(platform::Files &files,
                                     const std::string &path) {
  auto reader = files.openForReading(path);
  if (!reader)
    return std::nullopt;
  std::string data;
  std::uint8_t chunk[4096];
  for (;;) {
    auto count = reader->read(chunk, sizeof chunk);
    if (!count)
      return std::nullopt;
    if (*count == 0)
      return data;
    data.append(reinterpret_cast<const char *>(chunk), *count);
  }
}

std::string base64Of(const Bytes &bytes) {
  return base64Encode(bytes.data(), bytes.size());
}

// "NAME VALUE" lines after a fixed first line.
std::optional<std::map<std::string, std::string>>
parseRecord(const std::string &text, const char *header) {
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

std::optional<Bytes> fieldBytes(std::map<std::string, std::string> &fields,
                                const char *name) {
  auto it = fields.find(name);
  if (it == fields.end())
    return std::nullopt;
  return strictBase64(it->second);
}

SealFault unreadable(std::string detail) {
  return {SealFault::Kind::unreadable, std::move(detail)};
}

struct SealLine {
  std::string path;
  std::string text;
};

// Appends the seal lines of everything below `relative` (a folder of the
// bundle, "" for its top) to `lines`.
std::optional<SealFault> collect(platform::Files &files,
                                 const std::string &bundle,
                                 const std::string &relative,
                                 std::vector<SealLine> &lines) {
  std::string folder = relative.empty() ? bundle : bundle + "/" + relative;
  auto names = files.folderEntries(folder);
  if (!names)
    return unreadable("cannot read " + folder);
  for (const auto &name : *names) {
    std::string path = relative.empty() ? name : relative + "/" + name;
    if (path == kSignatureFolder)
      continue;
    if (name.find('\n') != std::string::npos)
      return unreadable("a file name holds a line break: " + path);
    std::string full = bundle + "/" + path;
    auto info = files.itemInfo(full);
    if (!info)
      return unreadable("cannot read " + full);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", info->mode & 07777);
    switch (info->type) {
    case ItemInfo::Type::folder:
      lines.push_back({path, std::string("dir ") + mode + " - " + path});
      if (auto fault = collect(files, bundle, path, lines))
        return fault;
      break;
    case ItemInfo::Type::file: {
      auto digest = sha256Of(files, full);
      if (!digest)
        return unreadable("cannot read " + full);
      lines.push_back(
          {path, std::string("file ") + mode + " " + *digest + " " + path});
      break;
    }
    case ItemInfo::Type::link: {
      auto target = files.linkTarget(full);
      if (!target)
        return unreadable("cannot read the link " + full);
      lines.push_back({path, std::string("link ") + mode + " " +
                                 hexString(sha256(*target)) + " " + path});
      break;
    }
    case ItemInfo::Type::other:
      return unreadable("not a file, folder or link: " + path);
    }
  }
  return std::nullopt;
}

// The first line of `sealed` and `actual` that differ, for people.
std::string firstDifference(const std::string &sealed,
                            const std::string &actual) {
  std::size_t at = 0;
  while (at < sealed.size() && at < actual.size() && sealed[at] == actual[at])
    ++at;
  auto lineAround = [at](const std::string &text) {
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
  Bytes key;
  Bytes signature;
};

std::variant<Signed, SealFault> readSignature(platform::Files &files,
                                              const std::string &bundle) {
  auto record = readWhole(files, recordPath(bundle, kSignatureName));
  if (!record)
    return SealFault{SealFault::Kind::notSigned,
                     "code object is not signed at all"};
  auto fields = parseRecord(*record, kSignatureHeader);
  std::optional<Bytes> key, signature;
  if (fields) {
    key = fieldBytes(*fields, "key");
    signature = fieldBytes(*fields, "signature");
  }
  auto seal = readWhole(files, recordPath(bundle, kSealName));
  if (!key || key->size() != 32 || !signature || !seal)
    return SealFault{SealFault::Kind::malformed,
                     "the code signature is malformed"};
  return Signed{*seal, *key, *signature};
}

// Something in the signature folder that no seal covers, or nothing.
std::optional<SealFault> unsealedRecords(platform::Files &files,
                                         const std::string &bundle) {
  std::string folder = bundle + "/" + kSignatureFolder;
  auto info = files.itemInfo(folder);
  auto names = files.folderEntries(folder);
  if (!info || info->type != ItemInfo::Type::folder || !names)
    return SealFault{SealFault::Kind::unsealedContents,
                     "the signature folder is not a folder"};
  for (const auto &name : *names) {
    auto item = files.itemInfo(folder + "/" + name);
    bool known = name == kSealName || name == kSignatureName ||
                 name == kCountersignatureName;
    if (!known || !item || item->type != ItemInfo::Type::file)
      return SealFault{SealFault::Kind::unsealedContents,
                       "unsealed contents in the signature folder: " + name};
  }
  return std::nullopt;
}

} // namespace

std::variant<std::string, SealFault> sealOf(platform::Files &files,
                                            const std::string &bundle) {
  auto top = files.itemInfo(bundle);
  if (!top || top->type != ItemInfo::Type::folder)
    return unreadable(bundle + " is not a bundle folder");
  std::vector<SealLine> lines;
  if (auto fault = collect(files, bundle, "", lines))
    return *fault;
  std::sort(
      lines.begin(), lines.end(),
      [](const SealLine &a, const SealLine &b) { return a.path < b.path; });
  std::string seal = std::string(kSealHeader) + "\n";
  for (const auto &line : lines)
    seal += line.text + "\n";
  return seal;
}

std::optional<Bytes> signingKey(platform::Files &files,
                                const std::string &bundle) {
  auto signature = readSignature(files, bundle);
  if (auto *found = std::get_if<Signed>(&signature))
    return found->key;
  return std::nullopt;
}

std::optional<SealFault> verifySeal(platform::Files &files,
                                    const std::string &bundle) {
  auto record = readSignature(files, bundle);
  if (auto *fault = std::get_if<SealFault>(&record))
    return *fault;
  const Signed &signature = std::get<Signed>(record);
  if (!signature.seal.starts_with(std::string(kSealHeader) + "\n") ||
      !isValidEd25519Signature(signature.key, signature.signature,
                               signature.seal))
    return SealFault{SealFault::Kind::forged,
                     "invalid signature (code or signature have been "
                     "modified)"};
  if (auto fault = unsealedRecords(files, bundle))
    return fault;
  auto actual = sealOf(files, bundle);
  if (auto *fault = std::get_if<SealFault>(&actual))
    return *fault;
  const std::string &now = std::get<std::string>(actual);
  if (now != signature.seal)
    return SealFault{SealFault::Kind::contentsDiffer,
                     firstDifference(signature.seal, now)};
  return std::nullopt;
}

std::optional<CountersignFault> checkCountersignature(platform::Files &files,
                                                      const std::string &bundle,
                                                      const Bytes &releaseKey) {
  if (verifySeal(files, bundle))
    return CountersignFault::sealBroken;
  auto record = readWhole(files, recordPath(bundle, kCountersignatureName));
  if (!record)
    return CountersignFault::missing;
  auto fields = parseRecord(*record, kCountersignatureHeader);
  auto signature = fields ? fieldBytes(*fields, "signature") : std::nullopt;
  auto seal = readWhole(files, recordPath(bundle, kSealName));
  if (!signature || !seal ||
      !isValidEd25519Signature(releaseKey, *signature, *seal))
    return CountersignFault::foreign;
  return std::nullopt;
}

std::optional<std::string> signBundle(platform::Files &files,
                                      const std::string &bundle,
                                      const Ed25519SigningKey &developerKey) {
  std::string folder = bundle + "/" + kSignatureFolder;
  if (!files.createFolders(folder))
    return "cannot create " + folder;
  auto seal = sealOf(files, bundle);
  if (auto *fault = std::get_if<SealFault>(&seal))
    return fault->detail;
  const std::string &sealed = std::get<std::string>(seal);
  Bytes signature = developerKey.sign(sealed);
  if (signature.empty())
    return std::string("cannot sign with the developer key");
  std::string record = std::string(kSignatureHeader) + "\nkey " +
                       base64Of(developerKey.publicKey()) + "\nsignature " +
                       base64Of(signature) + "\n";
  if (!files.removeItem(recordPath(bundle, kCountersignatureName)) ||
      !files.writeFile(recordPath(bundle, kSealName), sealed) ||
      !files.writeFile(recordPath(bundle, kSignatureName), record))
    return "cannot write the signature into " + folder;
  return std::nullopt;
}

std::optional<std::string>
countersignBundle(platform::Files &files, const std::string &bundle,
                  const Ed25519SigningKey &releaseKey) {
  if (auto fault = verifySeal(files, bundle))
    return bundle + ": " + fault->detail;
  auto seal = readWhole(files, recordPath(bundle, kSealName));
  Bytes signature = seal ? releaseKey.sign(*seal) : Bytes{};
  if (signature.empty())
    return std::string("cannot countersign with the release key");
  std::string record = std::string(kCountersignatureHeader) + "\nsignature " +
                       base64Of(signature) + "\n";
  if (!files.writeFile(recordPath(bundle, kCountersignatureName), record))
    return "cannot write " + recordPath(bundle, kCountersignatureName);
  return std::nullopt;
}

} // namespace release
