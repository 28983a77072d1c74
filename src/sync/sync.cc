#include "sync/sync.h"

#include "central/store.h"
#include "central/texts.h"
#include "platform/beside.h"
#include "sync/texts.h"

namespace labdesk {

using namespace sync_texts;

std::string grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

int run_sync(const std::string& lab, const std::vector<record_source>& sources,
             int64_t seen, database& db, printer& out, printer& err) {
  size_t directories = 0;
  for (const record_source& s : sources) directories += s.dir != nullptr;
  use_filter every;
  collector c(every, err, directories, true);
  gbk_codec codec;
  std::string lab_utf8 = codec.to_utf8(lab).value_or(lab);
  // The database is looked at while the files are read, so that its round
  // trips and its count of the lab's uses take no time of their own; it is
  // changed only once they have been read.
  int version = 0;
  schema_state schema = schema_state::failed;
  lab_glance glance;
  bool glanced = false, read = true;
  run_beside(
      [&] {
        for (const record_source& s : sources)
          if (!c.collect(s)) {
            read = false;
            return;
          }
      },
      [&] {
        schema = prepare_schema(db, false, &version);
        glanced = schema == schema_state::ready &&
                  glance_at_lab(db, lab_utf8, &glance);
      });
  if (!read) return sync_wrong;
  // A listing cut short would take every record it missed for deleted.
  if (!c.cut().empty()) {
    for (const cut_short& cut : c.cut())
      say(err, cut.source->name, cut_short_refused, {cut.reason});
    return sync_wrong;
  }
  if (schema != schema_state::ready && schema != schema_state::newer)
    schema = prepare_schema(db, true, &version);
  switch (schema) {
    case schema_state::ready:
    case schema_state::absent:
      break;
    case schema_state::newer:
      say(err, "", central_texts::schema_newer,
          {std::to_string(version), std::to_string(central_schema)});
      return sync_wrong;
    case schema_state::failed:
      say(err, "", not_published, {gbk_or_as_is(db.error())});
      return sync_wrong;
  }
  published did;
  if (!publish(db, lab_utf8, c, seen, directories > 0,
               glanced ? &glance : nullptr, &did)) {
    say(err, "", not_published, {gbk_or_as_is(db.error())});
    return sync_wrong;
  }
  if (did.added == 0 && did.corrected == 0)
    out.print(nothing_new, {lab, grouped(did.kept)});
  else
    out.print(published_line, {lab, grouped(did.added), grouped(did.corrected),
                               grouped(did.kept)});
  return c.faults() == 0 ? sync_done : sync_partial;
}

}  // namespace labdesk
