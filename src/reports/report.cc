#include "reports/report.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/tar.h"
#include "records/digest.h"
#include "records/history.h"
#include "records/open.h"
#include "records/reasons.h"
#include "records/record.h"
#include "records/use.h"
#include "reports/peaks.h"
#include "reports/texts.h"
#include "reports/versions.h"

namespace labdesk {
namespace {

using namespace report_texts;

text why_unlisted(unlisted_entry::kind k) {
  switch (k) {
    case unlisted_entry::kind::directory:
      return is_directory;
    case unlisted_entry::kind::fifo:
      return is_fifo;
    case unlisted_entry::kind::socket:
      return is_socket;
    case unlisted_entry::kind::device:
      return is_device;
    case unlisted_entry::kind::dangling_link:
      return dangling_link;
    case unlisted_entry::kind::link_loop:
      return link_loop;
    case unlisted_entry::kind::link:
      return is_link_member;
    case unlisted_entry::kind::nested:
      return is_nested_member;
    case unlisted_entry::kind::unreadable:
      break;
  }
  return cannot_look;
}

// Hands `names` to `read` a batch at a time, with the names packed end to
// end meanwhile: as strings, a million names would take a third of the
// report's memory beside their versions.
void in_batches(
    std::vector<std::string> names,
    const std::function<void(const std::vector<std::string>&)>& read) {
  constexpr size_t batch = 1 << 16;
  if (names.size() <= batch) {
    read(names);
    return;
  }
  size_t bytes = 0;
  for (const std::string& n : names) bytes += n.size();
  std::string packed;
  packed.reserve(bytes);
  std::vector<uint32_t> ends;
  ends.reserve(names.size());
  for (const std::string& n : names) {
    packed += n;
    ends.push_back(static_cast<uint32_t>(packed.size()));
  }
  std::vector<std::string>().swap(names);
  std::vector<std::string> some;
  for (size_t from = 0; from < ends.size(); from += batch) {
    some.clear();
    for (size_t i = from; i < std::min(ends.size(), from + batch); ++i) {
      uint32_t begin = i == 0 ? 0 : ends[i - 1];
      some.emplace_back(packed, begin, ends[i] - begin);
    }
    read(some);
  }
}

// What a file says as a record, worked out wherever it was read; only the
// check of its values, which needs a codec of the thread's own, is left.
struct read_out {
  status read;
  bool too_big = false;
  use_reading reading;
  student st;
  use u;
  uint64_t digest = 0;
  int64_t mtime_ns = 0;
};

void read_out_of(const std::string& name, status read, const std::string& bytes,
                 const file_identity& id, read_out* out) {
  // Its fields are set anew, their strings' room kept from the last file.
  out->read = read;
  out->too_big = false;
  out->reading = use_reading{};
  out->digest = 0;
  out->mtime_ns = id.mtime_ns;
  if (read != status::ok) return;
  out->too_big = bytes.size() > max_record_bytes;
  if (out->too_big) return;
  out->reading = read_use_unchecked(name, bytes, &out->st, &out->u);
  if (out->reading.record != record_fault::none) return;
  out->digest = digest_of(bytes);
}

// A source whose reading was cut short, said once the report is out.
struct cut_short {
  const report_source* source;
  std::string reason;
};

// The uses that the sign-in desk closed as forgotten, by number, start and
// end, as their notes say.
using note_key = std::tuple<std::string, int64_t, int64_t>;
using closed_notes = std::map<note_key, forgotten_bound>;

// The first member of an archive that labdesk-archive made: when it was
// made.
constexpr std::string_view archive_time_member = ".labdesk-archive";

// Reads every source once, names on `err` what it does not count, and keeps
// a version of every record it reads.
class collector {
 public:
  collector(const report_options& opt, printer& err, size_t directories)
      : opt_(opt), err_(err), directories_(directories) {}

  // Reads `s`: false when it cannot be read at all, which is said.
  bool collect(const report_source& s) {
    return s.archive != nullptr ? collect_archive(s) : collect_dir(s);
  }

