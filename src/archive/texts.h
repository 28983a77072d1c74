/*
 * Holds the user-visible wording of labdesk-archive as compile-time constants, shared by the code
 * that archives, restores and runs the command. Each {} is filled from the list of values passed
 * along with the text, so the number and order of the placeholders must match the callers. Texts
 * for standard output end in their own newline; those for standard error do not.
 */
#ifndef LABDESK_ARCHIVE_TEXTS_H_
#define LABDESK_ARCHIVE_TEXTS_H_

#include <string_view>

#include "platform/encoding.h"

// labdesk-archive's texts, UTF-8 here, GBK on their way out.
namespace labdesk::archive_texts {

inline constexpr std::string_view program{"labdesk-archive"};

// Standard output: one line for the whole run.
inline constexpr text nothing_to_archive{"无记录可归档\n"};
inline constexpr text archived{"已将 {} 个文件归档到 {}\n"};
// Filled with the files archived, the archive's path and the files removed, in that order;
// rewording must keep it or change the call in run().
inline constexpr text archived_and_removed{
    "已将 {} 个文件归档到 {}，并从目录中删除了其中 {} 个\n"};
inline constexpr text restored{"已从归档恢复 {} 个文件\n"};
// Used only when at least one file was skipped; otherwise the shorter text above is printed.
inline constexpr text restored_and_skipped{
    "已从归档恢复 {} 个文件，跳过了 {} 个内容相同的文件\n"};

// Standard error, after the program's name and the name a line is about.
inline constexpr text cannot_list{"无法读取该目录：{}"};
inline constexpr text listing_cut_short{
    "未能读完该目录，未列出的文件未归档：{}"};
inline constexpr text cannot_read{"无法读取，未归档：{}"};
inline constexpr text too_big{"超过 16 MiB，未归档"};
inline constexpr text name_refused{"归档格式无法保存这个名称，未归档"};
inline constexpr text not_a_directory_or_file{"不是普通文件或目录"};
inline constexpr text cannot_make_dir{"无法创建归档目录：{}"};
inline constexpr text cannot_write{"无法写入归档，未删除任何文件：{}"};
inline constexpr text read_back_differs{"读回的归档与文件不符，未删除任何文件"};
inline constexpr text changed_kept{"归档后已被改动，未删除"};
inline constexpr text cannot_remove{"无法删除：{}"};
inline constexpr text held_kept{
    "上次清除中途停止时移开的文件无法放回（同名文件已存在），留在 {}"};
inline constexpr text held_into_history{
    "上次清除中途停止时移开的记录无法放回（同名文件已存在），已作为离开的版本放"
    "入历史：{}"};
// Covers an archive that cannot be opened, one whose reading cannot start, and one that cannot be
// rewound for the second pass.
inline constexpr text cannot_open_archive{"无法读取该归档：{}"};
// Members read before the break are still put back, so this line can come with a nonzero restored
// count.
inline constexpr text torn_archive{"归档不完整，其后的成员未恢复：{}"};
// Said when the existing file differs or cannot be read for comparison; an equal one is only
// counted as skipped.
inline constexpr text exists_kept{"已存在，未恢复"};
inline constexpr text not_a_record_name{"不是目录中的记录文件名，未恢复"};
inline constexpr text not_a_regular_member{
    "不是普通文件（链接、目录或设备），未恢复"};
// The size is typed into the wording here and in too_big, so changing max_archived_bytes means
// editing both.
inline constexpr text member_too_big{"超过 16 MiB，未恢复"};
// Tested before the record-name rule, so a name that breaks both gets this reason.
inline constexpr text name_has_control{"名称含有控制字符，未恢复"};
inline constexpr text cannot_restore{"无法恢复：{}"};

inline constexpr text usage{
    "用法：labdesk-archive [--clear] [--to 归档目录] [目录]\n"
    "  或：labdesk-archive --restore 归档 [目录]（详见 labdesk-archive "
    "--help）"};
inline constexpr text open_left{
    "还有 {} 名学生已签到、未签退：签到中的上机不是记录，未归档，留在原处"};
inline constexpr text forgotten_left{
    "另有 {} 次忘记签退的上机：签到台下次刷卡或 --close-all "
    "时按上限签退，未归档，留在原处"};
// The options and exit statuses described here are a promise to users: keep them in step with
// parse_archive_options() and the archive_* status values.
inline constexpr text help{
    "用法：labdesk-archive [--clear] [--to 归档目录] [目录]\n"
    "  或：labdesk-archive --restore 归档 [目录]\n"
    "把目录（默认为当前目录）中清空时会删除的每个 .txt 文件，连同其 history/\n"
    "中的旧版本，写进一个 tar 归档 归档目录/labdesk-年月日-时分秒.tar（归档\n"
    "目录默认为 目录/archive），写完后同步并逐个读回核对。\n"
    "\n"
    "  --clear          归档核对无误后，删除内容仍与归档相同的文件；归档后被\n"
    "                   改动的文件保留，并在标准错误上列出\n"
    "  --to 归档目录    归档写在这里\n"
    "  --restore 归档   把归档中的记录文件和旧版本放回目录，不覆盖任何文件：\n"
    "                   内容相同的跳过，不同的列出\n"
    "  --help           显示本帮助并退出\n"
    "  --version        显示版本信息并退出\n"
    "\n"
    "退出状态：0 表示全部完成；1 表示有文件未归档、未删除或未恢复（名称和\n"
    "原因写在标准错误上）；2 表示用法错误、目录无法读取或归档无法写成（此时\n"
    "不删除任何文件）。\n"};
// LABDESK_VERSION is joined by literal concatenation, so it must be defined as a string literal
// wherever this header is included.
inline constexpr text version_line{"labdesk-archive (labdesk) " LABDESK_VERSION
                                   "\n"};

}  // namespace labdesk::archive_texts

#endif  // LABDESK_ARCHIVE_TEXTS_H_
