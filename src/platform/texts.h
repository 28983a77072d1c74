#ifndef LABDESK_PLATFORM_TEXTS_H_
#define LABDESK_PLATFORM_TEXTS_H_

#include "platform/encoding.h"

// Every text of the platform layer: the console's refusals and the reasons
// the system gives for a failure.
namespace labdesk::platform_texts {

inline constexpr text not_a_number{"\t请输入整数\n"};
inline constexpr text not_storable{"\t输入含有无法保存的字符，请重新输入\n"};

// Standard output could not be written: and the reason.
inline constexpr text cannot_write_output{"无法写入标准输出：{}"};

// The command line: what is wrong, and the program whose help tells more.
inline constexpr text usage_hint{"{}（用法见 {} --help）"};
inline constexpr text needs_value{"需要一个值"};
inline constexpr text unknown_option{"是无法识别的选项"};
// The directory a program was given: and the reason.
inline constexpr text cannot_list{"无法读取该目录：{}"};

// Memory ran out: nothing of the run can be trusted.
inline constexpr text out_of_memory{"内存不足，未能完成"};

// Reasons, after a file's name and a colon.
inline constexpr text no_such_entry{"不存在"};
inline constexpr text no_permission{"权限不足"};
inline constexpr text too_many_open{"打开的文件过多"};
inline constexpr text io_error{"输入输出错误"};
inline constexpr text disk_full{"磁盘已满"};
inline constexpr text over_quota{"超出磁盘配额"};
inline constexpr text read_only_fs{"文件系统只读"};
inline constexpr text not_a_directory{"不是目录"};
inline constexpr text is_a_directory{"是目录"};
inline constexpr text link_loop{"符号链接循环"};
inline constexpr text name_too_long{"名称过长"};
inline constexpr text stale_handle{"网络文件句柄已失效"};
inline constexpr text file_too_big{"文件过大"};
inline constexpr text broken_pipe{"管道已断开"};
inline constexpr text not_open{"未打开"};
inline constexpr text other_file_system{"不在同一个文件系统上"};
inline constexpr text already_there{"同名文件已存在"};
inline constexpr text busy{"正被占用"};
inline constexpr text not_empty{"目录不是空的"};
inline constexpr text not_supported{"该文件系统不支持这一操作"};
inline constexpr text invalid{"参数无效"};

}  // namespace labdesk::platform_texts

#endif  // LABDESK_PLATFORM_TEXTS_H_