  // Once every source is read: of records of one number that differ from
  // one directory to another, the one written last is the record now.
  void settle_directories() {
    if (dir_records_.size() < 2) return;
    std::stable_sort(dir_records_.begin(), dir_records_.end(),
                     [&](const dir_record& a, const dir_record& b) {
                       int c = store_.number(store_[a.index])
                                   .compare(store_.number(store_[b.index]));
                       return c != 0 ? c < 0 : a.mtime_ns > b.mtime_ns;
                     });
    for (size_t from = 0; from < dir_records_.size();) {
      std::string_view number = store_.number(store_[dir_records_[from].index]);
      size_t to = from + 1;
      bool differ = false;
      for (; to < dir_records_.size() &&
             store_.number(store_[dir_records_[to].index]) == number;
           ++to)
        differ = differ || store_[dir_records_[to].index].digest !=
                               store_[dir_records_[from].index].digest;
      if (differ) {
        say(err_, number, directories_differ);
        for (size_t i = from + 1; i < to; ++i) {
          version& v = store_[dir_records_[i].index];
          v.when = floor_seconds(dir_records_[i].mtime_ns);
        }
      }
      from = to;
    }
  }

  version_store& store() { return store_; }
  const closed_notes& notes() const { return notes_; }

  // Whether the options ask for `u`, by its class and its day.
  bool wanted(const use& u) const {
    int64_t day = day_of(u.start);
    return (opt_.classes.empty() || opt_.classes.count(u.clas) != 0) &&
           (!opt_.from_day || day >= *opt_.from_day) &&
           (!opt_.to_day || day <= *opt_.to_day);
  }
  int faults() const { return faults_; }
  const std::vector<cut_short>& cut() const { return cut_; }
  const std::vector<const report_source*>& cleared() const { return cleared_; }

 private:
  // A record of a directory, with when it was written: kept only where
  // several directories may hold one number.
  struct dir_record {
    uint32_t index;
    int64_t mtime_ns;
  };

  static int64_t floor_seconds(int64_t ns) {
    constexpr int64_t second = 1'000'000'000;
    return ns / second - (ns % second < 0);
  }

  bool collect_dir(const report_source& s) {
    std::vector<std::string> names;
    std::vector<unlisted_entry> others;
    status st = s.dir->list(record_suffix, &names, &others);
    if (st != status::ok && names.empty() && others.empty()) {
      say(err_, s.name, cannot_list, {error_reason(st.error())});
      return false;
    }
    if (st != status::ok) cut_.push_back({&s, error_reason(st.error())});
    if (st == status::ok && names.empty()) note_cleared(s);
    size_t next_other = 0;
    // Entries that are no files are named in their place in byte order.
    auto others_before = [&](const std::string* name) {
      for (; next_other < others.size() &&
             (name == nullptr || others[next_other].name < *name);
           ++next_other) {
        const unlisted_entry& e = others[next_other];
        not_counted(s, e.name, why_unlisted(e.what),
                    e.what == unlisted_entry::kind::unreadable
                        ? error_reason(e.error)
                        : "");
      }
    };
    // Each file is worked out on the thread that read it, and counted here
    // in order.
    constexpr size_t places = 4096;
    std::vector<read_out> out(places);
    in_batches(std::move(names), [&](const std::vector<std::string>& some) {
      name_list listed(some);
      s.dir->read_each(
          listed, read_plan{access::read, max_record_bytes + 1, places},
          [&](file_read& f) {
            read_out_of(f.name, f.st, f.bytes, f.id, &out[f.index % places]);
          },
          [&](size_t i) {
            const std::string& name = some[i];
            const read_out& r = out[i % places];
            others_before(&name);
            if (r.read != status::ok) {
              not_counted(s, name, cannot_read, error_reason(r.read.error()));
              return;
            }
            size_t before = store_.size();
            take_read(s, name, r, fate::current, seen_now);
            if (directories_ > 1 && store_.size() > before)
              dir_records_.push_back(
                  {static_cast<uint32_t>(before), r.mtime_ns});
          });
    });
    others_before(nullptr);
    collect_history(s);
    collect_notes(s);
    return true;
  }

  // The versions that left the directory `s`, in its history: what is not
  // one is named, and counts in nothing, but is no fault of the report; a
  // history that cannot be read to its end is a source not read whole.
  void collect_history(const report_source& s) {
    int error = 0;
    std::unique_ptr<record_dir> hist =
        s.dir->subdir(history_dir_name, false, &error);
    std::string shown = s.prefix + std::string(history_prefix);
    if (!hist) {
      if (error != ENOENT && error != ENOTDIR) {
        say(err_, shown, cannot_list, {error_reason(error)});
        ++faults_;
      }
      return;
    }
    std::vector<std::string> names;
    std::vector<unlisted_entry> others;
    status st = hist->list(record_suffix, &names, &others);
    if (st != status::ok) {
      say(err_, shown, listing_cut_short, {error_reason(st.error())});
      ++faults_;
    }
    for (const unlisted_entry& e : others)
      say(err_, shown + e.name, why_unlisted(e.what),
          {e.what == unlisted_entry::kind::unreadable ? error_reason(e.error)
                                                      : ""});
    in_batches(std::move(names), [&](const std::vector<std::string>& some) {
      hist->read_each(
          some, access::read, max_record_bytes + 1,
          [&](const std::string& name, status read, const std::string& bytes) {
            if (read != status::ok) {
              not_counted(s, std::string(history_prefix) + name, cannot_read,
                          error_reason(read.error()));
              return;
            }
            take_history(shown + name, name, bytes);
          });
    });
  }

