/*
 * Takes usage logs row by row into the history of a record directory, one new file for each row
 * accepted. A run first learns the digests and try numbers already there, since both the test for
 * duplicates and the new file names rest on them. Each log is then searched for its heads, and its
 * rows are judged, compared by digest and queued; the queue is written in batches. Last, the uses
 * that were taken are sorted and overlapping ones of the same student are named. A failed write
 * stops the run, while a bad row or log is reported and passed over.
 */
#include "import/importer.h"

#include <algorithm>
#include <map>
#include <memory>

#include "import/flat_table.h"
#include "import/log_source.h"
#include "import/log_table.h"
#include "import/texts.h"
#include "platform/errors.h"
#include "platform/placing.h"
#include "records/digest.h"
#include "records/history.h"
#include "records/record.h"

namespace labdesk {
namespace {

using namespace import_texts;

// Files are put in place as the restore puts them: as many at a time as
// the directory syncs at once, or this many bytes.
constexpr size_t batch_bytes = 32 << 20;

// How many rows may stand above the heads: a title block, a blank line.
constexpr int rows_before_heads = 32;

// A value as a message shows it: GBK, a character GBK lacks and a
// control byte as "?", cut short.
std::string shown_value(std::string_view utf8, gbk_codec& codec) {
  // Counts bytes of UTF-8, not characters, and applies before the conversion to GBK.
  constexpr size_t most = 40;
  if (utf8.size() > most)
    utf8 = utf8.substr(0, whole_utf8_prefix(utf8.substr(0, most)));
  // The whole text is tried first; the slower way below is needed only when some character has no
  // GBK form. Replacing single bytes cannot split a character, as the second byte of a GBK pair is
  // 0x40 or more and never 0x7F.
  if (std::optional<std::string> all = codec.from_utf8(utf8)) {
    for (char& c : *all)
      if (is_control(c)) c = '?';
    return *all;
  }
  std::string gbk;
  for (size_t i = 0; i < utf8.size();) {
    // Starting at 1 keeps the loop moving even if the text has a continuation byte where a
    // character should begin.
    size_t n = 1;
    while (i + n < utf8.size() && (utf8[i + n] & 0xC0) == 0x80) ++n;
    std::optional<std::string> one = codec.from_utf8(utf8.substr(i, n));
    gbk += one && !is_control((*one)[0]) ? *one : "?";
    i += n;
  }
  return gbk;
}

// "第 12 行".
std::string row_text(uint64_t row) {
  return gbk_filled(row_at, {std::to_string(row)});
}

// There is no default case, so that a compiler can warn of a fault added without a text. Callers
// pass a real fault: read_log() calls refuse() only when it is not none.
text fault_text(row_fault f) {
  switch (f) {
    case row_fault::undecodable:
      return fault_undecodable;
    case row_fault::no_number:
      return fault_no_number;
    case row_fault::number_not_digits:
      return fault_number;
    case row_fault::no_clas:
      return fault_no_clas;
    case row_fault::no_name:
      return fault_no_name;
    case row_fault::not_gbk:
      return fault_not_gbk;
    case row_fault::control:
      return fault_control;
    case row_fault::name_too_long:
      return fault_name_long;
    case row_fault::no_start:
      return fault_no_start;
    case row_fault::bad_start:
      return fault_bad_start;
    case row_fault::no_end:
      return fault_no_end;
    case row_fault::bad_end:
      return fault_bad_end;
    case row_fault::bad_date:
      return fault_bad_date;
    case row_fault::end_before_start:
    case row_fault::none:
      break;
  }
  return fault_end_before;
}

// A use taken, in as few bytes as the check for overlaps needs.
// Its start counts minutes from 1900, the first year a log may hold, so
// that every start up to 9999 fits in 32 bits.
struct taken_span {
  uint64_t number;
  uint32_t start;
  uint32_t minutes;
  // An index into the sources given to run(), which name_overlaps() uses to find the log's shown
  // name.
  uint32_t source;
  uint32_t row;
  // Widened before adding, as a late start plus a long use could pass 32 bits.
  int64_t end() const { return int64_t{start} + minutes; }
};
// From 1900 to 1970 there are 70 years of 365 days and 17 leap days, 25567 days in all. The
// minutes from 1900 to the end of 9999 come to about 4.26 billion, just under the 4.29 billion
// that 32 bits hold.
constexpr int64_t minutes_before_1900 = -25567 * minutes_per_day;

// A student number, ten digits, as a whole number and back.
bool is_number(std::string_view s) {
  return s.size() == id_bytes &&
         s.find_first_not_of("0123456789") == std::string_view::npos;
}
std::string number_text(uint64_t n) {
  std::string s = std::to_string(n);
  // Puts back the leading zeros that a whole number loses: 12345 becomes "0000012345". The min
  // keeps the subtraction from wrapping when the number has more digits than that.
  return std::string(id_bytes - std::min(id_bytes, s.size()), '0') + s;
}

// Whether two uses of one student are one use twice, as the reports
// decide: spans overlap when each starts before the other ends, the same
// span twice is one use, a span of no minutes overlaps one that holds its
// moment.
bool overlap(const taken_span& a, const taken_span& b) {
  // This comes first because two equal spans of no minutes would fail both tests below. Ends are
  // exclusive: 600 to 660 and 660 to 700 do not overlap, but a use of no minutes at 660 overlaps
  // the second of them.
  if (a.start == b.start && a.minutes == b.minutes) return true;
  if (a.minutes == 0) return b.start <= a.start && a.start < b.end();
  if (b.minutes == 0) return a.start <= b.start && b.start < a.end();
  return a.start < b.end() && b.start < a.end();
}

// Holds the state of a single run. The clock is read once, so all files of the run carry the same
// second in their names, and only the try number tells two files of one student apart. The
// directory, request and printers are held by reference and must outlive it.
class import_run {
 public:
  import_run(record_dir& dir, const import_request& how,
             const local_clock& clock, printer& out, printer& err)
      : dir_(dir),
        how_(how),
        now_(clock()),
        history_(dir, err, [t = now_] { return t; }),
        out_(out),
        err_(err) {}

