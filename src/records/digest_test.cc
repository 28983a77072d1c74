// The digest tells apart what the archiver and the report must tell apart:
// bytes that differ in one bit anywhere, or only in their length.

#include "records/digest.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace labdesk {
namespace {

TEST(Digest, TellsApartOneBitAndOneLength) {
  std::set<uint64_t> seen;
  size_t made = 0;
  auto add = [&](const std::string& bytes) {
    seen.insert(digest_of(bytes));
    ++made;
  };
  // Every length up to a few words, of zeros and of one byte repeated.
  add("");
  for (size_t n = 1; n <= 40; ++n) {
    add(std::string(n, '\0'));
    add(std::string(n, 'x'));
  }
  // Every bit of a record-sized text flipped, one at a time.
  std::string record(120, '\0');
  for (size_t i = 0; i < record.size(); ++i)
    record[i] = static_cast<char>(i * 37 + 11);
  add(record);
  for (size_t bit = 0; bit < record.size() * 8; ++bit) {
    std::string flipped = record;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    add(flipped);
  }
  EXPECT_EQ(seen.size(), made);
  EXPECT_EQ(digest_of(record), digest_of(std::string(record)));
}

}  // namespace
}  // namespace labdesk
