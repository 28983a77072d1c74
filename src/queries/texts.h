/*
 * Defines the messages the record searches print; cannot_open and after_name_match have no line
 * end, so the next text follows on the same line.
 */
#ifndef LABDESK_QUERIES_TEXTS_H_
#define LABDESK_QUERIES_TEXTS_H_

#include "platform/encoding.h"

// Every text of the record queries.
namespace labdesk::query_texts {

inline constexpr text number_not_found{"无该学生信息或学号输入错误\n"};
inline constexpr text name_not_found{"无该学生信息\n"};
inline constexpr text clas_not_found{"无该班级或班级输入错误\n"};
inline constexpr text cannot_open{"cann't"};
inline constexpr text too_short{"error\n"};
inline constexpr text after_name_match{"cannt"};

}  // namespace labdesk::query_texts

#endif  // LABDESK_QUERIES_TEXTS_H_
