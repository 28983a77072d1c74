/*
 * Turns labdesk-report's arguments into a parsed_options in two stages. A loop over the command
 * line checks each value by itself and stores it in the result or in a few locals: the tariff, the
 * occupancy rule, the lab in force and flags for what was typed. Rules between options wait until
 * the loop is done, because the options may come in any order. A refusal leaves at once through
 * wrong(), so one hint is reported, the first met.
 */
#include "reports/options.h"

#include "platform/command_line.h"
#include "records/use.h"
#include "reports/texts.h"

namespace labdesk {
namespace {

// The ids start at 256, above what one character can hold, so they cannot clash with a character
// code or with the 1 that marks an operand in parse_options.
enum class option_id {
  by = 256,
  clas,
  from,
  to,
  price,
  block,
  minimum,
  form,
  bom,
  output,
  title,
  split,
  lab,
  sign,
  hours,
  seats,
  open,
  db,
  help,
  version,
};

// The null flag pointer makes getopt_long return the id itself instead of storing it somewhere.
constexpr option long_option(const char* name, int has_arg, option_id id) {
  return {name, has_arg, nullptr, static_cast<int>(id)};
}

// The row of nulls ends the table, as getopt_long takes no count. It also accepts a prefix that
// fits one name only, so a new name can make a shorter spelling ambiguous: --fo means --format,
// but --f fits --from too.
const option long_options[] = {
    long_option("by", required_argument, option_id::by),
    long_option("class", required_argument, option_id::clas),
    long_option("from", required_argument, option_id::from),
    long_option("to", required_argument, option_id::to),
    long_option("price", required_argument, option_id::price),
    long_option("block", required_argument, option_id::block),
    long_option("minimum", required_argument, option_id::minimum),
    long_option("format", required_argument, option_id::form),
    long_option("bom", no_argument, option_id::bom),
    long_option("output", required_argument, option_id::output),
    long_option("title", required_argument, option_id::title),
    long_option("split", required_argument, option_id::split),
    long_option("lab", required_argument, option_id::lab),
    long_option("sign", required_argument, option_id::sign),
    long_option("hours", required_argument, option_id::hours),
    long_option("seats", required_argument, option_id::seats),
    long_option("open", required_argument, option_id::open),
    long_option("db", required_argument, option_id::db),
    long_option("help", no_argument, option_id::help),
    long_option("version", no_argument, option_id::version),
    {nullptr, 0, nullptr, 0},
};

// The words to sign above, GBK, from "制表,审核,负责人", or none for
// "none"; nothing when one is empty.
std::optional<std::vector<std::string>> signers_of(const std::string& gbk) {
  // An empty list is not the same as no value: the list means a sheet without signers, while
  // nullopt makes the caller refuse the option.
  if (gbk == "none") return std::vector<std::string>{};
  // The split must go by GBK characters, not bytes, since the byte of a comma can also be the
  // second half of a character.
  return gbk_words(gbk);
}

// A day typed as YYYY-MM-DD.
std::optional<int64_t> parse_day(const std::string& s) {
  // Fixing the length and both dashes leaves four, two and two places for digits, so the sums
  // below cannot overflow. 2019-1-31 has nine characters and stops here.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int64_t parts[3] = {0, 0, 0};
  size_t field = 0;
  // "2019-01-31" fills parts with 2019, 1 and 31; each dash moves on to the next field.
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 4 || i == 7) {
      ++field;
      continue;
    }
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    parts[field] = parts[field] * 10 + (s[i] - '0');
  }
  // Digits in the right places may still be no real day: 2019-02-30 comes this far, and the empty
  // result of days_of is passed on as the refusal.
  return days_of(parts[0], static_cast<unsigned>(parts[1]),
                 static_cast<unsigned>(parts[2]));
}

// The format that a file's name ends in: .xlsx, .csv or .json.
std::optional<format> format_of_name(const std::string& name) {
  // The comparison is by exact bytes, so ".CSV" is not recognised. No match is not an error; the
  // caller then keeps the format it has.
  if (name.ends_with(".xlsx")) return format::xlsx;
  if (name.ends_with(".csv")) return format::csv;
  if (name.ends_with(".json")) return format::json;
  if (name.ends_with(".png")) return format::png;
  if (name.ends_with(".svg")) return format::svg;
  return std::nullopt;
}

// Starts from a fresh result, so nothing read before the mistake reaches the caller along with the
// hint.
parsed_options wrong(std::string hint) {
  parsed_options p;
  p.what = parsed_options::action::wrong;
  p.hint = std::move(hint);
  return p;
}

