/*
 * Turns an xlsx workbook into a stream of rows in two passes over the same file. open() walks the
 * zip once, feeding the workbook, relationship, style and shared string parts to expat handlers
 * that fill tables in impl, then rewinds and walks it again to stop at the chosen sheet's part.
 * next() pulls that part through its own parser in chunks; the handlers collect cells into a row
 * and finished rows into a queue. open() must come first, and as nothing clears the tables it
 * fills, a reader takes one workbook.
 */
#include "platform/sheet_reader.h"

#include <expat.h>

#include <cctype>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string_view>

#include "platform/errors.h"
#include "platform/tar.h"

namespace labdesk {
namespace {

// Member names as the zip holds them, with no leading slash; rels_parser() brings relationship
// targets to the same form, so that open() can compare them as plain strings.
constexpr std::string_view workbook_part = "xl/workbook.xml";
constexpr std::string_view workbook_rels_part = "xl/_rels/workbook.xml.rels";
constexpr std::string_view styles_part = "xl/styles.xml";
constexpr std::string_view strings_part = "xl/sharedStrings.xml";

// expat gives a namespaced name as "URI\1local"; the parts are told apart
// by their local names, as writers differ in their prefixes and some
// write the strict namespaces.
constexpr char ns_separator = '\1';

// No cell a log needs is nearly this long; a longer text is cut here, so
// that one cell costs no more memory than this.
constexpr size_t max_cell_bytes = 32 << 10;

// A sheet has at most this many columns (A to XFD); a cell beyond is none
// of a sheet's, and dropped, so that no row costs more than that many.
constexpr unsigned max_columns = 16384;

// expat may hand over one text in several pieces, so the room left is worked out anew on each
// call: with 32760 bytes held, a piece of 20 adds its first 8, and later ones add nothing.
void append_capped(std::string& to, std::string_view s) {
  if (to.size() < max_cell_bytes)
    to.append(s.substr(0, max_cell_bytes - to.size()));
}

// "URI\1row" gives "row"; a name in no namespace comes back whole. The view points into expat's
// own string, so it must not be kept after the handler returns.
std::string_view local_name(const XML_Char* name) {
  std::string_view n(name);
  size_t at = n.rfind(ns_separator);
  return at == std::string_view::npos ? n : n.substr(at + 1);
}

// The value of the attribute of local name `want`, or nothing. A
// namespaced one (r:id) is asked for with `namespaced`.
const char* attribute(const XML_Char** atts, std::string_view want,
                      bool namespaced = false) {
  // expat passes names and values in turn, ended by a null, hence the step of two.
  for (size_t i = 0; atts[i] != nullptr; i += 2) {
    std::string_view n(atts[i]);
    bool has_ns = n.find(ns_separator) != std::string_view::npos;
    // The namespace must match as well as the name: r:id arrives as "URI\1id", and a plain "id"
    // must not be taken for it.
    if (has_ns == namespaced && local_name(atts[i]) == want) return atts[i + 1];
  }
  return nullptr;
}

// The built-in number formats that show dates and times, Chinese ones
// among them (27-36, 50-58).
bool builtin_is_date(long id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) ||
         (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// "C12" as a column from 0, or nothing for a reference without letters.
std::optional<unsigned> column_of(std::string_view ref) {
  unsigned col = 0;
  size_t i = 0;
  for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]));
       ++i) {
    // Base 26 with A as 1, so that "A" and "AA" differ: "XFD" goes 24, 630, 16384 and is returned
    // as 16383.
    col = col * 26 + static_cast<unsigned>(std::toupper(ref[i]) - 'A' + 1);
    // Checked at each letter, so that a long run of letters ends here before `col` can overflow.
    if (col > max_columns) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  return col - 1;
}

// One expat parser over handlers of a part, fed as its bytes come.
class xml_part {
 public:
  using start_fn = std::function<void(std::string_view, const XML_Char**)>;
  using end_fn = std::function<void(std::string_view)>;
  using text_fn = std::function<void(std::string_view)>;

