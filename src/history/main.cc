/*
 * Turns the command line into one operation on a record directory. The arguments are parsed first,
 * and help, version and usage errors are answered before any directory is opened. Otherwise the
 * opened directory goes to listing, putting back or withdrawing, and the status that operation
 * returns passes through the streams' finish to become the exit code.
 */
#include <string>
#include <vector>

#include "history/options.h"
#include "history/texts.h"
#include "history/undo.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/printer.h"
#include "platform/program_streams.h"

namespace {

// labdesk-history [--student NUMBER] [DIR]
// labdesk-history --put-back VERSION [DIR]
// labdesk-history --withdraw VERSION [DIR]
int run(labdesk::program_streams& io, int argc, char** argv) {
  using namespace labdesk;
  printer& out = io.out();
  printer& err = io.err();
  console_encoding enc = io.encoding();
  history_options o = parse_history_options(
      std::vector<std::string>(argv + 1, argv + argc), enc);
  using action = history_options::action;
  switch (o.what) {
    case action::help:
      out.print_prose(history_texts::help);
      return io.finish(history_done, history_partial);
    case action::version:
      out.print(history_texts::version_line);
      return io.finish(history_done, history_partial);
    case action::wrong:
      say_usage(err, o.hint, history_texts::usage);
      return history_wrong;
    // The actions that need a directory leave the switch here and go on below.
    default:
      break;
  }
  opened_path dir = open_record_dir(o.dir, err);
  // This check has to come before dir.dir is dereferenced: a path that opened as anything but a
  // directory ends here.
  if (dir.what != opened_path::kind::directory) return history_wrong;
  int status = history_done;
  if (o.what == action::put_back) {
    status = put_back(*dir.dir, o.version, enc, out, err, now_local);
  } else if (o.what == action::withdraw) {
    status = withdraw(*dir.dir, o.version, enc, out, err, now_local);
  } else {
    std::optional<std::string> student;
    if (o.student) {
      // On a UTF-8 console the number is converted to GBK before the search; one that does not
      // convert is searched for as typed instead of ending the run.
      student = enc == console_encoding::utf8
                    ? gbk_codec().from_utf8(*o.student).value_or(*o.student)
                    : *o.student;
    }
    status = list_versions(*dir.dir, student, out, err);
  }
  return io.finish(status, history_partial);
}

}  // namespace

int main(int argc, char** argv) {
  labdesk::program_streams io(labdesk::history_texts::program);
  if (!io.ok()) return labdesk::history_wrong;
  return io.guard([&] { return run(io, argc, argv); }, labdesk::history_wrong);
}
