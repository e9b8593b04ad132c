#pragma once

#include <filesystem>
#include <string>
#include <sys/stat.h>

// Files and folders for one test in a fresh temporary folder, removed with
// everything in it afterwards.
class TempTree {
public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree &) = delete;
  TempTree &operator=(const TempTree &) = delete;

  std::string path(const std::string &relative = "") const;
  // Writes a file, making its folders.
  void write(const std::string &relative, const std::string &contents,
             mode_t mode = 0644) const;
  std::string read(const std::string &relative) const;
  // A minimal application bundle at `relative` with the given versions.
  void makeBundle(const std::string &relative, const std::string &identifier,
                  const std::string &version, const std::string &build) const;

private:
  std::filesystem::path root_;
};

// A new Ed25519 private key as a PEM file at `path`.
void writeEd25519Key(const std::string &path);
