#ifndef LABDESK_COUNTING_TEXTS_H_
#define LABDESK_COUNTING_TEXTS_H_

#include "platform/encoding.h"

// What the reading of records' evidence says of what it does not count,
// after the name of the entry or source.
namespace labdesk::counting_texts {

// Why a listed entry is not counted, after its name.
inline constexpr text cannot_read{"无法读取：{}"};
inline constexpr text too_big{"超过 1 MiB，不是记录"};
inline constexpr text is_directory{"是目录，不是记录文件"};
inline constexpr text is_fifo{"是命名管道，不是记录文件"};
inline constexpr text is_socket{"是套接字，不是记录文件"};
inline constexpr text is_device{"是设备，不是记录文件"};
inline constexpr text dangling_link{"是符号链接，但它指向的文件不存在"};
inline constexpr text link_loop{"是循环的符号链接"};
inline constexpr text is_link_member{"是归档中的链接，不是记录文件"};
inline constexpr text is_nested_member{"不在归档的顶层，不是记录文件"};
inline constexpr text cannot_look{"无法查看：{}"};

// A file of a history that holds no version: why, and it counts in
// nothing.
inline constexpr text history_not_counted{"{}，未计入"};

// Counted, but labdesk's searches read at fixed bytes and miss it.
inline constexpr text missed_by_name{
    "已计入，但班级不是 6 个字节，labdesk 按姓名查询找不到这条记录"};
inline constexpr text missed_by_class_and_name{
    "已计入，但学号不是 10 个字节，labdesk 按班级和按姓名查询都找不到这条记录"};

// A source, after its name.
inline constexpr text cannot_list{"无法读取该目录：{}"};
inline constexpr text listing_cut_short{"未能读完该目录，报告可能不全：{}"};
inline constexpr text cannot_read_archive{"无法读取该归档：{}"};
inline constexpr text directories_differ{
    "各目录中这个学号的记录不同：修改时间最晚的一条为当前记录"};
inline constexpr text archive_time_guessed{
    "归档中没有归档时间，名称中也没有：按其中最新的文件计为 {} 的记录"};

}  // namespace labdesk::counting_texts

#endif  // LABDESK_COUNTING_TEXTS_H_