  // The desk's notes of uses closed as forgotten, in open/closed/.
  void collect_notes(const report_source& s) {
    int error = 0;
    std::unique_ptr<record_dir> open =
        s.dir->subdir(open_dir_name, false, &error);
    std::unique_ptr<record_dir> closed =
        open ? open->subdir(closed_dir_name, false, &error) : nullptr;
    if (!closed) return;
    std::vector<std::string> names;
    // A note not read marks nothing: the uses still count.
    if (status st = closed->list(record_suffix, &names); st != status::ok)
      say(err_, s.prefix + std::string(closed_prefix), listing_cut_short,
          {error_reason(st.error())});
    closed->read_each(
        names, access::read, max_record_bytes + 1,
        [&](const std::string& name, status read, const std::string& bytes) {
          if (read == status::ok) take_note(name, bytes);
        });
  }

  void take_note(std::string_view name, const std::string& bytes) {
    if (std::optional<closed_note> n = read_closed_note(name, bytes, codec_))
      notes_[{n->number, n->start, n->end}] = n->bound;
  }

  static fate fate_of(left_why why) {
    switch (why) {
      case left_why::deleted:
        return fate::deleted;
      case left_why::withdrawn:
        return fate::withdrawn;
      case left_why::reinstated:
        return fate::reinstated;
      case left_why::replaced:
      case left_why::imported:
        break;
    }
    return fate::replaced;
  }

  // A file of a history: kept as the version it holds when it is one.
  void take_history(const std::string& shown, const std::string& name,
                    const std::string& bytes) {
    history_entry h;
    std::optional<text> why = why_no_version(read_history_name(name, &h));
    student st;
    use u;
    if (!why && bytes.size() > max_record_bytes) why = too_big;
    if (!why) {
      why = why_no_use(read_use(h.stem + std::string(record_suffix), bytes,
                                codec_, &st, &u));
    }
    if (why) {
      say(err_, shown, history_not_counted, {gbk(*why)});
      return;
    }
    store_.add(u, digest_of(bytes), fate_of(h.why), h.when,
               static_cast<uint8_t>(std::min(h.n, 255)));
  }

  bool collect_archive(const report_source& s) {
    tar_reader in(*s.archive);
    if (!in.ok()) {
      say(err_, s.name, cannot_read_archive, {in.error()});
      return false;
    }
    size_t first = store_.size();
    // Of several members of one name the last counts, as tar extracts it:
    // names not counted are kept (they are few) to tell.
    std::vector<std::pair<std::string, size_t>> later_faults;
    tar_read_ahead members(in, max_record_bytes);
    tar_member m;
    std::optional<int64_t> made;    // as the archive keeps it
    std::optional<int64_t> newest;  // of its members' modification times
    bool records = false;
    for (bool at_first = true;; at_first = false) {
      status st = members.next(&m);
      if (st == status::not_found) break;
      if (st != status::ok) {
        cut_.push_back({&s, in.error()});
        break;
      }
      std::string_view name = m.name;
      if (name.starts_with("./")) name.remove_prefix(2);
      if (m.type == tar_member::kind::regular)
        newest = std::max(newest.value_or(m.mtime), m.mtime);
      if (at_first && name == archive_time_member &&
          m.type == tar_member::kind::regular) {
        std::string_view stamp = m.bytes;
        while (!stamp.empty() && (stamp.back() == '\n' || stamp.back() == '\r'))
          stamp.remove_suffix(1);
        made = seconds_of_stamp(stamp);
        continue;
      }
      if (take_member(s, name, m, &later_faults)) records = true;
    }
    drop_earlier_members(first, later_faults);
    int64_t when = archive_time_of(s, made, newest, records);
    newer_than_own_history(first, when);
    return true;
  }

