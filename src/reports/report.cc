#include "reports/report.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/tar.h"
#include "records/digest.h"
#include "records/history.h"
#include "records/open.h"
#include "records/record.h"
#include "records/use.h"
#include "reports/texts.h"
#include "reports/versions.h"

namespace labdesk {
namespace {

using namespace report_texts;

// Why a file read as `bytes` is not a record, or nothing when it is one.
std::optional<text> why_not_a_record(record_fault fault) {
  switch (fault) {
    case record_fault::none:
      return std::nullopt;
    case record_fault::lines:
      return not_five_lines;
    case record_fault::label_id:
      return no_label_id;
    case record_fault::label_clas:
      return no_label_clas;
    case record_fault::label_name:
      return no_label_name;
    case record_fault::label_begin:
      return no_label_begin;
    case record_fault::label_end:
      return no_label_end;
    case record_fault::begin_form:
      return begin_form;
    case record_fault::end_form:
      return end_form;
    case record_fault::byte_order_mark:
      return byte_order_mark;
    case record_fault::utf8:
      return saved_as_utf8;
    case record_fault::number_not_name:
      return number_not_name;
    case record_fault::not_gbk:
      return not_gbk;
  }
  return std::nullopt;
}

std::optional<text> why_no_use(use_fault fault) {
  switch (fault) {
    case use_fault::none:
      return std::nullopt;
    case use_fault::begin_date:
      return begin_date;
    case use_fault::end_date:
      return end_date;
    case use_fault::end_before_begin:
      return end_before_begin;
  }
  return std::nullopt;
}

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
  record_fault fault = record_fault::none;
  student st;
  use_fault no_use = use_fault::none;
  use u;
  uint64_t digest = 0;
};

void read_out_of(const std::string& name, status read, const std::string& bytes,
                 read_out* out) {
  // Its fields are set anew, their strings' room kept from the last file.
  out->read = read;
  out->too_big = false;
  out->fault = record_fault::none;
  out->no_use = use_fault::none;
  out->digest = 0;
  if (read != status::ok) return;
  out->too_big = bytes.size() > max_record_bytes;
  if (out->too_big) return;
  out->fault = read_record_unchecked(name, bytes, &out->st);
  if (out->fault != record_fault::none) return;
  out->no_use = use_of(out->st, &out->u);
  out->digest = digest_of(bytes);
}

// A source whose reading was cut short, said once the report is out.
struct cut_short {
  const report_source* source;
  std::string reason;
};

// Reads every source once, names on `err` what it does not count, and keeps
// a version of every record it reads.
class collector {
 public:
  collector(const report_options& opt, printer& err) : opt_(opt), err_(err) {}

  // Reads `s`: false when it cannot be read at all, which is said.
  bool collect(const report_source& s) {
    return s.archive != nullptr ? collect_archive(s) : collect_dir(s);
  }

  version_store& store() { return store_; }

  // Whether the options ask for `u`, by its class and its day.
  bool wanted(const use& u) const {
    int64_t day = day_of(u.start);
    return (opt_.classes.empty() || opt_.classes.count(u.clas) != 0) &&
           (!opt_.from_day || day >= *opt_.from_day) &&
           (!opt_.to_day || day <= *opt_.to_day);
  }
  int faults() const { return faults_; }
  const std::vector<cut_short>& cut() const { return cut_; }

