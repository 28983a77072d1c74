#include "platform/program_streams.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>

#include "platform/errors.h"
#include "platform/texts.h"

namespace labdesk {

program_streams::program_streams(std::string_view name)
    : name_(name),
      out_sink_(STDOUT_FILENO),
      err_sink_(STDERR_FILENO),
      enc_(encoding_from_locale()),
      out_(out_sink_, enc_),
      err_(err_sink_, enc_),
      ok_(out_.ok() && err_.ok()) {
  err_.set_program(name);
  // Without the converter no text of ours can be shown but in ASCII.
  if (!ok_)
    err_sink_.write(std::string(name) + ": cannot open the GBK converter\n");
}

int program_streams::guard(const std::function<int()>& body,
                           int failed_status) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // What is pending may be what could not be had: it goes first.
    out_.flush();
    say(err_, "", platform_texts::out_of_memory);
    err_.flush();
    return failed_status;
  }
}

int program_streams::finish(int status, int failed_status) {
  out_.flush();
  int failed = out_.error();
  if (failed == 0) failed = close_output(STDOUT_FILENO);
  if (failed == 0) return status;
  say(err_, "", platform_texts::cannot_write_output, {error_reason(failed)});
  return std::max(status, failed_status);
}

}  // namespace labdesk
