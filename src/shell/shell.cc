#include "shell/shell.h"

#include <optional>
#include <string>

#include "billing/fee.h"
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

after then_exi(flow f) { return f == flow::quit ? after::quit : after::exi; }

// An answer that names no offered option is refused: the rest of its line
// goes with it, so that it cannot answer the menu or a confirmation.
after refused(console& con) {
  con.drop_line();
  return after::menu;
}

after leave(console&, record_dir&) { return after::quit; }

after enter_records(console& con, record_dir& dir) {
  con.clear();
  con.print(count_prompt);
  std::optional<int32_t> n = con.read_number();
  if (!n) return after::quit;
  if (*n > max_count) {
    con.print(count_too_large);
    return refused(con);
  }
  return then_exi(scan(con, dir, *n));
}

after compute_fee(console& con, record_dir&) {
  con.clear();
  std::optional<amount> co = cal(con);
  if (!co) return after::quit;
  con.print(fee, {to_decimal(*co)});
  return after::exi;
}

after modify_or_delete(console& con, record_dir& dir) {
  con.print(number_prompt);
  std::optional<std::string> id2 = con.read_text();
  if (!id2) return after::quit;
  con.print(alter_or_dele);
  std::optional<int32_t> y2 = con.read_number();
  if (!y2) return after::quit;
  con.clear();
  if (*y2 == 1) return then_exi(alter(con, dir, *id2));
  if (*y2 == 2) return then_exi(dele(con, dir, *id2));
  return refused(con);
}

after query(console& con, record_dir& dir) {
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
  m.find(con, dir, *typed);
  return after::exi;
}

after clear_all(console& con, record_dir& dir) {
  return then_exi(empty(con, dir));
}

struct choice {
  int32_t y;
  after (*run)(console&, record_dir&);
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

void run_labdesk(console& con, record_dir& dir, printer& err) {
  // A crash of an earlier run may have left a record's bytes behind.
  dir.remove_stale_temporaries();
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
    after next = chosen->run(con, dir);
    // Every failure of the operation looked like something else: say why.
    if (chosen->uses_records && dir.gone()) {
      con.flush();
      say(err, program, "", dir_gone);
      err.flush();
    }
    if (next == after::quit) return;
    if (next == after::exi && exi(con) == flow::quit) return;
  }
}

}  // namespace labdesk