 private:
  bool collect_dir(const report_source& s) {
    std::vector<std::string> names;
    std::vector<unlisted_entry> others;
    status st = s.dir->list(record_suffix, &names, &others);
    if (st != status::ok && names.empty() && others.empty()) {
      say(err_, program, s.name, cannot_list, {error_reason(st.error())});
      return false;
    }
    if (st != status::ok) cut_.push_back({&s, error_reason(st.error())});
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
      s.dir->read_each_prepared(
          some, access::read, max_record_bytes + 1, places,
          [&](size_t i, status read, const std::string& bytes) {
            read_out_of(some[i], read, bytes, &out[i % places]);
          },
          [&](size_t i) {
            const std::string& name = some[i];
            const read_out& r = out[i % places];
            others_before(&name);
            if (r.read != status::ok) {
              not_counted(s, name, cannot_read,
                          error_reason(r.read == status::not_found &&
                                               r.read.error() == 0
                                           ? ENOENT
                                           : r.read.error()));
              return;
            }
            take_read(s, name, r, fate::current, seen_now);
          });
    });
    others_before(nullptr);
    collect_history(s);
    return true;
  }

  // The versions that left the directory `s`, in its history: what is not
  // one is named, and counts in nothing, but is no fault of the report.
  void collect_history(const report_source& s) {
    int error = 0;
    std::unique_ptr<record_dir> hist =
        s.dir->subdir(history_dir_name, false, &error);
    std::string shown = s.prefix + std::string(history_prefix);
    if (!hist) {
      if (error != ENOENT && error != ENOTDIR)
        say(err_, program, shown, cannot_list, {error_reason(error)});
      return;
    }
    std::vector<std::string> names;
    std::vector<unlisted_entry> others;
    status st = hist->list(record_suffix, &names, &others);
    if (st != status::ok)
      say(err_, program, shown, listing_cut_short, {error_reason(st.error())});
    for (const unlisted_entry& e : others)
      say(err_, program, shown + e.name, why_unlisted(e.what),
          {e.what == unlisted_entry::kind::unreadable ? error_reason(e.error)
                                                      : ""});
    in_batches(std::move(names), [&](const std::vector<std::string>& some) {
      hist->read_each(
          some, access::read, max_record_bytes + 1,
          [&](const std::string& name, status read, const std::string& bytes) {
            if (read != status::ok) {
              say(err_, program, shown + name, cannot_read,
                  {error_reason(read.error() != 0 ? read.error() : ENOENT)});
              return;
            }
            take_history(s, shown + name, name, bytes);
          });
    });
  }

  // A file of a history: kept as the version it holds when it is one.
  void take_history(const report_source& s, const std::string& shown,
                    const std::string& name, const std::string& bytes) {
    (void)s;
    std::optional<history_entry> h = parse_history_name(name);
    std::optional<text> why;
    student st;
    use u;
    if (!h)
      why = not_a_history_name;
    else if (bytes.size() > max_record_bytes)
      why = too_big;
    else if (!(why = why_not_a_record(read_record(
                   h->stem + std::string(record_suffix), bytes, codec_, &st))))
      why = why_no_use(use_of(st, &u));
    if (why) {
      say(err_, program, shown, history_not_counted, {gbk(*why)});
      return;
    }
    store_.add(u, digest_of(bytes),
               h->why == left_why::deleted ? fate::deleted : fate::replaced,
               h->when, static_cast<uint8_t>(std::min(h->n, 255)));
  }

  bool collect_archive(const report_source& s) {
    tar_reader in(*s.archive);
    if (!in.ok()) {
      say(err_, program, s.name, cannot_read_archive, {in.error()});
      return false;
    }
    size_t first = store_.size();
    // Of several members of one name the last counts, as tar extracts it:
    // names not counted are kept (they are few) to tell.
    std::vector<std::pair<std::string, size_t>> later_faults;
    tar_read_ahead members(in, max_record_bytes);
    tar_member m;
    for (;;) {
      status st = members.next(&m);
      if (st == status::not_found) break;
      if (st != status::ok) {
        cut_.push_back({&s, in.error()});
        break;
      }
      std::string_view name = m.name;
      if (name.starts_with("./")) name.remove_prefix(2);
      // A version that left the directory before the archive was made.
      if (m.type == tar_member::kind::regular &&
          name.starts_with(history_prefix) &&
          is_bare_name(name.substr(history_prefix.size())) &&
          name.ends_with(record_suffix)) {
        std::string file(name.substr(history_prefix.size()));
        if (m.size < 0 || static_cast<uint64_t>(m.size) > max_record_bytes)
          say(err_, program, s.prefix + std::string(name), history_not_counted,
              {gbk(too_big)});
        else
          take_history(s, s.prefix + std::string(name), file, m.bytes);
        continue;
      }
      if (m.type == tar_member::kind::directory &&
          (name == history_prefix || name == history_dir_name))
        continue;
      using kind = unlisted_entry::kind;
      bool nested = !is_bare_name(name);
      if (m.type == tar_member::kind::regular && !nested &&
          name.ends_with(record_suffix)) {
        std::string file(name);
        int before = faults_;
        if (m.size < 0 || static_cast<uint64_t>(m.size) > max_record_bytes)
          not_counted(s, file, too_big);
        else
          take_record(s, file, m.bytes, fate::current, s.archive_time);
        if (faults_ != before) later_faults.emplace_back(file, store_.size());
        continue;
      }
      if (m.type == tar_member::kind::regular && !nested) continue;
      if (m.type == tar_member::kind::directory && !name.ends_with(".txt/") &&
          !name.ends_with(".txt"))
        continue;
      kind what = nested                                  ? kind::nested
                  : m.type == tar_member::kind::directory ? kind::directory
                  : m.type == tar_member::kind::other     ? kind::device
                                                          : kind::link;
      not_counted(s, m.name, why_unlisted(what));
    }
    drop_earlier_members(first, later_faults);
    return true;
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
    read_out_of(name, status::ok, bytes, &scratch_);
    take_read(s, name, scratch_, what, when);
  }

  // take_record() of what was worked out from a file's bytes.
  void take_read(const report_source& s, const std::string& name,
                 const read_out& r, fate what, int64_t when) {
    if (r.too_big) {
      not_counted(s, name, too_big);
      return;
    }
    record_fault fault = r.fault;
    if (fault == record_fault::none) fault = check_values(codec_, r.st);
    if (std::optional<text> why = why_not_a_record(fault)) {
      not_counted(s, name, *why);
      return;
    }
    if (std::optional<text> why = why_no_use(r.no_use)) {
      not_counted(s, name, *why);
      return;
    }
    if (wanted(r.u)) note_search_miss(s, name, r.st);
    store_.add(r.u, r.digest, what, when);
  }

  void not_counted(const report_source& s, const std::string& name, text why,
                   const std::string& reason = "") {
    ++faults_;
    say(err_, program, s.prefix + name, why, {reason});
  }

  // Counted, yet the attendant's searches would not show it: say so, so
  // that the totals and the searches do not disagree without a word.
  void note_search_miss(const report_source& s, const std::string& name,
                        const student& st) {
    switch (searches_miss(st)) {
      case search_miss::none:
        return;
      case search_miss::by_name:
        say(err_, program, s.prefix + name, missed_by_name);
        return;
      case search_miss::by_class_and_name:
        say(err_, program, s.prefix + name, missed_by_class_and_name);
        return;
    }
  }

  const report_options& opt_;
  printer& err_;
  gbk_codec codec_;
  read_out scratch_;  // for the files read one at a time
  version_store store_;
  int faults_ = 0;
  std::vector<cut_short> cut_;
};

