/*
 * Turns a directory's record names into a listing whose name list is never empty, so its size
 * alone cannot tell one record from none.
 */
#include "records/listing.h"

#include "records/record.h"

namespace labdesk {

listing listall(record_dir& dir) {
  listing l;
  l.complete = dir.list(record_suffix, &l.na) == status::ok;
  if (l.na.empty()) {
    l.na.emplace_back();
    l.first_find_failed = true;
  }
  return l;
}

}  // namespace labdesk