  xml_part(start_fn start, end_fn end, text_fn text)
      : parser_(XML_ParserCreateNS(nullptr, ns_separator)),
        start_(std::move(start)),
        end_(std::move(end)),
        text_(std::move(text)) {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, on_start, on_end);
    XML_SetCharacterDataHandler(parser_, on_text);
  }
  ~xml_part() { XML_ParserFree(parser_); }
  // expat holds `this` as its user data, so the object must stay at its address; with the copies
  // deleted there is no implicit move either.
  xml_part(const xml_part&) = delete;
  xml_part& operator=(const xml_part&) = delete;

  // Feeds `n` bytes, the last ones when `last`: false with error() set
  // when they are not well-formed.
  bool feed(const char* bytes, size_t n, bool last) {
    // expat takes the length as an int, which the callers' 65536-byte buffer fits. With `last` set
    // it also refuses a document whose root element is still open.
    if (XML_Parse(parser_, bytes, static_cast<int>(n), last) == XML_STATUS_OK)
      return true;
    error_ = XML_ErrorString(XML_GetErrorCode(parser_));
    error_ += " at line " + std::to_string(XML_GetCurrentLineNumber(parser_));
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  // expat calls plain C functions, so these static ones get the object back from the user data and
  // pass on local names.
  static void on_start(void* self, const XML_Char* name,
                       const XML_Char** atts) {
    static_cast<xml_part*>(self)->start_(local_name(name), atts);
  }
  static void on_end(void* self, const XML_Char* name) {
    static_cast<xml_part*>(self)->end_(local_name(name));
  }
  static void on_text(void* self, const XML_Char* s, int len) {
    static_cast<xml_part*>(self)->text_(
        std::string_view(s, static_cast<size_t>(len)));
  }

  XML_Parser parser_;
  start_fn start_;
  end_fn end_;
  text_fn text_;
  std::string error_;
};

}  // namespace

// One pass that returns at the first date letter standing for itself. "0.00E+00" runs to the end
// and is false, as e is not one of the letters looked for.
bool is_date_format(std::string_view code) {
  if (code == "General" || code == "general") return false;
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      quoted = c != '"';
      continue;
    }
    switch (c) {
      case '"':
        quoted = true;
        continue;
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is shown as itself, or is padding
        continue;
      case '[': {
        // A colour or a condition, or an elapsed time such as [h].
        size_t close = code.find(']', i);
        // An unclosed bracket makes the whole code no date, whatever letters follow it.
        if (close == std::string_view::npos) return false;
        // "[h]" leaves "h" and is a date at once. "[Red]" and "[$-804]" hold other characters and
        // are stepped over whole, or the d of "Red" would count as a day.
        std::string_view inside = code.substr(i + 1, close - i - 1);
        if (!inside.empty() &&
            inside.find_first_not_of("hHmMsS") == std::string_view::npos)
          return true;
        i = close;
        continue;
      }
      default:
        break;
    }
    switch (std::tolower(static_cast<unsigned char>(c))) {
      case 'y':
      case 'm':
      case 'd':
      case 'h':
      case 's':
        return true;
      default:
        break;
    }
  }
  return false;
}

// The tables open() gathers, then the state of the sheet's parser. The parsers' handlers capture
// `this`, so an impl must not move while one of them lives; sheet_reader holds it by pointer.
struct sheet_reader::impl {
  file_reader* in = nullptr;
  std::unique_ptr<tar_reader> zip;
  fault failed = fault::none;
  std::string error;
  std::vector<std::string> sheet_names;
  // Runs in step with sheet_names: a <sheet> adds one entry to both, empty where the attribute is
  // absent, so one index serves the two.
  std::vector<std::string> sheet_ids;
  std::map<std::string, std::string> targets;  // relationship id: part
  std::vector<bool> date_styles;               // by style index
  std::vector<std::string> strings;
  bool date1904 = false;

  // The sheet being read.
  std::unique_ptr<xml_part> sheet;
  // One chunk may complete several rows or none, so finished rows wait here for next().
  std::deque<sheet_row> ready;
  bool sheet_done = false;
  sheet_row row;
  sheet_cell cell;
  std::string cell_type;
  std::string value;
  bool in_value = false;
  bool in_inline = false;
  // Tells a cell with a <v> or an inline <t> from one that carries a style alone, which is never
  // passed to finish_cell().
  bool cell_has_value = false;
  uint64_t last_row = 0;
  // Shared by read_member() and next(): open() is done with the other parts before the sheet's
  // bytes are read.
  char buf[65536];

