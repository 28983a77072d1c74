#ifndef LABDESK_CENTRAL_STORE_H_
#define LABDESK_CENTRAL_STORE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "counting/evidence.h"
#include "counting/versions.h"
#include "platform/database.h"

namespace labdesk {

// The version of the tables this program makes and reads.
inline constexpr int central_schema = 1;

// What became of the schema.
enum class schema_state {
  ready,   // there, of our version
  absent,  // no tables, and none were to be made
  newer,   // of a later version than this program knows
  failed,  // the server refused; the database's error() says why
};

// Makes the tables where they are missing when `make`, under one advisory
// lock so that two first runs do not both make them; says what is there.
schema_state prepare_schema(database& db, bool make, int* found_version);

// What a publication did: uses counted anew, uses no longer counted, and
// uses that were counted before and still are.
struct published {
  int64_t added = 0, corrected = 0, kept = 0;
};

// What the database held of one lab when looked at outside any
// transaction, while its sources were read: its row's version (xmin), or
// none where it has no row, and how many uses it counted then.
struct lab_glance {
  std::optional<std::string> row_version;
  int64_t uses = 0;
};

// Looks at the lab `lab` (UTF-8) as one statement sees it, changing
// nothing: false when the server fails.
bool glance_at_lab(database& db, const std::string& lab, lab_glance* glance);

// Publishes what `c` read of the lab `lab` (UTF-8) at `seen` (seconds since
// 1970, the station's clock before the first read), in one transaction:
// every dated sighting once, each record of the directory as current, the
// desk's notes; a version held as current that this run found nowhere is
// taken as deleted at `seen`, where `has_dir` says the lab's directory was
// read. Then recounts every number whose evidence changed over all the
// lab's evidence in the database, and replaces those numbers' uses. Waits
// for another station publishing the same lab. Where nothing changed, the
// uses counted in `glance` are taken as they are if the lab's row is the
// same row version once locked: every publication rewrites that row.
// False, with the database unchanged, on any failure.
bool publish(database& db, const std::string& lab, collector& c, int64_t seen,
             bool has_dir, const lab_glance* glance, published* did);

// The names of the labs the database holds, UTF-8, in the order of their
// bytes.
bool central_labs(database& db, std::vector<std::string>* labs);

// How many of the counted uses of the labs `labs` (UTF-8; empty for every
// lab) that `filter` chooses fall, on any day they touch, outside that
// weekday's opening hours `open` (Monday first: from and to, minutes of
// the day), found in the server: a count for each lab with any, in any
// order. A use of no minutes is within them.
bool count_outside_opening(
    database& db, const std::vector<std::string>& labs,
    const use_filter& filter, const std::array<std::pair<int, int>, 7>& open,
    std::vector<std::pair<std::string, int64_t>>* counts);

// Hands each counted use of the lab `lab` (UTF-8) that `filter` chooses
// to `each`, in order of number, start and end, through a cursor: a few
// thousand held at once. False when the server fails, its reason in
// db.error(); within a transaction, which the cursor lives in.
bool each_counted(database& db, const std::string& lab,
                  const use_filter& filter,
                  const std::function<void(const use&)>& each);

// Adds to `classes` the classes (GBK) of the counted uses of the lab `lab`
// (UTF-8) that `filter` chooses.
bool counted_classes(database& db, const std::string& lab,
                     const use_filter& filter, std::set<std::string>* classes);

// The desk's notes of the lab `lab` (UTF-8): the uses it closed as
// forgotten.
bool read_notes(database& db, const std::string& lab, closed_notes* notes);

// What the server adds up of the counted uses of one lab, one class and
// one length (or, for the period, of every length): how many there are,
// the first and last start among them, and how many the desk closed as
// forgotten.
struct class_minutes {
  std::string lab;   // UTF-8
  std::string clas;  // GBK
  int64_t minutes = 0, count = 0, first_start = 0, last_start = 0;
};

// What to add up: the counted uses of the labs `labs` (UTF-8; empty for
// every lab) that `filter` chooses, grouped in the server by lab, class
// and length, in any order: `what` says whether the counts by length, the
// first and last starts by class (minutes 0), the uses marked by the desk
// by class, or the spreading over the hours of the day, the days of the
// week or the hours of the week. Spread, `minutes` is the slot (an hour 0
// to 23, a weekday 1 to 7, an hour of the week 0 for Monday 00 to 167, or
// -1 for what every slot gets: the uses of a whole day or week and more,
// and their whole days' or weeks' minutes per slot, as first_start),
// `count` the uses of less than a whole day or week that touch the slot,
// and `last_start` their minutes there.
enum class summing { by_length, period, marked, hours, weekdays, weekhours };
bool read_class_minutes(database& db, const std::vector<std::string>& labs,
                        const use_filter& filter, summing what,
                        std::vector<class_minutes>* groups);

// What the server adds up of the counted uses of one lab that begin on
// one day (or in one month), and of one length where asked.
struct dated_minutes {
  std::string lab;      // UTF-8
  int64_t day = 0;      // days since 1970: the day, or its month's first
  int64_t length = -1;  // each use's minutes, or -1: of every length
  int64_t count = 0, minutes = 0;
};

// The counted uses of the labs `labs` (UTF-8; empty for every lab) that
// `filter` chooses, added up in the server by lab and the day each
// begins, or with `months` its month, and with `by_length` its length
// too, in any order.
bool read_dated_minutes(database& db, const std::vector<std::string>& labs,
                        const use_filter& filter, bool months, bool by_length,
                        std::vector<dated_minutes>* groups);

// The most students of one lab in at once, in one slot.
struct lab_peak {
  std::string lab;  // UTF-8
  int64_t slot = 0, most = 0;
  int64_t at = 0;  // minutes since 1970: the first minute that many were in
};

// The most students in at once among the counted uses of the labs `labs`
// (UTF-8; empty for every lab) that `filter` chooses, found in the
// server, in any order: on each day anyone was in (slot: days since
// 1970), or with `weekhours` in each hour of the week over every week
// (slot: 0 for Monday 00 to 167; `at` 0).
bool read_peaks(database& db, const std::vector<std::string>& labs,
                const use_filter& filter, bool weekhours,
                std::vector<lab_peak>* peaks);

}  // namespace labdesk

#endif  // LABDESK_CENTRAL_STORE_H_
