#include "platform/database.h"

#include <libpq-fe.h>

#include <cstring>

namespace labdesk {
namespace {

// The first line of a libpq message, without its level's word when the
// server gave one ("FATAL:  ").
std::string first_line(const char* message) {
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

}  // namespace

struct database::conn {
  PGconn* pg;
};

database::database(conn* c) : conn_(c) {}

database::~database() {
  PQfinish(conn_->pg);
  delete conn_;
}

std::unique_ptr<database> database::connect(const std::string& conninfo,
                                            std::string* why) {
  PGconn* pg = PQconnectdb(conninfo.c_str());
  if (pg == nullptr) {
    *why = "out of memory";
    return nullptr;
  }
  if (PQstatus(pg) != CONNECTION_OK) {
    // libpq's message names the server and the role, never the password.
    *why = first_line(PQerrorMessage(pg));
    PQfinish(pg);
    return nullptr;
  }
  // The server's notices (a shutdown's warning among them) would reach the
  // terminal beside our own line; a failure says what matters.
  PQsetNoticeProcessor(
      pg, [](void*, const char*) {}, nullptr);
  // Our own texts are UTF-8; the records' bytes go as bytea.
  if (PQsetClientEncoding(pg, "UTF8") != 0) {
    *why = first_line(PQerrorMessage(pg));
    PQfinish(pg);
    return nullptr;
  }
  return std::unique_ptr<database>(new database(new conn{pg}));
}

void database::failed(const pg_result* r) {
  // The server's own sentence, without its "ERROR:  "; else libpq's.
  const char* primary =
      r == nullptr ? nullptr : PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  const char* state =
      r == nullptr ? nullptr : PQresultErrorField(r, PG_DIAG_SQLSTATE);
  error_ = first_line(primary);
  state_ = state == nullptr ? "" : state;
  if (error_.empty() && r != nullptr)
    error_ = first_line(PQresultErrorMessage(r));
  if (error_.empty()) error_ = first_line(PQerrorMessage(conn_->pg));
}

bool database::run(std::string_view sql, const std::vector<db_value>& params,
                   db_rows* rows) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const db_value& p : params) {
    values.push_back(p.what == db_value::kind::null ? nullptr
                                                    : p.value.c_str());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.what == db_value::kind::bytes ? 1 : 0);
  }
  std::string text(sql);
  PGresult* r =
      PQexecParams(conn_->pg, text.c_str(), static_cast<int>(params.size()),
                   nullptr, values.data(), lengths.data(), formats.data(), 0);
  ExecStatusType st = r == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    failed(r);
    PQclear(r);
    return false;
  }
  if (rows != nullptr) {
    rows->clear();
    int n = PQntuples(r), fields = PQnfields(r);
    rows->reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      std::vector<std::optional<std::string>> row;
      row.reserve(static_cast<size_t>(fields));
      for (int f = 0; f < fields; ++f)
        if (PQgetisnull(r, i, f))
          row.emplace_back(std::nullopt);
        else
          row.emplace_back(std::string(
              PQgetvalue(r, i, f), static_cast<size_t>(PQgetlength(r, i, f))));
      rows->push_back(std::move(row));
    }
  }
  PQclear(r);
  return true;
}

void database::roll_back() { PQclear(PQexec(conn_->pg, "ROLLBACK")); }

bool database::begin_copy(std::string_view sql) {
  std::string text(sql);
  PGresult* r = PQexec(conn_->pg, text.c_str());
  bool ok = r != nullptr && PQresultStatus(r) == PGRES_COPY_IN;
  if (!ok) failed(r);
  PQclear(r);
  return ok;
}

bool database::put(std::string_view data) {
  if (PQputCopyData(conn_->pg, data.data(), static_cast<int>(data.size())) == 1)
    return true;
  failed(nullptr);
  return false;
}

bool database::end_copy() {
  if (PQputCopyEnd(conn_->pg, nullptr) != 1) {
    failed(nullptr);
    return false;
  }
  bool ok = true;
  while (PGresult* r = PQgetResult(conn_->pg)) {
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      if (ok) failed(r);
      ok = false;
    }
    PQclear(r);
  }
  return ok;
}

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
  out.reserve(3 + bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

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