  // When the records of the archive `s` were the records: the time kept
  // inside it, else the stamp of its name, else its newest member's
  // modification time, which is said.
  int64_t archive_time_of(const report_source& s, std::optional<int64_t> made,
                          std::optional<int64_t> newest, bool records) {
    if (made) return *made;
    if (s.archive_time) return *s.archive_time;
    if (records && newest)
      say(err_, s.name, archive_time_guessed, {stamp_shown(*newest)});
    return newest.value_or(0);
  }

  static std::string stamp_shown(int64_t seconds) {
    local_time t = local_time_of(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year,
                  t.month, t.day, t.hour, t.minute, t.second);
    return buf;
  }

  // The records of one archive, from `first` on, are current as of `when`,
  // and newer than every version of their number that left before them in
  // the archive's own history, whatever the stamps say: they replaced them.
  // A record seen so takes the time and try of the latest such departure.
  void newer_than_own_history(size_t first, int64_t when) {
    std::map<std::string_view, std::vector<uint32_t>> departures;
    for (size_t i = first; i < store_.size(); ++i)
      if (store_[i].what != fate::current && store_[i].what != fate::dropped &&
          store_[i].what != fate::withdrawn &&
          store_[i].what != fate::reinstated)
        departures[store_.number(store_[i])].push_back(
            static_cast<uint32_t>(i));
    for (size_t i = first; i < store_.size(); ++i) {
      version& v = store_[i];
      if (v.what != fate::current) continue;
      v.when = when;
      v.tie = 0;
      auto d = departures.find(store_.number(v));
      if (d == departures.end()) continue;
      for (uint32_t k : d->second) {
        const version& left = store_[k];
        if (left.digest == v.digest) continue;
        if (left.when > v.when || (left.when == v.when && left.tie > v.tie)) {
          v.when = left.when;
          v.tie = left.tie;
        }
      }
    }
  }

  // One member of an archive: a record, a history file, a desk's note or
  // nothing of ours. True when it is a record kept as a version.
  bool take_member(const report_source& s, std::string_view name, tar_member& m,
                   std::vector<std::pair<std::string, size_t>>* later_faults) {
    bool regular = m.type == tar_member::kind::regular;
    bool too_long =
        m.size < 0 || static_cast<uint64_t>(m.size) > max_record_bytes;
    // A version that left the directory before the archive was made.
    if (regular && name.starts_with(history_prefix) &&
        is_bare_name(name.substr(history_prefix.size())) &&
        name.ends_with(record_suffix)) {
      std::string file(name.substr(history_prefix.size()));
      if (too_long)
        say(err_, s.prefix + std::string(name), history_not_counted,
            {gbk(too_big)});
      else
        take_history(s.prefix + std::string(name), file, m.bytes);
      return false;
    }
    if (regular && name.starts_with(closed_prefix) &&
        is_bare_name(name.substr(closed_prefix.size()))) {
      if (!too_long) take_note(name.substr(closed_prefix.size()), m.bytes);
      return false;
    }
    if (m.type == tar_member::kind::directory &&
        (name == history_prefix || name == history_dir_name ||
         name.starts_with("open")))
      return false;
    using kind = unlisted_entry::kind;
    bool nested = !is_bare_name(name);
    if (regular && !nested && name.ends_with(record_suffix)) {
      std::string file(name);
      int before = faults_;
      size_t had = store_.size();
      if (too_long)
        not_counted(s, file, too_big);
      else
        take_record(s, file, m.bytes, fate::current, 0);
      if (faults_ != before) later_faults->emplace_back(file, store_.size());
      return store_.size() > had;
    }
    if (regular && !nested) return false;
    if (m.type == tar_member::kind::directory && !name.ends_with(".txt/") &&
        !name.ends_with(".txt"))
      return false;
    kind what = nested                                  ? kind::nested
                : m.type == tar_member::kind::directory ? kind::directory
                : m.type == tar_member::kind::other     ? kind::device
                                                        : kind::link;
    not_counted(s, m.name, why_unlisted(what));
    return false;
  }

