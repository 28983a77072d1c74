#include "reports/report.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "central/store.h"
#include "central/texts.h"
#include "counting/evidence.h"
#include "counting/texts.h"
#include "counting/versions.h"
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

namespace labdesk {
namespace {

using namespace report_texts;
using counting_texts::listing_cut_short;

// The row of the use `u`, with the desk's mark where `notes` has one.
report_row marked_row(const use& u, amount fee, const closed_notes& notes) {
  report_row r = row_of(u, fee);
  if (!notes.empty())
    if (auto n = notes.find({u.number, u.start, u.end}); n != notes.end())
      r.note = forgotten_mark(n->second);
  return r;
}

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
      each(marked_row(u, fee, notes_));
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

// The uses of a lab that count, as rows by use or by student, read from
// the server as often as a writer asks, each time through a cursor: a
// term of millions, a few thousand held at once. A failure of the server
// sets `failed`, and the rows end there.
class streamed_rows : public row_source {
 public:
  streamed_rows(database& db, std::string lab, use_filter filter, grouping by,
                const std::optional<tariff>& price, const closed_notes& notes,
                bool* failed)
      : db_(db),
        lab_(std::move(lab)),
        filter_(std::move(filter)),
        by_(by),
        price_(price),
        notes_(notes),
        failed_(failed) {}

  totals each_row(const std::function<void(const report_row&)>& each) override {
    totals all;
    if (*failed_) return all;
    // By student, the uses of one number come together; the row names
    // the student as the latest use does.
    std::optional<use> latest;
    totals of_student;
    auto student_done = [&] {
      if (latest)
        each(report_row{{latest->number, latest->name, latest->clas},
                        of_student});
    };
    bool read = each_counted(db_, lab_, filter_, [&](const use& u) {
      amount fee = fee_fen(price_, u.minutes());
      all.add(u.minutes(), fee);
      if (by_ == grouping::none) {
        each(marked_row(u, fee, notes_));
        return;
      }
      if (latest && latest->number != u.number) {
        student_done();
        latest.reset();
        of_student = {};
      }
      of_student.add(u.minutes(), fee);
      if (!latest || u.start > latest->start) latest = u;
    });
    student_done();
    if (!read) *failed_ = true;
    return all;
  }

