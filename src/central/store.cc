#include "central/store.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "records/digest.h"

namespace labdesk {
namespace {

// Taken while the tables are looked at and made: one key for labdesk in
// the whole server.
constexpr std::string_view schema_lock = "SELECT pg_advisory_xact_lock(7160)";

// Each table keeps the records' own bytes (bytea): their class and name
// are GBK, and compare as the files' bytes do.
constexpr std::string_view schema_sql[] = {
    "CREATE TABLE labdesk_schema (version integer NOT NULL)",
    // A lab's row is what its syncs wait on; `evidence` fingerprints what
    // its last sync sent.
    "CREATE TABLE labdesk_labs (lab text PRIMARY KEY, synced bigint, "
    "evidence bigint)",
    // Every dated sighting of a version, once.
    "CREATE TABLE labdesk_sightings (lab text NOT NULL, number bytea NOT "
    "NULL, digest bigint NOT NULL, clas bytea NOT NULL, name bytea NOT NULL, "
    "start_min bigint NOT NULL, end_min bigint NOT NULL, seen bigint NOT "
    "NULL, fate smallint NOT NULL, tie smallint NOT NULL, PRIMARY KEY (lab, "
    "number, digest, fate, seen, tie))",
    // The records of each lab's directory: present as of the lab's last
    // sync, else last seen at `seen`.
    "CREATE TABLE labdesk_current (lab text NOT NULL, number bytea NOT NULL, "
    "digest bigint NOT NULL, clas bytea NOT NULL, name bytea NOT NULL, "
    "start_min bigint NOT NULL, end_min bigint NOT NULL, seen bigint NOT "
    "NULL, mtime_ns bigint, present boolean NOT NULL, PRIMARY KEY (lab, "
    "number, digest))",
    "CREATE TABLE labdesk_notes (lab text NOT NULL, number bytea NOT NULL, "
    "start_min bigint NOT NULL, end_min bigint NOT NULL, bound smallint NOT "
    "NULL, PRIMARY KEY (lab, number, start_min, end_min))",
    // The uses that count, as the sightings decide.
    "CREATE TABLE labdesk_uses (lab text NOT NULL, number bytea NOT NULL, "
    "clas bytea NOT NULL, name bytea NOT NULL, start_min bigint NOT NULL, "
    "end_min bigint NOT NULL)",
    "CREATE INDEX labdesk_uses_number ON labdesk_uses (lab, number)",
};

constexpr int fate_code(fate f) { return static_cast<int>(f); }

std::optional<int64_t> number_of(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return std::strtoll(v->c_str(), nullptr, 10);
}

// A row of a COPY in text format, its fields already escaped.
class copy_row {
 public:
  copy_row& field(std::string_view escaped) {
    if (!line_.empty()) line_ += '\t';
    line_ += escaped;
    return *this;
  }
  copy_row& bytes(std::string_view b) { return field(bytea_for_copy(b)); }
  copy_row& num(int64_t n) { return field(std::to_string(n)); }
  std::string done() { return std::move(line_) + '\n'; }

 private:
  std::string line_;
};

// Sends the rows `each` makes through COPY `sql`, a buffer at a time: of
// 64 KiB, which the server parses while the next is made. A buffer of a
// MiB left the server waiting while it was filled: a first sync of a
// million records took a tenth longer.
bool copy_in(
    database& db, std::string_view sql,
    const std::function<void(const std::function<bool(std::string)>&)>& each) {
  if (!db.begin_copy(sql)) return false;
  std::string buffer;
  bool ok = true;
  each([&](std::string line) {
    buffer += line;
    if (buffer.size() >= (64 << 10)) {
      ok = ok && db.put(buffer);
      buffer.clear();
    }
    return ok;
  });
  if (ok && !buffer.empty()) ok = db.put(buffer);
  // Ended either way, so that the connection leaves the COPY.
  return db.end_copy() && ok;
}

// Rows for COPY `sql` kept until there is a MiB of them, then sent as a
// COPY of their own, so that other statements may run between.
class batched_copy {
 public:
  batched_copy(database& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
  [[nodiscard]] bool add(const std::string& row) {
    rows_ += row;
    return rows_.size() < (1 << 20) || flush();
  }
  [[nodiscard]] bool flush() {
    if (rows_.empty()) return true;
    if (!db_.begin_copy(sql_)) return false;
    bool sent = db_.put(rows_);
    rows_.clear();
    // Ended either way, so that the connection leaves the COPY.
    return db_.end_copy() && sent;
  }

 private:
  database& db_;
  std::string sql_, rows_;
};

int64_t as_bigint(uint64_t digest) { return static_cast<int64_t>(digest); }

}  // namespace

schema_state prepare_schema(database& db, bool make, int* found_version) {
  db_rows rows;
  // pg_class read as of now, once the lock is held: a name looked up
  // before, as a connection that looked first and makes the tables later
  // does, may still be remembered as missing by to_regclass's cache after
  // another station made them.
  if (!db.run("BEGIN") || !db.run(schema_lock) ||
      !db.run("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_class WHERE relname "
              "= 'labdesk_schema' AND pg_catalog.pg_table_is_visible(oid))",
              {}, &rows)) {
    db.roll_back();
    return schema_state::failed;
  }
  if (rows.at(0).at(0) == "t") {
    if (!db.run("SELECT max(version) FROM labdesk_schema", {}, &rows)) {
      db.roll_back();
      return schema_state::failed;
    }
    int version = static_cast<int>(number_of(rows.at(0).at(0)).value_or(0));
    *found_version = version;
    (void)db.run("COMMIT");
    return version > central_schema ? schema_state::newer : schema_state::ready;
  }
  if (!make) {
    (void)db.run("COMMIT");
    return schema_state::absent;
  }
  for (std::string_view sql : schema_sql)
    if (!db.run(sql)) {
      db.roll_back();
      return schema_state::failed;
    }
  if (!db.run("INSERT INTO labdesk_schema VALUES ($1)",
              {db_value::text_of(std::to_string(central_schema))}) ||
      !db.run("COMMIT")) {
    db.roll_back();
    return schema_state::failed;
  }
  *found_version = central_schema;
  return schema_state::ready;
}

namespace {

// The steps of one publication, each a statement of its transaction.
class publication {
 public:
  publication(database& db, const std::string& lab, collector& c, int64_t seen,
              bool has_dir, const lab_glance* glance)
      : db_(db),
        lab_{db_value::text_of(lab)},
        c_(c),
        seen_(seen),
        has_dir_(has_dir),
        glance_(glance) {}

