/*
 * Turns delimited text into records with a state machine that takes one byte at a time, and checks
 * UTF-8 in the same manner. What is known between two bytes is held in members, so a piece may end
 * anywhere, even between CR and LF or between two quotes. Line ends close records from within
 * feed(); finish() has to come last, for a record that has none.
 */
#include "import/csv.h"

namespace labdesk {

// Ties go to the comma first, then to the semicolon: one semicolon and one tab without a comma
// give ';'. A doubled quote flips the state twice and so leaves it as it was.
char separator_of(std::string_view head_line) {
  size_t comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  for (char c : head_line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    comma += c == ',';
    semicolon += c == ';';
    tab += c == '\t';
  }
  if (semicolon > comma && semicolon >= tab) return ';';
  if (tab > comma && tab > semicolon) return '\t';
  return ',';
}

csv_splitter::csv_splitter(char separator, record_fn on_record)
    : separator_(separator), on_record_(std::move(on_record)) {}

void csv_splitter::end_field() {
  if (fields_.size() < max_csv_fields) fields_.push_back(std::move(field_));
  field_.clear();
  was_quoted_ = false;
  quote_seen_ = false;
}

// The callback gets fields_ itself, which is cleared right after, so what must last has to be
// copied or moved out during the call.
void csv_splitter::end_record() {
  end_field();
  on_record_(fields_, record_line_);
  fields_.clear();
  any_ = false;
  kept_ = 0;
}

void csv_splitter::keep(char c) {
  if (kept_ == max_csv_record_bytes) return;
  ++kept_;
  field_.push_back(c);
}

void csv_splitter::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (pending_cr_) {
      pending_cr_ = false;
      if (c == '\n') {  // CR LF ends the line once
        ++line_;
        continue;
      }
    }
    if (!any_) {
      any_ = true;
      record_line_ = line_;
    }
    if (quoted_) {
      if (quote_seen_) {
        quote_seen_ = false;
        if (c == '"') {  // a doubled quote is one quote
          keep('"');
          continue;
        }
        quoted_ = false;  // the closing quote: c is read as outside
      } else if (c == '"') {
        quote_seen_ = true;
        continue;
      } else {
        if (c == '\n') ++line_;
        keep(c);
        continue;
      }
    }
    if (c == separator_) {
      end_field();
    } else if (c == '\n' || c == '\r') {
      pending_cr_ = c == '\r';
      if (c == '\n') ++line_;
      // A blank line is no record.
      if (fields_.empty() && field_.empty() && !was_quoted_)
        any_ = false;
      else
        end_record();
    } else if (c == '"' && field_.empty() && !was_quoted_) {
      quoted_ = was_quoted_ = true;
    } else {
      keep(c);  // a stray quote inside a field is kept
    }
  }
}

bool csv_splitter::finish() {
  if (pending_cr_) pending_cr_ = false;
  // A quote as the very last byte is still waiting for a second one; here it counts as the closing
  // quote.
  if (quoted_ && !quote_seen_) return false;
  quoted_ = false;
  if (any_ && (!fields_.empty() || !field_.empty() || was_quoted_))
    end_record();
  return true;
}

void utf8_check::feed(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (!ok_) return;
    if (need_ > 0) {
      if ((c & 0xC0) != 0x80) {
        ok_ = false;
        return;
      }
      value_ = value_ << 6 | (c & 0x3F);
      // C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is refused.
      if (--need_ == 0 && (value_ < lowest_ || value_ > 0x10FFFF ||
                           (value_ >= 0xD800 && value_ <= 0xDFFF)))
        ok_ = false;
      continue;
    }
    if (c < 0x80) continue;
    if ((c & 0xE0) == 0xC0) {
      need_ = 1, lowest_ = 0x80, value_ = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      need_ = 2, lowest_ = 0x800, value_ = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      need_ = 3, lowest_ = 0x10000, value_ = c & 0x07;
    } else {
      ok_ = false;
    }
  }
}

}  // namespace labdesk
