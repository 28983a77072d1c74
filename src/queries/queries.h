#ifndef LABDESK_QUERIES_QUERIES_H_
#define LABDESK_QUERIES_QUERIES_H_

#include <string_view>

#include "platform/console.h"
#include "platform/record_dir.h"

namespace labdesk {

// Shows the record of the typed student number, or says there is none.
void find1(console& con, record_dir& dir, std::string_view id2);

// Shows every record whose name line holds exactly the typed name.
void find2(console& con, record_dir& dir, std::string_view name2);

// Shows every record whose class line holds exactly the typed class.
void find3(console& con, record_dir& dir, std::string_view clas2);

}  // namespace labdesk

#endif  // LABDESK_QUERIES_QUERIES_H_
