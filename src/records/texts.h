#ifndef LABDESK_RECORDS_TEXTS_H_
#define LABDESK_RECORDS_TEXTS_H_

#include "platform/encoding.h"

// Every text of the record store, on the console and in record files.
namespace labdesk::record_texts {

// Labels and units of a record file.
inline constexpr text label_id{"学号:"};
inline constexpr text label_clas{"班级:"};
inline constexpr text label_name{"姓名:"};
inline constexpr text label_begin{"上机时间:"};
inline constexpr text label_end{"下机时间:"};
inline constexpr text unit_year{"年"};
inline constexpr text unit_month{"月"};
inline constexpr text unit_day{"日"};
inline constexpr text unit_hour{"时"};
inline constexpr text unit_minute{"分"};

// Entry.
inline constexpr text number_prompt{"请输入学生学号(学号为十位数):"};
inline constexpr text bad_number{"输入的学号错误\n"};
inline constexpr text record_exists{
    "\t'之前存储过该同学信息，若想增添请进入改删功能'\n"};
inline constexpr text clas_prompt{"请输入学生班级(班级为六位数):"};
inline constexpr text bad_clas{"输入的班级错误"};
inline constexpr text name_prompt{"请输入学生姓名:"};
inline constexpr text bad_name{"输入的姓名错误\n"};
inline constexpr text begin_prompt{
    "请输入学生开始上机时间:-年-月-日-时-分"
    "(各时间请用空格隔开，输入完毕后请按回车-下同)"};
inline constexpr text end_prompt{"请输入学生结束上机时间:-年-月-日-时-分"};
inline constexpr text bad_time{"输入的时间错误\n"};
inline constexpr text cannot_create{"cann't build a web"};
inline constexpr text entered{"\tの输入成功\n"};

// Modification and deletion.
inline constexpr text alter_not_found{"无此学生信息或学号输入错误\n"};
inline constexpr text dele_not_found{"无该学生信息或学号输入错误\n"};
inline constexpr text old_record{"以上为学生原信息"};
inline constexpr text new_record_prompt{"请输入学生新信息(按原格式输入)\n"};
inline constexpr text altered{"更改成功\n"};
inline constexpr text alter_failed{"更改失败\n"};
inline constexpr text dele_choices{"\n继续删除-1\n退出程序-0\n"};
inline constexpr text deleted{"删除成功\n"};
inline constexpr text dele_failed{"删除失败\n"};

// Standard error, after the program's name and "history/": the history
// could not be made or written, and the system's reason.
inline constexpr text history_failed{"无法保存历史版本：{}"};

// The marks of a use the sign-in desk closed as forgotten, in its note and
// in the reports.
inline constexpr text forgotten_by_hours{"忘记签退（按上限计）"};
inline constexpr text forgotten_by_closing{"忘记签退（按闭馆时间计）"};

// Why the bytes of a file are no record a report counts, after its name;
// the same words in every program.
inline constexpr text not_five_lines{"不是以换行结束的五行"};
inline constexpr text no_label_id{"第 1 行不以「学号:」开头"};
inline constexpr text no_label_clas{"第 2 行不以「班级:」开头"};
inline constexpr text no_label_name{"第 3 行不以「姓名:」开头"};
inline constexpr text no_label_begin{"第 4 行不以「上机时间:」开头"};
inline constexpr text no_label_end{"第 5 行不以「下机时间:」开头"};
inline constexpr text begin_form{
    "上机时间不是「数字年数字月数字日数字时数字分」"};
inline constexpr text end_form{
    "下机时间不是「数字年数字月数字日数字时数字分」"};
inline constexpr text byte_order_mark{
    "以字节顺序标记（BOM）开头：记录应为不带标记的 GBK 文本"};
inline constexpr text saved_as_utf8{"是 UTF-8 文本：记录应为 GBK 文本"};
inline constexpr text number_not_name{"学号与文件名不符"};
inline constexpr text not_gbk{"含有不是 GBK 的字节"};
inline constexpr text begin_date{"上机日期不存在"};
inline constexpr text end_date{"下机日期不存在"};
inline constexpr text end_before_begin{"下机时间早于上机时间"};
// Why a name of a history is no version's.
inline constexpr text not_a_history_name{
    "不是「学号.年月日-时分秒.原因.txt」这样的历史版本文件名（原因为 "
    "replaced、deleted、withdrawn、reinstated 或 imported）"};
inline constexpr text stamp_not_a_moment{"文件名中的时间不是真实的时间"};
inline constexpr text bad_try_number{
    "文件名中时间后的序号应为不以 0 开头的 2 以上的数"};

// Clearing.
inline constexpr text empty_choices{"继续执行清楚数据-1\n退出清楚数据-0\n"};
inline constexpr text nothing_to_clear{"无数据可清除\n"};
inline constexpr text cleared{"清除成功\n"};
inline constexpr text not_cleared{"个文件未能清除\n"};  // after the count

}  // namespace labdesk::record_texts

#endif  // LABDESK_RECORDS_TEXTS_H_
