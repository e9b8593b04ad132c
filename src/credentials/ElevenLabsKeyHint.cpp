#include "shell/AppDelegate.h"

const std::string &AppDelegate::elevenKeyHint() {
  // Describing the stored key arrives with the key store; until then there
  // is no key to describe.
  if (!elevenKeyHintValue)
    elevenKeyHintValue = std::string();
  return *elevenKeyHintValue;
}
