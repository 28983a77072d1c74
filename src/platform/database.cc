/*
 * Runs statements and COPY transfers on a PostgreSQL server through a libpq that is loaded at run
 * time. connect() loads the library, opens the connection and hands both to the database as one
 * `conn`, whose table of function pointers the methods call through. A failing call passes its
 * result to failed(), which fills error_ and state_, before the result is cleared. A COPY goes
 * through begin_copy(), then put() for each piece, then end_copy(). The functions at the end
 * translate single values from and to the server's text forms.
 */
#include "platform/database.h"

#include <libpq-fe.h>

#include <cstring>

#include "platform/loaded_library.h"

namespace labdesk {
namespace {

// The first line of a libpq message, without its level's word when the
// server gave one ("FATAL:  ").
std::string first_line(const char* message) {
  // A null message counts as an empty one, so failed() can pass on a field that the server did not
  // send.
  std::string m = message == nullptr ? "" : message;
  if (size_t nl = m.find('\n'); nl != std::string::npos) m.resize(nl);
  while (!m.empty() && (m.back() == ' ' || m.back() == '\r')) m.pop_back();
  return m;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The functions of libpq that labdesk calls.
#define LABDESK_LIBPQ(X)  \
  X(PQclear)              \
  X(PQconnectdb)          \
  X(PQerrorMessage)       \
  X(PQexec)               \
  X(PQexecParams)         \
  X(PQfinish)             \
  X(PQgetResult)          \
  X(PQgetisnull)          \
  X(PQgetlength)          \
  X(PQgetvalue)           \
  X(PQnfields)            \
  X(PQntuples)            \
  X(PQputCopyData)        \
  X(PQputCopyEnd)         \
  X(PQresultErrorField)   \
  X(PQresultErrorMessage) \
  X(PQresultStatus)       \
  X(PQsetClientEncoding)  \
  X(PQsetNoticeProcessor) \
  X(PQstatus)

// libpq, loaded with the first connection rather than linked: a report
// over files then starts without it and the libraries it brings (TLS,
// Kerberos, LDAP), whose linking took 10 ms of every start.
struct libpq {
  loaded_library library{"libpq.so.5"};
// Makes each name in the list a null pointer of the type that libpq-fe.h declares. `::` is needed
// because the member hides the function of the same name, and decltype only names the type, so
// nothing is linked.
#define LABDESK_FIELD(f) decltype(&::f) f = nullptr;
  LABDESK_LIBPQ(LABDESK_FIELD)
#undef LABDESK_FIELD

  libpq() {
// Fills the pointers from the same list, so a new function needs only one more line there.
// connect() asks library.ok() before it calls any of them.
#define LABDESK_LOOK_UP(f) library.find(#f, &f);
    LABDESK_LIBPQ(LABDESK_LOOK_UP)
#undef LABDESK_LOOK_UP
  }
};

}  // namespace

struct database::conn {
  libpq pq;
  PGconn* pg = nullptr;
  // The body runs before the members are destroyed, so PQfinish is called while `pq` still holds
  // the library.
  ~conn() {
    if (pg != nullptr) pq.PQfinish(pg);
  }
};

database::database(conn* c) : conn_(c) {}

// Has to stand in this file, where `conn` is complete; the header only declares it.
database::~database() { delete conn_; }

std::unique_ptr<database> database::connect(const std::string& conninfo,
                                            std::string* why) {
  // Owns the library and the connection until the end, so every early return releases both.
  auto c = std::make_unique<conn>();
  const libpq& pq = c->pq;
  if (!pq.library.ok()) {
    *why = pq.library.why();
    return nullptr;
  }
  // libpq gives an object even when connecting fails, and null only when memory runs out. Hence
  // the separate status check below, and the failed object still gets its PQfinish.
  c->pg = pq.PQconnectdb(conninfo.c_str());
  if (c->pg == nullptr) {
    *why = "out of memory";
    return nullptr;
  }
  if (pq.PQstatus(c->pg) != CONNECTION_OK) {
    // libpq's message names the server and the role, never the password.
    *why = first_line(pq.PQerrorMessage(c->pg));
    return nullptr;
  }
  // The server's notices (a shutdown's warning among them) would reach the
  // terminal beside our own line; a failure says what matters.
  pq.PQsetNoticeProcessor(
      c->pg, [](void*, const char*) {}, nullptr);
  // Our own texts are UTF-8; the records' bytes go as bytea.
  if (pq.PQsetClientEncoding(c->pg, "UTF8") != 0) {
    *why = first_line(pq.PQerrorMessage(c->pg));
    return nullptr;
  }
  // The constructor is private, which rules out make_unique. From here the database owns the
  // `conn`.
  return std::unique_ptr<database>(new database(c.release()));
}

// `r` must not be cleared yet, because the fields read here point into it.
void database::failed(const pg_result* r) {
  const libpq& pq = conn_->pq;
  // The server's own sentence, without its "ERROR:  "; else libpq's.
  const char* primary = r == nullptr
                            ? nullptr
                            : pq.PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* state =
      r == nullptr ? nullptr : pq.PQresultErrorField(r, PG_DIAG_SQLSTATE);
  error_ = first_line(primary);
  // Emptied when there is no SQLSTATE, so that the code of an earlier failure does not stay beside
  // a new reason.
  state_ = state == nullptr ? "" : state;
  if (error_.empty() && r != nullptr)
    error_ = first_line(pq.PQresultErrorMessage(r));
  if (error_.empty()) error_ = first_line(pq.PQerrorMessage(conn_->pg));
}

bool database::run(std::string_view sql, const std::vector<db_value>& params,
                   db_rows* rows) {
  const libpq& pq = conn_->pq;
  // The three arrays run in step, one entry for each parameter. The pointers lead into `params`,
  // which outlives the call.
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const db_value& p : params) {
    values.push_back(p.what == db_value::kind::null ? nullptr
                                                    : p.value.c_str());
    lengths.push_back(static_cast<int>(p.value.size()));
    // 1 sends the bytes as they are, zero bytes included; 0 sends text that ends at its first zero
    // byte.
    formats.push_back(p.what == db_value::kind::bytes ? 1 : 0);
  }
  // libpq wants a string that ends in a zero byte, which a string_view does not promise.
  std::string text(sql);
  // The null leaves the parameter types to the server. The last 0 asks for results as text, which
  // is why a bytea value comes back in the form that bytes_of_bytea() reads.
  PGresult* r = pq.PQexecParams(
      conn_->pg, text.c_str(), static_cast<int>(params.size()), nullptr,
      values.data(), lengths.data(), formats.data(), 0);
  ExecStatusType st = r == nullptr ? PGRES_FATAL_ERROR : pq.PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    failed(r);
    pq.PQclear(r);
    return false;
  }
  if (rows != nullptr) {
    // Holds this statement's rows only; a statement that gives none leaves it empty. After a
    // failure `rows` is not touched.
    rows->clear();
    int n = pq.PQntuples(r), fields = pq.PQnfields(r);
    rows->reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      std::vector<std::optional<std::string>> row;
      row.reserve(static_cast<size_t>(fields));
      // NULL has to be asked for, as PQgetvalue gives an empty string for it. The length is passed
      // along instead of being looked for in the value.
      for (int f = 0; f < fields; ++f)
        if (pq.PQgetisnull(r, i, f))
          row.emplace_back(std::nullopt);
        else
          row.emplace_back(
              std::string(pq.PQgetvalue(r, i, f),
                          static_cast<size_t>(pq.PQgetlength(r, i, f))));
      rows->push_back(std::move(row));
    }
  }
  pq.PQclear(r);
  return true;
}

