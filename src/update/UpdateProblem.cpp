#include "update/UpdateProblem.h"

#include "update/ReleaseConfiguration.h"

std::string UpdateProblem::errorDescription() const {
  switch (kind) {
  case Kind::codesign:
    return "The new app failed verification: " + detail;
  case Kind::install:
    return "Couldn't install the update: " + detail;
  case Kind::feedMissing:
    return "The update feed is not published yet.";
  case Kind::network:
    return "Couldn't reach " + QuorinReleaseConfiguration::originHost() +
           ". Check your connection.";
  case Kind::signature:
    return "The update info failed its signature check.";
  case Kind::badManifest:
    return "The update info is not valid.";
  case Kind::download:
    return "The download failed. Try again.";
  case Kind::diskFull:
    return "There isn't enough free disk space for the update.";
  case Kind::checksum:
    return "The download is damaged (checksum mismatch).";
  case Kind::mount:
    return "Couldn't open the downloaded release image.";
  }
  return {};
}
