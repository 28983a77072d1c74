#ifndef LABDESK_CHECKIN_TEXTS_H_
#define LABDESK_CHECKIN_TEXTS_H_

#include <string_view>

#include "platform/encoding.h"

// Every text of labdesk-checkin; the questions for a new student are the
// entry's own (record_texts).
namespace labdesk::checkin_texts {

inline constexpr std::string_view program{"labdesk-checkin"};

// The desk.
inline constexpr text banner{
    "签到台：刷卡或输入学号后按回车签到，再刷一次签退；直接按回车查看在场的学"
    "生。\n"};
inline constexpr text scan_prompt{"请刷卡或输入学号："};
// At the end of input (Ctrl-D): the prompt's line ended, so that the
// shell's prompt starts a line of its own.
inline constexpr text input_ended{"\n"};
inline constexpr text new_student{"新同学 {}，请输入班级和姓名\n"};
inline constexpr text question_dropped{"（未回答，按新的刷卡处理）\n"};
inline constexpr text signed_in{"签到 {}：{} {} {}\n"};
inline constexpr text signed_out{"签退 {}：{} {}，{} 至 {}，{} 分钟{}\n"};
inline constexpr text fee_part{"，费用 {} 元"};
inline constexpr text read_twice{"{} 刚刚已{}，这次刷卡不计\n"};
inline constexpr text did_sign_in{"签到"};
inline constexpr text did_sign_out{"签退"};
// A use closed as forgotten: its mark, then as a sign-out says it.
inline constexpr text forgotten_closed{"{}：{} {}，{} 至 {}，{} 分钟{}\n"};
// --close-all, of a use begun after its --at.
inline constexpr text after_at{"未签退：{} {}，{} 签到，晚于 --at 的 {}\n"};
inline constexpr text in_elsewhere{"{} 已在另一个签到台签到\n"};
inline constexpr text sign_in_failed{"签到失败，请重试\n"};
inline constexpr text sign_out_failed{"签退失败，请重试\n"};
inline constexpr text nobody_in{"现在没有人在场\n"};
inline constexpr text who_is_in{"在场 {} 人：\n"};
inline constexpr text head_number{"学号"};
inline constexpr text head_name{"姓名"};
inline constexpr text head_clas{"班级"};
inline constexpr text head_since{"签到"};
inline constexpr text head_minutes{"分钟"};
inline constexpr text closed_count{"共签退 {} 人\n"};

// Standard error, after the program's name and a file's name.
inline constexpr text cannot_write{"无法写入：{}"};
inline constexpr text cannot_read{"无法读取：{}"};
inline constexpr text not_an_open_use{"不是签到文件，未处理"};

// The command line.
inline constexpr text usage{
    "用法：labdesk-checkin [--price 元] [--block N] [--minimum N] "
    "[--max-hours N] [--closing HH:MM] [目录]\n"
    "  或：labdesk-checkin --close-all [--at HH:MM] [目录]"
    "（详见 labdesk-checkin --help）"};
// A value the command line refuses: the option, and what it takes.
inline constexpr text usage_hint{"{}（用法见 labdesk-checkin --help）"};
inline constexpr text bad_price{
    "--price 应为 0 到 10000000000000 元、至多两位小数，如 0.05"};
inline constexpr text bad_block{"--block 应为 1 到 1000000000 的整数"};
inline constexpr text bad_minimum{"--minimum 应为 0 到 1000000000 的整数"};
inline constexpr text bad_max_hours{"--max-hours 应为 1 到 8784 的整数"};
inline constexpr text bad_at{"--at 应为一天中的时间 HH:MM，如 17:30"};
inline constexpr text bad_closing{"--closing 应为一天中的时间 HH:MM，如 21:00"};
inline constexpr text at_only_close_all{"--at 只用于 --close-all"};
inline constexpr text cannot_list{"无法读取该目录：{}"};
inline constexpr text help{
    "用法：labdesk-checkin [--price 元] [--block N] [--minimum N] "
    "[--max-hours N] [--closing HH:MM] [目录]\n"
    "  或：labdesk-checkin --close-all [--at HH:MM] [目录]\n"
    "签到台：在目录（默认为当前目录）中，学生刷卡或输入学号签到，再刷一次签退，"
    "\n"
    "签退时按 labdesk 录入的格式写下这次上机的记录（已有记录的，原记录留在\n"
    "history/ 中）。直接按回车列出在场的学生。签到中的上机保存在 open/ 中。\n"
    "签到超过 --max-hours "
    "小时，或过了签到后的第一个闭馆时间，还没有签退的上机\n"
    "是忘记签退：在签到台启动时、每次刷卡时和 --close-all "
    "时，按签到时间加上限\n"
    "与闭馆时间中较早的一个签退，记在 open/closed/ 中，报告里标为忘记签退。\n"
    "\n"
    "  --price 元       每分钟的价格，签退时显示费用（0 到 10000000000000，\n"
    "                   至多两位小数）\n"
    "  --block N        按开始的每 N 分钟计费（1 到 1000000000，默认 1）\n"
    "  --minimum N      每次至少按 N 分钟计费（0 到 1000000000，默认 0）\n"
    "  --max-hours N    签到超过 N 小时（1 到 8784，默认 12）视为忘记签退\n"
    "  --closing HH:MM  闭馆时间：过了签到后的第一个闭馆时间视为忘记签退\n"
    "  --close-all      为所有签到中的学生签退，列出写下的记录；未给出\n"
    "                   --max-hours、--closing 时按签到台保存的设置\n"
    "  --at HH:MM       与 --close-all 一起：按今天的这个时间签退；在这个时间\n"
    "                   以后签到的学生不签退\n"
    "  --help           显示本帮助并退出\n"
    "  --version        显示版本信息并退出\n"
    "\n"
    "退出状态：0 表示全部完成；1 表示有签到或签退未能写下（原因写在标准错误\n"
    "上）；2 表示用法错误或目录无法使用。\n"};
inline constexpr text version_line{"labdesk-checkin (labdesk) " LABDESK_VERSION
                                   "\n"};

}  // namespace labdesk::checkin_texts

#endif  // LABDESK_CHECKIN_TEXTS_H_
