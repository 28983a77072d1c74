#ifndef LABDESK_PLATFORM_DATABASE_H_
#define LABDESK_PLATFORM_DATABASE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_result;

namespace labdesk {

// A value sent to the server as a parameter: text, bytes (bytea) or NULL.
struct db_value {
  enum class kind { text, bytes, null };
  kind what = kind::null;
  std::string value;
  static db_value text_of(std::string v) { return {kind::text, std::move(v)}; }
  static db_value bytes_of(std::string v) {
    return {kind::bytes, std::move(v)};
  }
};

// The rows a statement gave, each value as the server's text; NULL as
// nullopt.
using db_rows = std::vector<std::vector<std::optional<std::string>>>;

// One connection to a PostgreSQL server, through libpq, which reads the
// connection string, the PG* variables and ~/.pgpass as psql does. Every
// failure leaves its one-line reason in error(), never a password.
class database {
 public:
  // Connects with `conninfo` (a libpq connection string or URI; empty for
  // libpq's own defaults); null with `why` set when it cannot.
  static std::unique_ptr<database> connect(const std::string& conninfo,
                                           std::string* why);
  ~database();
  database(const database&) = delete;
  database& operator=(const database&) = delete;

  // Runs one statement with its parameters ($1, $2, ...), each sent apart
  // from the text of the statement; the rows go to `rows` when given.
  // False on failure.
  [[nodiscard]] bool run(std::string_view sql,
                         const std::vector<db_value>& params = {},
                         db_rows* rows = nullptr);
  // Starts a COPY ... FROM STDIN, sends `data` in pieces with put(), and
  // ends it with end_copy(), which says whether the server took it all.
  [[nodiscard]] bool begin_copy(std::string_view sql);
  [[nodiscard]] bool put(std::string_view data);
  [[nodiscard]] bool end_copy();

  // Ends the transaction in progress, if any, with a ROLLBACK; error() and
  // state() keep the reason of the failure that ended it.
  void roll_back();

  // Why the last call failed: the server's or libpq's first line.
  const std::string& error() const { return error_; }
  // The SQLSTATE of that failure, where the server gave one.
  const std::string& state() const { return state_; }

 private:
  struct conn;
  explicit database(conn* c);
  // Keeps why `r` (or, without one, the connection) failed.
  void failed(const pg_result* r);

  conn* conn_;
  std::string error_, state_;
};

// The bytes of a bytea value as the server writes it in text ("\x4142").
std::string bytes_of_bytea(std::string_view text);
// `bytes` as a bytea value in COPY's text format, escaped for it.
std::string bytea_for_copy(std::string_view bytes);
// `text` as a text value in COPY's text format: backslashes, tabs and line
// ends escaped.
std::string text_for_copy(std::string_view text);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_DATABASE_H_
