#include "reports/report.h"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <string_view>

#include "platform/errors.h"
#include "platform/xlsx.h"
#include "records/record.h"
#include "reports/texts.h"
#include "reports/use.h"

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

// A source as listed.
struct listed {
  const report_source* source;
  std::vector<std::string> names;
  std::vector<unlisted_entry> others;
  status st;
};

// Goes through the records of every source, names on `err` what it does
// not count, and counts what it leaves out.
class counter {
 public:
  counter(const report_options& opt, printer& err) : opt_(opt), err_(err) {}

  // Hands each wanted use to `each` with its fee; names the entries not
  // counted only when `say` is set, so that a second pass says nothing
  // twice.
  void each_use(const std::vector<listed>& sources, bool say,
                const std::function<void(const use&, amount)>& each) {
    // Only a name listed by more than one source can be seen twice; its
    // bytes are kept to tell the same record from another use.
    std::map<std::string, std::vector<std::string>> seen;
    if (sources.size() > 1) {
      // The listings are sorted: merged, a name twice in a row is shared.
      using cursor = std::pair<size_t, size_t>;  // source, name
      auto name = [&](cursor c) -> const std::string& {
        return sources[c.first].names[c.second];
      };
      auto later = [&](cursor a, cursor b) { return name(a) > name(b); };
      std::priority_queue<cursor, std::vector<cursor>, decltype(later)> next(
          later);
      for (size_t i = 0; i < sources.size(); ++i)
        if (!sources[i].names.empty()) next.push({i, 0});
      const std::string* last = nullptr;
      while (!next.empty()) {
        cursor c = next.top();
        next.pop();
        if (last != nullptr && *last == name(c)) seen.try_emplace(name(c));
        last = &name(c);
        if (c.second + 1 < sources[c.first].names.size())
          next.push({c.first, c.second + 1});
      }
    }
    for (const listed& l : sources) {
      size_t next_other = 0;
      // Entries that are no files are named in their place in byte order.
      auto others_before = [&](const std::string* name) {
        for (; next_other < l.others.size() &&
               (name == nullptr || l.others[next_other].name < *name);
             ++next_other) {
          const unlisted_entry& e = l.others[next_other];
          if (!say) continue;
          ++faults_;
          complain(*l.source, e.name, why_unlisted(e.what),
                   e.what == unlisted_entry::kind::unreadable
                       ? error_reason(e.error)
                       : "");
        }
      };
      use u;
      student s;
      // One record seen in two sources, as in an archive made before a
      // clearing that failed and the directory itself, counts once.
      l.source->dir->read_each(
          l.names, access::read, max_record_bytes + 1,
          [&](const std::string& name, status st, const std::string& bytes) {
            others_before(&name);
            if (auto d = seen.find(name); st == status::ok && d != seen.end()) {
              std::vector<std::string>& before = d->second;
              if (std::find(before.begin(), before.end(), bytes) !=
                  before.end())
                return;
              before.push_back(bytes);
            }
            std::optional<text> why;
            std::string reason;
            if (st != status::ok) {
              why = cannot_read;
              reason = error_reason(st == status::not_found && st.error() == 0
                                        ? ENOENT
                                        : st.error());
            } else if (bytes.size() > max_record_bytes) {
              why = too_big;
            } else if ((why = why_not_a_record(
                            read_record(name, bytes, codec_, &s)))) {
            } else {
              switch (use_of(s, &u)) {
                case use_fault::none:
                  break;
                case use_fault::begin_date:
                  why = begin_date;
                  break;
                case use_fault::end_date:
                  why = end_date;
                  break;
                case use_fault::end_before_begin:
                  why = end_before_begin;
                  break;
              }
            }
            if (why) {
              if (say) {
                ++faults_;
                complain(*l.source, name, *why, reason);
              }
              return;
            }
            if (!wanted(u)) return;
            if (say) note_search_miss(*l.source, name, s);
            each(u, opt_.price ? fee_fen(*opt_.price, u.minutes()) : amount{0});
          });
      others_before(nullptr);
    }
  }

  int faults() const { return faults_; }

  // One line on standard error: the file `name` of `source`, what is wrong,
  // and the system's reason when there is one.
  void complain(const report_source& source, const std::string& name, text why,
                const std::string& reason = "") {
    say(err_, program, source.prefix + name, why, {reason});
  }