 private:
  database& db_;
  std::string lab_;
  use_filter filter_;
  grouping by_;
  const std::optional<tariff>& price_;
  const closed_notes& notes_;
  bool* failed_;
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

// The uses of one lab: its sources read and counted together, as the counting
// has it within one lab; or as a database counted them.
struct lab_uses {
  std::string name;              // GBK; empty where labs are not counted apart
  std::unique_ptr<collector> c;  // where the lab is read from files
  std::unique_ptr<version_store> own;  // else
  closed_notes own_notes;
  std::vector<uint32_t> uses;
  // Where the server added the uses up: the rows, their total, the days
  // of their first and last start, and how many were marked.
  std::optional<std::vector<report_row>> summed;
  totals summed_total;
  std::optional<int64_t> first_day, last_day;
  size_t summed_marked = 0, summed_outside = 0;
  // Where the server hands the uses over as each writer's pass reads them:
  // the rows of the uses of a class, or of all where null, and the classes
  // there are.
  std::function<std::unique_ptr<row_source>(const std::string* clas)> streamed;
  std::set<std::string> streamed_classes;
  version_store& store() const { return c ? c->store() : *own; }
  const closed_notes& notes() const { return c ? c->notes() : own_notes; }
};

// The rows the server added up for `l`, grouped `by`; with the lab's open
// seat-minutes where `cap` gives them, as rows_of() adds them.
std::unique_ptr<row_source> summed_rows(const lab_uses& l, grouping by,
                                        const capacity* cap) {
  std::vector<report_row> rows = *l.summed;
  totals total = l.summed_total;
  if (cap != nullptr && by != grouping::lab) {
    add_occupancy(by, *cap, &rows);
    total.open = cap->total();
  }
  return std::make_unique<row_list>(std::move(rows), total);
}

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

int report_over(const report_options& opt, std::vector<lab_uses>& labs,
                const std::vector<report_source>& sources, printer& out,
                printer& err);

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
  for (const std::string& name : names) {
    labs.emplace_back();
    labs.back().name = name;
  }
  auto lab_of = [&](const report_source& s) -> lab_uses& {
    if (!opt.labs_apart) return labs.front();
    return *std::find_if(labs.begin(), labs.end(), [&](const lab_uses& l) {
      return l.name == s.counted_lab;
    });
  };
  use_filter filter{opt.classes, opt.from_day, opt.to_day};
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
    l.c = std::make_unique<collector>(filter, err, directories);
  }
  for (const report_source& s : sources)
    if (!lab_of(s).c->collect(s)) return report_wrong;
  for (lab_uses& l : labs) {
    collector& c = *l.c;
    c.settle_directories();
    l.uses = counted_versions(c.store());
    std::erase_if(l.uses, [&](uint32_t i) {
      return !c.wanted(c.store().use_of(c.store()[i]));
    });
  }
  return report_over(opt, labs, sources, out, err);
}

namespace {

// The report of the counted uses of `labs`, read from `sources` (none for
// a database's): see run_report().
int report_over(const report_options& opt, std::vector<lab_uses>& labs,
                const std::vector<report_source>& sources, printer& out,
                printer& err) {
  bool several = labs.size() > 1;
  size_t forgotten = 0;
  for (const lab_uses& l : labs)
    forgotten += l.summed || l.streamed
                     ? l.summed_marked
                     : marked_uses(l.store(), l.uses, l.notes());
  // The period: as asked, else from the first to the last day a counted
  // use began.
  std::optional<int64_t> first = opt.from_day, last = opt.to_day;
  auto widen = [&](int64_t day) {
    if (!opt.from_day && (!first || day < *first)) first = day;
    if (!opt.to_day && (!last || day > *last)) last = day;
  };
  for (const lab_uses& l : labs) {
    for (uint32_t i : l.uses) widen(day_of(l.store()[i].start));
    if (l.first_day) widen(*l.first_day);
    if (l.last_day) widen(*l.last_day);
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
  // The rows of the labs `which` (all when null), of the uses of the class
  // `clas` only where given.
  std::vector<std::vector<uint32_t>> kept(labs.size());
  auto rows = [&](const lab_uses* which, const std::string* clas) {
    std::vector<lab_rows::part> parts;
    for (size_t k = 0; k < labs.size(); ++k) {
      const lab_uses& l = labs[k];
      if (which != nullptr && which != &l) continue;
      const std::vector<uint32_t>* uses = &l.uses;
      if (clas != nullptr) {
        kept[k].clear();
        for (uint32_t i : l.uses)
          if (l.store().clas(l.store()[i]) == *clas) kept[k].push_back(i);
        uses = &kept[k];
      }
      if (l.streamed)
        parts.push_back({&l.name, l.streamed(clas)});
      else if (l.summed)
        parts.push_back(
            {&l.name, summed_rows(l, opt.by, cap ? &*cap : nullptr)});
      else
        parts.push_back({&l.name, rows_of(opt, l.store(), *uses, l.notes(),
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
    for (const lab_uses& l : labs) {
      for (uint32_t i : l.uses)
        classes.insert(std::string(l.store().clas(l.store()[i])));
      classes.insert(l.streamed_classes.begin(), l.streamed_classes.end());
    }
    for (const std::string& clas : classes) {
      lab_rows part = rows(nullptr, &clas);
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
    for (const lab_uses& l : labs) {
      outside += l.summed_outside;
      for (uint32_t i : l.uses)
        outside +=
            !within_opening(*opt.occupancy, l.store().use_of(l.store()[i]));
    }
    if (outside > 0) say(err, "", outside_opening, {std::to_string(outside)});
  }
  int faults = 0;
  bool any_cut = false;
  for (const lab_uses& l : labs) {
    if (!l.c) continue;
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

// The lab of `by_name` named `name` (UTF-8), or none.
lab_uses* named(const std::map<std::string, lab_uses*>& by_name,
                const std::string& name) {
  auto l = by_name.find(name);
  return l == by_name.end() ? nullptr : l->second;
}

// The rows by hour, weekday or hour of the week (`by`) of the labs of
// `by_name`, spread over their slots in the server.
bool spread_in_server(grouping by, database& db,
                      const std::vector<std::string>& names,
                      const use_filter& filter,
                      const std::map<std::string, lab_uses*>& by_name) {
  std::vector<class_minutes> groups;
  summing what = by == grouping::hour      ? summing::hours
                 : by == grouping::weekday ? summing::weekdays
                                           : summing::weekhours;
  if (!read_class_minutes(db, names, filter, what, &groups)) return false;
  // Each slot of each lab; a use spreads its minutes, not its fee.
  size_t slots = by == grouping::hour ? 24 : by == grouping::weekday ? 7 : 168;
  std::map<lab_uses*, std::vector<report_row>> spread;
  for (const auto& [name, l] : by_name) {
    std::vector<report_row>& in = spread[l];
    in.resize(slots);
    for (size_t k = 0; k < slots; ++k) {
      auto slot = static_cast<int64_t>(k);
      in[k].labels =
          by == grouping::hour
              ? std::vector<label>{label(label::kind::hour, slot)}
          : by == grouping::weekday
              ? std::vector<label>{label(label::kind::weekday, slot + 1)}
              : std::vector<label>{label(label::kind::weekday, slot / 24 + 1),
                                   label(label::kind::hour, slot % 24)};
    }
  }
  for (const class_minutes& g : groups) {
    lab_uses* l = named(by_name, g.lab);
    if (l == nullptr) continue;
    std::vector<report_row>& in = spread[l];
    if (g.minutes < 0) {
      for (report_row& r : in) {
        r.sum.records += g.count;
        r.sum.minutes += g.first_start;
      }
      continue;
    }
    size_t at = static_cast<size_t>(by == grouping::weekday ? g.minutes - 1
                                                            : g.minutes);
    if (at >= slots) continue;
    in[at].sum.records += g.count;
    in[at].sum.minutes += g.last_start;
  }
  if (by == grouping::weekhour) {
    std::vector<lab_peak> peaks;
    if (!read_peaks(db, names, filter, true, &peaks)) return false;
    for (auto& [l, in] : spread)
      for (report_row& r : in) r.peak = 0;
    for (const lab_peak& p : peaks) {
      lab_uses* l = named(by_name, p.lab);
      if (l != nullptr && p.slot >= 0 && p.slot < static_cast<int64_t>(slots))
        spread[l][static_cast<size_t>(p.slot)].peak = p.most;
    }
  }
  for (auto& [l, in] : spread)
    for (report_row& r : in)
      // The hours of the week that no use touched have no row.
      if (by != grouping::weekhour || r.sum.records > 0)
        l->summed->push_back(std::move(r));
  return true;
}

// The rows by day or month of the labs of `by_name`, added up in the
// server, each length's fee once where priced; a day with the most in at
// once.
bool date_in_server(const report_options& opt, database& db,
                    const std::vector<std::string>& names,
                    const use_filter& filter,
                    const std::map<std::string, lab_uses*>& by_name) {
  bool months = opt.by == grouping::month;
  std::vector<dated_minutes> groups;
  if (!read_dated_minutes(db, names, filter, months, opt.price.has_value(),
                          &groups))
    return false;
  std::map<lab_uses*, std::map<int64_t, totals>> dated;
  for (const dated_minutes& g : groups) {
    lab_uses* l = named(by_name, g.lab);
    if (l == nullptr) continue;
    totals& t = dated[l][g.day];
    t.records += g.count;
    t.minutes += g.minutes;
    if (g.length >= 0) t.fee += fee_fen(opt.price, g.length) * g.count;
  }
  std::map<std::pair<lab_uses*, int64_t>, lab_peak> peaks;
  if (!months) {
    std::vector<lab_peak> found;
    if (!read_peaks(db, names, filter, false, &found)) return false;
    for (const lab_peak& p : found) {
      if (lab_uses* l = named(by_name, p.lab)) peaks[{l, p.slot}] = p;
    }
  }
  for (auto& [l, days] : dated)
    for (const auto& [day, t] : days) {
      report_row r{{label(months ? label::kind::month : label::kind::day,
                          day * minutes_per_day)},
                   t};
      if (!months) {
        auto p = peaks.find({l, day});
        r.peak = p == peaks.end() ? 0 : p->second.most;
        if (p != peaks.end()) r.peak_at = p->second.at;
      }
      l->summed->push_back(std::move(r));
    }
  return true;
}

// The days of the first and last start of each lab of `by_name` where
// `period`, and how many of its uses the desk marked, from the server.
bool head_in_server(database& db, const std::vector<std::string>& names,
                    const use_filter& filter,
                    const std::map<std::string, lab_uses*>& by_name,
                    bool period) {
  auto lab_of = [&](const class_minutes& g) { return named(by_name, g.lab); };
  std::vector<class_minutes> groups;
  if (period) {
    if (!read_class_minutes(db, names, filter, summing::period, &groups))
      return false;
    for (const class_minutes& g : groups)
      if (lab_uses* l = lab_of(g)) {
        int64_t first = day_of(g.first_start), last = day_of(g.last_start);
        l->first_day = std::min(l->first_day.value_or(first), first);
        l->last_day = std::max(l->last_day.value_or(last), last);
      }
  }
  if (!read_class_minutes(db, names, filter, summing::marked, &groups))
    return false;
  for (const class_minutes& g : groups)
    if (lab_uses* l = lab_of(g))
      l->summed_marked += static_cast<size_t>(g.count);
  return true;
}

// Each lab's total, added up in the server by lab, class and length, each
// length's fee once, and the rows of the grouping (but by student or use)
// made there too; `by_name` maps the labs' UTF-8 names to them, `every`
// when they are all the database holds.
bool sum_in_server(const report_options& opt, database& db,
                   const use_filter& filter,
                   const std::map<std::string, lab_uses*>& by_name,
                   bool every) {
  std::vector<std::string> names;  // none: every lab, unfiltered
  if (!every)
    for (const auto& [name, l] : by_name) names.push_back(name);
  std::vector<class_minutes> groups;
  if (!read_class_minutes(db, names, filter, summing::by_length, &groups))
    return false;
  std::map<std::pair<lab_uses*, std::string>, totals> by_class;
  for (const class_minutes& g : groups) {
    lab_uses* l = named(by_name, g.lab);
    if (l == nullptr) continue;
    amount fee = fee_fen(opt.price, g.minutes);
    for (totals* t : {&by_class[{l, g.clas}], &l->summed_total}) {
      t->records += g.count;
      t->minutes += g.minutes * g.count;
      t->fee += fee * g.count;
    }
  }
  for (const auto& [name, l] : by_name) l->summed.emplace();
  if (opt.by == grouping::clas)
    for (const auto& [key, t] : by_class)
      key.first->summed->push_back(report_row{{label(key.second)}, t});
  if (opt.by == grouping::hour || opt.by == grouping::weekday ||
      opt.by == grouping::weekhour) {
    if (!spread_in_server(opt.by, db, names, filter, by_name)) return false;
  }
  if (opt.by == grouping::day || opt.by == grouping::month) {
    if (!date_in_server(opt, db, names, filter, by_name)) return false;
  }
  // The uses outside the opening hours are counted, and are said.
  if (opt.occupancy) {
    std::vector<std::pair<std::string, int64_t>> outside;
    if (!count_outside_opening(db, names, filter, opt.occupancy->open,
                               &outside))
      return false;
    for (const auto& [lab, n] : outside)
      if (lab_uses* l = named(by_name, lab))
        l->summed_outside = static_cast<size_t>(n);
  }
  // What only a workbook's title block and a picture say, and the period
  // that the opening hours are counted over.
  bool headed =
      opt.as == format::xlsx || opt.as == format::png || opt.as == format::svg;
  return !(headed || opt.occupancy) ||
         head_in_server(db, names, filter, by_name, true);
}

}  // namespace

int run_db_report(const report_options& opt, database& db,
                  const std::vector<std::string>& chosen, printer& out,
                  printer& err) {
  int version = 0;
  switch (prepare_schema(db, false, &version)) {
    case schema_state::ready:
      break;
    case schema_state::absent:
      say(err, "", no_central_tables);
      return report_wrong;
    case schema_state::newer:
      say(err, "", central_texts::schema_newer,
          {std::to_string(version), std::to_string(central_schema)});
      return report_wrong;
    case schema_state::failed:
      say(err, "", cannot_read_db, {gbk_or_as_is(db.error())});
      return report_wrong;
  }
  // One snapshot for every lab, so that a sync meanwhile shows whole or
  // not at all.
  if (!db.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
    say(err, "", cannot_read_db, {gbk_or_as_is(db.error())});
    return report_wrong;
  }
  std::vector<std::string> held;
  if (!central_labs(db, &held)) {
    say(err, "", cannot_read_db, {gbk_or_as_is(db.error())});
    db.roll_back();
    return report_wrong;
  }
  // The labs in the byte order of their GBK names, as from files.
  std::map<std::string, std::string> names;  // GBK to UTF-8
  for (const std::string& lab : held) {
    std::string gbk_name = gbk_or_as_is(lab);
    if (chosen.empty() ||
        std::find(chosen.begin(), chosen.end(), gbk_name) != chosen.end())
      names[gbk_name] = lab;
  }
  bool missing = false;
  for (const std::string& want : chosen)
    if (names.count(want) == 0) {
      say(err, want, lab_not_in_db);
      missing = true;
    }
  use_filter filter{opt.classes, opt.from_day, opt.to_day};
  std::vector<lab_uses> labs;
  std::vector<report_source> sources;
  bool named = opt.labs_apart || names.size() > 1;
  // Every lab's place first: the sums of all come in one query.
  labs.reserve(names.size());
  std::map<std::string, lab_uses*> by_name;
  for (const auto& [gbk_name, utf8_name] : names) {
    labs.emplace_back();
    lab_uses& l = labs.back();
    l.name = named ? gbk_name : std::string();
    l.own = std::make_unique<version_store>();
    by_name[utf8_name] = &l;
    report_source s;
    s.name = gbk_name;
    s.lab = opt.labs_given ? gbk_name : std::string();
    sources.push_back(s);
  }
  // The server adds the uses up and spreads them over the hours, finds
  // the most in at once and counts the uses outside the opening hours; by
  // student and use the rows come from it as they are written, within the
  // snapshot. No lab's uses are held here.
  bool streamed = opt.by == grouping::student || opt.by == grouping::none;
  bool stream_failed = false;
  bool read = true;
  if (!streamed) {
    read =
        labs.empty() || sum_in_server(opt, db, filter, by_name, chosen.empty());
  } else {
    std::vector<std::string> utf8_names;
    if (!chosen.empty())
      for (const auto& [name, l] : by_name) utf8_names.push_back(name);
    bool headed = opt.as == format::xlsx || opt.as == format::png ||
                  opt.as == format::svg;
    read =
        labs.empty() || head_in_server(db, utf8_names, filter, by_name, headed);
    for (auto [utf8_name, l] : by_name) {
      read = read && read_notes(db, utf8_name, &l->own_notes) &&
             (!opt.split_class ||
              counted_classes(db, utf8_name, filter, &l->streamed_classes));
      l->streamed = [&db, &opt, &stream_failed, filter, name = utf8_name,
                     notes = &l->own_notes](const std::string* clas) {
        use_filter of_class = filter;
        if (clas != nullptr) of_class.classes = {*clas};
        return std::make_unique<streamed_rows>(
            db, name, of_class, opt.by, opt.price, *notes, &stream_failed);
      };
    }
  }
  if (!read) {
    say(err, "", cannot_read_db, {gbk_or_as_is(db.error())});
    db.roll_back();
    return report_wrong;
  }
  if (!streamed) (void)db.run("COMMIT");
  // No lab: the report of no uses.
  if (labs.empty()) {
    labs.emplace_back();
    labs.back().own = std::make_unique<version_store>();
  }
  int status = report_over(opt, labs, sources, out, err);
  if (streamed) {
    // The rows that were written may have ended where the server failed:
    // no success, and no file put in place.
    if (stream_failed) {
      say(err, "", cannot_read_db, {gbk_or_as_is(db.error())});
      db.roll_back();
      return report_wrong;
    }
    (void)db.run("COMMIT");
  }
  return missing ? std::max(status, report_partial) : status;
}

}  // namespace labdesk
