#include "update/BundleSwap.h"

namespace BundleSwap {

bool swapIntoPlace(platform::Files &files, const std::string &current,
                   const std::string &staged, const std::string &backup) {
  switch (files.exchangeItems(current, staged)) {
  case platform::Exchange::done:
    // The old bundle is at `staged` now; it moves aside in one rename.
    files.moveItem(staged, backup);
    return true;
  case platform::Exchange::failed:
    return false;
  case platform::Exchange::unsupported:
    break;
  }
  if (!files.moveItem(current, backup))
    return false;
  if (!files.moveItem(staged, current)) {
    files.moveItem(backup, current);
    return false;
  }
  return true;
}

bool install(platform::Files &files, const std::string &current,
             const std::string &staged, const std::string &backup) {
  files.removeItem(backup);
  if (!swapIntoPlace(files, current, staged, backup)) {
    files.removeItem(staged);
    return false;
  }
  files.removeItem(backup);
  return true;
}

} // namespace BundleSwap
