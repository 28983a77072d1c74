#include "records/listing.h"

#include "records/record.h"

namespace labdesk {

listing listall(record_dir& dir) {
  std::optional<std::vector<std::string>> names = dir.list(record_suffix);
  if (!names || names->empty()) return listing{{std::string()}, true};
  return listing{std::move(*names), false};
}

}  // namespace labdesk
