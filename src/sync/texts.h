/*
 * Holds the wording of what the program prints. Each `{}` is filled in order from the list the
 * caller passes, so changing the number or order of them means changing the calls in main.cc and
 * sync.cc as well.
 */
#ifndef LABDESK_SYNC_TEXTS_H_
#define LABDESK_SYNC_TEXTS_H_

#include <string_view>

#include "platform/encoding.h"

// labdesk-sync's texts, UTF-8 here, GBK on their way out.
namespace labdesk::sync_texts {

inline constexpr std::string_view program{"labdesk-sync"};

// Standard output: what the run did, after the lab's name.
inline constexpr text published_line{
    "{}：新增 {} 次上机，更正 {} 次，已有 {} 次\n"};
// Used when both the added and the corrected counts are zero, so it takes just the lab and the
// count already held.
inline constexpr text nothing_new{"{}：没有新的上机，已有 {} 次\n"};

// Standard error.
inline constexpr text not_published{"未能同步，数据库未改动：{}"};
inline constexpr text second_directory{
    "一个机房只能有一个记录目录：多出的目录未同步"};
inline constexpr text not_a_source{"不是记录目录或归档"};
// Printed once for each source that was cut short, with that source's name in front and the reason
// in the braces.
inline constexpr text cut_short_refused{
    "未能读完，为免把没读到的记录当作已删除，本次未同步：{}"};
// This and the next two become `sync_options::hint`, which is GBK, so the parser converts them
// with `gbk()` first.
inline constexpr text lab_needed{"需要 --lab 给出机房名称"};
inline constexpr text one_lab{"--lab 只能给出一次：每次同步一个机房"};
inline constexpr text bad_lab{"--lab 应为 GBK 能表示、不含控制字符的机房名称"};

inline constexpr text usage{
    "用法：labdesk-sync --lab 机房 [--db 连接串] [目录或归档...]"
    "（详见 labdesk-sync --help）"};
// The exit statuses listed at the end repeat `sync_done`, `sync_partial` and `sync_wrong` from
// sync.h and must change with them.
inline constexpr text help{
    "用法：labdesk-sync --lab 机房 [--db 连接串] [目录或归档...]\n"
    "把一个机房的上机记录发布到学校的 PostgreSQL 数据库，供 labdesk-report "
    "--db 汇总各机房。\n"
    "记录目录连同其 history/、open/closed/ 和 archive/*.tar 一起读取；"
    "另可给出其他归档。不给出时为当前目录。记录目录不会被改动。\n"
    "\n"
    "  --lab 机房      机房名称（必需）\n"
    "  --db 连接串     libpq 的连接串或 URI，如 \"host=db.school "
    "dbname=labdesk\"；\n"
    "                  不给出时按 PGHOST、PGDATABASE 等环境变量和 ~/.pgpass，"
    "与 psql 相同\n"
    "  --help          显示本帮助\n"
    "  --version       显示版本\n"
    "\n"
    "每次同步在一个事务中完成：失败时数据库保持原样，下次同步补上。\n"
    "退出状态：0 已同步；1 已同步，但有文件未计入；2 用法错误或未能同步。\n"};
// LABDESK_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
inline constexpr text version_line{"labdesk-sync (labdesk) " LABDESK_VERSION
                                   "\n"};

}  // namespace labdesk::sync_texts

#endif  // LABDESK_SYNC_TEXTS_H_
