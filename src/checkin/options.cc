/*
 * Turns the arguments into one checkin_options in a single pass, stopping at the first value out
 * of its range. Options may come in any order, so what depends on more than one of them is settled
 * after the loop.
 */
#include "checkin/options.h"

#include "checkin/texts.h"
#include "platform/command_line.h"

namespace labdesk {
namespace {

// Starts above every character code, so an id can't be mistaken for the '?' or ':' that getopt
// returns for a bad option.
enum class option_id {
  price = 256,
  block,
  minimum,
  max_hours,
  closing,
  close_all,
  at,
  help,
  version,
};

// The null flag pointer makes getopt_long return the id instead of storing it.
constexpr option long_option(const char* name, int has_arg, option_id id) {
  return {name, has_arg, nullptr, static_cast<int>(id)};
}

const option long_options[] = {
    long_option("price", required_argument, option_id::price),
    long_option("block", required_argument, option_id::block),
    long_option("minimum", required_argument, option_id::minimum),
    long_option("max-hours", required_argument, option_id::max_hours),
    long_option("closing", required_argument, option_id::closing),
    long_option("close-all", no_argument, option_id::close_all),
    long_option("at", required_argument, option_id::at),
    long_option("help", no_argument, option_id::help),
    long_option("version", no_argument, option_id::version),
    {nullptr, 0, nullptr, 0},
};

// HH:MM of a day, as minutes into it.
std::optional<int> clock_of(const std::string& s) {
  // Both digits of the hour are required: 09:30 passes, 9:30 does not. The length is tested first,
  // which keeps s[2] in range.
  if (s.size() != 5 || s[2] != ':') return std::nullopt;
  std::optional<int64_t> h = whole_number(s.substr(0, 2), 0, 23);
  std::optional<int64_t> m = whole_number(s.substr(3), 0, 59);
  if (!h || !m) return std::nullopt;
  // 17:30 gives 17 * 60 + 30 = 1050; the largest result is 1439, for 23:59.
  return static_cast<int>(*h * 60 + *m);
}

// Starts from a fresh object, so nothing read before the error reaches the caller.
checkin_options wrong(std::string hint = {}) {
  checkin_options o;
  o.what = checkin_options::action::wrong;
  o.hint = std::move(hint);
  return o;
}

checkin_options wrong(text why) { return wrong(gbk(why)); }

}  // namespace

checkin_options parse_checkin_options(const std::vector<std::string>& args,
                                      console_encoding enc) {
  command_line line("labdesk-checkin", args);
  checkin_options o;
  using action = checkin_options::action;
  // Held apart from the result because --block and --minimum may come before --price, or without
  // it.
  tariff t;
  bool priced = false;
  for (int c; (c = line.next(long_options)) != -1;) {
    std::string value = line.value();
    switch (static_cast<option_id>(c)) {
      case option_id::price: {
        std::optional<int64_t> fen = parse_price(value);
        if (!fen) return wrong(checkin_texts::bad_price);
        t.fen_per_minute = *fen;
        priced = true;
        break;
      }
      case option_id::block:
      case option_id::minimum: {
        // The two differ in their lower bound: a minimum may be 0, a block must be at least 1.
        bool block = static_cast<option_id>(c) == option_id::block;
        std::optional<int64_t> n =
            block ? whole_number(value, 1, max_block_minutes)
                  : whole_number(value, 0, max_minimum_minutes);
        if (!n)
          return wrong(block ? checkin_texts::bad_block
                             : checkin_texts::bad_minimum);
        (block ? t.block : t.minimum) = *n;
        break;
      }
      case option_id::max_hours: {
        // At most 8784 hours, the length of a leap year.
        std::optional<int64_t> n = whole_number(value, 1, 24 * 366);
        if (!n) return wrong(checkin_texts::bad_max_hours);
        o.desk.max_hours = *n;
        break;
      }
      case option_id::closing:
        o.desk.closing = clock_of(value);
        if (!o.desk.closing) return wrong(checkin_texts::bad_closing);
        break;
      case option_id::close_all:
        o.what = action::close_all;
        break;
      case option_id::at:
        o.at = clock_of(value);
        if (!o.at) return wrong(checkin_texts::bad_at);
        break;
      case option_id::help:
        // Returns at once, so later arguments go unread, but a bad value before --help is still
        // reported.
        o.what = action::help;
        return o;
      case option_id::version:
        o.what = action::version;
        return o;
      default:
        return wrong(line.option_hint(c, enc));
    }
  }
  if (!line.dir_operand(&o.dir)) return wrong();
  // Tested only here, so that --at may stand before --close-all.
  if (o.at && o.what != action::close_all)
    return wrong(checkin_texts::at_only_close_all);
  // Without --price, a block or minimum is still checked for range but then dropped, and the
  // desk's price stays as it was.
  if (priced) o.desk.price = t;
  return o;
}

}  // namespace labdesk