// Does not go through failed(), so the reason for the rollback stays readable. PQclear accepts the
// null that PQexec may give.
void database::roll_back() {
  const libpq& pq = conn_->pq;
  pq.PQclear(pq.PQexec(conn_->pg, "ROLLBACK"));
}

// After success the connection stays in copy mode, so end_copy() must come before any other
// statement.
bool database::begin_copy(std::string_view sql) {
  const libpq& pq = conn_->pq;
  std::string text(sql);
  PGresult* r = pq.PQexec(conn_->pg, text.c_str());
  bool ok = r != nullptr && pq.PQresultStatus(r) == PGRES_COPY_IN;
  if (!ok) failed(r);
  pq.PQclear(r);
  return ok;
}

// 1 means only that the data was queued. A row that the server refuses is reported by end_copy().
// A piece may end anywhere, even inside a row.
bool database::put(std::string_view data) {
  const libpq& pq = conn_->pq;
  if (pq.PQputCopyData(conn_->pg, data.data(), static_cast<int>(data.size())) ==
      1)
    return true;
  failed(nullptr);
  return false;
}

bool database::end_copy() {
  const libpq& pq = conn_->pq;
  // The null ends the copy normally; a message here would make the server fail it.
  if (pq.PQputCopyEnd(conn_->pg, nullptr) != 1) {
    failed(nullptr);
    return false;
  }
  bool ok = true;
  // Read until null even after a failure, or the connection would not be ready for the next
  // statement. Only the first failure is kept.
  while (PGresult* r = pq.PQgetResult(conn_->pg)) {
    if (pq.PQresultStatus(r) != PGRES_COMMAND_OK) {
      if (ok) failed(r);
      ok = false;
    }
    pq.PQclear(r);
  }
  return ok;
}

// "\x4142" gives "AB", as 4 * 16 + 1 is 65. Text without the prefix gives nothing; a bad digit
// ends the result there, and an odd last digit is left out.
std::string bytes_of_bytea(std::string_view text) {
  std::string bytes;
  if (!text.starts_with("\\x")) return bytes;
  bytes.reserve((text.size() - 2) / 2);
  for (size_t i = 2; i + 1 < text.size(); i += 2) {
    int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

std::string bytea_for_copy(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  // COPY's text format takes a backslash doubled.
  std::string out = "\\\\x";
  // Three characters for the prefix, two backslashes and the x, then two digits for each byte.
  out.reserve(3 + bytes.size() * 2);
  // Unsigned, because a negative char would index outside `digits`. The byte D5 gives 13 and 5,
  // hence "d5".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A bare tab would end the column and a bare line feed the row. Doubling the backslash also keeps
// a text of "\N" from being read as NULL. Use it on single values, not on a whole row with its
// separators.
std::string text_for_copy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace labdesk
