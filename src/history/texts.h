#ifndef LABDESK_HISTORY_TEXTS_H_
#define LABDESK_HISTORY_TEXTS_H_

#include <string_view>

#include "platform/encoding.h"

// labdesk-history's texts, UTF-8 here, GBK on their way out.
namespace labdesk::history_texts {

inline constexpr std::string_view program{"labdesk-history"};

// The listing's columns, and what stands in the first for a record that
// is there now.
inline constexpr text head_left{"离开时间"};
inline constexpr text head_why{"原因"};
inline constexpr text head_number{"学号"};
inline constexpr text head_clas{"班级"};
inline constexpr text head_name{"姓名"};
inline constexpr text head_start{"上机时间"};
inline constexpr text head_end{"下机时间"};
inline constexpr text head_version{"版本"};
inline constexpr text current{"当前记录"};
inline constexpr text why_replaced{"被替换"};
inline constexpr text why_deleted{"被删除"};
inline constexpr text why_withdrawn{"已撤回"};
inline constexpr text why_reinstated{"恢复计入"};
inline constexpr text why_imported{"导入"};
// Before a version's name, on a line of its own: when it left, or when it
// was withdrawn or reinstated.
inline constexpr text left_on{"{}  "};
inline constexpr text no_versions{"历史中没有版本\n"};

// Standard output: what was done.
inline constexpr text put_back_done{"已将 {} 放回为 {}\n"};
inline constexpr text put_back_kept{
    "已将 {} 放回为 {}，原来的记录已存入历史：{}\n"};
inline constexpr text already_current{"{} 已是当前记录，未改动\n"};
inline constexpr text withdrawn{"已撤回 {}：报告不再计入这次上机（记为 {}）\n"};
inline constexpr text reinstated{
    "已恢复计入 {}：报告又计入这次上机（记为 {}）\n"};

// Standard error, after the program's name and what a line is about.
inline constexpr text cannot_list{"无法读取该目录：{}"};
inline constexpr text no_history{"没有历史"};
inline constexpr text not_in_history{"历史中没有这个版本"};
inline constexpr text not_a_version{"不是历史版本：{}"};
inline constexpr text not_a_record{"不是记录：{}"};
inline constexpr text not_regular{"不是普通文件"};
inline constexpr text is_link{"是符号链接，不是历史中的文件本身"};
inline constexpr text too_big{"超过 1 MiB，不是记录"};
inline constexpr text cannot_read{"无法读取：{}"};
inline constexpr text already_withdrawn{
    "已经撤回：要让报告重新计入，请用 --put-back 放回这个撤回"};
inline constexpr text is_the_record{
    "与现在的记录 {} 相同：要让报告不再计入，请在 labdesk 中删除这条记录"};
inline constexpr text cannot_reinstate{"无法恢复计入：{}"};
inline constexpr text cannot_keep{"原来的记录无法存入历史，未放回：{}"};
inline constexpr text cannot_put_back{"无法放回，原来的记录未改动：{}"};
inline constexpr text cannot_withdraw{"无法撤回：{}"};

inline constexpr text usage{
    "用法：labdesk-history [--student 学号] [目录]\n"
    "  或：labdesk-history --put-back 版本 [目录]\n"
    "  或：labdesk-history --withdraw 版本 [目录]（详见 labdesk-history "
    "--help）"};
inline constexpr text help{
    "用法：labdesk-history [--student 学号] [目录]\n"
    "  或：labdesk-history --put-back 版本 [目录]\n"
    "  或：labdesk-history --withdraw 版本 [目录]\n"
    "列出记录目录（默认为当前目录）history/ "
    "中保存的每个历史版本：被修改替换或\n"
    "被删除的记录，最新的在前；或者把一个版本放回为记录，或撤回一个版本。\n"
    "\n"
    "  --student 学号       只列出该学生的版本，当前记录列在最前\n"
    "  --put-back 版本      把该版本的内容恢复为记录；当前另有记录时，先把它\n"
    "                       存入历史（被替换），什么都不会丢失；放回一个撤回\n"
    "                       则是恢复计入它\n"
    "  --withdraw 版本      撤回一个版本（比如日期输错的那一次）：在历史中加\n"
    "                       一个内容相同的撤回，报告不再计入它\n"
    "  --help               显示本帮助并退出\n"
    "  --version            显示版本信息并退出\n"
    "\n"
    "版本是 history/ 中的文件名，如 2018000001.20191015-143000.replaced.txt。\n"
    "\n"
    "退出状态：0 表示完成；1 表示有一部分未完成（原因写在标准错误上）；2 表示\n"
    "用法错误、版本不在历史中或目录无法读取。\n"};
// LABDESK_VERSION is the version the build declares.
inline constexpr text version_line{"labdesk-history (labdesk) " LABDESK_VERSION
                                   "\n"};

}  // namespace labdesk::history_texts

#endif  // LABDESK_HISTORY_TEXTS_H_
