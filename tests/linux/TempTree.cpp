/*
 * Gives each test a fresh folder from mkdtemp under the system temporary directory. It writes and
 * reads files relative to that folder, builds a small bundle there, and removes the whole tree in
 * the destructor. writeEd25519Key writes a new private key in PEM form for the signing tests.
 */
#include "TempTree.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/linux/FileTree.h"

TempTree::TempTree() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quorin-test-XXXXXX").string();
  // mkdtemp fills in the X's inside the string's own buffer, which data() makes writable.
  root_ = mkdtemp(pattern.data());
}

TempTree::~TempTree() {
  platform::linux_impl::removeTreeAt(AT_FDCWD, root_.c_str());
}

std::string TempTree::path(const std::string &relative) const {
  // An empty relative path names the root itself, without the trailing separator that root_ / ""
  // would add.
  return relative.empty() ? root_.string() : (root_ / relative).string();
}

void TempTree::write(const std::string &relative, const std::string &contents,
                     mode_t mode) const {
  auto file = root_ / relative;
  std::filesystem::create_directories(file.parent_path());
  // Truncates any existing file. The mode is set after writing, so a mode without write permission
  // still gets its contents.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
  chmod(file.c_str(), mode);
}

std::string TempTree::read(const std::string &relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempTree::makeBundle(const std::string &relative,
                          const std::string &identifier,
                          const std::string &version,
                          const std::string &build) const {
  write(relative + "/Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>\n"
        "<key>CFBundleIdentifier</key><string>" +
            identifier +
            "</string>\n"
            "<key>CFBundleExecutable</key><string>Quorin</string>\n"
            "<key>CFBundleShortVersionString</key><string>" +
            version +
            "</string>\n"
            "<key>CFBundleVersion</key><string>" +
            build + "</string>\n</dict></plist>\n");
  write(relative + "/Contents/MacOS/Quorin", "#!/bin/sh\nexit 0\n", 0755);
  write(relative + "/Contents/Resources/app/server.mjs", "// server\n");
  write(relative + "/Contents/Resources/app/public/index.html", "<p>hi</p>\n");
  // page links to app/public by a relative target inside the bundle, which the ditto, seal and
  // link tests rely on.
  std::filesystem::create_directory_symlink(
      "app/public", root_ / relative / "Contents/Resources/page");
}

void writeEd25519Key(const std::string &path) {
  EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  FILE *file = std::fopen(path.c_str(), "w");
  PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
  EVP_PKEY_free(key);
}
