#ifndef LABDESK_RECORDS_LISTING_H_
#define LABDESK_RECORDS_LISTING_H_

#include <string>
#include <vector>

#include "platform/record_dir.h"

namespace labdesk {

// The record files of a directory, as the clearing sees them.
struct listing {
  // The names in byte order. When the first find failed it holds one empty
  // name, which names no file.
  std::vector<std::string> na;
  // No record file was found, or the directory could not be read.
  bool first_find_failed = false;
  // The directory was read to its end: no record file was left out.
  bool complete = true;
};

// Lists every regular file (or link to one) whose name ends in ".txt".
listing listall(record_dir& dir);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_LISTING_H_
