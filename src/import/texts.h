/*
 * Holds the program's wording as constants, so that the code that reports only picks a text and
 * fills its {} places. The places carry no names: their number and order are a contract with the
 * callers, and a reworded text must keep both. Texts for standard output bring their own newline
 * or are joined into a line closed by line_end; those for standard error have none at their end.
 */
#ifndef LABDESK_IMPORT_TEXTS_H_
#define LABDESK_IMPORT_TEXTS_H_

#include <string_view>

#include "platform/encoding.h"

// labdesk-import's texts, UTF-8 here, GBK on their way out.
namespace labdesk::import_texts {

// run's streams take the name from here, but parse_import_options spells it out for itself; a
// change has to be made in both.
inline constexpr std::string_view program{"labdesk-import"};

// Standard output: the run in one line, and a note.
inline constexpr text imported{"已导入 {} 次上机"};
inline constexpr text would_import{"试运行：将导入 {} 次上机"};
// Begins with a comma, as do its neighbours with their own punctuation, because it continues a
// line that opened with the count of imports.
inline constexpr text and_held{"，已有 {} 行"};
inline constexpr text and_refused{"，拒绝 {} 行"};
inline constexpr text nothing_written{"；未写入任何文件"};
inline constexpr text line_end{"\n"};
inline constexpr text would_write{"将写入 history/{}\n"};
inline constexpr text odd_clas_note{
    "其中 {} 次上机的班级不是 6 个字节：已导入，但 labdesk "
    "按姓名查询找不到它们\n"};

// Standard error, after the program's name and the file or row.
inline constexpr text row_at{"第 {} 行"};
inline constexpr text cannot_open{"无法读取：{}"};
inline constexpr text not_a_workbook{"以 zip 开头，但不是 xlsx 工作簿：{}"};
inline constexpr text no_workbook{"不是 xlsx 工作簿（缺少 {}）"};
inline constexpr text torn_workbook{"工作簿不完整，其后的行未读：{}"};
inline constexpr text bad_xml{"工作簿中的 XML 有误，其后的行未读：{}"};
// First the name asked for, then the names the workbook has.
inline constexpr text no_such_sheet{"没有名为「{}」的工作表；有：{}"};
inline constexpr text torn_quote{"第 {} 行起的引号没有闭合，这一行未导入"};
// First how many leading rows were searched, then the content of the first row.
inline constexpr text no_heads{
    "找不到学号、上机时间和下机时间的表头（前 {} 行中没有）；第一行是：{}"};
inline constexpr text no_clas_or_name{"表头中没有班级或姓名：{}"};
inline constexpr text empty_file{"没有任何行"};
inline constexpr text cannot_write{"无法写入 history/，其后的行未导入：{}"};
// Takes the other row and then the student number, in the same order as would_overlap, which
// differs only in saying that the rows will be imported.
inline constexpr text overlaps{
    "与 {}是学号 {} 重叠的两次上机：两行都已导入，报表计后一行"};
inline constexpr text would_overlap{
    "与 {}是学号 {} 重叠的两次上机：两行都将导入，报表计后一行"};

// Why a row is refused, after its line or cell.
inline constexpr text fault_undecodable{"既不是 UTF-8 也不是 GBK 文本"};
inline constexpr text fault_no_number{"没有学号"};
inline constexpr text fault_number{"学号不是 10 位数字：{}"};
inline constexpr text fault_no_clas{"没有班级"};
inline constexpr text fault_no_name{"没有姓名"};
inline constexpr text fault_not_gbk{"含有 GBK 无法表示的字符：{}"};
inline constexpr text fault_control{"含有控制字符"};
// The limit counts bytes, not characters: in GBK nine Chinese characters take 18 bytes and ten
// take 20.
inline constexpr text fault_name_long{"姓名超过 19 个字节：{}"};
inline constexpr text fault_no_start{"没有上机时间"};
inline constexpr text fault_bad_start{"上机时间无法识别：{}"};
inline constexpr text fault_no_end{"没有下机时间"};
inline constexpr text fault_bad_end{"下机时间无法识别：{}"};
inline constexpr text fault_bad_date{"日期无法识别：{}"};
// A use from 23:00 to 01:00 lands here when date and times have separate columns, hence the
// pointer to the option.
inline constexpr text fault_end_before{
    "下机时间早于上机时间（跨过午夜的上机请用 --overnight）"};

// Shown by say_usage only when the options carry no hint. The syntax is repeated in the help and
// follows long_options, so a new option touches all three.
inline constexpr text usage{
    "用法：labdesk-import [--dry-run] [--sheet 工作表] [--overnight] 文件... "
    "[--into 目录]（详见 labdesk-import --help）"};
// The line breaks are set by hand inside the text, and the literals simply join, so a piece
// without \n runs on into the next.
inline constexpr text help{
    "用法：labdesk-import [--dry-run] [--sheet 工作表] [--overnight] 文件... "
    "[--into 目录]\n"
    "把旧的上机登记表（CSV 或 "
    "xlsx）中的每次上机，作为导入的版本写进目录（默认\n"
    "为当前目录）的 history/：学号.年月日-时分秒.imported.txt。目录中的记录一\n"
    "概不动；报表像计入被替换的版本一样计入这些上机。\n"
    "\n"
    "按表头认列，中英文皆可，次序不限：学号/number、班级/class、姓名/name，\n"
    "以及 上机时间/start 和 下机时间/end（日期和时间在一格中），或 日期/date\n"
    "和 上机/开始/start、下机/结束/end（当天的时间）。表头上方的标题行、合计\n"
    "及其后的行、不认识的列（费用、时长、备注等）都不读，所以\n"
    "labdesk-report --by none 输出的 CSV 和 xlsx 可以原样导入。CSV 为 UTF-8\n"
    "（可带 BOM）或 GBK，以逗号、分号或制表符分隔；xlsx 读第一个工作表。\n"
    "\n"
    "  --dry-run        只检查，列出将写入的文件，什么也不写\n"
    "  --sheet 工作表   读 xlsx 中这个名称的工作表\n"
    "  --overnight      日期/上机/下机 格式中，下机早于上机表示次日下机\n"
    "  --into 目录      导入到这个记录目录\n"
    "  --help           显示本帮助并退出\n"
    "  --version        显示版本信息并退出\n"
    "\n"
    "每一行都像录入一样检查（10 位数字的学号、GBK 能表示的文字、姓名不超过\n"
    "19 "
    "个字节、下机不早于上机）；拒绝的行在标准错误上注明行号或单元格和原因，\n"
    "不写入。目录中已有相同内容（记录或 history/ 中的版本）的行跳过，所以同一\n"
    "文件导入两次是安全的。\n"
    "\n"
    "退出状态：0 表示每一行都已导入或已有；1 表示有行被拒绝或未写入、或有文件\n"
    "无法读取；2 表示用法错误，或没有一个文件能读。\n"};
// LABDESK_VERSION has to be a macro for a string literal, since it is joined to its neighbours at
// compile time.
inline constexpr text version_line{"labdesk-import (labdesk) " LABDESK_VERSION
                                   "\n"};

}  // namespace labdesk::import_texts

#endif  // LABDESK_IMPORT_TEXTS_H_
