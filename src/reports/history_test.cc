// The report over records with a history: every use counted once, worked
// out by hand for each way a history comes about.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/tar.h"
#include "records/record.h"
#include "reports/options.h"
#include "reports/report.h"
#include "support/memory_dir.h"
#include "support/string_streams.h"

namespace labdesk {
namespace {

// Runs the whole report over directories and archives held in memory, and compares what it writes
// to both outputs, byte for byte, with text worked out by hand. Each table entry fills a fresh
// `sources`, which the parameterized test turns into the list of sources `run_report` reads. The
// versions in an entry share one number, so the report has to decide from their spans, stamps and
// reasons which of them are uses. A last test covers history files that hold no version.
constexpr const char* number = "2018000001";

// A record of `number` for a use on 2019-01-`day` from `from` to `to`
// ("8:30"), of class `clas`.
std::string use_on(int day, const std::string& from, const std::string& to,
                   const std::string& clas = "180101") {
  // Splits at the colon and pads nothing: "10:5" becomes hour "10" and minute "5", which the
  // expected rows show as 10:05. The colon must be there; without it both fields would get the
  // whole text.
  auto time = [&](const std::string& hm) {
    size_t colon = hm.find(':');
    return student::begintime{"2019", "1", std::to_string(day),
                              hm.substr(0, colon), hm.substr(colon + 1)};
  };
  // Both times carry the same day, so an end past midnight can only be written as an hour above
  // 23, as in "25:0".
  return record_bytes(student{number, clas, "n", time(from), time(to)});
}

// A history file's name for the record, as the version left at `stamp`.
std::string left(const std::string& stamp, const std::string& why, int n = 1) {
  // The try is written only from 2 on: n = 1 gives "2018000001.20190110-110000.replaced.txt", n =
  // 2 gives "2018000001.20190110-110000-2.replaced.txt".
  return std::string(number) + "." + stamp +
         (n > 1 ? "-" + std::to_string(n) : "") + "." + why + ".txt";
}

// The directory's own sources, another directory with records, and
// archives made of files in memory.
struct sources {
  memory_dir dir, other;
  // While false, `other` is not handed to the report at all, rather than as an empty directory.
  bool with_other = false;
  std::vector<std::string> archives;  // their bytes
  // Runs parallel to `archives`: entry i is the time told by the name of archive i, or nothing if
  // its name tells none. `archive` must push to both.
  std::vector<std::optional<int64_t>> archive_times;
  memory_dir& history() { return dir.sub("history"); }
  // The modification time matters to the case with two directories, which passes one; the other
  // cases leave it at 0.
  void record(const std::string& bytes, int64_t mtime = 0) {
    dir.put(std::string(number) + ".txt", bytes, mtime);
  }
  // An archive whose name says it was made at `stamp`, or says nothing;
  // with `inner`, the time labdesk-archive keeps inside it first.
  void archive(const std::vector<std::pair<std::string, std::string>>& members,
               const std::string& stamp, const std::string& inner = "",
               int64_t mtime = 0) {
    testing::string_output packed;
    tar_writer tar(packed);
    // Added before the members, so that it is the first entry in the archive. Without `inner` the
    // archive holds the members alone.
    if (!inner.empty()) tar.add(".labdesk-archive", inner + "\n", 0);
    // All members get the same time, so the newest member's time is simply `mtime`.
    for (const auto& [name, bytes] : members) tar.add(name, bytes, mtime);
    // The bytes are taken only after `finish`, since a tar archive is not whole before its end is
    // written.
    EXPECT_EQ(tar.finish(), 0);
    archives.push_back(packed.bytes());
    archive_times.push_back(stamp.empty() ? std::nullopt
                                          : seconds_of_stamp(stamp));
  }
};

struct history_case {
  const char* what;
  // A function rather than ready data, so each test fills sources of its own and shares no state
  // with another.
  std::function<void(sources&)> setup;
  // Added after the fixed options, so a case can narrow the report by class or day but still gets
  // its uses listed one by one.
  std::vector<std::string> args;
  // The uses, as --by none --format csv lists them, after the header.
  std::string uses;
  // Compared exactly, so the empty default demands that the report says nothing.
  std::string said = "";  // on standard error
};

const std::string header = "number,class,name,start,end,minutes\r\n";
std::string row(const std::string& day, const std::string& from,
                const std::string& to, int minutes,
                const std::string& clas = "180101") {
  // `minutes` is given by the case and not reckoned from the times, so a mistake in the report's
  // arithmetic cannot be mirrored here. Times must be given in two digits, as the report writes
  // them.
  return std::string(number) + "," + clas + ",n,2019-01-" + day + " " + from +
         ",2019-01-" + day + " " + to + "," + std::to_string(minutes) + "\r\n";
}

// The expected rows follow one rule: from the newest version to the oldest, a version counts
// unless its span overlaps a newer one. The record in the directory is the newest of all, and a
// deletion takes what it overlaps with it but counts for nothing itself.
const history_case cases[] = {
    {"a returning student: the morning is in the history",
     [](sources& s) {
       // The stamp is when the version was replaced, not when it was written. 08:30-10:05 and
       // 14:00-15:30 do not overlap, so both count, with 95 and 90 minutes.
       s.history().put(left("20190110-140000", "replaced"),
                       use_on(10, "8:30", "10:5"));
       s.record(use_on(10, "14:0", "15:30"));
     },
     {},
     row("10", "08:30", "10:05", 95) + row("10", "14:00", "15:30", 90)},
    {"a correction of the end: one use",
     [](sources& s) {
       // Both spans start at 08:30, so the older one gives way and only the 125 minutes up to
       // 10:35 are left.
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(10, "8:30", "10:5"));
       s.record(use_on(10, "8:30", "10:35"));
     },
     {},
     row("10", "08:30", "10:35", 125)},
    {"a correction of the start: one use",
     [](sources& s) {
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(10, "8:30", "10:0"));
       s.record(use_on(10, "9:0", "10:0"));
     },
     {},
     row("10", "09:00", "10:00", 60)},
    {"a correction of the day: two uses, spans apart",
     [](sources& s) {
       // Spans on two days cannot overlap, so from the files alone this looks like two real uses.
       // The next case shows how the wrong one is taken out.
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(9, "8:30", "10:0"));
       s.record(use_on(10, "8:30", "10:0"));
     },
     {},
     row("09", "08:30", "10:00", 90) + row("10", "08:30", "10:00", 90)},
    {"the same, the wrong day withdrawn: one use",
     [](sources& s) {
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(9, "8:30", "10:0"));
       // Holds the span of the replaced version under a later stamp, so it takes that version with
       // it. The record of the 10th lies outside the span and stays.
       s.history().put(left("20190111-090000", "deleted"),
                       use_on(9, "8:30", "10:0"));
       s.record(use_on(10, "8:30", "10:0"));
     },
     {},
     row("10", "08:30", "10:00", 90)},
    {"a mistyped version between two uses: the morning still counts",
     [](sources& s) {
       s.history().put(left("20190110-140000", "replaced"),
                       use_on(10, "8:0", "10:0"));
       // Overlaps the record's 14:00-16:00 and gives way to it. It does not reach back to the
       // morning, which ended at 10:00, so that one still counts.
       s.history().put(left("20190110-160500", "replaced"),
                       use_on(10, "14:0", "26:0"));  // typed 26 for 16
       s.record(use_on(10, "14:0", "16:0"));
     },
     {},
     row("10", "08:00", "10:00", 120) + row("10", "14:00", "16:00", 120)},
    {"back to back: touching ends are two uses",
     [](sources& s) {
       // An end is not part of its span: 08:00-10:00 and 10:00-12:00 share no minute and so do not
       // overlap.
       s.history().put(left("20190110-100000", "replaced"),
                       use_on(10, "8:0", "10:0"));
       s.record(use_on(10, "10:0", "12:0"));
     },
     {},
     row("10", "08:00", "10:00", 120) + row("10", "10:00", "12:00", 120)},
    {"the newest version deleted: what it overlaps goes with it",
     [](sources& s) {
       s.history().put(left("20190110-100000", "replaced"),
                       use_on(10, "8:0", "10:0"));
       // The deleted text differs from the version kept an hour before, so matching equal bytes
       // would not be enough: 08:00-10:00 would come back as 120 minutes. The overlap removes it.
       s.history().put(left("20190110-110000", "deleted"),
                       use_on(10, "8:0", "10:30"));
       // Shows that a deletion does not clear everything under the number, only what its span
       // overlaps.
       s.history().put(left("20190109-110000", "replaced"),
                       use_on(9, "8:0", "10:0"));
     },
     {},
     row("09", "08:00", "10:00", 120)},
    {"a version in the directory and in its archive: once",
     [](sources& s) {
       s.record(use_on(10, "8:0", "10:0"));
       // The same bytes come from two sources; counted per source they would make two rows of 120
       // minutes.
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:0")}},
                 "20190111-080000");
     },
     {},
     row("10", "08:00", "10:00", 120)},
    {"a deletion after a backup archive: none",
     [](sources& s) {
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:0")}},
                 "20190111-080000");
       // Stamped a day after the archive was made, so it is newer than the archived record and
       // takes it away.
       s.history().put(left("20190112-080000", "deleted"),
                       use_on(10, "8:0", "10:0"));
     },
     {},
     ""},
    {"put back after a deletion: the record counts",
     [](sources& s) {
       // The same span as the record, but the record in the directory is newer than any history,
       // so the deletion does not reach it.
       s.history().put(left("20190112-080000", "deleted"),
                       use_on(10, "8:0", "10:0"));
       s.record(use_on(10, "8:0", "10:0"));
     },
     {},
     row("10", "08:00", "10:00", 120)},
    {"a record restored from an archive: once",
     [](sources& s) {
       // An archive brings its own history along, under "history/". The archived record, its older
       // version and the restored record all start at 08:00, so one use is left.
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:0")},
                  {"history/" + left("20190110-100000", "replaced"),
                   use_on(10, "8:0", "9:0")}},
                 "20190120-080000");
       s.record(use_on(10, "8:0", "10:0"));
     },
     {},
     row("10", "08:00", "10:00", 120)},
    {"a correction that changed the class: the new class",
     [](sources& s) {
       // The versions are settled before the class is asked for. Filtered first, the old version
       // would have nothing newer over it and would count 120 minutes for 180101.
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(10, "8:0", "10:0", "180101"));
       s.record(use_on(10, "8:0", "10:0", "180102"));
     },
     {"--class", "180101"},
     ""},
    {"a correction that changed the class, asked by the new one",
     [](sources& s) {
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(10, "8:0", "10:0", "180101"));
       s.record(use_on(10, "8:0", "10:0", "180102"));
     },
     {"--class", "180102"},
     row("10", "08:00", "10:00", 120, "180102")},
    {"a correction of the day, asked by the old day: none",
     [](sources& s) {
       // With 25:0 read as 01:00 on the 10th, this span overlaps the record's 00:00-01:00 and
       // gives way. That must be settled before `--to` drops the record, or the old version would
       // be listed.
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(9, "23:0", "25:0"));
       s.record(use_on(10, "0:0", "1:0"));
     },
     {"--to", "2019-01-09"},
     ""},
    {"ties of one second: the later name is the newer version",
     [](sources& s) {
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(10, "8:0", "9:0"));
       // The try has to be compared as a number: in plain byte order "-2" sorts before
       // ".replaced", which would make this version the older one and leave 60 minutes instead of
       // 90.
       s.history().put(left("20190110-110000", "replaced", 2),
                       use_on(10, "8:0", "9:30"));
     },
     {},
     row("10", "08:00", "09:30", 90)},

    // Spans of no minutes, as an attendant leaves one to fill in the end.
    {"no minutes, then the end filled in: one use",
     [](sources& s) {
       // A span of no minutes counts as inside another if it lies at its start or between its
       // ends, so 08:00 gives way to 08:00-09:00.
       s.history().put(left("20190110-090000", "replaced"),
                       use_on(10, "8:0", "8:0"));
       s.record(use_on(10, "8:0", "9:0"));
     },
     {},
     row("10", "08:00", "09:00", 60)},
    {"no minutes inside a newer use: one use",
     [](sources& s) {
       s.history().put(left("20190110-090000", "replaced"),
                       use_on(10, "8:30", "8:30"));
       s.record(use_on(10, "8:0", "9:0"));
     },
     {},
     row("10", "08:00", "09:00", 60)},
    {"no minutes at the end of a use: two",
     [](sources& s) {
       // 09:00 is the end of the newer use and so outside it; the moment stands as a use of 0
       // minutes.
       s.history().put(left("20190110-090000", "replaced"),
                       use_on(10, "9:0", "9:0"));
       s.record(use_on(10, "8:0", "9:0"));
     },
     {},
     row("10", "08:00", "09:00", 60) + row("10", "09:00", "09:00", 0)},
    {"no minutes alone: a use",
     [](sources& s) { s.record(use_on(10, "8:0", "8:0")); },
     {},
     row("10", "08:00", "08:00", 0)},
    {"no minutes twice: one use",
     [](sources& s) {
       // Two empty spans at the same moment count as overlapping. The classes differ so that the
       // row shows which one stayed: the newer, 180101.
       s.history().put(left("20190110-090000", "replaced"),
                       use_on(10, "8:0", "8:0", "180102"));
       s.record(use_on(10, "8:0", "8:0"));
     },
     {},
     row("10", "08:00", "08:00", 0)},
    {"no minutes newer, at the start of an older use: it stands alone",
     [](sources& s) {
       // An empty span supersedes too: the newer 08:00-08:00 lies at the start of this one, so the
       // 60 minutes are gone and a row of 0 is left.
       s.history().put(left("20190110-090000", "replaced"),
                       use_on(10, "8:0", "9:0"));
       s.record(use_on(10, "8:0", "8:0"));
     },
     {},
     row("10", "08:00", "08:00", 0)},
    {"no minutes newer than the use that holds it: it stands",
     [](sources& s) {
       s.history().put(left("20190110-090000", "replaced"),
                       use_on(10, "8:0", "9:0"));
       s.record(use_on(10, "8:30", "8:30"));
     },
     {},
     row("10", "08:30", "08:30", 0)},

    // The order at one time.
    {"a correction and a clearing in one second: the correction",
     [](sources& s) {
       // At equal times the archive's record comes after the replaced version, giving 155 minutes
       // up to 10:35; the other order would give 125.
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:35")},
                  {"history/" + left("20190110-110000", "replaced"),
                   use_on(10, "8:0", "10:5")}},
                 "20190110-110000", "20190110-110000");
     },
     {},
     row("10", "08:00", "10:35", 155)},
    {"an archive made in the second of a deletion, before it: none",
     [](sources& s) {
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:0")}},
                 "20190110-110000", "20190110-110000");
       // At equal times a deletion comes after the archive's record, the opposite of how the
       // replaced version in the case before is placed.
       s.history().put(left("20190110-110000", "deleted"),
                       use_on(10, "8:0", "10:0"));
     },
     {},
     ""},
    {"a modification and a deletion in one second, tries apart: none",
     [](sources& s) {
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(10, "8:0", "10:5"));
       // The second try makes the deletion the later of the two, and its span 08:00-10:35 covers
       // 08:00-10:05.
       s.history().put(left("20190110-110000", "deleted", 2),
                       use_on(10, "8:0", "10:35"));
     },
     {},
     ""},
    {"the same in names of before, both the first try: the replaced one",
     [](sources& s) {
       s.history().put(left("20190110-110000", "replaced"),
                       use_on(10, "8:0", "10:5"));
       // Stamp and try are equal, so the reason decides: the deletion counts as the older, and the
       // 125 minutes of the replaced version stand.
       s.history().put(left("20190110-110000", "deleted"),
                       use_on(10, "8:0", "10:35"));
     },
     {},
     row("10", "08:00", "10:05", 125)},

    // Withdrawals.
    {"a withdrawn version neither counts nor supersedes",
     [](sources& s) {
       // 08:00-10:30 was a use, replaced when the student came back; a
       // version typed as 10:00-10:30 long before was no use at all.
       s.history().put(left("20190110-083000", "replaced"),
                       use_on(10, "10:0", "10:30"));
       s.history().put(left("20190110-140000", "replaced"),
                       use_on(10, "8:0", "10:30"));
       // Aimed at the version of the same span, 10:00-10:30. Were it to act by overlap like a
       // deletion, it would also take 08:00-10:30, which is older than its stamp.
       s.history().put(left("20190111-090000", "withdrawn"),
                       use_on(10, "10:0", "10:30"));
       s.record(use_on(10, "14:0", "15:0"));
     },
     {},
     row("10", "08:00", "10:30", 150) + row("10", "14:00", "15:00", 60)},
    {"a reinstated version counts again where it stood",
     [](sources& s) {
       s.history().put(left("20190110-170000", "replaced"),
                       use_on(10, "16:0", "17:0"));
       s.history().put(left("20190111-090000", "withdrawn"),
                       use_on(10, "16:0", "17:0"));
       // Undoes the withdrawal of the same span, so the version counts as if neither file were
       // there.
       s.history().put(left("20190111-100000", "reinstated"),
                       use_on(10, "16:0", "17:0"));
       s.record(use_on(10, "18:0", "19:0"));
     },
     {},
     row("10", "16:00", "17:00", 60) + row("10", "18:00", "19:00", 60)},
    {"reinstated, it is as old as it was: a later correction still counts",
     [](sources& s) {
       s.history().put(left("20190110-170000", "replaced"),
                       use_on(10, "16:0", "17:0"));
       s.history().put(left("20190110-180000", "replaced"),
                       use_on(10, "16:30", "17:30"));
       s.history().put(left("20190111-090000", "withdrawn"),
                       use_on(10, "16:0", "17:0"));
       // The version keeps its place at 17:00 on the 10th, so 16:30-17:30, stamped 18:00, is still
       // newer and wins. Ranked by this file's own stamp, 16:00-17:00 would win instead.
       s.history().put(left("20190111-100000", "reinstated"),
                       use_on(10, "16:0", "17:0"));
     },
     {},
     row("10", "16:30", "17:30", 60)},
    {"a withdrawn version that is the record again counts",
     [](sources& s) {
       // A withdrawal bears on versions in the history, not on the record that now stands in the
       // directory with the same span.
       s.history().put(left("20190111-090000", "withdrawn"),
                       use_on(10, "16:0", "17:0"));
       s.record(use_on(10, "16:0", "17:0"));
     },
     {},
     row("10", "16:00", "17:00", 60)},
    {"an imported version counts as a replaced one",
     [](sources& s) {
       s.history().put(left("20261226-090000", "imported"),
                       use_on(10, "16:0", "17:0"));
       // The same stamp as the version before, as one import may give several; the try puts them
       // in order and the second wins.
       s.history().put(left("20261226-090000", "imported", 2),
                       use_on(10, "16:30", "17:30"));
     },
     {},
     row("10", "16:30", "17:30", 60)},

    // Two directories with records of one number.
    {"two directories: the record written last is the record now",
     [](sources& s) {
       s.record(use_on(10, "8:0", "10:5"), 1547110000);
       // Written 10000 seconds after the record in the first directory, so it is the current one.
       // The two differ, which is said on standard error, yet the report still ends as complete.
       s.other.put(std::string(number) + ".txt", use_on(10, "8:0", "10:35"),
                   1547120000);
       s.with_other = true;
     },
     {},
     row("10", "08:00", "10:35", 155),
     "labdesk-report: 2018000001: 各目录中这个学号的记录不同：修改时间最晚的"
     "一条为当前记录\n"},

    // When an archive's records were the records.
    {"the time kept inside an archive over the stamp of its name",
     [](sources& s) {
       // The name says the 12th, the time inside the 10th, and the deletion falls on the 11th
       // between them. By the time inside, the record is older than the deletion and goes; by the
       // name it would have counted.
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:0")}},
                 "20190112-090000", "20190110-100000");
       s.history().put(left("20190111-080000", "deleted"),
                       use_on(10, "8:0", "10:0"));
     },
     {},
     ""},
    {"the stamp of its name, whatever its ending, without a time inside",
     [](sources& s) {
       // The same as the case before without a time inside, so the 12th from the name holds and
       // the record is newer than the deletion.
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:0")}},
                 "20190112-090000");
       s.history().put(left("20190111-080000", "deleted"),
                       use_on(10, "8:0", "10:0"));
     },
     {},
     row("10", "08:00", "10:00", 120)},
    {"neither: its newest member's time, said",
     [](sources& s) {
       // The members' time, 10:00 on the 10th, is all there is to go by. It puts the record before
       // the deletion, and the report says which time it took.
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:0")}},
                 "", "", *seconds_of_stamp("20190110-100000"));
       s.history().put(left("20190111-080000", "deleted"),
                       use_on(10, "8:0", "10:0"));
     },
     {},
     "",
     "labdesk-report: a.tar: 归档中没有归档时间，名称中也没有：按其中最新的"
     "文件计为 2019-01-10 10:00:00 的记录\n"},
    {"put back and back again in one second, then archived: the last",
     [](sources& s) {
       // 10:35 was the record; 10:05 put back (10:35 kept), then 10:35
       // put back (10:05 kept), all in the second the archive was made.
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:35")},
                  {"history/" + left("20190110-110000", "replaced"),
                   use_on(10, "8:0", "10:35")},
                  {"history/" + left("20190110-110000", "replaced", 2),
                   use_on(10, "8:0", "10:5")}},
                 "20190110-110000", "20190110-110000");
     },
     {},
     row("10", "08:00", "10:35", 155)},
    {"an archive's record is newer than its own history's, stamps aside",
     [](sources& s) {
       // Made where the clock was behind the station that modified it.
       s.archive({{std::string(number) + ".txt", use_on(10, "8:0", "10:35")},
                  {"history/" + left("20190110-120000", "replaced"),
                   use_on(10, "8:0", "10:5")}},
                 "20190110-110000", "20190110-110000");
     },
     {},
     row("10", "08:00", "10:35", 155)},
};

