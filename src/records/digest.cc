#include "records/digest.h"

#include <cstring>

namespace labdesk {

namespace {

uint64_t rotated(uint64_t x, int by) { return (x << by) | (x >> (64 - by)); }

// xxHash64's round: every bit of the word reaches every bit of the state.
uint64_t round(uint64_t h, uint64_t word) {
  h ^= word * 0xc2b2ae3d27d4eb4full;
  return rotated(h, 31) * 0x9e3779b185ebca87ull;
}

}  // namespace

uint64_t digest_of(std::string_view bytes) {
  uint64_t h = 0x27d4eb2f165667c5ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = round(h, word);
  }
  uint64_t tail = 0;
  if (i < bytes.size()) std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  h = round(h, tail);
  // splitmix64's finish, so that nearby inputs differ in every bit.
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

}  // namespace labdesk
