/*
 * Reads the options one by one through a `getopt_long` style table and gives back a filled
 * `sync_options`. The first mistake ends the parse with a new result from `wrong`, so nothing read
 * earlier goes along with it. That the lab is there, and what the sources are, is looked at only
 * once the options have run out.
 */
#include "sync/options.h"

#include <algorithm>

#include "platform/command_line.h"
#include "sync/texts.h"

namespace labdesk {
namespace {

// Numbered from 256, above every one-byte character, so that no id can equal a character code such
// as '?' (63).
enum class option_id { lab = 256, db, help, version };

constexpr option long_option(const char* name, int has_arg, option_id id) {
  return {name, has_arg, nullptr, static_cast<int>(id)};
}

const option long_options[] = {
    long_option("lab", required_argument, option_id::lab),
    long_option("db", required_argument, option_id::db),
    long_option("help", no_argument, option_id::help),
    long_option("version", no_argument, option_id::version),
    {nullptr, 0, nullptr, 0},
};

// With no hint given, the caller has only the general usage to show.
sync_options wrong(std::string hint = {}) {
  sync_options o;
  o.what = sync_options::action::wrong;
  o.hint = std::move(hint);
  return o;
}

}  // namespace

sync_options parse_sync_options(const std::vector<std::string>& args,
                                console_encoding enc) {
  command_line line("labdesk-sync", args);
  sync_options o;
  bool lab_given = false;
  gbk_codec codec;
  for (int c; (c = line.next(long_options)) != -1;) {
    switch (static_cast<option_id>(c)) {
      case option_id::lab: {
        if (lab_given) return wrong(gbk(sync_texts::one_lab));
        std::string value = line.value();
        std::optional<std::string> gbk_lab =
            enc == console_encoding::gbk ? value : codec.from_utf8(value);
        // On a GBK console the bytes were taken as typed, so converting them to UTF-8 here is what
        // proves they are valid GBK.
        if (!gbk_lab || gbk_lab->empty() ||
            std::any_of(gbk_lab->begin(), gbk_lab->end(), is_control) ||
            !codec.to_utf8(*gbk_lab))
          return wrong(gbk(sync_texts::bad_lab));
        o.lab = *gbk_lab;
        lab_given = true;
        break;
      }
      case option_id::db:
        // Tests whether the option was given, not its text: `--db ""` counts, and a second `--db`
        // is still refused.
        if (o.db) return wrong();
        o.db = line.value();
        break;
      case option_id::help:
        // Returns at once, so `--help` needs no `--lab` and hides mistakes after it, though not
        // those before it.
        o.what = sync_options::action::help;
        return o;
      case option_id::version:
        o.what = sync_options::action::version;
        return o;
      default:
        return wrong(line.option_hint(c, enc));
    }
  }
  if (!lab_given) return wrong(gbk(sync_texts::lab_needed));
  o.sources = line.operands();
  for (const std::string& s : o.sources)
    if (s.empty()) return wrong();
  return o;
}

}  // namespace labdesk
