#ifndef LABDESK_BILLING_TEXTS_H_
#define LABDESK_BILLING_TEXTS_H_

#include <string_view>

// Every text of the billing layer: the characters an amount is written in
// words with, as a bill's payment rules have them.
namespace labdesk::billing_texts {

inline constexpr std::string_view digits[] = {"零", "壹", "贰", "叁", "肆",
                                              "伍", "陆", "柒", "捌", "玖"};
// Within four digits, the tens, hundreds and thousands.
inline constexpr std::string_view places[] = {"", "拾", "佰", "仟"};
inline constexpr std::string_view wan = "万";
inline constexpr std::string_view yi = "亿";
inline constexpr std::string_view yuan = "元";
inline constexpr std::string_view jiao = "角";
inline constexpr std::string_view fen = "分";
inline constexpr std::string_view whole = "整";

}  // namespace labdesk::billing_texts

#endif  // LABDESK_BILLING_TEXTS_H_
