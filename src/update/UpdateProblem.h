#pragma once

#include <string>

// Every failure of the updater that reaches the user.
struct UpdateProblem {
  enum class Kind {
    codesign,
    install,
    feedMissing,
    network,
    signature,
    badManifest,
    download,
    diskFull,
    checksum,
    mount,
  };

  static UpdateProblem codesign(std::string detail) {
    return {Kind::codesign, std::move(detail)};
  }
  static UpdateProblem install(std::string detail) {
    return {Kind::install, std::move(detail)};
  }
  static UpdateProblem feedMissing() { return {Kind::feedMissing, {}}; }
  static UpdateProblem network() { return {Kind::network, {}}; }
  static UpdateProblem signature() { return {Kind::signature, {}}; }
  static UpdateProblem badManifest() { return {Kind::badManifest, {}}; }
  static UpdateProblem download() { return {Kind::download, {}}; }
  static UpdateProblem diskFull() { return {Kind::diskFull, {}}; }
  static UpdateProblem checksum() { return {Kind::checksum, {}}; }
  static UpdateProblem mount() { return {Kind::mount, {}}; }

  // The text the page shows; `network` names the release host.
  std::string errorDescription() const;

  bool operator==(const UpdateProblem &) const = default;

  Kind kind;
  std::string detail; // codesign and install only
};