class ReportHistory : public ::testing::TestWithParam<history_case> {};

TEST_P(ReportHistory, CountsEveryUseOnce) {
  const history_case& c = GetParam();
  // Must outlive the run: `from` holds pointers to its directories.
  sources s;
  c.setup(s);
  std::vector<std::string> args = {"--by", "none", "--format", "csv"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  parsed_options p = parse_options(args, console_encoding::utf8);
  // Stops here on bad options, as the rest of the test would run a report on options that were
  // never parsed.
  ASSERT_EQ(p.what, parsed_options::action::report) << p.hint;
  std::vector<testing::string_reader> readers;
  // Every reader is made before the address of one is taken below; a vector that grew afterwards
  // would move them and leave those pointers dangling.
  for (const std::string& a : s.archives) readers.emplace_back(a);
  std::vector<report_source> from = {{".", "", &s.dir}};
  if (s.with_other) from.push_back({"other", "other/", &s.other});
  // Archives follow the directories. Each has a reader in place of a directory, and the time with
  // the same index.
  for (size_t i = 0; i < readers.size(); ++i)
    from.push_back(
        {"a.tar", "a.tar:", nullptr, &readers[i], s.archive_times[i]});
  testing::string_output out, err;
  printer to_out(out, console_encoding::utf8);
  // The third argument is the name that opens each message, as in the expected "labdesk-report:
  // a.tar: ...".
  printer to_err(err, console_encoding::utf8, "labdesk-report");
  p.options.clock = now_local;
  EXPECT_EQ(run_report(p.options, from, to_out, to_err), report_complete)
      << c.what;
  // Both printers are flushed before the bytes are compared, so that text they still hold is not
  // missed.
  to_out.flush();
  to_err.flush();
  EXPECT_EQ(out.bytes(), header + c.uses) << c.what;
  EXPECT_EQ(err.bytes(), c.said) << c.what;
}

// Each table entry becomes a test of its own, so one that fails does not keep the others from
// running.
INSTANTIATE_TEST_SUITE_P(Table, ReportHistory, ::testing::ValuesIn(cases));

// What is in a history but holds no version is named and counts in
// nothing, without making the report any less complete.
TEST(ReportHistoryFiles, ThatAreNoVersionsAreNamedAndCountNothing) {
  memory_dir dir;
  memory_dir& history = dir.sub("history");
  // The text is a valid record, so only the name, with no stamp or reason, can be why it is
  // refused.
  history.put("2018000001.txt", use_on(10, "8:0", "9:0"));
  // The other way round: a proper name over text that is not a record.
  history.put(left("20190110-110000", "replaced"), "five lines? no");
  history.put("2018000009.20190110-110000.replaced.txt",
              use_on(10, "8:0", "9:0"));  // number 2018000001 inside
  // Has the right number of digits, but month 13, day 40 and 25:61:61 do not exist.
  history.put("2018000001.20191340-256161.replaced.txt",
              use_on(10, "8:0", "9:0"));
  // Wrong in two ways, an impossible time and a try with a leading zero; the message expected
  // names only the try.
  history.put("2018000001.20191340-256161-02.replaced.txt",
              use_on(10, "8:0", "9:0"));
  // Without `--by` the rows are per class, as the expected header shows.
  parsed_options p = parse_options({"--format", "csv"}, console_encoding::utf8);
  testing::string_output out, err;
  printer to_out(out, console_encoding::utf8);
  printer to_err(err, console_encoding::utf8, "labdesk-report");
  p.options.clock = now_local;
  EXPECT_EQ(run_report(p.options, {{"room", "room/", &dir}}, to_out, to_err),
            report_complete);
  to_out.flush();
  to_err.flush();
  // Only the header: the directory has no record of its own, and none of the five files adds a
  // row.
  EXPECT_EQ(out.bytes(), "class,records,minutes\r\n");
  // Messages come in byte order of the file names, not in the order the files were put. So "-02"
  // comes before ".replaced", as "-" sorts before ".", and "2018000001.txt" after the names with a
  // stamp.
  EXPECT_EQ(err.bytes(),
            "labdesk-report: room/history/2018000001.20190110-110000."
            "replaced.txt: 不是以换行结束的五行，未计入\n"
            "labdesk-report: room/history/2018000001.20191340-256161-02."
            "replaced.txt: 文件名中时间后的序号应为不以 0 开头的 2 以上的数，"
            "未计入\n"
            "labdesk-report: room/history/2018000001.20191340-256161."
            "replaced.txt: 文件名中的时间不是真实的时间，未计入\n"
            "labdesk-report: room/history/2018000001.txt: "
            "不是「学号.年月日-时分秒.原因.txt」这样的历史版本文件名（原因为 "
            "replaced、deleted、withdrawn、reinstated 或 imported），未计入\n"
            "labdesk-report: room/history/2018000009.20190110-110000."
            "replaced.txt: 学号与文件名不符，未计入\n");
}

}  // namespace
}  // namespace labdesk
