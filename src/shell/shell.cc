#include "shell/shell.h"

#include <optional>
#include <string>

#include "archive/archiver.h"
#include "billing/fee.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "queries/queries.h"
#include "records/clearing.h"
#include "records/entry.h"
#include "records/modify.h"
#include "shell/texts.h"

namespace labdesk {
namespace {

using namespace shell_texts;

// The capacity of one batch of entries.
constexpr int32_t max_count = 100;

// What the loop does once a choice has been handled.
enum class after { menu, exi, quit };

// What the operations work on: the console, the records and their history.
struct desk {
  console& con;
  record_dir& dir;
  printer& err;
  const local_clock& clock;
  history past;
};

after then_exi(flow f) { return f == flow::quit ? after::quit : after::exi; }

// An answer that names no offered option is refused: the rest of its line
// goes with it, so that it cannot answer the menu or a confirmation.
after refused(console& con) {
  con.drop_line();
  return after::menu;
}

after leave(desk&) { return after::quit; }

after enter_records(desk& d) {
  console& con = d.con;
  con.clear();
  con.print(count_prompt);
  std::optional<int32_t> n = con.read_number();
  if (!n) return after::quit;
  if (*n > max_count) {
    con.print(count_too_large);
    return refused(con);
  }
  return then_exi(scan(con, d.dir, *n));
}

after compute_fee(desk& d) {
  console& con = d.con;
  con.clear();
  std::optional<amount> co = cal(con);
  if (!co) return after::quit;
  con.print(fee, {to_decimal(*co)});
  return after::exi;
}

after modify_or_delete(desk& d) {
  console& con = d.con;
  con.print(number_prompt);
  std::optional<std::string> id2 = con.read_text();
  if (!id2) return after::quit;
  con.print(alter_or_dele);
  std::optional<int32_t> y2 = con.read_number();
  if (!y2) return after::quit;
  con.clear();
  if (*y2 == 1) return then_exi(alter(con, d.dir, *id2, d.past));
  if (*y2 == 2) return then_exi(dele(con, d.dir, *id2, d.past));
  return refused(con);
}

after query(desk& d) {
  console& con = d.con;
  con.clear();
  con.print(query_modes);
  std::optional<int32_t> y3 = con.read_number();
  if (!y3) return after::quit;
  struct mode {
    text prompt;
    void (*find)(console&, record_dir&, std::string_view);
  };
  static constexpr mode modes[] = {
      {query_number, find1}, {query_name, find2}, {query_clas, find3}};
  if (*y3 < 1 || *y3 > 3) return refused(con);
  const mode& m = modes[*y3 - 1];
  con.print(m.prompt);
  std::optional<std::string> typed = con.read_text();
  if (!typed) return after::quit;
  con.clear();
  m.find(con, d.dir, *typed);
  return after::exi;
}

// The clearing archives first, as labdesk-archive --clear does, into the
// record directory's own archive/.
after clear_all(desk& d) {
  return then_exi(
      empty(d.con, d.dir, [&]() -> std::optional<std::vector<std::string>> {
        int error = 0;
        std::unique_ptr<record_dir> adir =
            d.dir.subdir(archive_dir_name, true, &error);
        if (!adir) {
          say(d.err, archive_dir_name, cannot_archive, {error_reason(error)});
          d.err.flush();
          return std::nullopt;
        }
        archive_voice voice{d.err, "", std::string(archive_dir_name)};
        archive_outcome done =
            make_archive(d.dir, *adir, d.clock(), true, voice);
        d.err.flush();
        if (!done.made) return std::nullopt;
        return done.records_kept;
      }));
}

struct choice {
  int32_t y;
  after (*run)(desk&);
  bool uses_records;
};

constexpr choice choices[] = {
    {0, leave, false},       {1, enter_records, true},
    {2, compute_fee, false}, {3, modify_or_delete, true},
    {4, query, true},        {9, clear_all, true},
};

}  // namespace

void menu(console& con) { con.print(menu_lines); }

flow exi(console& con) {
  con.print(exi_prompt);
  std::optional<int32_t> y1 = con.read_number();
  return !y1 || *y1 == 0 ? flow::quit : flow::go_on;
}

void run_labdesk(console& con, record_dir& dir, printer& err,
                 const local_clock& clock) {
  // A crash of an earlier run may have left a record's bytes behind.
  dir.remove_stale_temporaries();
  desk d{con, dir, err, clock, history(dir, err, clock)};
  for (;;) {
    con.clear();
    menu(con);
    std::optional<int32_t> y = con.read_number();
    if (!y) return;
    const choice* chosen = nullptr;
    for (const choice& c : choices)
      if (c.y == *y) chosen = &c;
    if (chosen == nullptr) {
      refused(con);
      continue;
    }
    after next = chosen->run(d);
    // Every failure of the operation looked like something else: say why.
    if (chosen->uses_records && dir.gone()) {
      con.flush();
      say(err, "", dir_gone);
      err.flush();
    }
    if (next == after::quit) return;
    if (next == after::exi && exi(con) == flow::quit) return;
  }
}

}  // namespace labdesk
