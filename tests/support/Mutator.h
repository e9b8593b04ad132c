#pragma once

#include <random>
#include <string>
#include <vector>

// Seeded mutations of a text for bounded, repeatable fuzz runs: flipped
// bits, random bytes, inserted tokens, deleted, duplicated and cut ranges.
class Mutator {
public:
  // `tokens`: pieces that the decoder under test finds interesting.
  Mutator(unsigned seed, std::vector<std::string> tokens)
      : random_(seed), tokens_(std::move(tokens)) {}

  std::string mutate(std::string text) {
    int edits = 1 + below(4);
    for (int i = 0; i < edits; ++i)
      edit(text);
    return text;
  }

private:
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  void edit(std::string &text) {
    std::size_t at = below(text.size() + 1);
    switch (below(6)) {
    case 0: // flip one bit
      if (!text.empty())
        text[at % text.size()] ^= char(1 << below(8));
      break;
    case 1: // any byte
      if (!text.empty())
        text[at % text.size()] = char(below(256));
      break;
    case 2: // insert a token
      text.insert(at, tokens_[below(tokens_.size())]);
      break;
    case 3: // delete a range
      text.erase(at, below(16) + 1);
      break;
    case 4: { // duplicate a range
      std::string piece = text.substr(at, below(32) + 1);
      text.insert(below(text.size() + 1), piece);
      break;
    }
    default: // cut the text short
      text.resize(at);
      break;
    }
  }

  std::mt19937 random_;
  std::vector<std::string> tokens_;
};