parsed_options wrong(text why) { return wrong(gbk(why)); }

}  // namespace

// Giving a single-valued option again replaces its value, while --class, --lab, --split and the
// sources add up, --open builds on the one before, and a second --db is refused.
parsed_options parse_options(const std::vector<std::string>& args,
                             console_encoding enc) {
  command_line line("labdesk-report", args);
  parsed_options p;
  report_options& o = p.options;
  tariff t;
  // These record that an option was typed where its value cannot tell: "--format table" equals the
  // default, and "--sign none" leaves an empty list.
  bool priced = false, format_given = false, sign_given = false;
  bool open_given = false;
  occupancy_rule rule;
  std::string block_text, minimum_text;
  gbk_codec codec;
  std::string lab;  // GBK: the lab of the sources that follow
  for (int c; (c = line.next(long_options, true)) != -1;) {
    std::string value = line.value();
    // An operand met among the options takes the lab in force at that moment: "a --lab 301 b"
    // gives a no lab and b the lab 301.
    if (c == 1) {
      p.sources.push_back({value, lab});
      continue;
    }
    // The code may be none of the ids, as for an unknown option; the cast is still defined, and
    // such codes land in the default branch.
    option_id id = static_cast<option_id>(c);
    switch (id) {
      case option_id::by:
        if (value == "class")
          o.by = grouping::clas;
        else if (value == "day")
          o.by = grouping::day;
        else if (value == "month")
          o.by = grouping::month;
        else if (value == "hour")
          o.by = grouping::hour;
        else if (value == "weekday")
          o.by = grouping::weekday;
        else if (value == "weekhour")
          o.by = grouping::weekhour;
        else if (value == "student")
          o.by = grouping::student;
        else if (value == "lab")
          o.by = grouping::lab;
        else if (value == "none")
          o.by = grouping::none;
        else
          return wrong(report_texts::bad_by);
        break;
      case option_id::form:
        format_given = true;
        if (value == "table")
          o.as = format::table;
        else if (value == "csv")
          o.as = format::csv;
        else if (value == "json")
          o.as = format::json;
        else if (value == "xlsx")
          o.as = format::xlsx;
        else if (value == "png")
          o.as = format::png;
        else if (value == "svg")
          o.as = format::svg;
        else
          return wrong(report_texts::bad_format);
        break;
      case option_id::bom:
        o.bom = true;
        break;
      case option_id::output:
        if (value.empty()) return wrong(report_texts::bad_output);
        o.output = value;
        break;
      case option_id::title: {
        // A GBK terminal's bytes are taken as they are; only the conversion from UTF-8 can fail
        // here. The other texts below follow the same pattern.
        std::optional<std::string> gbk =
            enc == console_encoding::gbk ? value : codec.from_utf8(value);
        if (!gbk) return wrong(report_texts::bad_title);
        o.title = *gbk;
        break;
      }
      case option_id::split:
        if (value == "class")
          o.split_class = true;
        else if (value == "lab")
          o.split_lab = true;
        else
          return wrong(report_texts::bad_split);
        break;
      case option_id::lab: {
        std::optional<std::string> gbk =
            enc == console_encoding::gbk ? value : codec.from_utf8(value);
        // An empty name is refused because an empty lab already means that none was given.
        if (!gbk || gbk->empty()) return wrong(report_texts::bad_lab);
        lab = *gbk;
        o.labs_given = true;
        p.labs.push_back(lab);
        break;
      }
      case option_id::db:
        // Tests for presence, not for text, so an empty connection string counts as given.
        if (p.db) return wrong(report_texts::db_no_sources);
        p.db = value;
        break;
      case option_id::seats: {
        // The lower limit of 1 leaves 0 free to mean "no --seats" in the checks after the loop.
        std::optional<int64_t> n = whole_number(value, 1, 1000000);
        if (!n) return wrong(report_texts::bad_seats);
        rule.seats = *n;
        break;
      }
      case option_id::open: {
        std::optional<std::string> gbk =
            enc == console_encoding::gbk ? value : codec.from_utf8(value);
        // rule.open is not reset between options, so a later --open changes the hours set by an
        // earlier one.
        if (!gbk || !parse_opening(*gbk, &rule.open))
          return wrong(report_texts::bad_open);
        open_given = true;
        break;
      }
      case option_id::hours:
        if (value != "all") return wrong(report_texts::bad_hours);
        o.all_hours = true;
        break;
      case option_id::sign: {
        std::optional<std::string> gbk =
            enc == console_encoding::gbk ? value : codec.from_utf8(value);
        std::optional<std::vector<std::string>> words =
            gbk ? signers_of(*gbk) : std::nullopt;
        if (!words) return wrong(report_texts::bad_sign);
        o.signers = *words;
        sign_given = true;
        break;
      }
      case option_id::clas: {
        std::optional<std::string> gbk =
            enc == console_encoding::gbk ? value : codec.from_utf8(value);
        if (!gbk) return wrong(report_texts::bad_class);
        o.classes.insert(*gbk);
        break;
      }
      case option_id::from:
      case option_id::to: {
        std::optional<int64_t> day = parse_day(value);
        if (!day)
          return wrong(id == option_id::from ? report_texts::bad_from
                                             : report_texts::bad_to);
        (id == option_id::from ? o.from_day : o.to_day) = day;
        break;
      }
      case option_id::price: {
        std::optional<int64_t> fen = parse_price(value);
        if (!fen) return wrong(report_texts::bad_price);
        t.fen_per_minute = *fen;
        priced = true;
        break;
      }
      case option_id::block:
      case option_id::minimum: {
        // A block must last at least one minute, but a minimum of 0 is allowed.
        std::optional<int64_t> n =
            id == option_id::block
                ? whole_number(value, 1, max_block_minutes)
                : whole_number(value, 0, max_minimum_minutes);
        if (!n)
          return wrong(id == option_id::block ? report_texts::bad_block
                                              : report_texts::bad_minimum);
        (id == option_id::block ? t.block : t.minimum) = *n;
        break;
      }
      // Help and version return at once: later arguments stay unread and the rules between options
      // are skipped, so "--bom --help" still shows the help.
      case option_id::help:
        p.what = parsed_options::action::help;
        return p;
      case option_id::version:
        p.what = parsed_options::action::version;
        return p;
      default: {
        return wrong(line.option_hint(c, enc));
      }
    }
  }
  // Equal days pass and make a range of one day.
  if (o.from_day && o.to_day && *o.from_day > *o.to_day)
    return wrong(report_texts::from_after_to);
  // The file's ending says the format, unless --format does; the two must
  // not differ.
  if (std::optional<format> named = format_of_name(o.output)) {
    // Without the flag, the default table would seem to contradict "r.json"; with "--format table"
    // typed, it really does.
    if (format_given && *named != o.as)
      return wrong(report_texts::format_not_output);
    // From here o.as is final. The checks below read it, so they must stay after this step.
    o.as = *named;
  }
  if (o.bom && o.as != format::csv) return wrong(report_texts::bom_only_csv);
  bool picture = o.as == format::png || o.as == format::svg;
  if (picture && o.by != grouping::weekhour && o.by != grouping::day &&
      o.by != grouping::hour && o.by != grouping::month &&
      o.by != grouping::weekday)
    return wrong(report_texts::picture_only_for_time);
  if (!o.title.empty() && o.as != format::xlsx)
    return wrong(report_texts::title_only_xlsx);
  if (open_given && rule.seats == 0)
    return wrong(report_texts::open_needs_seats);
  // The rule reaches the options only with seats and a grouping by time, so an occupancy that is
  // set has passed both checks.
  if (rule.seats > 0) {
    if (o.by != grouping::hour && o.by != grouping::weekday &&
        o.by != grouping::weekhour && o.by != grouping::day &&
        o.by != grouping::month)
      return wrong(report_texts::seats_only);
    o.occupancy = rule;
  }
  if (o.all_hours && (o.by != grouping::weekhour || o.as != format::table))
    return wrong(report_texts::hours_only_weekhour);
  if (sign_given && o.as != format::xlsx)
    return wrong(report_texts::sign_only_xlsx);
  if (o.split_class && (o.as != format::xlsx ||
                        (o.by != grouping::student && o.by != grouping::none)))
    return wrong(report_texts::split_only_xlsx);
  if (o.split_lab && (o.as != format::xlsx || o.by == grouping::lab))
    return wrong(report_texts::split_lab_only_xlsx);
  // Needs the final grouping and split, hence its place after the loop.
  o.labs_apart = o.labs_given || o.split_lab || o.by == grouping::lab;
  // These are the operands the loop did not hand out, such as those after "--"; they take the last
  // lab given.
  for (const std::string& rest : line.operands())
    p.sources.push_back({rest, lab});
  p.lab = lab;
  // Has to follow the loop above, so that a source after "--" also conflicts with --db.
  if (p.db && !p.sources.empty()) return wrong(report_texts::db_no_sources);
  // --block and --minimum fill the tariff but do not set a price by themselves; only --price hands
  // it over.
  if (priced) o.price = t;
  return p;
}

}  // namespace labdesk