  bool run(published* did) {
    if (!begin()) return false;
    uint64_t print = fingerprint();
    // The same evidence as last time: nothing to send or count again.
    if (last_print_ && *last_print_ == as_bigint(print))
      return count_unchanged(did) && finish(print);
    // A lab's first run has nothing to weigh against but what it read.
    if (!last_synced_) return send_first(did) && finish(print);
    return send_evidence() && mark_changes() && recount(did) && finish(print);
  }

 private:
  bool sql(std::string_view statement, std::vector<db_value> params = {},
           db_rows* rows = nullptr) {
    return db_.run(statement, params, rows);
  }

  db_value seen_value() const {
    return db_value::text_of(std::to_string(seen_));
  }

  // Two stations of one lab wait for each other on the lab's row; other
  // labs' rows are not touched.
  bool begin() {
    db_rows rows;
    if (!sql("BEGIN") ||
        !sql("INSERT INTO labdesk_labs (lab) VALUES ($1) ON CONFLICT DO "
             "NOTHING",
             lab_) ||
        !sql("SELECT synced, evidence, xmin::text FROM labdesk_labs WHERE "
             "lab = $1 FOR UPDATE",
             lab_, &rows))
      return false;
    last_synced_ = number_of(rows.at(0).at(0));
    last_print_ = number_of(rows.at(0).at(1));
    row_version_ = rows.at(0).at(2);
    return true;
  }

  // Of everything the run would send, in any order: the versions with
  // their sightings (those of the directory without a time, which moves
  // on), the directory's modification times, the desk's notes.
  uint64_t fingerprint() const {
    version_store& store = c_.store();
    uint64_t sum = 0;
    std::string item;
    for (size_t i = 0; i < store.size(); ++i) {
      const version& v = store[i];
      if (v.what == fate::dropped) continue;
      item.assign(store.number(v));
      item += '\0';
      for (int64_t n :
           {static_cast<int64_t>(v.digest), v.when,
            static_cast<int64_t>(v.what), static_cast<int64_t>(v.tie)})
        item.append(reinterpret_cast<const char*>(&n), sizeof n);
      sum += digest_of(item);
    }
    for (const dir_record& r : c_.directory_records()) {
      const version& v = store[r.index];
      item.assign(store.number(v));
      item += '\2';
      for (int64_t n : {static_cast<int64_t>(v.digest), r.mtime_ns})
        item.append(reinterpret_cast<const char*>(&n), sizeof n);
      sum += digest_of(item);
    }
    for (const auto& [key, bound] : c_.notes()) {
      const auto& [number, start, end] = key;
      item.assign(number);
      item += '\1';
      for (int64_t n : {start, end, static_cast<int64_t>(bound)})
        item.append(reinterpret_cast<const char*>(&n), sizeof n);
      sum += digest_of(item);
    }
    return sum;
  }

  // The uses held, as counted while the files were read where no
  // publication of the lab has rewritten its row since.
  bool count_unchanged(published* did) {
    if (glance_ != nullptr && glance_->row_version && row_version_ &&
        *glance_->row_version == *row_version_) {
      did->kept = glance_->uses;
      return true;
    }
    return count_held(did);
  }