  // Within one archive, a record whose name a later member has again is
  // not the file of that name.
  void drop_earlier_members(
      size_t first, const std::vector<std::pair<std::string, size_t>>& faults) {
    std::vector<uint32_t> mine;
    for (size_t i = first; i < store_.size(); ++i)
      if (store_[i].what == fate::current)
        mine.push_back(static_cast<uint32_t>(i));
    std::stable_sort(mine.begin(), mine.end(), [&](uint32_t a, uint32_t b) {
      return store_.number(store_[a]) < store_.number(store_[b]);
    });
    for (size_t k = 0; k + 1 < mine.size(); ++k)
      if (store_.number(store_[mine[k]]) == store_.number(store_[mine[k + 1]]))
        store_[mine[k]].what = fate::dropped;
    for (const auto& [file, at] : faults)
      for (size_t i = first; i < at; ++i)
        if (store_[i].what == fate::current &&
            record_file_name(store_.number(store_[i])) == file)
          store_[i].what = fate::dropped;
  }

  // A file of `s` that may be a record: kept as a version when it is one,
  // else named.
  void take_record(const report_source& s, const std::string& name,
                   const std::string& bytes, fate what, int64_t when) {
    read_out_of(name, status::ok, bytes, file_identity{}, &scratch_);
    take_read(s, name, scratch_, what, when);
  }

  // take_record() of what was worked out from a file's bytes.
  void take_read(const report_source& s, const std::string& name,
                 const read_out& r, fate what, int64_t when) {
    if (r.too_big) {
      not_counted(s, name, too_big);
      return;
    }
    use_reading reading = r.reading;
    if (reading.record == record_fault::none)
      reading.record = check_values(codec_, r.st);
    if (std::optional<text> why = why_no_use(reading)) {
      not_counted(s, name, *why);
      return;
    }
    if (wanted(r.u)) note_search_miss(s, name, r.st);
    store_.add(r.u, r.digest, what, when);
  }

  // A directory of no record that holds archives was cleared.
  void note_cleared(const report_source& s) {
    entry_info archive;
    if (s.dir->look("archive", false, &archive) == status::ok &&
        archive.kind == entry_kind::directory)
      cleared_.push_back(&s);
  }

  void not_counted(const report_source& s, const std::string& name, text why,
                   const std::string& reason = "") {
    ++faults_;
    say(err_, s.prefix + name, why, {reason});
  }

  // Counted, yet the attendant's searches would not show it: say so, so
  // that the totals and the searches do not disagree without a word.
  void note_search_miss(const report_source& s, const std::string& name,
                        const student& st) {
    switch (searches_miss(st)) {
      case search_miss::none:
        return;
      case search_miss::by_name:
        say(err_, s.prefix + name, missed_by_name);
        return;
      case search_miss::by_class_and_name:
        say(err_, s.prefix + name, missed_by_class_and_name);
        return;
    }
  }

  const report_options& opt_;
  printer& err_;
  size_t directories_;  // directory sources in all
  gbk_codec codec_;
  read_out scratch_;  // for the files read one at a time
  version_store store_;
  std::vector<dir_record> dir_records_;
  closed_notes notes_;
  int faults_ = 0;
  std::vector<cut_short> cut_;
  std::vector<const report_source*> cleared_;
};

// The uses that count, as rows, from the store: read as often as a writer
// asks, nothing read again from the sources.
class use_rows : public row_source {
 public:
  use_rows(const version_store& store, const std::vector<uint32_t>& uses,
           const std::optional<tariff>& price, const closed_notes& notes)
      : store_(store), uses_(uses), price_(price), notes_(notes) {}

  totals each_row(const std::function<void(const report_row&)>& each) override {
    totals t;
    for (uint32_t i : uses_) {
      use u = store_.use_of(store_[i]);
      amount fee = fee_fen(price_, u.minutes());
      t.add(u.minutes(), fee);
      report_row r = row_of(u, fee);
      if (!notes_.empty())
        if (auto n = notes_.find({u.number, u.start, u.end}); n != notes_.end())
          r.note = forgotten_mark(n->second);
      each(r);
    }
    return t;
  }

 private:
  const version_store& store_;
  const std::vector<uint32_t>& uses_;
  const std::optional<tariff>& price_;
  const closed_notes& notes_;
};

// How many of `uses` the desk closed as forgotten.
size_t marked_uses(const version_store& store,
                   const std::vector<uint32_t>& uses,
                   const closed_notes& notes) {
  if (notes.empty()) return 0;
  size_t n = 0;
  for (uint32_t i : uses) {
    const version& v = store[i];
    n += notes.count({std::string(store.number(v)), v.start, v.end});
  }
  return n;
}

// A row per student, made as it goes from the uses, which come in order of
// number: nothing held but the store, for a term of a million students.
// Each row names the student as the latest use does.
class student_rows : public row_source {
 public:
  student_rows(const version_store& store, const std::vector<uint32_t>& uses,
               const std::optional<tariff>& price)
      : store_(store), uses_(uses), price_(price) {}

