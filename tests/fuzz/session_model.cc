/*
 * Replays a typed session against a map of record files and returns the map it leaves. The input
 * is cut into tokens by one forward-moving position, shared by the menu loop and its handlers, so
 * each refusal decides what the next question reads. Handlers change the map as they go and copy
 * outgoing versions to the departed list. When input runs out the session ends at that question,
 * and changes already made stay.
 */
#include "fuzz/session_model.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"
#include "records/record.h"
#include "support/record_check.h"

namespace labdesk::testing {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f' || c == '\0';
}

// Skips 0x00 and 0x09 to 0x0D: those are blanks, which split tokens and so never occur inside one.
bool is_control_byte(unsigned char c) {
  return (c >= 0x01 && c <= 0x08) || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// A 32-bit decimal: an optional sign, then digits, leading zeros free.
std::optional<int32_t> as_number(std::string t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  // A lone sign is empty by now and is refused here.
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // For "000" the search gives npos, so the minimum erases the whole string and the value becomes
  // 0; "0012" becomes "12".
  t.erase(0, std::min(t.find_first_not_of('0'), t.size()));
  // Ten digits always fit a long long, so stoll cannot throw; the 32-bit range is checked after
  // the sign is applied, which lets -2147483648 through but not 2147483648.
  if (t.size() > 10) return std::nullopt;
  long long v = t.empty() ? 0 : std::stoll(t);
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// The session as the program reads it: tokens, and lines to drop.
class reader {
 public:
  reader(const std::string& typed, bool gbk) : typed_(typed), gbk_(gbk) {}

  std::optional<std::string> token() {
    while (pos_ < typed_.size() && is_blank(typed_[pos_])) ++pos_;
    if (pos_ == typed_.size()) return std::nullopt;
    size_t end = pos_;
    while (end < typed_.size() && !is_blank(typed_[end])) ++end;
    std::string t = typed_.substr(pos_, end - pos_);
    // Stops on the blank after the token, not past it, so a following drop_line still finds the
    // newline of the token's own line.
    pos_ = end;
    return t;
  }

  void drop_line() {
    size_t lf = typed_.find('\n', pos_);
    pos_ = lf == std::string::npos ? typed_.size() : lf + 1;
  }

  // A number; every other token is refused with its line.
  std::optional<int32_t> number() {
    // With "x 5\n7" the result is 7: x is refused and the 5 goes with its line.
    for (;;) {
      std::optional<std::string> t = token();
      if (!t) return std::nullopt;
      if (std::optional<int32_t> v = as_number(*t)) return v;
      drop_line();
    }
  }

  // Text as GBK; a token a record cannot hold is refused with its line.
  std::optional<std::string> text() {
    for (;;) {
      std::optional<std::string> t = token();
      if (!t) return std::nullopt;
      bool control = false;
      for (char c : *t)
        control |= is_control_byte(static_cast<unsigned char>(c));
      std::optional<std::string> held;
      if (!control) {
        // Both branches yield GBK. Bytes typed in GBK are kept as they are, and the conversion to
        // UTF-8 serves only as a test that they decode.
        if (gbk_)
          held = codec_.to_utf8(*t) ? std::optional<std::string>(*t)
                                    : std::nullopt;
        else
          held = codec_.from_utf8(*t);
      }
      if (held) return held;
      drop_line();
    }
  }

 private:
  // A reference, so the typed string must outlive the reader.
  const std::string& typed_;
  bool gbk_;
  size_t pos_ = 0;
  gbk_codec codec_;
};

class session {
 public:
  session(reader& in, std::map<std::string, modelled_file>& files,
          std::vector<std::string>& departed, bool has_dir_txt)
      : in_(in),
        files_(files),
        departed_(departed),
        has_dir_txt_(has_dir_txt) {}

  void run() {
    for (;;) {
      std::optional<int32_t> y = in_.number();
      if (!y) return;
      bool go_on = true;
      switch (*y) {
        case 0:
          return;
        case 1:
          go_on = entry();
          break;
        case 2:
          go_on = fee();
          break;
        case 3:
          go_on = modify_or_delete();
          break;
        case 4:
          go_on = query();
          break;
        case 9:
          go_on = clearing();
          break;
        default:
          in_.drop_line();
          continue;
      }
      if (!go_on) return;
    }
  }

 private:
  // After refused the rest of the line is already dropped; quit means the input ended.
  enum class step { next, refused, quit };

  bool exists(const std::string& name) const {
    if (name.find('/') != std::string::npos) return false;
    return files_.count(name) != 0 || (has_dir_txt_ && name == "dir.txt");
  }

  // The return-or-quit prompt: false to quit.
  bool exi() {
    std::optional<int32_t> a = in_.number();
    return a && *a != 0;
  }

  step field(std::string& out, bool (*ok)(const std::string&)) {
    std::optional<std::string> t = in_.text();
    if (!t) return step::quit;
    out = *t;
    // Lengths are checked on the GBK bytes, so a Chinese character counts as two.
    if (ok(out)) return step::next;
    in_.drop_line();
    return step::refused;
  }

  step time(student::begintime& t) {
    bool fit = true;
    // All five parts are read even when an early one is too long, so a refusal drops the rest of
    // the line holding the fifth.
    for (std::string* part : {&t.year, &t.month, &t.day, &t.hour, &t.minu}) {
      std::optional<std::string> v = in_.text();
      if (!v) return step::quit;
      *part = *v;
      fit = fit && v->size() <= 4;
    }
    if (fit) return step::next;
    in_.drop_line();
    return step::refused;
  }

  step one_student() {
    student s;
    step st = field(s.id, [](const std::string& v) {
      return v.size() == 10 && v.find('/') == std::string::npos;
    });
    if (st != step::next) return st;
    std::string name = s.id + ".txt";
    // Also catches a number entered earlier in this session, before any other field is read.
    if (exists(name)) {
      in_.drop_line();
      return step::refused;
    }
    // The || chain stops at the first field that fails and leaves its step in st; nothing is
    // stored until both times are accepted.
    if ((st = field(s.clas,
                    [](const std::string& v) { return v.size() == 6; })) !=
            step::next ||
        (st = field(s.name,
                    [](const std::string& v) { return v.size() <= 19; })) !=
            step::next ||
        (st = time(s.b)) != step::next || (st = time(s.e)) != step::next)
      return st;
    files_[name] = modelled_file{record_bytes(s)};
    return step::next;
  }

  bool entry() {
    std::optional<int32_t> n = in_.number();
    if (!n) return false;
    // Back to the menu without the return-or-quit prompt.
    if (*n > 100) {
      in_.drop_line();
      return true;
    }
    // A refused student still uses up a turn: of 3 with one refused, at most two are stored. Zero
    // or a negative count goes straight to the prompt.
    for (int32_t i = 0; i < *n; ++i)
      if (one_student() == step::quit) return false;
    return exi();
  }

  bool fee() {
    // The five numbers affect no file, but must be consumed to keep later tokens in step.
    for (int i = 0; i < 5; ++i)
      if (!in_.number()) return false;
    return exi();
  }

  bool modify_or_delete() {
    std::optional<std::string> id = in_.text();
    if (!id) return false;
    std::optional<int32_t> y = in_.number();
    if (!y) return false;
    std::string name = *id + ".txt";
    bool is_record = name.find('/') == std::string::npos && files_.count(name);
    if (*y == 1) {
      if (!exists(name)) return exi();
      if (!is_record) return exi();  // dir.txt: cannot be shown
      static constexpr size_t line_max[] = {19, 14, 24, 43, 43};
      bool fit = true;
      std::string bytes;
      // Each line is one token. All five are read before the verdict, so an overlong one does not
      // shift what follows.
      for (size_t limit : line_max) {
        std::optional<std::string> line = in_.text();
        if (!line) return false;
        fit = fit && line->size() <= limit;
        bytes += *line + "\r\n";
      }
      // Only a record of the typed number is written; else refused.
      if (!fit || !is_record_of(bytes, *id)) {
        in_.drop_line();
        return exi();
      }
      // The version it replaces leaves, unless it is retyped as it is.
      const std::optional<std::string>& old = files_[name].bytes;
      // Must come before the assignment below, since old refers to the entry being overwritten.
      // Unknown bytes add nothing.
      if (old && *old != bytes) departed_.push_back(*old);
      files_[name] = modelled_file{bytes, true};
      return exi();
    }
    if (*y == 2) {
      if (!is_record) return exi();
      std::optional<int32_t> a = in_.number();
      // Answering 0 here ends the whole session and keeps the record.
      if (!a || *a == 0) return false;
      if (files_[name].bytes) departed_.push_back(*files_[name].bytes);
      files_.erase(name);
      return exi();
    }
    in_.drop_line();
    return true;
  }

  bool query() {
    std::optional<int32_t> mode = in_.number();
    if (!mode) return false;
    if (*mode < 1 || *mode > 3) {
      in_.drop_line();
      return true;
    }
    if (!in_.text()) return false;
    return exi();
  }

  bool clearing() {
    std::optional<int32_t> a = in_.number();
    if (!a) return false;
    if (*a != 0) {
      // Files are copied out before the map is emptied; those with unknown bytes leave no copy.
      for (const auto& [name, f] : files_)
        if (f.bytes) departed_.push_back(*f.bytes);
      files_.clear();
    }
    return exi();
  }

  reader& in_;
  std::map<std::string, modelled_file>& files_;
  std::vector<std::string>& departed_;
  bool has_dir_txt_;
};

}  // namespace

// The map is taken by value, so the caller's copy is unchanged; departed is dereferenced and must
// not be null, and versions are appended to what it holds.
std::map<std::string, modelled_file> predict_records(
    const std::string& typed, std::map<std::string, modelled_file> files,
    bool gbk_console, bool has_dir_txt, std::vector<std::string>* departed) {
  reader in(typed, gbk_console);
  session(in, files, *departed, has_dir_txt).run();
  return files;
}

}  // namespace labdesk::testing