  int run(std::vector<import_source>& sources) {
    know_what_is_held();
    for (uint32_t i = 0; i < sources.size() && !stopped_; ++i)
      read_log(sources[i], i);
    // Must come before the overlaps are named: it writes the rows still queued and drops the spans
    // of those that could not be written.
    flush();
    name_overlaps(sources);
    out_.print(how_.dry_run ? would_import : imported,
               {std::to_string(taken_)});
    if (held_ > 0) out_.print(and_held, {std::to_string(held_)});
    if (refused_ > 0) out_.print(and_refused, {std::to_string(refused_)});
    if (how_.dry_run) out_.print(nothing_written);
    out_.print(line_end);
    if (odd_clas_ > 0) out_.print(odd_clas_note, {std::to_string(odd_clas_)});
    // read_ counts logs whose heads were found, even if reading failed further down. One log torn
    // halfway therefore gives import_partial, while a run in which no log got past its heads gives
    // import_wrong.
    if (read_ == 0) return import_wrong;
    return refused_ > 0 || unread_ > 0 || stopped_ ? import_partial
                                                   : import_done;
  }

 private:
  // The number stays beside the file so that flush() can build another name when the first is
  // taken.
  struct pending_file {
    new_file file;
    uint64_t number;
  };

  // Every version the directory holds, by its bytes' digest, and the
  // highest try of each stem at this run's second.
  void know_what_is_held() {
    auto digest_each = [this](record_dir& d,
                              const std::vector<std::string>& names) {
      d.read_each(
          names, access::read, max_record_bytes + 1,
          [this](const std::string&, status st, const std::string& bytes) {
            // A file that could not be read adds no digest, so a row with the same bytes would be
            // taken as new.
            if (st == status::ok) held_digests_.insert(digest_of(bytes));
          });
    };
    std::vector<std::string> names;
    (void)dir_.list(record_suffix, &names);
    digest_each(dir_, names);
    record_dir* h = history_.dir(false);
    // Without a history directory next_try_ stays empty, and the first try of each number is 1.
    if (h == nullptr) return;
    // What a run killed before left half made, once it is old enough.
    h->remove_stale_temporaries();
    names.clear();
    (void)h->list(record_suffix, &names);
    digest_each(*h, names);
    std::optional<int64_t> this_second = seconds_of_local(
        now_.year, now_.month, now_.day, now_.hour, now_.minute, now_.second);
    for (const std::string& n : names) {
      std::optional<history_entry> e = parse_history_name(n);
      // Only names of this very second can collide with those of this run. A stem that is not ten
      // digits is passed over before stoull, which throws on text without a number.
      if (!e || e->when != this_second || !is_number(e->stem)) continue;
      int& top = next_try_[std::stoull(e->stem)];
      // The listing need not be in order of tries, hence the maximum: with tries 1 and 3 held, the
      // next one is 4.
      top = std::max(top, e->n);
    }
  }