  bool count_held(published* did) {
    db_rows all;
    if (!sql("SELECT count(*) FROM labdesk_uses WHERE lab = $1", lab_, &all))
      return false;
    did->kept = number_of(all.at(0).at(0)).value_or(0);
    return true;
  }

  // The first run of a lab: its evidence straight into the tables, and
  // its uses counted from what it read.
  bool send_first(published* did) {
    std::string lab = text_for_copy(lab_[0].value);
    if (!copy_sightings("COPY labdesk_sightings FROM STDIN", &lab) ||
        !copy_current(lab) ||
        !copy_notes("COPY labdesk_notes FROM STDIN", &lab))
      return false;
    // Counted after it is sent: the counting settles each version's fate.
    version_store& store = c_.store();
    std::vector<uint32_t> counted = counted_versions(store);
    if (!copy_uses(store, counted)) return false;
    did->added = static_cast<int64_t>(counted.size());
    return true;
  }

  bool copy_uses(const version_store& from, const std::vector<uint32_t>& uses) {
    std::string lab = text_for_copy(lab_[0].value);
    return copy_in(db_, "COPY labdesk_uses FROM STDIN", [&](auto put) {
      for (uint32_t i : uses) {
        const version& v = from[i];
        if (!put(copy_row()
                     .field(lab)
                     .bytes(from.number(v))
                     .bytes(from.clas(v))
                     .bytes(from.name(v))
                     .num(v.start)
                     .num(v.end)
                     .done()))
          return;
      }
    });
  }

  // The start of a row of `v`: the lab, where `lab` is given (escaped),
  // then its number, digest, class, name, start and end.
  copy_row version_row(const version& v, const std::string* lab) const {
    const version_store& store = c_.store();
    copy_row row;
    if (lab != nullptr) row.field(*lab);
    row.bytes(store.number(v))
        .num(as_bigint(v.digest))
        .bytes(store.clas(v))
        .bytes(store.name(v))
        .num(v.start)
        .num(v.end);
    return row;
  }

