#ifndef LABDESK_PLATFORM_PROGRAM_STREAMS_H_
#define LABDESK_PLATFORM_PROGRAM_STREAMS_H_

#include <functional>
#include <string_view>

#include "platform/printer.h"
#include "platform/streams.h"

namespace labdesk {

// The standard output and standard error of one of the programs, as
// printers in the terminal's encoding: one start and one finish for every
// program.
class program_streams {
 public:
  // `name` starts the program's messages, as "labdesk-report". Sets
  // LC_CTYPE from the environment to learn the terminal's encoding.
  explicit program_streams(std::string_view name);
  program_streams(const program_streams&) = delete;
  program_streams& operator=(const program_streams&) = delete;

  // Whether the GBK converter could be opened. When it could not, one line
  // has said so on standard error, and nothing else may be used.
  bool ok() const { return ok_; }

  std::string_view name() const { return name_; }
  console_encoding encoding() const { return enc_; }
  printer& out() { return out_; }
  printer& err() { return err_; }

  // Flushes standard output and closes it, as GNU tools do, so that a
  // cut-off output never passes for a whole one: `status` when everything
  // reached it; otherwise says why on standard error, once, and gives
  // `failed_status`, or `status` where that is worse.
  int finish(int status, int failed_status);

  // Runs the program's `body` and gives its status; memory that runs out
  // on the way is said once on standard error, and gives `failed_status`,
  // never an abort.
  int guard(const std::function<int()>& body, int failed_status);

 private:
  std::string_view name_;
  fd_output out_sink_;
  fd_output err_sink_;
  console_encoding enc_;
  printer out_;
  printer err_;
  bool ok_;
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_PROGRAM_STREAMS_H_
