#include "reports/options.h"

#include <getopt.h>

#include "reports/texts.h"
#include "reports/use.h"

namespace labdesk {
namespace {

enum option_id {
  by = 256,
  clas,
  from,
  to,
  price,
  block,
  minimum,
  form,
  help,
  version,
};

const option long_options[] = {
    {"by", required_argument, nullptr, by},
    {"class", required_argument, nullptr, clas},
    {"from", required_argument, nullptr, from},
    {"to", required_argument, nullptr, to},
    {"price", required_argument, nullptr, price},
    {"block", required_argument, nullptr, block},
    {"minimum", required_argument, nullptr, minimum},
    {"format", required_argument, nullptr, form},
    {"help", no_argument, nullptr, help},
    {"version", no_argument, nullptr, version},
    {nullptr, 0, nullptr, 0},
};

// A day typed as YYYY-MM-DD.
std::optional<int64_t> parse_day(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int64_t parts[3] = {0, 0, 0};
  size_t field = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 4 || i == 7) {
      ++field;
      continue;
    }
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    parts[field] = parts[field] * 10 + (s[i] - '0');
  }
  return days_of(parts[0], static_cast<unsigned>(parts[1]),
                 static_cast<unsigned>(parts[2]));
}

// A whole number from `low` to `high`.
std::optional<int64_t> parse_count(const std::string& s, int64_t low,
                                   int64_t high) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

parsed_options wrong(text why, const std::string& what_gbk = "") {
  parsed_options p;
  p.what = parsed_options::action::wrong;
  p.hint = what_gbk + gbk(why);
  return p;
}

}  // namespace

parsed_options parse_options(const std::vector<std::string>& args,
                             console_encoding enc) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {const_cast<char*>("labdesk-report")};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;

  parsed_options p;
  report_options& o = p.options;
  tariff t;
  bool priced = false;
  std::string block_text, minimum_text;
  gbk_codec codec;
  optind = 0;  // start afresh, so that it can be called more than once
  opterr = 0;  // the hints are ours
  for (int c; (c = getopt_long(argc, argv.data(), ":", long_options,
                               nullptr)) != -1;) {
    std::string value = optarg ? optarg : "";
    switch (c) {
      case by:
        if (value == "class")
          o.by = grouping::clas;
        else if (value == "day")
          o.by = grouping::day;
        else if (value == "month")
          o.by = grouping::month;
        else if (value == "hour")
          o.by = grouping::hour;
        else if (value == "none")
          o.by = grouping::none;
        else
          return wrong(report_texts::bad_by);
        break;
      case form:
        if (value == "table")
          o.as = format::table;
        else if (value == "csv")
          o.as = format::csv;
        else if (value == "json")
          o.as = format::json;
        else
          return wrong(report_texts::bad_format);
        break;
      case clas: {
        std::optional<std::string> gbk =
            enc == console_encoding::gbk ? value : codec.from_utf8(value);
        if (!gbk) return wrong(report_texts::bad_class);
        o.classes.insert(*gbk);
        break;
      }
      case from:
      case to: {
        std::optional<int64_t> day = parse_day(value);
        if (!day)
          return wrong(c == from ? report_texts::bad_from
                                 : report_texts::bad_to);
        (c == from ? o.from_day : o.to_day) = day;
        break;
      }
      case price: {
        std::optional<int64_t> fen = parse_price(value);
        if (!fen) return wrong(report_texts::bad_price);
        t.fen_per_minute = *fen;
        priced = true;
        break;
      }
      case block:
      case minimum: {
        std::optional<int64_t> n =
            c == block ? parse_count(value, 1, max_block_minutes)
                       : parse_count(value, 0, max_minimum_minutes);
        if (!n)
          return wrong(c == block ? report_texts::bad_block
                                  : report_texts::bad_minimum);
        (c == block ? t.block : t.minimum) = *n;
        break;
      }
      case help:
        p.what = parsed_options::action::help;
        return p;
      case version:
        p.what = parsed_options::action::version;
        return p;
      default: {
        // The option as typed, when the terminal's bytes can be shown.
        std::string typed =
            optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (enc == console_encoding::utf8)
          typed = codec.from_utf8(typed).value_or("");
        return wrong(
            c == ':' ? report_texts::needs_value : report_texts::unknown_option,
            typed + " ");
      }
    }
  }
  if (argc - optind > 1) return wrong(report_texts::one_directory);
  if (argc - optind == 1) o.dir = argv[optind];
  if (priced) o.price = t;
  return p;
}

}  // namespace labdesk
