#ifndef LABDESK_TESTS_SUPPORT_RECORD_CHECK_H_
#define LABDESK_TESTS_SUPPORT_RECORD_CHECK_H_

#include <string>
#include <string_view>

namespace labdesk::testing {

// Whether `bytes` is a well-formed record as the entry writes it for the
// student number `id`: five labelled GBK lines with CR LF, a 10-byte number,
// a 6-byte class, a name of 1 to 19 bytes and ten time parts of 1 to 4 bytes,
// no value holding white space. Checked independently of the writer.
bool is_well_formed_record(std::string_view bytes, std::string_view id);

// Whether `bytes` is a record of the student number `id` that the reports
// count: five labelled lines with CR LF (any class and name), each time
// part 1 to 4 ASCII digits, both days real calendar days, the end (hours
// and minutes carried) not before the start. Worked out independently of
// the program's own reading.
bool is_record_of(std::string_view bytes, std::string_view id);

// A well-formed record with the times of the worked example (2019-1-10,
// 8:30 to 10:05), its bytes written out here rather than by the program.
// `name` is GBK.
std::string sample_record(std::string_view id, std::string_view clas,
                          std::string_view name);

// The five labelled lines of a record of `id`, class 180101, named `name`
// (ASCII), as an attendant retypes them at choice 3: UTF-8 on one line,
// for the use of 2019-1-10 from 8:30 to 10:35. And the bytes it writes.
std::string retyped_record(std::string_view id, std::string_view name);
std::string retyped_record_bytes(std::string_view id, std::string_view name);

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_RECORD_CHECK_H_
