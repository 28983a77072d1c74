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

// A well-formed record with the times of the worked example (2019-1-10,
// 8:30 to 10:05), its bytes written out here rather than by the program.
// `name` is GBK.
std::string sample_record(std::string_view id, std::string_view clas,
                          std::string_view name);

}  // namespace labdesk::testing

#endif  // LABDESK_TESTS_SUPPORT_RECORD_CHECK_H_