  std::string where_of(const import_source& s, const log_row& row,
                       const log_columns& c, log_field f, bool by_cell) {
    if (by_cell)
      return s.shown + ": " + column_name(c[f]) + std::to_string(row.number);
    return s.shown + ": " + row_text(row.number);
  }

  // A log that cannot be opened or has no usable heads counts as unread and leaves the run going.
  // Once the heads are found, each row is refused, already held or taken, until a total row, the
  // end of the log or a failed write.
  void read_log(import_source& s, uint32_t index) {
    if (s.in == nullptr) {
      say(err_, s.shown, cannot_open, {error_reason(s.open_error)});
      ++unread_;
      return;
    }
    std::unique_ptr<log_source> log = open_log(*s.in, how_.sheet);
    if (log->fault() != log_fault::none) {
      say_fault(s, *log);
      ++unread_;
      return;
    }
    // The heads: the first row that names a number and both times.
    log_row row;
    std::optional<log_columns> columns;
    std::optional<log_row> first;
    int seen = 0;
    status st;
    while ((st = log->next(&row)) == status::ok && seen < rows_before_heads) {
      // Kept for the message when no heads turn up, as row is overwritten by each read.
      if (!first) first = row;
      ++seen;
      // The break leaves the heads in row, which the message about missing columns shows.
      if ((columns = columns_of(row))) break;
    }
    // Three cases end here: reading failed, the log had no row at all, or none of the rows looked
    // at held the heads.
    if (!columns) {
      if (st == status::failed)
        say_fault(s, *log);
      else if (!first)
        say(err_, s.shown, empty_file);
      else
        say(err_, s.shown, no_heads,
            {std::to_string(rows_before_heads), heads_text(*first)});
      ++unread_;
      return;
    }
    if (!names_every_field(*columns)) {
      say(err_, s.shown, no_clas_or_name, {heads_text(row)});
      ++unread_;
      return;
    }
    ++read_;
    while ((st = log->next(&row)) == status::ok && !stopped_) {
      // Whatever stands below the total row is not read.
      if (is_total_row(row, *columns)) break;
      if (is_blank(row, *columns)) continue;
      judged_row j =
          judge_row(row, *columns, log->date1904(), how_.overnight, codec_);
      if (j.fault != row_fault::none) {
        refuse(s, row, *columns, j, log->by_cell());
        continue;
      }
      // insert() both asks and remembers, so a row that comes twice in this run, even from two
      // logs, is taken once and counted as held the second time.
      if (!held_digests_.insert(digest_of(j.bytes))) {
        ++held_;
        continue;
      }
      take(std::move(j), index, row.number);
    }
    // Rows taken before the failure stay taken; the log is counted as unread besides, which makes
    // the result import_partial.
    if (st == status::failed) {
      say_fault(s, *log);
      ++unread_;
    }
  }

  std::string heads_text(const log_row& r) {
    std::string all;
    for (const log_cell& c : r.cells) {
      if (c.text.empty()) continue;
      if (!all.empty()) all += gbk(text{"、"});
      all += shown_value(c.text, codec_);
    }
    return all;
  }

