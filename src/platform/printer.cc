/*
 * Turns built-in texts and GBK bytes into the terminal's encoding and gathers them in one buffer
 * for a sink. Texts, names and raw bytes all end in put(), so they leave in the order of the
 * calls. put() hands the buffer on once it is large enough, and flush() or the destructor sends
 * the rest. The first write error is kept and stops later output.
 */
#include "platform/printer.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace labdesk {
namespace {

// Output waiting beyond this is handed on even without a read, so a long
// search does not hold megabytes.
constexpr size_t flush_threshold = 64 * 1024;

constexpr const char* gbk_codesets[] = {"GBK", "CP936", "GB2312", "GB18030"};

}  // namespace

console_encoding encoding_from_locale() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    // Not installed, as zh_CN.GBK is not on a stock system; the terminal
    // still uses the encoding that the name says. An empty variable counts
    // as unset.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      // The first variable with a value decides, in the order setlocale() itself looks them up, so
      // a UTF-8 LC_ALL hides a GBK LANG.
      const char* name = std::getenv(var);
      if (name != nullptr && *name != '\0') return encoding_named(name);
    }
    return console_encoding::utf8;
  }
  // Needs the setlocale() call above: until then a program runs in the "C" locale, whose codeset
  // says nothing of the terminal.
  const char* codeset = nl_langinfo(CODESET);
  for (const char* name : gbk_codesets)
    if (strcasecmp(codeset, name) == 0) return console_encoding::gbk;
  return console_encoding::utf8;
}

console_encoding encoding_named(const std::string& locale_name) {
  // A locale name holds more than its codeset, so a part match in either case is enough:
  // "zh_CN.gbk" gives gbk, a plain "zh_CN" utf8.
  for (const char* name : gbk_codesets)
    if (strcasestr(locale_name.c_str(), name) != nullptr)
      return console_encoding::gbk;
  return console_encoding::utf8;
}

printer::printer(output_sink& out, console_encoding enc,
                 std::string_view program)
    : out_(out), enc_(enc), program_(program) {}

// An error in this last flush can no longer be asked for; a caller that needs it flushes first and
// reads error(), as program_streams::finish() does.
printer::~printer() { flush(); }

void printer::print(text t) {
  std::string bytes = gbk(t);
  if (enc_ == console_encoding::gbk)
    put(bytes);
  else
    put(codec_.to_terminal(bytes, gbk_codec::shown::padded));
}

void printer::print(text t, std::initializer_list<std::string_view> values) {
  print(t, values, gbk_codec::shown::padded);
}

void printer::print_prose(text t,
                          std::initializer_list<std::string_view> values) {
  print(t, values, gbk_codec::shown::as_stored);
}

void printer::print(text t, std::initializer_list<std::string_view> values,
                    gbk_codec::shown how) {
  std::string_view rest = t.utf8;
  const std::string_view* next = values.begin();
  // For "加“{}”。" and "a.txt" this puts 加“, the name, then ”。 and stops at npos. Values are not
  // searched for "{}", and a slot with no value left shows nothing.
  for (size_t slot;;) {
    slot = rest.find("{}");
    std::string bytes = gbk(text{rest.substr(0, slot)});
    put(enc_ == console_encoding::gbk ? bytes : codec_.to_terminal(bytes, how));
    if (slot == std::string_view::npos) break;
    if (next != values.end()) print_name(*next++);
    rest.remove_prefix(slot + 2);
  }
  for (; next != values.end(); ++next) print_name(*next);
}

void printer::print_name(std::string_view gbk) {
  std::string shown(gbk);
  for (char& c : shown)
    if (is_control(c)) c = '?';
  print(std::string_view(shown));
}

void printer::print(std::string_view gbk) {
  if (enc_ == console_encoding::gbk)
    put(gbk);
  else
    put(codec_.to_terminal(gbk, gbk_codec::shown::as_stored));
}

void printer::print_visible(std::string_view gbk) {
  if (enc_ == console_encoding::utf8) {
    put(codec_.to_terminal(gbk, gbk_codec::shown::visible));
    return;
  }
  std::string shown(gbk);
  for (char& c : shown)
    if (is_control(c)) c = '?';
  put(shown);
}

void printer::print_raw(std::string_view bytes) { put(bytes); }

size_t printer::columns(std::string_view gbk) {
  // A GBK console shows a double-byte character two columns wide, and
  // every other byte in one.
  if (enc_ == console_encoding::gbk) return gbk.size();
  return codec_.columns(gbk);
}

void printer::put(std::string_view bytes) {
  // After a failure new bytes are dropped, so pending_ cannot grow with nowhere to go.
  if (error_ != 0) return;
  pending_.append(bytes);
  if (pending_.size() >= flush_threshold) flush();
}

void printer::flush() {
  if (pending_.empty() || error_ != 0) return;
  error_ = out_.write(pending_);
  pending_.clear();
}

void say(printer& err, std::string_view name, text why,
         std::initializer_list<std::string_view> values) {
  err.print(err.program());
  err.print(std::string_view(": "));
  if (!name.empty()) {
    err.print_name(name);
    err.print(std::string_view(": "));
  }
  err.print_prose(why, values);
  err.print(std::string_view("\n"));
}

std::string shown_path(const std::string& typed, console_encoding enc) {
  std::string s = typed;
  if (enc == console_encoding::utf8)
    s = gbk_codec().from_utf8(typed).value_or(typed);
  for (char& c : s)
    if (is_control(c)) c = '?';
  return s;
}

}  // namespace labdesk
