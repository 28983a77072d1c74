#ifndef LABDESK_SHELL_SHELL_H_
#define LABDESK_SHELL_SHELL_H_

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/printer.h"
#include "platform/record_dir.h"
#include "records/flow.h"

namespace labdesk {

// Prints the eight lines of the main menu.
void menu(console& con);

// The return-or-quit prompt: quit for the answer 0 or when the input ends.
flow exi(console& con);

// The main menu loop over the record directory `dir`, which it first rids of
// stale temporary files; returns when the program is to end. An operation
// that finds the directory removed says so on `err`, once. The history's
// and the archive's names take their time from `clock`.
void run_labdesk(console& con, record_dir& dir, printer& err,
                 const local_clock& clock);

}  // namespace labdesk

#endif  // LABDESK_SHELL_SHELL_H_