  void fail(fault f, std::string why) {
    // The first fault stays; a later one does not overwrite its kind or its text.
    if (failed == fault::none) {
      failed = f;
      error = std::move(why);
    }
  }

  // Reads the whole current member of `zip` through `part`.
  bool read_member(xml_part& part) {
    for (;;) {
      long got = zip->read_part(buf, sizeof buf);
      if (got < 0) {
        fail(fault::torn, zip->error());
        return false;
      }
      // A read of 0 bytes is the end of the member and is still fed, as the last piece, so that
      // expat can report a document cut short.
      if (!part.feed(buf, static_cast<size_t>(got), got == 0)) {
        fail(fault::bad_xml, part.error());
        return false;
      }
      if (got == 0) return true;
    }
  }

  std::unique_ptr<xml_part> workbook_parser() {
    return std::make_unique<xml_part>(
        [this](std::string_view n, const XML_Char** atts) {
          if (n == "sheet") {
            const char* name = attribute(atts, "name");
            const char* id = attribute(atts, "id", true);
            sheet_names.push_back(name != nullptr ? name : "");
            sheet_ids.push_back(id != nullptr ? id : "");
          } else if (n == "workbookPr") {
            const char* d = attribute(atts, "date1904");
            date1904 = d != nullptr && (std::string_view(d) == "1" ||
                                        std::string_view(d) == "true");
          }
        },
        [](std::string_view) {}, [](std::string_view) {});
  }

  std::unique_ptr<xml_part> rels_parser() {
    return std::make_unique<xml_part>(
        [this](std::string_view n, const XML_Char** atts) {
          if (n != "Relationship") return;
          const char* id = attribute(atts, "Id");
          const char* target = attribute(atts, "Target");
          if (id == nullptr || target == nullptr) return;
          // "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both become
          // "xl/worksheets/sheet1.xml".
          std::string t = target;
          // Relative to xl/, or from the package's root.
          t = t.starts_with("/") ? t.substr(1) : "xl/" + t;
          targets[id] = t;
        },
        [](std::string_view) {}, [](std::string_view) {});
  }

  // Custom formats first, then cellXfs, whose entries the cells' s= count.
  std::map<long, bool> custom_formats;
  // styles.xml has <xf> entries under cellStyleXfs too; counting those would shift the indexes
  // that the cells' s= refers to.
  bool in_cell_xfs = false;
  std::unique_ptr<xml_part> styles_parser() {
    return std::make_unique<xml_part>(
        [this](std::string_view n, const XML_Char** atts) {
          if (n == "numFmt") {
            const char* id = attribute(atts, "numFmtId");
            const char* code = attribute(atts, "formatCode");
            if (id != nullptr && code != nullptr)
              custom_formats[std::strtol(id, nullptr, 10)] =
                  is_date_format(code);
          } else if (n == "cellXfs") {
            in_cell_xfs = true;
          } else if (n == "xf" && in_cell_xfs) {
            const char* id = attribute(atts, "numFmtId");
            long f = id != nullptr ? std::strtol(id, nullptr, 10) : 0;
            // The file's own formats are looked up before the built-in ranges. This is settled as
            // the <xf> is read, so the <numFmt> elements must have come before it.
            auto custom = custom_formats.find(f);
            date_styles.push_back(custom != custom_formats.end()
                                      ? custom->second
                                      : builtin_is_date(f));
          }
        },
        [this](std::string_view n) {
          if (n == "cellXfs") in_cell_xfs = false;
        },
        [](std::string_view) {});
  }

  // The text of each <si>, its phonetic runs (<rPh>) left out.
  bool in_si = false, in_t = false, in_phonetic = false;
  std::string si;
  std::unique_ptr<xml_part> strings_parser() {
    return std::make_unique<xml_part>(
        [this](std::string_view n, const XML_Char**) {
          if (n == "si") {
            in_si = true;
            si.clear();
          } else if (n == "rPh") {
            in_phonetic = true;
          } else if (n == "t") {
            // A string in rich text has several <t> runs; they are joined in `si`, which is
            // cleared at the next <si>.
            in_t = in_si && !in_phonetic;
          }
        },
        [this](std::string_view n) {
          if (n == "si") {
            // Pushed even when empty: cells name a string by its position, so a skipped one would
            // shift those after it.
            strings.push_back(std::move(si));
            si.clear();
            in_si = false;
          } else if (n == "rPh") {
            in_phonetic = false;
          } else if (n == "t") {
            in_t = false;
          }
        },
        [this](std::string_view s) {
          if (in_t) append_capped(si, s);
        });
  }