  void say_fault(const import_source& s, const log_source& log) {
    switch (log.fault()) {
      case log_fault::unreadable:
        say(err_, s.shown, cannot_open, {log.detail()});
        break;
      case log_fault::not_zip:
        say(err_, s.shown, not_a_workbook, {log.detail()});
        break;
      case log_fault::no_workbook:
        say(err_, s.shown, no_workbook, {log.detail()});
        break;
      case log_fault::torn:
        say(err_, s.shown, torn_workbook, {log.detail()});
        break;
      case log_fault::bad_xml:
        say(err_, s.shown, bad_xml, {log.detail()});
        break;
      // The one fault whose message is put together here: it shows the sheet asked for and the
      // names of those the log has.
      case log_fault::no_sheet: {
        std::string names;
        for (const std::string& n : log.sheets()) {
          if (!names.empty()) names += gbk(text{"、"});
          names += shown_value(n, codec_);
        }
        say(err_, s.shown, no_such_sheet,
            {shown_value(how_.sheet.value_or(""), codec_), names});
        break;
      }
      case log_fault::torn_quote:
        say(err_, s.shown, torn_quote, {log.detail()});
        break;
      case log_fault::none:
        break;
    }
  }

  void refuse(const import_source& s, const log_row& row, const log_columns& c,
              const judged_row& j, bool by_cell) {
    ++refused_;
    std::string value;
    int at = c[j.where];
    // A row may have fewer cells than the heads, and a field may have no column; the value shown
    // is then empty.
    if (at >= 0 && static_cast<size_t>(at) < row.cells.size())
      value = shown_value(row.cells[static_cast<size_t>(at)].text, codec_);
    text why = fault_text(j.fault);
    std::string where = where_of(s, row, c, j.where, by_cell);
    // Only some fault texts have a place for the value, so it is passed just to those.
    if (std::string_view(why.utf8).find("{}") == std::string_view::npos)
      say(err_, where, why);
    else
      say(err_, where, why, {value});
  }

  // Queues one accepted row. The pending file and its span are added together and in the same
  // order, which flush() relies on when it drops the spans of files that were not written.
  void take(judged_row j, uint32_t source, uint64_t row) {
    std::string record = record_file_name(j.s.id);
    uint64_t number = std::stoull(j.s.id);
    // The entry holds the highest try used so far, so adding one first gives the next free number.
    int n = ++next_try_[number];
    pending_file p;
    p.file.name = history_name(record, now_, n, left_why::imported);
    p.file.bytes = std::move(j.bytes);
    p.file.mtime = seconds_of(j.u.end);
    p.number = number;
    spans_.push_back(
        {number, static_cast<uint32_t>(j.u.start - minutes_before_1900),
         static_cast<uint32_t>(std::min<int64_t>(j.u.minutes(), UINT32_MAX)),
         source, static_cast<uint32_t>(std::min<uint64_t>(row, UINT32_MAX))});
    odd_clas_ += j.odd_clas;
    // Counted before the move below, which empties p.
    pending_bytes_ += p.file.bytes.size();
    pending_.push_back(std::move(p));
    if (pending_.size() >= dir_.files_per_batch() ||
        pending_bytes_ >= batch_bytes)
      flush();
  }

  // The seconds since 1970 of a record's local minute.
  static int64_t seconds_of(int64_t minutes) {
    // The minute is split into its calendar parts and read as local time. Where that gives no
    // answer, the minutes are taken as if they were UTC, so the file still gets a time.
    civil_time c = civil(minutes);
    return seconds_of_local(static_cast<int>(c.year), static_cast<int>(c.month),
                            static_cast<int>(c.day), static_cast<int>(c.hour),
                            static_cast<int>(c.minute), 0)
        .value_or(minutes * 60);
  }