// The uses that count, as rows, from the store: read as often as a writer
// asks, nothing read again from the sources.
class use_rows : public row_source {
 public:
  use_rows(const version_store& store, const std::vector<uint32_t>& uses,
           const std::optional<tariff>& price)
      : store_(store), uses_(uses), price_(price) {}

  totals each_row(const std::function<void(const report_row&)>& each) override {
    totals t;
    for (uint32_t i : uses_) {
      use u = store_.use_of(store_[i]);
      amount fee = price_ ? fee_fen(*price_, u.minutes()) : amount{0};
      t.add(u.minutes(), fee);
      each(row_of(u, fee));
    }
    return t;
  }

 private:
  const version_store& store_;
  const std::vector<uint32_t>& uses_;
  const std::optional<tariff>& price_;
};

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
        amount fee = price_ ? fee_fen(*price_, v.minutes()) : amount{0};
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

// The rows of `uses` as `opt` groups them, to `writer`: the whole report,
// or the part of the class `part`.
void write_rows(const report_options& opt, const version_store& store,
                const std::vector<uint32_t>& uses, report_writer& writer,
                const std::string_view* part) {
  auto write = [&](row_source& rows) {
    if (part != nullptr)
      writer.write_part(*part, rows);
    else
      writer.write(rows);
  };
  if (opt.by == grouping::none) {
    use_rows rows(store, uses, opt.price);
    write(rows);
  } else if (opt.by == grouping::student) {
    student_rows rows(store, uses, opt.price);
    write(rows);
  } else {
    groups g(opt.by);
    totals total;
    for (uint32_t i : uses) {
      use u = store.use_of(store[i]);
      amount fee = opt.price ? fee_fen(*opt.price, u.minutes()) : amount{0};
      g.add(u, fee);
      total.add(u.minutes(), fee);
    }
    row_list rows(g.rows(), total);
    write(rows);
  }
}

}  // namespace