  // Every dated sighting the run read, once: one may come from a history
  // and an archive both.
  bool copy_sightings(std::string_view sql, const std::string* lab) {
    version_store& store = c_.store();
    std::vector<uint32_t> dated;
    for (size_t i = 0; i < store.size(); ++i)
      if (store[i].what != fate::dropped && store[i].when != seen_now)
        dated.push_back(static_cast<uint32_t>(i));
    auto key = [&](uint32_t i) {
      const version& v = store[i];
      return std::make_tuple(store.number(v), v.digest, v.what, v.when, v.tie);
    };
    std::sort(dated.begin(), dated.end(),
              [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    dated.erase(
        std::unique(dated.begin(), dated.end(),
                    [&](uint32_t a, uint32_t b) { return key(a) == key(b); }),
        dated.end());
    return copy_in(db_, sql, [&](auto put) {
      for (uint32_t i : dated) {
        const version& v = store[i];
        if (!put(version_row(v, lab)
                     .num(v.when)
                     .num(fate_code(v.what))
                     .num(v.tie)
                     .done()))
          return;
      }
    });
  }

  // The records of the directory, with their modification times, into the
  // lab's table as seen now and present: a first run's.
  bool copy_current(const std::string& lab) {
    const version_store& store = c_.store();
    return copy_in(db_, "COPY labdesk_current FROM STDIN", [&](auto put) {
      for (const dir_record& r : c_.directory_records()) {
        const version& v = store[r.index];
        if (v.what != fate::current || v.when != seen_now) continue;
        if (!put(version_row(v, &lab)
                     .num(seen_)
                     .num(r.mtime_ns)
                     .field("t")
                     .done()))
          return;
      }
    });
  }

  bool copy_notes(std::string_view sql, const std::string* lab) {
    return copy_in(db_, sql, [&](auto put) {
      for (const auto& [key, bound] : c_.notes()) {
        const auto& [number, start, end] = key;
        copy_row row;
        if (lab != nullptr) row.field(*lab);
        if (!put(row.bytes(number)
                     .num(start)
                     .num(end)
                     .num(static_cast<int>(bound))
                     .done()))
          return;
      }
    });
  }

  bool send_evidence() {
    return sql("CREATE TEMP TABLE run_sightings (number bytea, digest bigint, "
               "clas bytea, name bytea, start_min bigint, end_min bigint, "
               "seen bigint, fate smallint, tie smallint) ON COMMIT DROP") &&
           sql("CREATE TEMP TABLE run_current (number bytea, digest bigint, "
               "clas bytea, name bytea, start_min bigint, end_min bigint, "
               "mtime_ns bigint) ON COMMIT DROP") &&
           sql("CREATE TEMP TABLE run_notes (number bytea, start_min bigint, "
               "end_min bigint, bound smallint) ON COMMIT DROP") &&
           sql("CREATE TEMP TABLE run_left (number bytea, digest bigint) ON "
               "COMMIT DROP") &&
           sql("CREATE TEMP TABLE changed (number bytea PRIMARY KEY) ON "
               "COMMIT DROP") &&
           copy_sightings("COPY run_sightings FROM STDIN", nullptr) &&
           (!has_dir_ || send_directory_changes()) &&
           copy_notes("COPY run_notes FROM STDIN", nullptr);
  }

  // The directory's records weighed against those the lab holds as present,
  // both in (number, digest) order: what is new, back or touched goes to
  // run_current, what is held but gone to run_left. A night that changed a
  // few records sends a few rows, not the whole directory again.
  bool send_directory_changes() {
    const version_store& store = c_.store();
    const std::vector<dir_record>& records = c_.directory_records();
    std::vector<uint32_t> mine;
    for (size_t i = 0; i < records.size(); ++i) {
      const version& v = store[records[i].index];
      if (v.what == fate::current && v.when == seen_now)
        mine.push_back(static_cast<uint32_t>(i));
    }
    auto key = [&](uint32_t i) {
      const version& v = store[records[i].index];
      return std::make_pair(store.number(v), as_bigint(v.digest));
    };
    auto before = [&](uint32_t a, uint32_t b) { return key(a) < key(b); };
    // Named by their numbers, they come in this order all but always.
    if (!std::is_sorted(mine.begin(), mine.end(), before))
      sort_by_number(
          &mine,
          [&](uint32_t i) { return store.number(store[records[i].index]); },
          [&](uint32_t a, uint32_t b) {
            return key(a).second < key(b).second;
          });
    batched_copy current(db_, "COPY run_current FROM STDIN"),
        left(db_, "COPY run_left FROM STDIN");
    size_t next = 0;
    auto changed = [&](uint32_t i) {
      copy_row row = version_row(store[records[i].index], nullptr);
      return current.add(row.num(records[i].mtime_ns).done());
    };
    if (!sql("DECLARE held NO SCROLL CURSOR FOR SELECT number, digest, "
             "mtime_ns FROM labdesk_current WHERE lab = $1 AND present ORDER "
             "BY number, digest",
             lab_))
      return false;
    db_rows rows;
    do {
      if (!sql("FETCH 10000 FROM held", {}, &rows)) return false;
      for (const auto& r : rows) {
        std::string number = bytes_of_bytea(*r[0]);
        int64_t digest = *number_of(r[1]);
        std::optional<int64_t> mtime = number_of(r[2]);
        std::pair<std::string_view, int64_t> held_key(number, digest);
        for (; next < mine.size() && key(mine[next]) < held_key; ++next)
          if (!changed(mine[next])) return false;
        if (next < mine.size() && key(mine[next]) == held_key) {
          if (mtime != records[mine[next]].mtime_ns && !changed(mine[next]))
            return false;
          ++next;
        } else if (!left.add(copy_row().bytes(number).num(digest).done())) {
          return false;
        }
      }
    } while (!rows.empty());
    for (; next < mine.size(); ++next)
      if (!changed(mine[next])) return false;
    return sql("CLOSE held") && current.flush() && left.flush();
  }

  // Keeps what is new, and names every number whose evidence changed.
  bool mark_changes() {
    std::vector<db_value> lab_seen = {lab_[0], seen_value()};
    std::vector<db_value> lab_last = {
        lab_[0], last_synced_ ? db_value::text_of(std::to_string(*last_synced_))
                              : seen_value()};
    return
        // Dated sightings, each once.
        sql("WITH added AS (INSERT INTO labdesk_sightings SELECT $1, * FROM "
            "run_sightings ON CONFLICT DO NOTHING RETURNING number) INSERT "
            "INTO changed SELECT DISTINCT number FROM added ON CONFLICT DO "
            "NOTHING",
            lab_) &&
        // Records that left the directory: last seen at the last sync, and
        // where this run finds them nowhere, gone now, as if deleted. A run
        // of archives alone says nothing of the directory.
        (!has_dir_ ||
         sql("WITH left_dir AS (UPDATE labdesk_current k SET present = false, "
             "seen = $2 FROM run_left g WHERE k.lab = $1 AND k.present AND "
             "k.number = g.number AND k.digest = g.digest RETURNING k.*), gone "
             "AS (INSERT INTO labdesk_sightings "
             "SELECT $1, l.number, l.digest, l.clas, l.name, l.start_min, "
             "l.end_min, $3, " +
                 std::to_string(fate_code(fate::deleted)) +
                 ", 0 FROM left_dir l WHERE NOT EXISTS (SELECT 1 FROM "
                 "run_sightings s WHERE s.number = l.number AND s.digest = "
                 "l.digest) ON CONFLICT DO NOTHING) INSERT INTO changed SELECT "
                 "DISTINCT number FROM left_dir ON CONFLICT DO NOTHING",
             {lab_[0], lab_last[1], seen_value()})) &&
        // Records new to the directory, back in it, or touched.
        sql("WITH up AS (INSERT INTO labdesk_current SELECT $1, r.number, "
            "r.digest, r.clas, r.name, r.start_min, r.end_min, $2, "
            "r.mtime_ns, true FROM run_current r ON CONFLICT (lab, number, "
            "digest) DO UPDATE SET present = true, seen = excluded.seen, "
            "mtime_ns = excluded.mtime_ns WHERE NOT labdesk_current.present "
            "OR labdesk_current.mtime_ns IS DISTINCT FROM excluded.mtime_ns "
            "RETURNING number) INSERT INTO changed SELECT number FROM up ON "
            "CONFLICT DO NOTHING",
            lab_seen) &&
        sql("INSERT INTO labdesk_notes SELECT $1, * FROM run_notes ON "
            "CONFLICT DO NOTHING",
            lab_);
  }

  // The changed numbers counted again over all the lab's evidence.
  bool recount(published* did) {
    if (!sql("ANALYZE changed") ||
        !sql("CREATE TEMP TABLE old_uses ON COMMIT DROP AS SELECT u.number, "
             "u.clas, u.name, u.start_min, u.end_min FROM labdesk_uses u JOIN "
             "changed c USING (number) WHERE u.lab = $1",
             lab_) ||
        !sql("DELETE FROM labdesk_uses u USING changed c WHERE u.lab = $1 AND "
             "u.number = c.number",
             lab_) ||
        !sql("DECLARE evidence NO SCROLL CURSOR FOR SELECT s.number, "
             "s.digest, s.clas, s.name, s.start_min, s.end_min, s.seen, "
             "s.fate, s.tie FROM labdesk_sightings s JOIN changed c USING "
             "(number) WHERE s.lab = $1 UNION ALL SELECT k.number, k.digest, "
             "k.clas, k.name, k.start_min, k.end_min, CASE WHEN k.present "
             "THEN NULL ELSE k.seen END, 0, 0 FROM labdesk_current k JOIN "
             "changed c USING (number) WHERE k.lab = $1",
             lab_))
      return false;
    version_store evidence;
    db_rows rows;
    for (;;) {
      if (!sql("FETCH 20000 FROM evidence", {}, &rows)) return false;
      if (rows.empty()) break;
      for (const auto& r : rows) {
        use u{bytes_of_bytea(*r[0]), bytes_of_bytea(*r[2]),
              bytes_of_bytea(*r[3]), *number_of(r[4]), *number_of(r[5])};
        evidence.add(u, static_cast<uint64_t>(*number_of(r[1])),
                     static_cast<fate>(*number_of(r[7])),
                     number_of(r[6]).value_or(seen_now),
                     static_cast<uint8_t>(*number_of(r[8])));
      }
    }
    if (!sql("CLOSE evidence")) return false;
    std::vector<uint32_t> counted = counted_versions(evidence);
    if (!copy_uses(evidence, counted)) return false;
    db_rows added, corrected, all;
    if (!sql("SELECT count(*) FROM old_uses", {}, &corrected)) return false;
    // Nothing was counted of those numbers before: all of it is new.
    if (number_of(corrected.at(0).at(0)).value_or(0) == 0) {
      did->added = static_cast<int64_t>(counted.size());
      return count_held(did) && (did->kept -= did->added, true);
    }
    if (!sql("SELECT count(*) FROM (SELECT u.number, u.clas, u.name, "
             "u.start_min, u.end_min FROM labdesk_uses u JOIN changed c USING "
             "(number) WHERE u.lab = $1 EXCEPT ALL SELECT * FROM old_uses) n",
             lab_, &added) ||
        !sql("SELECT count(*) FROM (SELECT * FROM old_uses EXCEPT ALL SELECT "
             "u.number, u.clas, u.name, u.start_min, u.end_min FROM "
             "labdesk_uses u JOIN changed c USING (number) WHERE u.lab = $1) o",
             lab_, &corrected) ||
        !sql("SELECT count(*) FROM labdesk_uses WHERE lab = $1", lab_, &all))
      return false;
    did->added = number_of(added.at(0).at(0)).value_or(0);
    did->corrected = number_of(corrected.at(0).at(0)).value_or(0);
    did->kept = number_of(all.at(0).at(0)).value_or(0) - did->added;
    return true;
  }

  bool finish(uint64_t print) {
    return sql("UPDATE labdesk_labs SET synced = $2, evidence = $3 WHERE lab "
               "= $1",
               {lab_[0], seen_value(),
                db_value::text_of(std::to_string(as_bigint(print)))}) &&
           sql("COMMIT");
  }

  database& db_;
  std::vector<db_value> lab_;
  collector& c_;
  int64_t seen_;
  bool has_dir_;
  const lab_glance* glance_;
  std::optional<int64_t> last_synced_, last_print_;
  std::optional<std::string> row_version_;
};

}  // namespace

bool glance_at_lab(database& db, const std::string& lab, lab_glance* glance) {
  db_rows rows;
  // One statement, one snapshot: the row and the uses as of one moment.
  if (!db.run("SELECT l.xmin::text, (SELECT count(*) FROM labdesk_uses u "
              "WHERE u.lab = l.lab) FROM labdesk_labs l WHERE l.lab = $1",
              {db_value::text_of(lab)}, &rows))
    return false;
  *glance = lab_glance{};
  if (!rows.empty()) {
    glance->row_version = rows.at(0).at(0);
    glance->uses = number_of(rows.at(0).at(1)).value_or(0);
  }
  return true;
}

bool publish(database& db, const std::string& lab, collector& c, int64_t seen,
             bool has_dir, const lab_glance* glance, published* did) {
  publication p(db, lab, c, seen, has_dir, glance);
  if (p.run(did)) return true;
  // Whatever failed, the transaction goes, and with it all that was sent.
  db.roll_back();
  return false;
}

bool central_labs(database& db, std::vector<std::string>* labs) {
  db_rows rows;
  if (!db.run("SELECT lab FROM labdesk_labs ORDER BY lab COLLATE \"C\"", {},
              &rows))
    return false;
  labs->clear();
  for (const auto& r : rows)
    if (r[0]) labs->push_back(*r[0]);
  return true;
}

namespace {

// An array literal of `items`, each quoted, as `item` writes it.
std::string array_literal(
    const std::set<std::string>& items,
    const std::function<std::string(const std::string&)>& item) {
  std::string list = "{";
  for (const std::string& i : items) {
    if (list.size() > 1) list += ',';
    list += '"';
    for (char c : item(i)) {
      if (c == '"' || c == '\\') list += '\\';
      list += c;
    }
    list += '"';
  }
  return list + "}";
}

// The parameters of chosen_where: the labs (UTF-8; none for every lab),
// the first and last minute of the filter's days, and its classes.
std::vector<db_value> chosen_uses(const std::vector<std::string>& labs,
                                  const use_filter& filter) {
  auto day_bound = [](std::optional<int64_t> day, int64_t add) {
    return day ? db_value::text_of(
                     std::to_string((*day + add) * minutes_per_day))
               : db_value{};
  };
  std::vector<db_value> params = {
      labs.empty() ? db_value{}
                   : db_value::text_of(array_literal(
                         {labs.begin(), labs.end()},
                         [](const std::string& lab) { return lab; })),
      day_bound(filter.from_day, 0), day_bound(filter.to_day, 1)};
  // Classes are GBK bytes: each written as bytea's hex.
  params.push_back(filter.classes.empty()
                       ? db_value{}
                       : db_value::text_of(array_literal(
                             filter.classes, [](const std::string& clas) {
                               static const char digits[] = "0123456789abcdef";
                               std::string hex = "\\x";
                               for (unsigned char c : clas) {
                                 hex += digits[c >> 4];
                                 hex += digits[c & 15];
                               }
                               return hex;
                             })));
  return params;
}

// The uses of labdesk_uses u that chosen_uses() chooses.
constexpr const char* chosen_where =
    " WHERE ($1::text[] IS NULL OR u.lab = ANY($1::text[])) AND ($2::bigint "
    "IS NULL OR u.start_min >= $2) AND ($3::bigint IS NULL OR u.start_min < "
    "$3) AND ($4::bytea[] IS NULL OR u.clas = ANY($4::bytea[]))";

// `minutes` (an SQL expression) divided by `by`, rounded down.
std::string floor_div(const std::string& minutes, const std::string& by) {
  return "((" + minutes + ") - (((" + minutes + ") % " + by + " + " + by +
         ") % " + by + ")) / " + by;
}

}  // namespace

bool read_class_minutes(database& db, const std::vector<std::string>& labs,
                        const use_filter& filter, summing what,
                        std::vector<class_minutes>* groups) {
  std::vector<db_value> params = chosen_uses(labs, filter);
  const char* where = chosen_where;
  std::string sql;
  switch (what) {
    case summing::by_length:
      sql = std::string(
                "SELECT u.lab, u.clas, u.end_min - u.start_min, "
                "count(*), 0, 0 FROM labdesk_uses u") +
            where + " GROUP BY 1, 2, 3";
      break;
    case summing::period:
      sql = std::string(
                "SELECT u.lab, u.clas, 0, count(*), min(u.start_min), "
                "max(u.start_min) FROM labdesk_uses u") +
            where + " GROUP BY 1, 2";
      break;
    case summing::hours:
    case summing::weekdays:
    case summing::weekhours: {
      // As the report spreads a use: its whole days (or weeks) give every
      // slot their share; the rest, shorter, falls in the slots it
      // touches, each slot of a use counted once. A rest within a period
      // less one slot touches no slot twice and needs no grouping by use.
      bool hours = what == summing::hours;
      bool weekdays = what == summing::weekdays;
      std::string period = hours ? "1440" : "10080";
      std::string step = weekdays ? "1440" : "60";
      // k counts steps from 1970-01-01, a Thursday.
      std::string slot =
          hours      ? "((k % 24) + 24) % 24"
          : weekdays ? "((k + 3) % 7 + 7) % 7 + 1"
                     : "((" + floor_div("k", "24") +
                           " + 3) % 7 + 7) % 7 * 24 + ((k % 24) + 24) % 24";
      std::string whole = "(u.end_min - u.start_min) / " + period;
      std::string rest = "u.start_min + " + whole + " * " + period;
      std::string spread =
          "SELECT u.lab, u.clas, u.number, u.start_min, u.end_min, " + whole +
          " AS w, " + slot + " AS slot, least(u.end_min, (k + 1) * " + step +
          ") - greatest(" + rest + ", k * " + step +
          ") AS m FROM labdesk_uses u CROSS JOIN LATERAL "
          "generate_series(floor((" +
          rest + ") / " + step + ".0)::bigint, ceil(u.end_min / " + step +
          ".0)::bigint - 1) AS k" + where +
          " AND (u.end_min - u.start_min) % " + period;
      std::string limit = " " + period + " - " + step;
      sql = "SELECT lab, clas, -1, count(*) FILTER (WHERE w > 0), sum(w) * " +
            std::string(weekdays ? "1440" : "60") +
            ", 0 FROM (SELECT u.lab, u.clas, " + whole +
            " AS w FROM labdesk_uses u" + where +
            ") x GROUP BY 1, 2 UNION ALL SELECT lab, clas, slot, count(*) "
            "FILTER (WHERE w = 0 AND m > 0), 0, sum(m) FROM (" +
            spread + " <=" + limit +
            ") y GROUP BY 1, 2, 3 UNION ALL SELECT lab, clas, slot, count(*) "
            "FILTER (WHERE w = 0 AND m > 0), 0, sum(m) FROM (SELECT lab, "
            "clas, w, slot, sum(m) AS m FROM (" +
            spread + " >" + limit +
            ") z GROUP BY lab, clas, number, start_min, end_min, w, slot) v "
            "GROUP BY 1, 2, 3";
      break;
    }
    case summing::marked:
      // Driven from the notes, which are few.
      sql = std::string(
                "SELECT u.lab, u.clas, 0, count(*), 0, 0 FROM "
                "labdesk_notes n JOIN labdesk_uses u ON u.lab = n.lab "
                "AND u.number = n.number AND u.start_min = "
                "n.start_min AND u.end_min = n.end_min") +
            where + " GROUP BY 1, 2";
      break;
  }
  db_rows rows;
  if (!db.run(sql, params, &rows)) return false;
  groups->clear();
  for (const auto& r : rows)
    groups->push_back({*r[0], bytes_of_bytea(*r[1]), *number_of(r[2]),
                       *number_of(r[3]), *number_of(r[4]), *number_of(r[5])});
  return true;
}

bool read_dated_minutes(database& db, const std::vector<std::string>& labs,
                        const use_filter& filter, bool months, bool by_length,
                        std::vector<dated_minutes>* groups) {
  std::string day = floor_div("u.start_min", "1440");
  // A month as its first day: the day less its day of the month.
  std::string key = months ? "(" + day +
                                 ") - extract(day FROM date '1970-01-01' + (" +
                                 day + ")::integer)::bigint + 1"
                           : day;
  std::string length = by_length ? "u.end_min - u.start_min" : "-1";
  std::string sql = "SELECT u.lab, " + key + ", " + length +
                    ", count(*), sum(u.end_min - u.start_min) FROM "
                    "labdesk_uses u" +
                    chosen_where + " GROUP BY 1, 2, 3";
  db_rows rows;
  if (!db.run(sql, chosen_uses(labs, filter), &rows)) return false;
  groups->clear();
  for (const auto& r : rows)
    groups->push_back({*r[0], *number_of(r[1]), *number_of(r[2]),
                       *number_of(r[3]), *number_of(r[4])});
  return true;
}

bool read_peaks(database& db, const std::vector<std::string>& labs,
                const use_filter& filter, bool weekhours,
                std::vector<lab_peak>* peaks) {
  // Who is in changes where a use starts or ends; at one minute the
  // changes add up, so a use ending then and one starting then are never
  // in together. Each span of one count lasts to the next change.
  std::string spans =
      "WITH c AS (SELECT lab, t, sum(d) AS d FROM (SELECT u.lab, u.start_min "
      "AS t, 1 AS d FROM labdesk_uses u" +
      std::string(chosen_where) +
      " AND u.end_min > u.start_min UNION ALL SELECT u.lab, u.end_min, -1 "
      "FROM labdesk_uses u" +
      chosen_where +
      " AND u.end_min > u.start_min) e GROUP BY lab, t), s AS (SELECT lab, t, "
      "sum(d) OVER w AS n, lead(t) OVER w AS next FROM c WINDOW w AS "
      "(PARTITION BY lab ORDER BY t)) ";
  std::string sql;
  if (weekhours) {
    // The hours a span touches, 168 at most: every hour of the week.
    std::string hour = floor_div("t", "60");
    std::string slot = "((" + floor_div("h", "24") +
                       " + 3) % 7 + 7) % 7 * 24 + ((h % 24) + 24) % 24";
    sql = spans + "SELECT lab, " + slot +
          ", max(n), 0 FROM s CROSS JOIN LATERAL generate_series(" + hour +
          ", least(" + floor_div("next - 1", "60") + ", " + hour +
          " + 167)) AS h WHERE n > 0 GROUP BY 1, 2";
  } else {
    // Each day a span touches, and the first minute of the most there.
    sql = spans +
          "SELECT DISTINCT ON (lab, k) lab, k, n, greatest(t, k * 1440) FROM "
          "s CROSS JOIN LATERAL generate_series(" +
          floor_div("t", "1440") + ", " + floor_div("next - 1", "1440") +
          ") AS k WHERE n > 0 ORDER BY lab, k, n DESC, greatest(t, k * 1440)";
  }
  db_rows rows;
  if (!db.run(sql, chosen_uses(labs, filter), &rows)) return false;
  peaks->clear();
  for (const auto& r : rows)
    peaks->push_back(
        {*r[0], *number_of(r[1]), *number_of(r[2]), *number_of(r[3])});
  return true;
}

bool count_outside_opening(
    database& db, const std::vector<std::string>& labs,
    const use_filter& filter, const std::array<std::pair<int, int>, 7>& open,
    std::vector<std::pair<std::string, int64_t>>* counts) {
  std::string hours = "(VALUES ";
  for (size_t d = 0; d < open.size(); ++d)
    hours += (d > 0 ? ", (" : "(") + std::to_string(d + 1) + ", " +
             std::to_string(open[d].first) + ", " +
             std::to_string(open[d].second) + ")";
  hours += ") AS o (weekday, a, b)";
  // Each day's part of a use, split at midnight, against its weekday's
  // hours; k counts days from 1970-01-01, a Thursday.
  std::string sql =
      "SELECT u.lab, count(*) FROM labdesk_uses u" + std::string(chosen_where) +
      " AND u.end_min > u.start_min AND EXISTS (SELECT 1 FROM "
      "generate_series(" +
      floor_div("u.start_min", "1440") + ", " +
      floor_div("u.end_min - 1", "1440") + ") AS k JOIN " + hours +
      " ON o.weekday = ((k + 3) % 7 + 7) % 7 + 1 WHERE greatest(u.start_min, "
      "k * 1440) - k * 1440 < o.a OR least(u.end_min, (k + 1) * 1440) - k * "
      "1440 > o.b) GROUP BY 1";
  db_rows rows;
  if (!db.run(sql, chosen_uses(labs, filter), &rows)) return false;
  counts->clear();
  for (const auto& r : rows) counts->push_back({*r[0], *number_of(r[1])});
  return true;
}

bool each_counted(database& db, const std::string& lab,
                  const use_filter& filter,
                  const std::function<void(const use&)>& each) {
  if (!db.run("DECLARE counted NO SCROLL CURSOR FOR SELECT u.number, u.clas, "
              "u.name, u.start_min, u.end_min FROM labdesk_uses u" +
                  std::string(chosen_where) +
                  " ORDER BY u.number, u.start_min, u.end_min",
              chosen_uses({lab}, filter)))
    return false;
  db_rows rows;
  for (;;) {
    if (!db.run("FETCH 20000 FROM counted", {}, &rows)) return false;
    if (rows.empty()) break;
    for (const auto& r : rows)
      each(use{bytes_of_bytea(*r[0]), bytes_of_bytea(*r[1]),
               bytes_of_bytea(*r[2]), *number_of(r[3]), *number_of(r[4])});
  }
  return db.run("CLOSE counted");
}

bool counted_classes(database& db, const std::string& lab,
                     const use_filter& filter, std::set<std::string>* classes) {
  db_rows rows;
  if (!db.run("SELECT DISTINCT u.clas FROM labdesk_uses u" +
                  std::string(chosen_where),
              chosen_uses({lab}, filter), &rows))
    return false;
  for (const auto& r : rows) classes->insert(bytes_of_bytea(*r[0]));
  return true;
}

bool read_notes(database& db, const std::string& lab, closed_notes* notes) {
  db_rows rows;
  if (!db.run("SELECT number, start_min, end_min, bound FROM labdesk_notes "
              "WHERE lab = $1",
              {db_value::text_of(lab)}, &rows))
    return false;
  for (const auto& r : rows)
    (*notes)[{bytes_of_bytea(*r[0]), *number_of(r[1]), *number_of(r[2])}] =
        static_cast<forgotten_bound>(*number_of(r[3]));
  return true;
}

}  // namespace labdesk
