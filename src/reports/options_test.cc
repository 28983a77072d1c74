/*
 * Checks parse_options from the outside: each test passes an argument list and an encoding, then
 * looks at the action and the fields that came back. Nothing is opened or connected to, so the
 * paths and connection strings are mere text. Accepted lines are checked by their fields, refused
 * ones mostly by the exact hint. The results are in GBK while most of the input here is UTF-8, so
 * expected texts are either written as GBK bytes or compared after converting back.
 */
#include "reports/options.h"

#include <gtest/gtest.h>

#include "records/use.h"

namespace labdesk {
namespace {

using action = parsed_options::action;

// An empty list runs no turn of the parsing loop, so this shows the defaults of report_options
// passing the checks between options unchanged.
TEST(Options, TheDefaultsAreByClassAsATableHere) {
  parsed_options p = parse_options({}, console_encoding::utf8);
  EXPECT_EQ(p.what, action::report);
  EXPECT_EQ(p.options.by, grouping::clas);
  EXPECT_EQ(p.options.as, format::table);
  EXPECT_TRUE(p.sources.empty());
  EXPECT_FALSE(p.options.price);
  EXPECT_TRUE(p.options.classes.empty());
}

TEST(Options, EveryOptionIsRead) {
  // One line mixes the forms a value can take: "--to=2019-01-31" is joined to its name, the others
  // stand apart. --class comes twice to show that classes add up, and "--" lets "-odd" be a source
  // although it starts with a dash.
  parsed_options p = parse_options(
      {"--by",     "hour",    "--from",    "2019-01-01", "--to=2019-01-31",
       "--class",  "180101",  "--class",   "计科一班",   "--price",
       "0.05",     "--block", "30",        "--minimum",  "60",
       "--format", "json",    "/labs/301", "--",         "-odd"},
      console_encoding::utf8);
  // Stops the test when the line was refused, since the fields below would then hold only
  // defaults; the hint printed says why.
  ASSERT_EQ(p.what, action::report) << p.hint;
  const report_options& o = p.options;
  EXPECT_EQ(o.by, grouping::hour);
  EXPECT_EQ(o.as, format::json);
  EXPECT_EQ(o.from_day, days_of(2019, 1, 1));
  EXPECT_EQ(o.to_day, days_of(2019, 1, 31));
  // The class typed in UTF-8 must come back as GBK, two bytes for each of its four characters; the
  // digits are the same in both encodings.
  EXPECT_EQ(o.classes, (std::set<std::string>{
                           "180101", "\xBC\xC6\xBF\xC6\xD2\xBB\xB0\xE0"}));
  ASSERT_TRUE(o.price);
  // The price is kept in fen, so 0.05 yuan becomes 5.
  EXPECT_EQ(o.price->fen_per_minute, 5);
  EXPECT_EQ(o.price->block, 30);
  EXPECT_EQ(o.price->minimum, 60);
  // The two sources arrive by different ways, the first from inside the loop and "-odd" from the
  // operands left after "--". Their order must hold, and without --lab both have an empty lab.
  EXPECT_EQ(p.sources,
            (std::vector<typed_source>{{"/labs/301", ""}, {"-odd", ""}}));
  EXPECT_EQ(
      parse_options({"--by", "student"}, console_encoding::utf8).options.by,
      grouping::student);
  EXPECT_EQ(
      parse_options({"--by", "weekday"}, console_encoding::utf8).options.by,
      grouping::weekday);
  // --hours needs both the weekhour grouping and the table format; the format is left at its
  // default here.
  parsed_options week = parse_options({"--by", "weekhour", "--hours", "all"},
                                      console_encoding::utf8);
  EXPECT_EQ(week.options.by, grouping::weekhour);
  EXPECT_TRUE(week.options.all_hours);
  // The lab's seats and its hours, a later --open holding for its days.
  parsed_options full =
      parse_options({"--by", "day", "--seats", "40", "--open", "08:00-22:00",
                     "--open", "六,日=09:00-17:00"},
                    console_encoding::utf8);
  ASSERT_TRUE(full.options.occupancy) << full.hint;
  EXPECT_EQ(full.options.occupancy->seats, 40);
  // Opening hours are minutes after midnight: 08:00 is 8 * 60 = 480 and 22:00 is 1320. Index 0 is
  // Monday, which only the first --open covers.
  EXPECT_EQ(full.options.occupancy->open[0], (std::pair<int, int>{480, 1320}));
  // Index 6 is Sunday, named by the second --open, so its 09:00-17:00, or 540 to 1020, replaces
  // the hours set for the whole week.
  EXPECT_EQ(full.options.occupancy->open[6], (std::pair<int, int>{540, 1020}));
  EXPECT_FALSE(
      parse_options({"--by", "day"}, console_encoding::utf8).options.occupancy);
  // A GBK terminal types the class as GBK already.
  EXPECT_EQ(parse_options({"--class", "\xD5\xC5"}, console_encoding::gbk)
                .options.classes,
            std::set<std::string>{"\xD5\xC5"});
}

// The file's ending says the format unless --format says it too, and a
// name with another ending leaves the format as asked.
TEST(Options, TheOutputsEndingSaysTheFormat) {
  // The name stands second in each row, because the loop below reads it as args[1]; a new row must
  // keep that order. The picture rows also give --by, as the default grouping by class cannot be
  // drawn.
  struct {
    std::vector<std::string> args;
    format as;
  } cases[] = {
      {{"--output", "bills.xlsx"}, format::xlsx},
      {{"--output", "january.csv"}, format::csv},
      {{"--output", "a.json", "--format", "json"}, format::json},
      {{"--output", "report.txt"}, format::table},
      {{"--output", "report.txt", "--format", "csv"}, format::csv},
      {{"--output", "week.png", "--by", "weekhour"}, format::png},
      {{"--output", "week.svg", "--by", "day"}, format::svg},
      {{"--output", "bills", "--format", "xlsx"}, format::xlsx},
  };
  for (const auto& c : cases) {
    parsed_options p = parse_options(c.args, console_encoding::utf8);
    ASSERT_EQ(p.what, action::report) << c.args[1] << ": " << p.hint;
    EXPECT_EQ(p.options.as, c.as) << c.args[1];
    // The name is kept whole, ending included, even where the ending chose the format.
    EXPECT_EQ(p.options.output, c.args[1]);
  }
  // Both --title and --split class need xlsx, and the split also needs --by student or none, so
  // the four options have to come together to be accepted.
  parsed_options p = parse_options({"--format", "xlsx", "--title", "301 机房",
                                    "--by", "none", "--split", "class"},
                                   console_encoding::utf8);
  ASSERT_EQ(p.what, action::report) << p.hint;
  EXPECT_EQ(p.options.title, "301 \xBB\xFA\xB7\xBF");
  EXPECT_TRUE(p.options.split_class);
}

// Each source is of the last --lab before it, wherever the options are.
TEST(Options, ALabNamesTheSourcesAfterIt) {
  // "--by student" stands between sources to show that other options leave the lab in force alone.
  // The second --lab then replaces 301 for what follows, so only d gets it.
  parsed_options p = parse_options({"a", "--lab", "301", "b", "c.tar", "--by",
                                    "student", "--lab", "机房", "d"},
                                   console_encoding::utf8);
  ASSERT_EQ(p.what, action::report) << p.hint;
  EXPECT_EQ(p.sources, (std::vector<typed_source>{{"a", ""},
                                                  {"b", "301"},
                                                  {"c.tar", "301"},
                                                  {"d", "\xBB\xFA\xB7\xBF"}}));
  EXPECT_TRUE(p.options.labs_given);
  // p.lab is the last lab given, not the first, whatever sources came before it.
  EXPECT_EQ(p.lab, "\xBB\xFA\xB7\xBF");
  // The working directory is of the lab given without a source.
  p = parse_options({"--lab", "301"}, console_encoding::utf8);
  EXPECT_TRUE(p.sources.empty());
  EXPECT_EQ(p.lab, "301");
}

// From the database, each --lab chooses a lab; files are not read then.
TEST(Options, TheDatabaseAndItsLabs) {
  // --lab is given twice and both must be kept in p.labs, in the order typed, while p.lab would
  // hold only the second.
  parsed_options p = parse_options({"--db", "dbname=labdesk", "--lab", "301",
                                    "--lab", "机房", "--by", "lab"},
                                   console_encoding::utf8);
  ASSERT_EQ(p.what, action::report) << p.hint;
  EXPECT_EQ(p.db, "dbname=labdesk");
  EXPECT_EQ(p.labs, (std::vector<std::string>{"301", "\xBB\xFA\xB7\xBF"}));
  EXPECT_TRUE(p.sources.empty());
  // An empty string is still a database asked for: p.db must be present and empty, not absent.
  p = parse_options({"--db", ""}, console_encoding::utf8);
  ASSERT_EQ(p.what, action::report) << p.hint;
  EXPECT_EQ(p.db, "");
  // The two refusals come from different places: a source beside --db is found after the loop,
  // once the sources are known, and a second --db inside it.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--db", "x", "/labs/301"},
        std::vector<std::string>{"--db", "x", "--db", "y"}})
    EXPECT_EQ(parse_options(wrong, console_encoding::utf8).what, action::wrong);
}