  void start_sheet() {
    sheet = std::make_unique<xml_part>(
        [this](std::string_view n, const XML_Char** atts) {
          on_sheet_start(n, atts);
        },
        [this](std::string_view n) { on_sheet_end(n); },
        [this](std::string_view s) {
          if (in_value) append_capped(value, s);
        });
  }

  void on_sheet_start(std::string_view n, const XML_Char** atts) {
    if (n == "row") {
      row = sheet_row{};
      const char* r = attribute(atts, "r");
      // A row without r= follows the one before: after row 4 it is 5. last_row moves on for rows
      // without cells too, though they are never queued.
      row.number = r != nullptr ? std::strtoull(r, nullptr, 10) : last_row + 1;
      last_row = row.number;
    } else if (n == "c") {
      cell = sheet_cell{};
      const char* r = attribute(atts, "r");
      std::optional<unsigned> col =
          r != nullptr ? column_of(r) : std::optional<unsigned>();
      // A cell with no column from its reference goes right after the last cell kept in this row,
      // or to column 0 when there is none.
      cell.column = col                 ? *col
                    : row.cells.empty() ? 0
                                        : row.cells.back().column + 1;
      const char* t = attribute(atts, "t");
      cell_type = t != nullptr ? t : "n";
      const char* s = attribute(atts, "s");
      // A cell without s= has style 0; an index past the styles read, as when the zip has no
      // styles part, is no date.
      size_t style = s != nullptr ? std::strtoul(s, nullptr, 10) : 0;
      cell.date = style < date_styles.size() && date_styles[style];
      value.clear();
      cell_has_value = false;
    } else if (n == "v") {
      in_value = true;
      cell_has_value = true;
    } else if (n == "is") {
      in_inline = true;
    } else if (n == "t" && in_inline) {
      in_value = true;
      cell_has_value = true;
    } else if (n == "rPh") {
      in_inline = false;  // a phonetic run: not the cell's text
    }
  }

  void on_sheet_end(std::string_view n) {
    if (n == "v" || n == "t") {
      in_value = false;
    } else if (n == "is") {
      in_inline = false;
    } else if (n == "c") {
      if (cell_has_value) finish_cell();
    } else if (n == "row") {
      // The number was set at the row's start, so leaving out an empty row shows to the caller as
      // a gap in the numbers.
      if (!row.cells.empty()) ready.push_back(std::move(row));
      row = sheet_row{};
    }
  }

  // Turns the collected `value` into the cell by its t= type and adds it to the row. `what` starts
  // as text, so the branches for strings leave it alone.
  void finish_cell() {
    if (cell.column >= max_columns) return;
    if (cell_type == "s") {
      size_t i = std::strtoul(value.c_str(), nullptr, 10);
      // An index past the table gives an empty text, which the check at the end drops.
      cell.text = i < strings.size() ? strings[i] : "";
      cell.date = false;
    } else if (cell_type == "n") {
      cell.what = sheet_cell::kind::number;
      cell.text = value;
      char* end = nullptr;
      cell.number = std::strtod(value.c_str(), &end);
      // strtod stops at the first character it cannot use, so "12abc" ends at the a and stays
      // text; an empty value becomes text too, and is then dropped.
      if (value.empty() || end == nullptr || *end != '\0')
        cell.what = sheet_cell::kind::text;
    } else if (cell_type == "b") {
      cell.what = sheet_cell::kind::boolean;
      cell.text = value;
    } else if (cell_type == "e") {
      cell.what = sheet_cell::kind::error;
      cell.text = value;
    } else {  // str, inlineStr, and d (an ISO 8601 date as text)
      cell.text = value;
      cell.date = false;
    }
    if (cell.what == sheet_cell::kind::text && cell.text.empty()) return;
    row.cells.push_back(std::move(cell));
  }
};

sheet_reader::sheet_reader() : impl_(new impl) {}
// Defaulted here and not in the header, because unique_ptr needs the whole of impl to delete it.
sheet_reader::~sheet_reader() = default;

