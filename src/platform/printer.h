#ifndef LABDESK_PLATFORM_PRINTER_H_
#define LABDESK_PLATFORM_PRINTER_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/encoding.h"
#include "platform/streams.h"

namespace labdesk {

enum class console_encoding { gbk, utf8 };

// The encoding of the terminal as the locale names it: GBK for GBK, CP936,
// GB2312 and GB18030, UTF-8 for anything else. Sets LC_CTYPE from the
// environment; a locale that is not installed is judged by its name.
console_encoding encoding_from_locale();

// The encoding that a locale name such as "zh_CN.GBK" says.
console_encoding encoding_named(const std::string& locale_name);

// Output for people: GBK bytes in, the terminal's encoding out, buffered.
// Once a write fails nothing more is written, and error() says why.
class printer {
 public:
  // `program` names the messages say() writes here.
  printer(output_sink& out, console_encoding enc,
          std::string_view program = {});
  ~printer();  // flushes
  printer(const printer&) = delete;
  printer& operator=(const printer&) = delete;

  // Whether the converter could be opened; nothing else may be called
  // otherwise.
  bool ok() const { return codec_.ok(); }
  console_encoding encoding() const { return enc_; }

  // Shows one of the system's own texts, a box's widths kept.
  void print(text t);
  // Shows one of the system's texts with each "{}" in it filled by the
  // next of `values`, and any values left over after it. The values are
  // GBK and shown as names are (print_name).
  void print(text t, std::initializer_list<std::string_view> values);
  // Shows one of the system's texts that is prose, not a box (a message, a
  // help): as print(t, values), but nothing added to keep widths, so that
  // no space follows a quotation mark on a UTF-8 terminal.
  void print_prose(text t, std::initializer_list<std::string_view> values = {});
  // Shows a GBK name (a file's, a member's, a typed path) as stored, but
  // every control byte as "?", so that no escape sequence in a name
  // reaches the terminal.
  void print_name(std::string_view gbk);
  // Shows GBK bytes as stored: record text, typed text, numbers.
  void print(std::string_view gbk);
  // Shows GBK bytes from outside as stored, but every control byte as
  // U+FFFD on a UTF-8 terminal and "?" on a GBK one.
  void print_visible(std::string_view gbk);
  // Bytes that are already in the output's own encoding: a file format.
  void print_raw(std::string_view bytes);
  // The columns print_visible(gbk) takes on this terminal.
  size_t columns(std::string_view gbk);

  // The program whose messages say() writes here, as "labdesk-report".
  void set_program(std::string_view name) { program_ = name; }
  std::string_view program() const { return program_; }

  // Hands all buffered output to the sink.
  void flush();
  // 0, or the errno of the write that failed.
  int error() const { return error_; }

 private:
  void put(std::string_view bytes);

  void print(text t, std::initializer_list<std::string_view> values,
             gbk_codec::shown how);

  output_sink& out_;
  console_encoding enc_;
  gbk_codec codec_;
  std::string pending_;
  int error_ = 0;
  std::string program_;
};

// One line on `err` as GNU tools write their messages: its program's name
// and ": ", then "name: " unless `name` is empty, then the sentence `why`
// with its slots filled by `values` as print(text, values) fills them, and
// a line end.
void say(printer& err, std::string_view name, text why,
         std::initializer_list<std::string_view> values = {});

// A path as typed, as messages show it: GBK from the terminal's encoding
// `enc`, every control byte as "?", so that no typed escape sequence is
// replayed.
std::string shown_path(const std::string& typed, console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_PRINTER_H_