 private:
  bool wanted(const use& u) const {
    int64_t day = day_of(u.start);
    return (opt_.classes.empty() || opt_.classes.count(u.clas) != 0) &&
           (!opt_.from_day || day >= *opt_.from_day) &&
           (!opt_.to_day || day <= *opt_.to_day);
  }

  // Counted, yet the attendant's searches would not show it: say so, so
  // that the totals and the searches do not disagree without a word.
  void note_search_miss(const report_source& source, const std::string& name,
                        const student& s) {
    switch (searches_miss(s)) {
      case search_miss::none:
        return;
      case search_miss::by_name:
        complain(source, name, missed_by_name);
        return;
      case search_miss::by_class_and_name:
        complain(source, name, missed_by_class_and_name);
        return;
    }
  }

  const report_options& opt_;
  printer& err_;
  gbk_codec codec_;
  int faults_ = 0;
};

// Every wanted record a row, read afresh at every pass; only the first pass
// names what it does not count.
class record_rows : public row_source {
 public:
  record_rows(counter& c, const std::vector<listed>& sources)
      : counter_(c), sources_(sources) {}

  totals each_row(const std::function<void(const report_row&)>& each) override {
    totals t;
    counter_.each_use(sources_, passes_++ == 0, [&](const use& u, amount fee) {
      report_row r = row_of(u, fee);
      t.add(u.minutes(), fee);
      each(r);
    });
    return t;
  }

 private:
  counter& counter_;
  const std::vector<listed>& sources_;
  int passes_ = 0;
};

}  // namespace

int run_report(const report_options& opt,
               const std::vector<report_source>& sources, printer& out,
               printer& err) {
  counter count(opt, err);
  std::vector<listed> listings;
  for (const report_source& s : sources) {
    listed l{&s, {}, {}, status::ok};
    l.st = s.dir->list(record_suffix, &l.names, &l.others);
    if (l.st != status::ok && l.names.empty() && l.others.empty()) {
      say(err, program, s.name, s.archive ? cannot_read_archive : cannot_list,
          {s.archive ? s.failure : error_reason(l.st.error())});
      return report_wrong;
    }
    listings.push_back(std::move(l));
  }

  // A workbook is a file: written where asked, or to a scratch file that
  // then goes to standard output.
  std::string xlsx_path;
  if (opt.as == format::xlsx) {
    xlsx_path = opt.output.empty() ? scratch_file() : opt.output;
    if (xlsx_path.empty()) {
      say(err, program, "", cannot_write_xlsx, {error_reason(ENOSPC)});
      return report_wrong;
    }
  }
  std::unique_ptr<report_writer> writer = make_writer(
      opt.as, layout_for(opt.by, opt.price.has_value()), out, xlsx_path);
  // Without the mark, a spreadsheet that assumes the local code page reads
  // UTF-8 as mojibake.
  if (opt.bom) out.print_raw("\xEF\xBB\xBF");
  if (opt.by == grouping::none) {
    record_rows rows(count, listings);
    writer->write(rows);
  } else {
    groups g(opt.by);
    totals total;
    count.each_use(listings, true, [&](const use& u, amount fee) {
      g.add(u, fee);
      total.add(u.minutes(), fee);
    });
    row_list rows(g.rows(), total);
    writer->write(rows);
  }

  if (opt.as == format::xlsx) {
    std::string failed = writer->failure();
    int error = 0;
    std::optional<std::string> bytes;
    if (failed.empty() && opt.output.empty()) {
      bytes = take_file(xlsx_path, &error);
      if (bytes) out.print_raw(*bytes);
    }
    if (!failed.empty() || error != 0) {
      if (opt.output.empty()) remove_file(xlsx_path);
      say(err, program, "", cannot_write_xlsx,
          {failed.empty() ? error_reason(error) : failed});
      return report_wrong;
    }
  }

  bool complete = true;
  for (const listed& l : listings) {
    if (l.st == status::ok) continue;
    complete = false;
    say(err, program, l.source->name,
        l.source->archive ? archive_cut_short : listing_cut_short,
        {l.source->archive ? l.source->failure : error_reason(l.st.error())});
  }
  // Output cut off must never pass for a whole report.
  // The caller says why, as it closes standard output.
  out.flush();
  if (out.error() != 0) return report_wrong;
  return count.faults() == 0 && complete ? report_complete : report_partial;
}

}  // namespace labdesk