// The words to sign under, with commas of either width, or none at all;
// the three of the finance office when not given.
TEST(Options, TheLinesToSign) {
  // The first row gives no --sign and so checks the default list. The last expects an empty list,
  // which must not fall back to that default.
  struct {
    std::vector<std::string> args;
    std::vector<std::string> signers;  // UTF-8
  } cases[] = {
      {{}, {"制表", "审核", "日期"}},
      {{"--sign", "制表,审核,负责人"}, {"制表", "审核", "负责人"}},
      {{"--sign", "经办人，负责人"}, {"经办人", "负责人"}},
      {{"--sign", "签收"}, {"签收"}},
      {{"--sign", "none"}, {}},
  };
  gbk_codec codec;
  for (const auto& c : cases) {
    // The row is const, so its arguments are copied before the format is added. --sign is refused
    // for formats other than xlsx, so without this the rows that give it would fail.
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "xlsx"});
    parsed_options p = parse_options(args, console_encoding::utf8);
    ASSERT_EQ(p.what, action::report) << p.hint;
    std::vector<std::string> got;
    // The dereference counts on the signers being valid GBK, as to_utf8 may give no value.
    for (const std::string& s : p.options.signers)
      got.push_back(*codec.to_utf8(s));
    EXPECT_EQ(got, c.signers);
  }
  // On a GBK terminal: a word whose second byte is a comma's byte.
  parsed_options p =
      parse_options({"--sign", "\x81\x2C,\xD5\xC5", "--format", "xlsx"},
                    console_encoding::gbk);
  ASSERT_EQ(p.what, action::report) << p.hint;
  EXPECT_EQ(p.options.signers,
            (std::vector<std::string>{"\x81\x2C", "\xD5\xC5"}));
}

