// Reading an archive ahead on a thread of its own gives what reading it
// member by member gives, whole archives and torn ones alike.

#include "platform/tar.h"

#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/string_streams.h"

namespace labdesk {
namespace {

// Each member as read, and how the reading ended, as one line each.
std::vector<std::string> members_of(const std::string& archive, bool ahead,
                                    size_t max_bytes) {
  testing::string_reader in(archive);
  tar_reader r(in);
  std::vector<std::string> seen;
  if (!r.ok()) return {"not an archive: " + r.error()};
  std::optional<tar_read_ahead> a;
  if (ahead) a.emplace(r, max_bytes);
  tar_member m;
  for (;;) {
    status st = ahead ? a->next(&m) : r.next(max_bytes, &m);
    if (st != status::ok) {
      seen.push_back(st == status::not_found ? "end" : "failed: " + r.error());
      return seen;
    }
    seen.push_back(m.name + " " + std::to_string(m.size) + " " +
                   std::to_string(m.mtime) + " " +
                   std::to_string(m.bytes.size()) + " " +
                   (m.bytes.empty() ? "" : m.bytes.substr(0, 8)));
  }
}

std::string archive_of(const std::vector<std::pair<std::string, size_t>>& of) {
  testing::string_output out;
  tar_writer tar(out);
  int k = 0;
  for (const auto& [name, size] : of) {
    tar.add(name, std::string(size, static_cast<char>('a' + k % 26)),
            1500000000 + k);
    ++k;
  }
  tar.finish();
  return out.bytes();
}

TEST(TarReadAhead, GivesWhatTheReaderGives) {
  std::vector<std::pair<std::string, size_t>> many;
  for (int i = 0; i < 1000; ++i)
    many.push_back({std::to_string(2018000000 + i) + ".txt", size_t(i % 300)});
  // About the batches' bounds: 256 members, 1 MiB, and a member longer.
  std::vector<std::pair<std::string, size_t>> large = {
      {"a", 0}, {"b", (1 << 20) - 1}, {"c", 1}, {"d", 1 << 20}, {"e", 3 << 20},
      {"f", 5}, {"g", 2 << 20},       {"h", 7}};
  std::string whole = archive_of(many);
  struct {
    const char* what;
    std::string archive;
    size_t max_bytes;
  } cases[] = {
      {"no member", archive_of({}), 100},
      {"many members", whole, 1000},
      {"large members", archive_of(large), (2 << 20) + 1},
      {"torn in a member", whole.substr(0, whole.size() / 2 + 100), 1000},
      {"torn in a header", whole.substr(0, 512 * 700 + 100), 1000},
      {"not an archive", std::string(2000, 'x'), 1000},
  };
  for (const auto& c : cases) {
    std::vector<std::string> one_by_one =
        members_of(c.archive, false, c.max_bytes);
    EXPECT_EQ(members_of(c.archive, true, c.max_bytes), one_by_one) << c.what;
    EXPECT_GT(one_by_one.size(), 0u);
  }
}

// Left after a few members, it stops reading and ends.
TEST(TarReadAhead, EndsWhenLeftEarly) {
  std::vector<std::pair<std::string, size_t>> many;
  for (int i = 0; i < 3000; ++i) many.push_back({std::to_string(i), 100});
  std::string archive = archive_of(many);
  for (int taken : {0, 1, 300}) {
    testing::string_reader in(archive);
    tar_reader r(in);
    tar_read_ahead a(r, 1000);
    tar_member m;
    for (int i = 0; i < taken; ++i) ASSERT_EQ(a.next(&m), status::ok);
  }
}

// A reader that runs out of memory part-way through the archive.
class failing_reader : public testing::string_reader {
 public:
  failing_reader(std::string bytes, size_t fail_at)
      : string_reader(std::move(bytes)), left_(fail_at) {}
  long read(char* buf, size_t n) override {
    if (n >= left_) throw std::bad_alloc();
    left_ -= n;
    return string_reader::read(buf, n);
  }

 private:
  size_t left_;
};

// What the reading throws on its thread, the taker gets.
TEST(TarReadAhead, ThrowsWhatTheReadingThrew) {
  std::vector<std::pair<std::string, size_t>> many;
  for (int i = 0; i < 3000; ++i) many.push_back({std::to_string(i), 100});
  failing_reader in(archive_of(many), 600 << 10);
  tar_reader r(in);
  ASSERT_TRUE(r.ok());
  tar_read_ahead a(r, 1000);
  tar_member m;
  size_t taken = 0;
  EXPECT_THROW(
      for (;;) {
        ASSERT_EQ(a.next(&m), status::ok);
        ++taken;
      },
      std::bad_alloc);
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace labdesk
