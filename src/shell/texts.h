#ifndef LABDESK_SHELL_TEXTS_H_
#define LABDESK_SHELL_TEXTS_H_

#include <string_view>

#include "platform/encoding.h"

// Every text of the console shell: the menu, its prompts, and what labdesk
// says about its arguments and on standard error.
namespace labdesk::shell_texts {

inline constexpr text menu_lines{
    "\t////////////////////////\n"
    "\t// 输入功能请输入—1  //\n"
    "\t// 计费功能请输入—2  //\n"
    "\t// 改删功能请输入—3  //\n"
    "\t// 查询功能请输入—4  //\n"
    "\t// 退出系统请输入—0  //\n"
    "\t// 清空信息请输入—9  //\n"
    "\t////////////////////////\n"};
inline constexpr text exi_prompt{"\t返回主菜单-1\n\t退出-0\n"};
inline constexpr text count_prompt{"\t请输入要输入学生信息的个数\n"};
inline constexpr text count_too_large{"一次最多输入100个"};
inline constexpr text fee{"\t需:{}元"};
inline constexpr text number_prompt{"\t请输入需修改的学生的学号\n"};
inline constexpr text alter_or_dele{"修改-1\n删除-2\n"};
inline constexpr text query_modes{
    "请确认查询方式；\n\t\t学号-1\n\t\t姓名-2\n\t\t班级-3\n"};
inline constexpr text query_number{"请输入学号\n"};
inline constexpr text query_name{"请输入姓名\n"};
inline constexpr text query_clas{"请输入班级\n"};

// Standard error: each line starts with the program's name.
inline constexpr std::string_view program{"labdesk"};
inline constexpr text dir_gone{"记录目录已被删除，记录无法保存或找到"};
inline constexpr text cannot_enter{"无法进入目录 {}：{}"};  // and why
// The clearing's archive/ cannot be made: and why. Nothing is cleared.
inline constexpr text cannot_archive{"无法创建归档目录，未清除任何文件：{}"};
inline constexpr text usage{
    "用法：labdesk [--help] [--version] [目录]（详见 labdesk --help）"};

inline constexpr text help{
    "用法：labdesk [目录]\n"
    "机房管理员的上机记录：录入（最多一次 100 名学生）、计算一次上机的费用、\n"
    "修改和删除记录、按学号显示记录、按姓名或班级查找记录、清空全部记录。\n"
    "记录保存在目录（默认为当前目录）中，每位学生一个 GBK 文本文件，\n"
    "文件名为学号加“.txt”。清空会删除该目录中所有的 .txt 文件。\n"
    "\n"
    "  --help     显示本帮助并退出\n"
    "  --version  显示版本信息并退出\n"
    "\n"
    "一行中可以连续输入几个回答，它们依次回答后面的提示，例如\n"
    "  2018000001 180101 张三 2019 9 15 14 0 2019 9 15 15 30\n"
    "一次录入一名学生。但一个回答被拒绝时（如学号不是十位、该学生已有记录），\n"
    "这一行其余的输入一并作废，下一个提示从下一行读起。\n"
    "\n"
    "退出状态：0 表示正常结束；1 表示无法写入标准输出；2 表示参数有误或\n"
    "无法进入目录。\n"};
// LABDESK_VERSION is the version the build declares.
inline constexpr text version_line{"labdesk (labdesk) " LABDESK_VERSION "\n"};

}  // namespace labdesk::shell_texts

#endif  // LABDESK_SHELL_TEXTS_H_
