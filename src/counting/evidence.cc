#include "counting/evidence.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string_view>

#include "counting/texts.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "records/digest.h"
#include "records/history.h"
#include "records/reasons.h"
#include "records/record.h"

namespace labdesk {
namespace {

using namespace counting_texts;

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
// end meanwhile, each batch on its own and let go once read: as strings, a
// million names would take a third of the report's memory beside their
// versions, and packed whole a fifth at its peak, when every version is in.
void in_batches(
    std::vector<std::string> names,
    const std::function<void(const std::vector<std::string>&)>& read) {
  constexpr size_t batch = 1 << 16;
  if (names.size() <= batch) {
    read(names);
    return;
  }
  struct packed_batch {
    std::string bytes;
    std::vector<uint32_t> ends;
  };
  std::vector<packed_batch> packed((names.size() + batch - 1) / batch);
  for (size_t k = 0; k < packed.size(); ++k) {
    packed_batch& p = packed[k];
    size_t from = k * batch, to = std::min(names.size(), from + batch);
    size_t bytes = 0;
    for (size_t i = from; i < to; ++i) bytes += names[i].size();
    p.bytes.reserve(bytes);
    p.ends.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
      p.bytes += names[i];
      p.ends.push_back(static_cast<uint32_t>(p.bytes.size()));
    }
  }
  std::vector<std::string>().swap(names);
  std::vector<std::string> some;
  for (packed_batch& p : packed) {
    some.clear();
    for (size_t i = 0; i < p.ends.size(); ++i) {
      uint32_t begin = i == 0 ? 0 : p.ends[i - 1];
      some.emplace_back(p.bytes, begin, p.ends[i] - begin);
    }
    std::string().swap(p.bytes);
    std::vector<uint32_t>().swap(p.ends);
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

// The first member of an archive that labdesk-archive made: when it was
// made.
constexpr std::string_view archive_time_member = ".labdesk-archive";

}  // namespace

class collector::impl {
 public:
  impl(const use_filter& filter, printer& err, size_t directories,
       bool keep_mtimes)
      : filter_(filter),
        err_(err),
        directories_(directories),
        keep_mtimes_(keep_mtimes) {}

  // Reads `s`: false when it cannot be read at all, which is said.
  bool collect(const record_source& s) {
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

  bool wanted(const use& u) const { return filter_.wants(u); }
  int faults() const { return faults_; }
  const std::vector<cut_short>& cut() const { return cut_; }
  const std::vector<const record_source*>& cleared() const { return cleared_; }
  const std::vector<dir_record>& directory_records() const {
    return dir_records_;
  }

 private:
  static int64_t floor_seconds(int64_t ns) {
    constexpr int64_t second = 1'000'000'000;
    return ns / second - (ns % second < 0);
  }

  bool collect_dir(const record_source& s) {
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
    if (directories_ > 1 || keep_mtimes_)
      dir_records_.reserve(dir_records_.size() + names.size());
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
            if ((directories_ > 1 || keep_mtimes_) && store_.size() > before)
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
  void collect_history(const record_source& s) {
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
  void collect_notes(const record_source& s) {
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

  bool collect_archive(const record_source& s) {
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
  int64_t archive_time_of(const record_source& s, std::optional<int64_t> made,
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
  bool take_member(const record_source& s, std::string_view name, tar_member& m,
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
  void take_record(const record_source& s, const std::string& name,
                   const std::string& bytes, fate what, int64_t when) {
    read_out_of(name, status::ok, bytes, file_identity{}, &scratch_);
    take_read(s, name, scratch_, what, when);
  }

  // take_record() of what was worked out from a file's bytes.
  void take_read(const record_source& s, const std::string& name,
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
  void note_cleared(const record_source& s) {
    entry_info archive;
    if (s.dir->look("archive", false, &archive) == status::ok &&
        archive.kind == entry_kind::directory)
      cleared_.push_back(&s);
  }

  void not_counted(const record_source& s, const std::string& name, text why,
                   const std::string& reason = "") {
    ++faults_;
    say(err_, s.prefix + name, why, {reason});
  }

  // Counted, yet the attendant's searches would not show it: say so, so
  // that the totals and the searches do not disagree without a word.
  void note_search_miss(const record_source& s, const std::string& name,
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

  const use_filter& filter_;
  printer& err_;
  size_t directories_;  // directory sources in all
  bool keep_mtimes_;
  gbk_codec codec_;
  read_out scratch_;  // for the files read one at a time
  version_store store_;
  std::vector<dir_record> dir_records_;
  closed_notes notes_;
  int faults_ = 0;
  std::vector<cut_short> cut_;
  std::vector<const record_source*> cleared_;
};

bool use_filter::wants(const use& u) const {
  int64_t day = day_of(u.start);
  return (classes.empty() || classes.count(u.clas) != 0) &&
         (!from_day || day >= *from_day) && (!to_day || day <= *to_day);
}

collector::collector(const use_filter& filter, printer& err, size_t directories,
                     bool keep_mtimes)
    : impl_(std::make_unique<impl>(filter, err, directories, keep_mtimes)) {}
collector::~collector() = default;
bool collector::collect(const record_source& s) { return impl_->collect(s); }
void collector::settle_directories() { impl_->settle_directories(); }
version_store& collector::store() { return impl_->store(); }
const closed_notes& collector::notes() const { return impl_->notes(); }
bool collector::wanted(const use& u) const { return impl_->wanted(u); }
int collector::faults() const { return impl_->faults(); }
const std::vector<cut_short>& collector::cut() const { return impl_->cut(); }
const std::vector<const record_source*>& collector::cleared() const {
  return impl_->cleared();
}
const std::vector<dir_record>& collector::directory_records() const {
  return impl_->directory_records();
}

}  // namespace labdesk