  totals each_row(const std::function<void(const report_row&)>& each) override {
    totals all;
    for (size_t from = 0; from < uses_.size();) {
      const version& first = store_[uses_[from]];
      const version* latest = &first;
      totals t;
      size_t to = from;
      for (; to < uses_.size() &&
             store_.number(store_[uses_[to]]) == store_.number(first);
           ++to) {
        const version& v = store_[uses_[to]];
        amount fee = fee_fen(price_, v.minutes());
        t.add(v.minutes(), fee);
        all.add(v.minutes(), fee);
        if (v.start > latest->start) latest = &v;
      }
      each(report_row{{std::string(store_.number(*latest)),
                       std::string(store_.name(*latest)),
                       std::string(store_.clas(*latest))},
                      t});
      from = to;
    }
    return all;
  }

 private:
  const version_store& store_;
  const std::vector<uint32_t>& uses_;
  const std::optional<tariff>& price_;
};

// The rows of `uses` as `opt` groups them, read from `store`; with the
// lab's open seat-minutes where `cap` gives them.
std::unique_ptr<row_source> rows_of(const report_options& opt,
                                    const version_store& store,
                                    const std::vector<uint32_t>& uses,
                                    const closed_notes& notes,
                                    const capacity* cap) {
  if (opt.by == grouping::none)
    return std::make_unique<use_rows>(store, uses, opt.price, notes);
  if (opt.by == grouping::student)
    return std::make_unique<student_rows>(store, uses, opt.price);
  totals total;
  if (opt.by == grouping::lab) {
    for (uint32_t i : uses) {
      const version& v = store[i];
      total.add(v.minutes(), fee_fen(opt.price, v.minutes()));
    }
    return std::make_unique<row_list>(std::vector<report_row>{}, total);
  }
  groups g(opt.by);
  bool peaked = opt.by == grouping::day || opt.by == grouping::weekhour;
  // The span of the uses, for the count of who is in.
  int64_t first = 0, last = -1;
  for (size_t k = 0; peaked && k < uses.size(); ++k) {
    const version& v = store[uses[k]];
    first = k == 0 ? v.start : std::min(first, v.start);
    last = k == 0 ? v.end : std::max(last, v.end);
  }
  peaks p(first, last);
  for (uint32_t i : uses) {
    use u = store.use_of(store[i]);
    amount fee = fee_fen(opt.price, u.minutes());
    g.add(u, fee);
    total.add(u.minutes(), fee);
    if (peaked) p.add(u.start, u.end);
  }
  std::vector<report_row> made = g.rows();
  if (peaked) p.add_to(opt.by, &made);
  if (cap != nullptr) {
    add_occupancy(opt.by, *cap, &made);
    total.open = cap->total();
  }
  return std::make_unique<row_list>(std::move(made), total);
}

// The uses of one lab: its sources read and counted together, as design
// of the counting has it within one lab.
struct lab_uses {
  std::string name;  // GBK; empty where labs are not counted apart
  std::unique_ptr<collector> c;
  std::vector<uint32_t> uses;
};

// The rows of each lab in turn, each headed by its lab's name where
// `named`; by lab, a row per lab of what its rows add up to.
class lab_rows : public row_source {
 public:
  struct part {
    const std::string* lab;
    std::unique_ptr<row_source> rows;
  };
  lab_rows(std::vector<part> parts, bool named, bool by_lab)
      : parts_(std::move(parts)), named_(named), by_lab_(by_lab) {}

  totals each_row(const std::function<void(const report_row&)>& each) override {
    totals all;
    for (part& p : parts_) {
      totals t = p.rows->each_row([&](const report_row& r) {
        if (!named_) return each(r);
        report_row with = r;
        with.labels.insert(with.labels.begin(), label(*p.lab));
        each(with);
      });
      if (by_lab_) each(report_row{{label(*p.lab)}, t});
      all.records += t.records;
      all.minutes += t.minutes;
      all.fee += t.fee;
      if (t.open) all.open = all.open.value_or(0) + *t.open;
    }
    return all;
  }

