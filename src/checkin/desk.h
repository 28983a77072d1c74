#ifndef LABDESK_CHECKIN_DESK_H_
#define LABDESK_CHECKIN_DESK_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "billing/bill.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/printer.h"
#include "platform/record_dir.h"
#include "records/open.h"

namespace labdesk {

// The exit statuses of labdesk-checkin.
inline constexpr int checkin_done = 0;     // every scan was written
inline constexpr int checkin_partial = 1;  // a use could not be written, said
inline constexpr int checkin_wrong = 2;  // usage, or a DIR that cannot be used

// How the desk bills and when a use counts as forgotten: the bounds given,
// each else as open/.labdesk-desk keeps them (for --close-all) or the
// defaults (for the desk, which keeps what it runs with there).
struct desk_options {
  std::optional<tariff> price;
  std::optional<int64_t> max_hours;
  std::optional<int> closing;  // minutes into the day
};

// The local time now; tests give their own.
using desk_clock = local_clock;

// The desk: each line read from `con` is a scan. A student number signs its
// student in, or out when signed in already, writing the record of the use
// as the entry writes one (the record it replaces kept in the history);
// an empty line lists who is in. Every use forgotten by the bounds is
// closed at its bound first, at the start and at every scan, noted in
// open/closed/. Runs until the input ends; gives the exit status. What
// could not be written is said on `err` too.
int run_desk(console& con, record_dir& dir, const desk_options& opt,
             printer& err, const desk_clock& now);

// Closes every open use: a forgotten one at its bound, as the desk would;
// the others at `at` (minutes into today) or now, never before its start;
// one begun after `at` stays open and is named. Billed as `opt` says,
// listing each record on `out`; gives the exit status.
int close_all(record_dir& dir, const desk_options& opt, std::optional<int> at,
              printer& out, printer& err, const desk_clock& now);

// The ten ASCII digits of a number typed or scanned as ten full-width
// digits (GBK), or `typed` itself.
std::string ascii_number(std::string_view typed);

}  // namespace labdesk

#endif  // LABDESK_CHECKIN_DESK_H_
