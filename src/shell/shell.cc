#include "shell/shell.h"

#include <optional>
#include <string>

#include "billing/fee.h"
#include "queries/queries.h"
#include "records/clearing.h"
#include "records/entry.h"
#include "records/modify.h"

namespace labdesk {
namespace {

constexpr text menu_lines{
    "\t////////////////////////\n"
    "\t// 输入功能请输入—1  //\n"
    "\t// 计费功能请输入—2  //\n"
    "\t// 改删功能请输入—3  //\n"
    "\t// 查询功能请输入—4  //\n"
    "\t// 退出系统请输入—0  //\n"
    "\t// 清空信息请输入—9  //\n"
    "\t////////////////////////\n"};
constexpr text exi_prompt{"\t返回主菜单-1\n\t退出-0\n"};
constexpr text count_prompt{"\t请输入要输入学生信息的个数\n"};
constexpr text count_too_large{"一次最多输入100个"};
constexpr text fee_before{"\t需:"};
constexpr text fee_after{"元"};
constexpr text number_prompt{"\t请输入需修改的学生的学号\n"};
constexpr text alter_or_dele{"修改-1\n删除-2\n"};
constexpr text query_modes{
    "请确认查询方式；\n\t\t学号-1\n\t\t姓名-2\n\t\t班级-3\n"};
constexpr text query_number{"请输入学号\n"};
constexpr text query_name{"请输入姓名\n"};
constexpr text query_clas{"请输入班级\n"};

// The capacity of one batch of entries.
constexpr int32_t max_count = 100;

// What the loop does once a choice has been handled.
enum class after { menu, exi, quit };

after then_exi(flow f) { return f == flow::quit ? after::quit : after::exi; }

after leave(console&, record_dir&) { return after::quit; }

after enter_records(console& con, record_dir& dir) {
  con.clear();
  con.print(count_prompt);
  std::optional<int32_t> n = con.read_number();
  if (!n) return after::quit;
  if (*n > max_count) {
    con.print(count_too_large);
    return after::menu;
  }
  return then_exi(scan(con, dir, *n));
}

after compute_fee(console& con, record_dir&) {
  con.clear();
  std::optional<amount> co = cal(con);
  if (!co) return after::quit;
  con.print(fee_before);
  con.print(to_decimal(*co));
  con.print(fee_after);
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
  return after::menu;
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
  if (*y3 < 1 || *y3 > 3) return after::menu;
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
};

constexpr choice choices[] = {
    {0, leave}, {1, enter_records}, {2, compute_fee}, {3, modify_or_delete},
    {4, query}, {9, clear_all},
};

}  // namespace

void menu(console& con) { con.print(menu_lines); }

flow exi(console& con) {
  con.print(exi_prompt);
  std::optional<int32_t> y1 = con.read_number();
  return !y1 || *y1 == 0 ? flow::quit : flow::go_on;
}

void run_labdesk(console& con, record_dir& dir) {
  // A crash of an earlier run may have left a record's bytes behind.
  dir.remove_stale_temporaries();
  for (;;) {
    con.clear();
    menu(con);
    std::optional<int32_t> y = con.read_number();
    if (!y) return;
    after next = after::menu;
    for (const choice& c : choices)
      if (c.y == *y) next = c.run(con, dir);
    if (next == after::quit) return;
    if (next == after::exi && exi(con) == flow::quit) return;
  }
}

}  // namespace labdesk
