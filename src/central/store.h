#ifndef LABDESK_CENTRAL_STORE_H_
#define LABDESK_CENTRAL_STORE_H_

#include <cstdint>
#include <string>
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

// Publishes what `c` read of the lab `lab` (UTF-8) at `seen` (seconds since
// 1970, the station's clock before the first read), in one transaction:
// every dated sighting once, each record of the directory as current, the
// desk's notes; a version held as current that this run found nowhere is
// taken as deleted at `seen`, where `has_dir` says the lab's directory was
// read. Then recounts every number whose evidence changed over all the
// lab's evidence in the database, and replaces those numbers' uses. Waits
// for another station publishing the same lab. False, with the database
// unchanged, on any failure.
bool publish(database& db, const std::string& lab, collector& c, int64_t seen,
             bool has_dir, published* did);

// The names of the labs the database holds, UTF-8, in the order of their
// bytes.
bool central_labs(database& db, std::vector<std::string>* labs);

// The counted uses of the lab `lab` (UTF-8) that begin within the days of
// `filter` (its classes are left to the caller), in order of number, start
// and end, read through a cursor into `store`, each as a version at
// `uses`; and the desk's notes of the lab.
bool read_counted(database& db, const std::string& lab,
                  const use_filter& filter, version_store* store,
                  std::vector<uint32_t>* uses, closed_notes* notes);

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
// every lab) that begin within the days of `filter` (its classes are left
// to the caller), grouped in the server by lab, class and length, in any
// order: `what` says whether the counts by length, the first and last
// starts by class (minutes 0), the uses marked by the desk by class, or
// the spreading over the hours of the day or the days of the week. Spread,
// `minutes` is the slot (an hour 0 to 23, a weekday 1 to 7, or -1 for what
// every slot gets: the uses of a whole day or week and more, and their
// whole days' or weeks' minutes per slot, as first_start), `count` the
// uses of less than a whole day or week that touch the slot, and
// `last_start` their minutes there.
enum class summing { by_length, period, marked, hours, weekdays };
bool read_class_minutes(database& db, const std::vector<std::string>& labs,
                        const use_filter& filter, summing what,
                        std::vector<class_minutes>* groups);

}  // namespace labdesk

#endif  // LABDESK_CENTRAL_STORE_H_