int run_report(const report_options& opt,
               const std::vector<report_source>& sources, printer& out,
               printer& err) {
  collector c(opt, err);
  for (const report_source& s : sources)
    if (!c.collect(s)) return report_wrong;
  std::vector<uint32_t> uses = counted_versions(c.store());
  std::erase_if(uses, [&](uint32_t i) {
    return !c.wanted(c.store().use_of(c.store()[i]));
  });

  xlsx_target xlsx{opt.xlsx_path, opt.xlsx_scratch_dir, {}};
  if (opt.as == format::xlsx) {
    report_heading& h = xlsx.heading;
    h.by = opt.by;
    h.title = opt.title;
    for (const report_source& s : sources) h.sources.push_back(s.name);
    h.from_day = opt.from_day;
    h.to_day = opt.to_day;
    // Without a bound, the period is that of the uses counted.
    for (uint32_t i : uses) {
      int64_t day = day_of(c.store()[i].start);
      if (!opt.from_day && (!h.from_day || day < *h.from_day)) h.from_day = day;
      if (!opt.to_day && (!h.to_day || day > *h.to_day)) h.to_day = day;
    }
    h.price = opt.price;
    h.made = now_local();
  }
  std::unique_ptr<report_writer> writer = make_writer(
      opt.as, layout_for(opt.by, opt.price.has_value()), out, err, xlsx);
  // Without the mark, a spreadsheet that assumes the local code page reads
  // UTF-8 as mojibake.
  if (opt.bom) out.print_raw("\xEF\xBB\xBF");
  write_rows(opt, c.store(), uses, *writer, nullptr);
  if (opt.split_class) {
    std::set<std::string_view> classes;
    for (uint32_t i : uses) classes.insert(c.store().clas(c.store()[i]));
    std::vector<uint32_t> of_class;
    for (std::string_view clas : classes) {
      of_class.clear();
      for (uint32_t i : uses)
        if (c.store().clas(c.store()[i]) == clas) of_class.push_back(i);
      write_rows(opt, c.store(), of_class, *writer, &clas);
    }
  }
  int written = writer->finish();
  if (written == report_wrong) return report_wrong;

  // The sign-in desk's open uses count once they are signed out.
  for (const report_source& s : sources)
    if (s.dir != nullptr)
      if (size_t open = open_uses(*s.dir); open > 0)
        say(err, program, s.prefix + "open/", still_signed_in,
            {std::to_string(open)});
  for (const cut_short& cut : c.cut())
    say(err, program, cut.source->name,
        cut.source->archive != nullptr ? archive_cut_short : listing_cut_short,
        {cut.reason});
  // The caller says why, as it closes standard output.
  out.flush();
  if (out.error() != 0) return report_wrong;
  return c.faults() == 0 && c.cut().empty() && written == report_complete
             ? report_complete
             : report_partial;
}

}  // namespace labdesk