  void flush() {
    if (pending_.empty()) return;
    // The queue is emptied before anything can fail, so no return from here leaves a row to be
    // written twice.
    std::vector<pending_file> batch = std::move(pending_);
    pending_.clear();
    pending_bytes_ = 0;
    // A dry run keeps its spans, so overlaps are reported as they would be in a real run.
    if (how_.dry_run) {
      for (const pending_file& p : batch)
        out_.print(would_write, {p.file.name});
      taken_ += batch.size();
      return;
    }
    record_dir* to = stopped_ ? nullptr : history_.dir(true);
    if (to == nullptr) {
      stopped_ = true;
      // The spans of this batch are the last ones in spans_, so cutting off as many as the batch
      // has files removes just those.
      spans_.resize(spans_.size() - std::min(spans_.size(), batch.size()));
      return;
    }
    std::vector<new_file> files;
    files.reserve(batch.size());
    // Only the file is moved out; the number in batch is still needed for the retries below.
    for (pending_file& p : batch) files.push_back(std::move(p.file));
    std::vector<status> made = create_all(*to, files);
    std::vector<bool> kept(files.size(), false);
    for (size_t i = 0; i < made.size(); ++i) {
      // Taken meanwhile by another station's change of that second: the
      // next try.
      for (int tries = 0; made[i] == status::exists && tries < 1000; ++tries) {
        // Raising the shared counter, and not a local one, keeps later rows of this student from
        // trying the same name again.
        int n = ++next_try_[batch[i].number];
        files[i].name =
            history_name(record_file_name(number_text(batch[i].number)), now_,
                         n, left_why::imported);
        made[i] = create_all(*to, {files[i]})[0];
      }
      if (made[i] == status::ok) {
        ++taken_;
        kept[i] = true;
      } else if (!stopped_) {
        // Only the first failure is reported. The other files of the batch are still looked at,
        // since some may have been written.
        stopped_ = true;
        say(err_, "", cannot_write, {error_reason(made[i].error())});
      }
    }
    // Only what is on the disk is checked for overlaps.
    size_t first = spans_.size() - batch.size();
    // Closes the gaps in place. With 5 spans and a batch of 3 whose second file failed, first is
    // 2, the span at 4 moves to 3 and 4 spans remain.
    size_t w = first;
    for (size_t i = 0; i < batch.size(); ++i)
      if (kept[i]) spans_[w++] = spans_[first + i];
    spans_.resize(w);
  }

  void name_overlaps(const std::vector<import_source>& sources) {
    // Sorting breaks the pairing of spans with queued files, so this may run only after the last
    // flush.
    std::sort(spans_.begin(), spans_.end(),
              [](const taken_span& a, const taken_span& b) {
                if (a.number != b.number) return a.number < b.number;
                if (a.start != b.start) return a.start < b.start;
                return a.minutes < b.minutes;
              });
    auto row_name = [&](const taken_span& t, std::string_view between) {
      return sources[t.source].shown + std::string(between) + row_text(t.row);
    };
    // reach is the student's span that ends last so far. After 600 to 700 and 610 to 620, a use
    // from 650 to 660 must be compared with the first; its direct neighbour would show no overlap.
    // Each span is compared with just one other and so gets at most one message as the later
    // start.
    for (size_t i = 0, reach = 0; i < spans_.size(); ++i) {
      if (i == 0 || spans_[i].number != spans_[i - 1].number) {
        reach = i;
        continue;
      }
      const taken_span& a = spans_[reach];
      const taken_span& b = spans_[i];
      if (overlap(a, b)) {
        // Named in the order the rows came, the later one counting.
        bool a_first =
            a.source < b.source || (a.source == b.source && a.row < b.row);
        const taken_span& early = a_first ? a : b;
        const taken_span& late = a_first ? b : a;
        say(err_, row_name(early, ": "),
            how_.dry_run ? would_overlap : overlaps,
            {row_name(late, " "), number_text(b.number)});
      }
      if (b.end() > a.end()) reach = i;
    }
  }

  record_dir& dir_;
  const import_request& how_;
  // Has to stay above history_: members are set up in the order of declaration, and the clock
  // given to history_ copies this value.
  local_time now_;
  history history_;
  printer& out_;
  printer& err_;
  gbk_codec codec_;
  digest_set held_digests_;
  flat_table<int> next_try_;  // by the number, as a whole number
  std::vector<pending_file> pending_;
  size_t pending_bytes_ = 0;
  // Until the overlaps are named, its last entries match pending_ one to one.
  std::vector<taken_span> spans_;
  size_t taken_ = 0, held_ = 0, refused_ = 0, odd_clas_ = 0;
  size_t read_ = 0, unread_ = 0;
  // Set when the history directory is not to be had or a file cannot be written. From then on no
  // further log is read and flush() writes nothing more.
  bool stopped_ = false;
};

}  // namespace

// Each call makes its own run, so counts, digests and try numbers do not carry over to the next.
int import_logs(std::vector<import_source>& sources, record_dir& dir,
                const import_request& how, const local_clock& clock,
                printer& out, printer& err) {
  return import_run(dir, how, clock, out, err).run(sources);
}

}  // namespace labdesk