 private:
  std::vector<part> parts_;
  bool named_, by_lab_;
};

// Who a workbook is from: each source by its lab's name where it has one,
// else as it was given; the title asked for, or the labs' own.
void name_sources(const report_options& opt,
                  const std::vector<report_source>& sources,
                  report_heading* h) {
  std::string labs;
  for (const report_source& s : sources) {
    const std::string& name = s.lab.empty() ? s.name : s.lab;
    if (std::find(h->sources.begin(), h->sources.end(), name) !=
        h->sources.end())
      continue;
    h->sources.push_back(name);
    if (s.lab.empty()) continue;
    if (!labs.empty()) labs += gbk(source_between);
    labs += s.lab;
  }
  h->title = opt.title;
  if (h->title.empty() && !labs.empty())
    h->title = gbk_filled(lab_title, {labs});
}

}  // namespace

std::vector<std::string> default_signers() {
  std::vector<std::string> words;
  std::string all = gbk(signers_default);
  for (size_t at = 0, comma; at <= all.size(); at = comma + 1) {
    comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    words.push_back(all.substr(at, comma - at));
  }
  return words;
}

int run_report(const report_options& opt,
               const std::vector<report_source>& sources, printer& out,
               printer& err) {
  // Each lab's sources counted on their own, the labs in the byte order
  // of their names; one lab of every source where labs are not apart.
  std::vector<lab_uses> labs;
  std::set<std::string> names;
  for (const report_source& s : sources)
    names.insert(opt.labs_apart ? s.counted_lab : std::string());
  for (const std::string& name : names) labs.push_back({name, nullptr, {}});
  auto lab_of = [&](const report_source& s) -> lab_uses& {
    if (!opt.labs_apart) return labs.front();
    return *std::find_if(labs.begin(), labs.end(), [&](const lab_uses& l) {
      return l.name == s.counted_lab;
    });
  };
  bool several = labs.size() > 1;
  if (several && opt.occupancy) {
    say(err, "", labs_not_seated);
    return report_wrong;
  }
  if (several && ((opt.by == grouping::weekhour && opt.as != format::csv &&
                   opt.as != format::json) ||
                  opt.as == format::png || opt.as == format::svg)) {
    say(err, "", labs_not_drawn);
    return report_wrong;
  }
  for (lab_uses& l : labs) {
    size_t directories = 0;
    for (const report_source& s : sources)
      if (&lab_of(s) == &l) directories += s.dir != nullptr;
    l.c = std::make_unique<collector>(opt, err, directories);
  }
  for (const report_source& s : sources)
    if (!lab_of(s).c->collect(s)) return report_wrong;
  size_t forgotten = 0;
  for (lab_uses& l : labs) {
    collector& c = *l.c;
    c.settle_directories();
    l.uses = counted_versions(c.store());
    std::erase_if(l.uses, [&](uint32_t i) {
      return !c.wanted(c.store().use_of(c.store()[i]));
    });
    forgotten += marked_uses(c.store(), l.uses, c.notes());
  }

  // The period: as asked, else from the first to the last day a counted
  // use began.
  std::optional<int64_t> first = opt.from_day, last = opt.to_day;
  for (const lab_uses& l : labs)
    for (uint32_t i : l.uses) {
      int64_t day = day_of(l.c->store()[i].start);
      if (!opt.from_day && (!first || day < *first)) first = day;
      if (!opt.to_day && (!last || day > *last)) last = day;
    }
  xlsx_target xlsx{opt.xlsx_path, opt.xlsx_scratch_dir, {}};
  if (opt.as == format::xlsx || opt.as == format::png ||
      opt.as == format::svg) {
    report_heading& h = xlsx.heading;
    h.by = opt.by;
    name_sources(opt, sources, &h);
    h.signers = opt.signers;
    h.from_day = first;
    h.to_day = last;
    h.price = opt.price;
    h.made = opt.clock();
    h.forgotten = forgotten;
  }
  // The lab's capacity over the period.
  std::optional<capacity> cap;
  if (opt.occupancy && first && last)
    cap.emplace(*opt.occupancy, *first, *last);
  if (cap && opt.by == grouping::weekhour) {
    std::array<int64_t, week_hours> open{};
    for (size_t h = 0; h < week_hours; ++h)
      open[h] = cap->of_weekhour(static_cast<int>(h / 24) + 1,
                                 static_cast<int>(h % 24));
    xlsx.heading.week_open = open;
  }
  report_layout layout = layout_for(opt.by, opt.price.has_value());
  if (several && opt.by != grouping::lab) add_lab_column(&layout);
  layout.occupancy = opt.occupancy.has_value();
  layout.all_hours = opt.all_hours;
  layout.note = opt.by == grouping::none && forgotten > 0;
  std::unique_ptr<report_writer> writer =
      make_writer(opt.as, layout, out, err, xlsx);
  // Without the mark, a spreadsheet that assumes the local code page reads
  // UTF-8 as mojibake.
  if (opt.bom) out.print_raw("\xEF\xBB\xBF");
  // The rows of the labs `which` (all when null), each lab's uses kept by
  // `keep`.
  std::vector<std::vector<uint32_t>> kept(labs.size());
  auto rows = [&](const lab_uses* which,
                  const std::function<bool(const lab_uses&, uint32_t)>& keep) {
    std::vector<lab_rows::part> parts;
    for (size_t k = 0; k < labs.size(); ++k) {
      const lab_uses& l = labs[k];
      if (which != nullptr && which != &l) continue;
      const std::vector<uint32_t>* uses = &l.uses;
      if (keep) {
        kept[k].clear();
        for (uint32_t i : l.uses)
          if (keep(l, i)) kept[k].push_back(i);
        uses = &kept[k];
      }
      parts.push_back({&l.name, rows_of(opt, l.c->store(), *uses, l.c->notes(),
                                        cap ? &*cap : nullptr)});
    }
    return lab_rows(std::move(parts), layout.labs, opt.by == grouping::lab);
  };
  {
    lab_rows whole = rows(nullptr, nullptr);
    writer->write(whole);
  }
  if (opt.split_class) {
    std::set<std::string> classes;
    for (const lab_uses& l : labs)
      for (uint32_t i : l.uses)
        classes.insert(std::string(l.c->store().clas(l.c->store()[i])));
    for (const std::string& clas : classes) {
      lab_rows part = rows(nullptr, [&](const lab_uses& l, uint32_t i) {
        return l.c->store().clas(l.c->store()[i]) == clas;
      });
      writer->write_part(report_writer::part_of::clas, clas, part);
    }
  }
  if (opt.split_lab)
    for (const lab_uses& l : labs) {
      lab_rows part = rows(&l, nullptr);
      writer->write_part(report_writer::part_of::lab, l.name, part);
    }
  finished written = writer->finish();
  if (written == finished::failed) return report_wrong;

  // The sign-in desk's open uses count once they are signed out.
  int64_t now = minutes_of(opt.clock());
  size_t open_faults = 0;
  for (const report_source& s : sources) {
    if (s.dir == nullptr) continue;
    open_count open = count_open_uses(*s.dir, now);
    if (open.read != status::ok) {
      say(err, s.prefix + "open/", listing_cut_short,
          {error_reason(open.read.error())});
      ++open_faults;
    }
    if (open.present > 0)
      say(err, s.prefix + "open/", still_signed_in,
          {std::to_string(open.present)});
    if (open.forgotten > 0)
      say(err, s.prefix + "open/", forgotten_open,
          {std::to_string(open.forgotten)});
  }
  // Uses outside the opening hours count, and are said.
  if (opt.occupancy) {
    size_t outside = 0;
    for (const lab_uses& l : labs)
      for (uint32_t i : l.uses)
        outside += !within_opening(*opt.occupancy,
                                   l.c->store().use_of(l.c->store()[i]));
    if (outside > 0) say(err, "", outside_opening, {std::to_string(outside)});
  }
  int faults = 0;
  bool any_cut = false;
  for (const lab_uses& l : labs) {
    // Where the term of a cleared directory went, unless its archives are
    // read too: an empty table alone says nothing.
    for (const report_source* dir : l.c->cleared()) {
      auto bare = [](std::string_view path) {
        while (path.starts_with("./")) path.remove_prefix(2);
        return path;
      };
      std::string archives = std::string(bare(dir->prefix)) + "archive/";
      if (std::none_of(sources.begin(), sources.end(), [&](const auto& s) {
            return s.archive != nullptr && bare(s.name).starts_with(archives);
          }))
        say(err, "", cleared_to_archive, {dir->prefix});
    }
    for (const cut_short& cut : l.c->cut())
      say(err, cut.source->name,
          cut.source->archive != nullptr ? archive_cut_short
                                         : listing_cut_short,
          {cut.reason});
    faults += l.c->faults();
    any_cut = any_cut || !l.c->cut().empty();
  }
  // The caller says why, as it closes standard output.
  out.flush();
  if (out.error() != 0) return report_wrong;
  return faults == 0 && open_faults == 0 && !any_cut &&
                 written == finished::whole
             ? report_complete
             : report_partial;
}

}  // namespace labdesk