status sheet_reader::open(file_reader& in,
                          const std::optional<std::string>& sheet) {
  impl& m = *impl_;
  m.in = &in;
  m.zip = std::make_unique<tar_reader>(in);
  if (!m.zip->ok()) {
    m.fail(fault::not_zip, m.zip->error());
    return status::failed;
  }
  // The parts the sheet needs first, in whatever order the zip has them.
  bool have_workbook = false, zip_seen = false;
  tar_member member;
  for (;;) {
    status st = m.zip->next(0, &member);
    if (st == status::not_found) break;
    if (st != status::ok) {
      // A failure before the first member means the bytes are no archive; after one was read, the
      // archive breaks off.
      m.fail(zip_seen ? fault::torn : fault::not_zip, m.zip->error());
      return status::failed;
    }
    zip_seen = true;
    if (member.type != tar_member::kind::regular) continue;
    std::unique_ptr<xml_part> part;
    if (member.name == workbook_part) {
      part = m.workbook_parser();
      have_workbook = true;
    } else if (member.name == workbook_rels_part) {
      part = m.rels_parser();
    } else if (member.name == styles_part) {
      part = m.styles_parser();
    } else if (member.name == strings_part) {
      part = m.strings_parser();
    }
    if (part && !m.read_member(*part)) return status::failed;
  }
  if (!have_workbook || m.sheet_names.empty()) {
    m.fail(fault::no_workbook, std::string(workbook_part));
    return status::failed;
  }
  size_t which = 0;
  if (sheet) {
    // The first sheet of that name is taken. A miss sets no fault, and sheet_names stays filled
    // for sheets().
    while (which < m.sheet_names.size() && m.sheet_names[which] != *sheet)
      ++which;
    if (which == m.sheet_names.size()) return status::not_found;
  }
  // Without a relationship the usual name is tried by position: the first sheet, index 0, gives
  // "xl/worksheets/sheet1.xml".
  auto target = m.targets.find(m.sheet_ids[which]);
  std::string part =
      target != m.targets.end()
          ? target->second
          : "xl/worksheets/sheet" + std::to_string(which + 1) + ".xml";
  // Again from the start, to the sheet's part.
  m.zip.reset();
  if (!in.rewind()) {
    m.fail(fault::torn, error_reason(in.error()));
    return status::failed;
  }
  m.zip = std::make_unique<tar_reader>(in);
  for (;;) {
    status st = m.zip->next(0, &member);
    if (st == status::not_found) break;
    if (st != status::ok) {
      m.fail(fault::torn, m.zip->error());
      return status::failed;
    }
    if (member.type == tar_member::kind::regular && member.name == part) {
      // Nothing of the sheet is read yet: `zip` stays at this member for next() to read on, so bad
      // XML in the sheet shows up there and not in open().
      m.start_sheet();
      return status::ok;
    }
  }
  m.fail(fault::no_workbook, part);
  return status::failed;
}

status sheet_reader::next(sheet_row* out) {
  impl& m = *impl_;
  // Reads a chunk when no row is waiting, and goes on while chunks complete none, as when one row
  // is longer than the buffer.
  while (m.ready.empty()) {
    if (m.failed != fault::none) return status::failed;
    // Stays true after the end, so further calls keep returning not_found.
    if (m.sheet_done || !m.sheet) return status::not_found;
    long got = m.zip->read_part(m.buf, sizeof m.buf);
    if (got < 0) {
      m.fail(fault::torn, m.zip->error());
      return status::failed;
    }
    if (!m.sheet->feed(m.buf, static_cast<size_t>(got), got == 0)) {
      m.fail(fault::bad_xml, m.sheet->error());
      return status::failed;
    }
    if (got == 0) m.sheet_done = true;
  }
  *out = std::move(m.ready.front());
  m.ready.pop_front();
  return status::ok;
}

sheet_reader::fault sheet_reader::what_failed() const { return impl_->failed; }
const std::string& sheet_reader::error() const { return impl_->error; }
const std::vector<std::string>& sheet_reader::sheets() const {
  return impl_->sheet_names;
}
bool sheet_reader::date1904() const { return impl_->date1904; }

}  // namespace labdesk
