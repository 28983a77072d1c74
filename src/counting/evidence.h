#ifndef LABDESK_COUNTING_EVIDENCE_H_
#define LABDESK_COUNTING_EVIDENCE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "counting/versions.h"
#include "platform/printer.h"
#include "platform/record_dir.h"
#include "platform/tar.h"
#include "records/open.h"
#include "records/use.h"

namespace labdesk {

// Where records come from: a directory, or an archive read from its start.
struct record_source {
  std::string name;    // GBK, as messages name the source itself
  std::string prefix;  // GBK, what messages put before a file's name
  record_dir* dir = nullptr;
  file_reader* archive = nullptr;
  // For an archive: when its records were the records (seconds since
  // 1970), as its name says, if it says; the time kept inside it comes
  // first, its newest member's after.
  std::optional<int64_t> archive_time = {};
  std::string lab = {};  // GBK, the lab it is of, or empty
  // GBK: the lab whose uses it holds, where labs are counted apart: `lab`,
  // else the one its path names.
  std::string counted_lab = {};
};

// Which uses are asked for: of these classes (GBK; empty, every class),
// begun within these days (since 1970, both included).
struct use_filter {
  std::set<std::string> classes;
  std::optional<int64_t> from_day, to_day;

  // Whether `u` is asked for, by its class and its day.
  bool wants(const use& u) const;
};

// The uses that the sign-in desk closed as forgotten, by number, start and
// end, as their notes say.
using note_key = std::tuple<std::string, int64_t, int64_t>;
using closed_notes = std::map<note_key, forgotten_bound>;

// A source whose reading was cut short, said once the caller's output is
// out.
struct cut_short {
  const record_source* source;
  std::string reason;
};

// A record of a directory, by its index in the store, with when it was
// written. Packed: twelve bytes where a directory holds a million.
struct [[gnu::packed]] dir_record {
  uint32_t index;
  int64_t mtime_ns;
};

// Reads every source of one lab once, names on `err` what it does not
// count, and keeps a version of every record it reads: the evidence that
// counted_versions() weighs.
class collector {
 public:
  // `directories` is how many directory sources there are in all; with
  // `keep_mtimes` each directory record's modification time is kept too.
  collector(const use_filter& filter, printer& err, size_t directories,
            bool keep_mtimes = false);
  ~collector();
  collector(const collector&) = delete;
  collector& operator=(const collector&) = delete;

  // Reads `s`: false when it cannot be read at all, which is said.
  bool collect(const record_source& s);
  // Once every source is read: of records of one number that differ from
  // one directory to another, the one written last is the record now.
  void settle_directories();

  version_store& store();
  const closed_notes& notes() const;
  // Whether the filter asks for `u`.
  bool wanted(const use& u) const;
  // How many entries it named and did not count.
  int faults() const;
  // The sources not read to their end.
  const std::vector<cut_short>& cut() const;
  // The directories that hold no record but an archive directory.
  const std::vector<const record_source*>& cleared() const;
  // The records of the directories, with their modification times, where
  // they are kept.
  const std::vector<dir_record>& directory_records() const;

 private:
  class impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace labdesk

#endif  // LABDESK_COUNTING_EVIDENCE_H_