// Only the action is compared, as the caller has no use for the other fields then. The second case
// shows that an option read before --version does not stop it.
TEST(Options, HelpAndVersion) {
  EXPECT_EQ(parse_options({"--help"}, console_encoding::utf8).what,
            action::help);
  EXPECT_EQ(
      parse_options({"--by", "day", "--version"}, console_encoding::utf8).what,
      action::version);
}

// Each row should break the rule whose hint it expects before it meets another, as the first
// failing check decides the text. That is why "--title" with a bad byte also gives --format xlsx:
// the refusal must then come from the text and not from the format. Several numbers sit just past
// a limit, such as 1000001 seats, and others are too long for 64 bits, to show that overflow is
// refused and does not wrap round.
TEST(Options, WrongOnesGiveAHint) {
  // The hints are compared in full, so a change of wording or of a limit in the report texts has
  // to be made here too.
  struct {
    std::vector<std::string> args;
    std::string hint;  // UTF-8
  } cases[] = {
      {{"--by", "week"},
       "--by 只能是 class、day、month、hour、weekday、weekhour、student 或 "
       "none"},
      {{"--hours", "06-23", "--by", "weekhour"}, "--hours 只能是 all"},
      {{"--hours", "all"}, "--hours 只用于 --by weekhour 的表格"},
      {{"--by", "weekhour", "--hours", "all", "--format", "json"},
       "--hours 只用于 --by weekhour 的表格"},
      {{"--format", "xml"},
       "--format 只能是 table、csv、json、xlsx、png 或 svg"},
      {{"--format", "png"},
       "--format png 和 svg 只用于 --by weekhour、day、hour、month 或 weekday"},
      {{"--by", "student", "--output", "x.svg"},
       "--format png 和 svg 只用于 --by weekhour、day、hour、month 或 weekday"},
      {{"--seats", "0", "--by", "day"}, "--seats 应为 1 到 1000000 的整数"},
      {{"--seats", "1000001", "--by", "day"},
       "--seats 应为 1 到 1000000 的整数"},
      {{"--seats", "4", "--by", "day", "--open", "22:00-08:00"},
       "--open 应为 HH:MM-HH:MM，如 08:00-22:00，或某几天的，如 "
       "六,日=09:00-17:00"},
      {{"--seats", "4", "--by", "student"},
       "--seats 只用于 --by hour、weekday、weekhour、day 或 month"},
      {{"--open", "08:00-22:00", "--by", "day"},
       "--open 需与 --seats 一起给出"},
      {{"--bom"}, "--bom 只用于 --format csv"},
      {{"--format", "json", "--bom"}, "--bom 只用于 --format csv"},
      {{"--format", "csv", "--output", "r.xlsx"},
       "--format 与 --output "
       "文件名的扩展名（.xlsx、.csv、.json、.png、.svg）不符"},
      {{"--output", "r.json", "--format", "table"},
       "--format 与 --output "
       "文件名的扩展名（.xlsx、.csv、.json、.png、.svg）不符"},
      {{"--output", ""}, "--output 应为一个文件名"},
      {{"--title", "301"}, "--title 只用于 --format xlsx"},
      {{"--title", "\xFF", "--format", "xlsx"},
       "--title 应为 GBK 能表示的文字"},
      {{"--split", "day"}, "--split 只能是 class 或 lab"},
      {{"--split", "class", "--by", "student"},
       "--split class 只用于 --format xlsx，且只用于 --by student 或 --by "
       "none"},
      {{"--split", "class", "--format", "xlsx"},
       "--split class 只用于 --format xlsx，且只用于 --by student 或 --by "
       "none"},
      {{"--split", "lab"},
       "--split lab 只用于 --format xlsx，且不用于 --by lab"},
      {{"--split", "lab", "--format", "xlsx", "--by", "lab"},
       "--split lab 只用于 --format xlsx，且不用于 --by lab"},
      {{"--from", "2019-02-30"},
       "--from 应为 0000-01-01 到 9999-12-31 之间真实的日期 YYYY-MM-DD"},
      {{"--to", "2019-1-31"},
       "--to 应为 0000-01-01 到 9999-12-31 之间真实的日期 YYYY-MM-DD"},
      {{"--from", "2019-01-011"},
       "--from 应为 0000-01-01 到 9999-12-31 之间真实的日期 YYYY-MM-DD"},
      {{"--to", "10000-01-01"},
       "--to 应为 0000-01-01 到 9999-12-31 之间真实的日期 YYYY-MM-DD"},
      {{"--from", "2019-02-01", "--to", "2019-01-31"},
       "--from 的日期不能晚于 --to 的日期"},
      {{"--price", "0.055"},
       "--price 应为 0 到 10000000000000 元、至多两位小数，如 0.05"},
      {{"--price", "-1"},
       "--price 应为 0 到 10000000000000 元、至多两位小数，如 0.05"},
      {{"--price", "10000000000000.01"},
       "--price 应为 0 到 10000000000000 元、至多两位小数，如 0.05"},
      // The limit holds while the missing decimals are made up, too.
      {{"--price", "10000000000000.1"},
       "--price 应为 0 到 10000000000000 元、至多两位小数，如 0.05"},
      {{"--price", "99999999999999999"},
       "--price 应为 0 到 10000000000000 元、至多两位小数，如 0.05"},
      {{"--block", "10000000000000000000"},
       "--block 应为 1 到 1000000000 的整数"},
      {{"--minimum", "99999999999999999999"},
       "--minimum 应为 0 到 1000000000 的整数"},
      {{"--block", "0"}, "--block 应为 1 到 1000000000 的整数"},
      {{"--minimum", "-5"}, "--minimum 应为 0 到 1000000000 的整数"},
      {{"--minimum", "1000000001"}, "--minimum 应为 0 到 1000000000 的整数"},
      {{"--class", "\xFF"}, "--class 的班级应为 GBK 能表示的文字"},
      {{"--colour"}, "--colour 是无法识别的选项"},
      {{"-x"}, "-x 是无法识别的选项"},
      {{"--by"}, "--by 需要一个值"},
      {{"--lab"}, "--lab 需要一个值"},
      {{"--lab", ""}, "--lab 应为 GBK 能表示的机房名称"},
      {{"--lab", "\xFF"}, "--lab 应为 GBK 能表示的机房名称"},
      {{"--sign", "制表"}, "--sign 只用于 --format xlsx"},
      {{"--sign", "none", "--format", "csv"}, "--sign 只用于 --format xlsx"},
      {{"--sign", "制表,,审核", "--format", "xlsx"},
       "--sign 应为以逗号分开的签字栏名称，如 制表,审核,负责人，或 none"},
      {{"--sign", "制表,", "--format", "xlsx"},
       "--sign 应为以逗号分开的签字栏名称，如 制表,审核,负责人，或 none"},
      {{"--sign", "", "--format", "xlsx"},
       "--sign 应为以逗号分开的签字栏名称，如 制表,审核,负责人，或 none"},
  };
  gbk_codec codec;
  for (const auto& c : cases) {
    parsed_options p = parse_options(c.args, console_encoding::utf8);
    // Names the row by its first argument, so a row must have at least one.
    EXPECT_EQ(p.what, action::wrong) << c.args[0];
    // The hint comes back in GBK and is converted for the comparison. If it were not valid GBK the
    // conversion would have no value, which equals no string, so the row would fail and not crash.
    EXPECT_EQ(codec.to_utf8(p.hint), c.hint) << c.args[0];
  }
}

}  // namespace
}  // namespace labdesk
