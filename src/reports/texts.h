/*
 * Keeps the wording of labdesk-report in one place, as constants that the writers, the option
 * parser and the error messages take their text from. A `text` is turned into GBK with gbk()
 * before it joins the other cells of a table, and the printer then encodes it for the console.
 * Each {} is a place for a value, filled in order, so a new wording must keep their number and
 * sequence. Limits and option names quoted here are only words: the checks themselves are made
 * elsewhere, and the two have to be changed together.
 */
#ifndef LABDESK_REPORTS_TEXTS_H_
#define LABDESK_REPORTS_TEXTS_H_

#include <string_view>

#include "platform/encoding.h"

// Every text of labdesk-report.
namespace labdesk::report_texts {

// Column headers of the table; the CSV and JSON keys are in the writers.
inline constexpr text head_number{"学号"};
// A column of the table starts out as wide as its head and grows with its cells, so a longer head
// can widen the whole table. The tests compare these words byte for byte.
inline constexpr text head_clas{"班级"};
inline constexpr text head_lab{"机房"};
inline constexpr text head_name{"姓名"};
inline constexpr text head_start{"上机时间"};
inline constexpr text head_end{"下机时间"};
inline constexpr text head_day{"日期"};
inline constexpr text head_month{"月份"};
inline constexpr text head_hour{"时段"};
inline constexpr text head_weekday{"星期"};
// The hours of the week as a grid: its shades, by a fifth of the busiest
// cell each, and the lines below it.
inline constexpr text shades[5]{{"▁"}, {"▃"}, {"▅"}, {"▇"}, {"█"}};
// Ends in a newline, for a grid printed as text. grid_total_line has the same words without one,
// so that more can follow on the line.
inline constexpr text grid_total{"合计：{} 次上机，{} 分钟（{}）\n"};
// The five steps must agree with the five `shades`, and each includes its upper bound: if the
// busiest cell has 100 minutes, one of 45 falls under ▅ and one of exactly 40 under ▃.
inline constexpr text grid_legend{
    "最忙：星期{} {} 时，{} 分钟\n"
    "每格按最忙一格的比例：▁ ≤20%  ▃ ≤40%  ▅ ≤60%  ▇ ≤80%  █ ≤100%\n"};
inline constexpr text grid_empty{"期间内没有上机\n"};
// A picture's words.
inline constexpr text chart_empty{"期间内没有上机"};
inline constexpr text chart_busiest{"最忙的时段：{} 分钟"};
inline constexpr text chart_axis_minutes{"分钟"};
inline constexpr text chart_axis_occupancy{"占用率（%）"};
inline constexpr text cannot_draw{"无法画出图片"};
inline constexpr text grid_total_line{"合计：{} 次上机，{} 分钟（{}）"};
// Begins with a comma because it carries on a sentence already begun.
inline constexpr text grid_total_occupancy{"，占用率 {}"};
// Seat minutes are seats times minutes: 10 seats open for an hour offer 600, and uses of 150
// minutes in all make 25%.
inline constexpr text grid_occupancy{
    "占用率：{}（已用的座位分钟数占开放的座位分钟数）\n"};
// Leaving out six of the 24 hours keeps the grid within 80 columns. This line tells the reader
// that minutes exist which the grid does not show.
inline constexpr text grid_hidden{
    "另有 {} 分钟在 00 至 05 时，未画出（--hours all 画出全部）\n"};
inline constexpr text bad_hours{"--hours 只能是 all"};
inline constexpr text bad_seats{"--seats 应为 1 到 1000000 的整数"};
inline constexpr text bad_open{
    "--open 应为 HH:MM-HH:MM，如 08:00-22:00，或某几天的，如 "
    "六,日=09:00-17:00"};
// Occupancy is divided by the seats times the time open, so opening hours alone give nothing to
// divide by.
inline constexpr text open_needs_seats{"--open 需与 --seats 一起给出"};
inline constexpr text seats_only{
    "--seats 只用于 --by hour、weekday、weekhour、day 或 month"};
inline constexpr text hours_only_weekhour{
    "--hours 只用于 --by weekhour 的表格"};
// Monday first.
inline constexpr text weekday_names[7]{{"一"}, {"二"}, {"三"}, {"四"},
                                       {"五"}, {"六"}, {"日"}};
// The table writer adds the heads from here to head_peak_at itself, after the label columns. Its
// order is not the one below: records, minutes, duration, fee, occupancy, peak, its time, and the
// note last. Minutes and duration are in every table, the others only when the layout asks for
// them.
inline constexpr text head_records{"记录"};
inline constexpr text head_minutes{"分钟"};
inline constexpr text head_duration{"时长"};
inline constexpr text head_fee{"费用"};
inline constexpr text head_note{"备注"};
inline constexpr text head_occupancy{"占用率"};
inline constexpr text head_peak{"最多同时"};
inline constexpr text head_peak_at{"起于"};
// An occupancy where nothing was open, and the unit after one.
inline constexpr text no_occupancy{"—"};
// Joined to a figure only: where no occupancy can be given, no_occupancy stands alone.
inline constexpr text percent_unit{"%"};
inline constexpr text outside_opening{"{} 次上机在开放时间以外"};
// Stands in the first label column of the total row, whose other labels are left blank.
inline constexpr text total{"合计"};

// A workbook: each sheet's name, by what its rows are, and the lines above
// its rows.
inline constexpr text sheet_by_class{"按班级"};
inline constexpr text sheet_by_day{"按日期"};
inline constexpr text sheet_by_month{"按月份"};
inline constexpr text sheet_by_hour{"按时段"};
inline constexpr text sheet_by_student{"按学生"};
inline constexpr text sheet_by_none{"按记录"};
inline constexpr text sheet_by_weekday{"按星期"};
inline constexpr text sheet_by_weekhour{"按星期时段"};
inline constexpr text sheet_by_lab{"按机房"};
// Filled with 按班级 and 2 it reads "按班级 (2)". A sheet's name may have at most 31 characters in xlsx,
// and the number in brackets counts towards them.
inline constexpr text sheet_goes_on{"{} ({})"};
inline constexpr text what_report{"{}统计"};
inline constexpr text what_part{"{}统计：班级 {}"};
inline constexpr text what_lab_part{"{}统计：机房 {}"};
inline constexpr text sources_line{"来源：{}"};
inline constexpr text source_between{"、"};
inline constexpr text period_line{"期间：{} 至 {}"};
inline constexpr text period_open{"…"};
inline constexpr text price_line{"计费：每分钟 {} 元"};
// This and price_minimum begin with a comma, since they are added to price_line. With blocks of 30
// and a minimum of 60, a use of 95 minutes has begun 4 blocks and is charged for 120, which at
// 0.05 makes 6.00.
inline constexpr text price_block{"，按开始的每 {} 分钟计"};
inline constexpr text price_minimum{"，每次至少按 {} 分钟计"};
inline constexpr text made_line{"制表时间：{}"};
inline constexpr text forgotten_line{
    "其中 {} 次忘记签退，签到台按上限或闭馆时间签退（见备注）"};
// The blank in front belongs to the text: it parts the unit from the amount.
inline constexpr text fee_unit{" 元"};
// Each sheet's pages counted on their own: the count, written out; a
// sheet of more pages than a sheet's page breaks hold has the page alone.
inline constexpr text page_footer{"&C第 &P 页，共 {} 页"};
// &C centres what follows and &P becomes the page's number when the sheet is printed. Both are
// codes of the spreadsheet, not words, and must survive a change of wording.
inline constexpr text page_footer_uncounted{"&C第 &P 页"};
// Below the total: the amount in words, and the lines to sign.
inline constexpr text amount_words_line{"合计金额（大写）：{}"};
// The words are parted by ASCII commas, as in the value of --sign. A full-width comma would not
// part them.
inline constexpr text signers_default{"制表,审核,日期"};
inline constexpr text sign_blank{"{}：＿＿＿＿"};
// One full-width space, U+3000, not an ordinary blank: it is as wide as a Chinese character.
inline constexpr text sign_between{"　"};
// The title when only the lab is named: the labs, then this.
inline constexpr text lab_title{"{} 上机费用"};
// cell_cut quotes this mark to the reader, so the two must stay the same.
inline constexpr text cut_mark{"…"};
// After a row's first value: what a workbook could not hold as it is.
inline constexpr text cell_cut{
    "{}超过 32767 个字符，xlsx 的单元格只写了开头，以“…”结尾"};
// A number in a spreadsheet is a double with about 15 significant digits, so a very large fee
// would lose its last digits. Written as text it stays exact, but the spreadsheet no longer adds
// it up as a number.
inline constexpr text fee_as_text{
    "费用 {} 元超出 xlsx 数字能精确到分的范围，以文字写出"};

// Standard error: the program's name, what a line is about, and why.
inline constexpr std::string_view program{"labdesk-report"};

// A source, after its name (what the reading of records says is in
// counting/texts.h).
// A report from the central database.
inline constexpr text no_central_tables{
    "数据库中还没有 labdesk 的表：先在各机房运行 labdesk-sync"};
inline constexpr text cannot_read_db{"无法从数据库读取：{}"};
inline constexpr text lab_not_in_db{"数据库中没有这个机房"};
inline constexpr text db_no_sources{
    "--db 从数据库汇总，不与目录或归档一起给出"};
inline constexpr text not_a_directory_or_file{"不是普通文件或目录"};
inline constexpr text archive_cut_short{"归档不完整，报告可能不全：{}"};
// Such uses have no end yet, so they have no minutes to count. The number tells the reader what a
// later report may add.
inline constexpr text still_signed_in{
    "还有 {} 名学生已签到、未签退，这些上机签退后才计入"};
inline constexpr text forgotten_open{
    "另有 {} 次忘记签退的上机，下次刷卡或 --close-all 时按上限签退后才计入"};
inline constexpr text cannot_write_xlsx{"无法写出 xlsx 文件：{}"};
// The promise about the old file holds because the output replaces it only once it is written in
// full and synced.
inline constexpr text cannot_write_output{
    "无法写出该文件，原有的文件未改动：{}"};
inline constexpr text output_kind_refused{
    "不是普通文件、终端、字符设备或命名管道"};

// The command line: a hint, in usage_hint.
inline constexpr text usage_hint{"{}（用法见 labdesk-report --help）"};
inline constexpr text bad_by{
    "--by 只能是 class、day、month、hour、weekday、weekhour、student 或 none"};
inline constexpr text bad_format{
    "--format 只能是 table、csv、json、xlsx、png 或 svg"};
inline constexpr text picture_only_for_time{
    "--format png 和 svg 只用于 --by weekhour、day、hour、month 或 weekday"};
inline constexpr text picture_to_terminal{
    "图片不能显示在终端上：请用 --output 文件，或把标准输出重定向到文件"};
inline constexpr text bad_output{"--output 应为一个文件名"};
inline constexpr text format_not_output{
    "--format 与 --output "
    "文件名的扩展名（.xlsx、.csv、.json、.png、.svg）不符"};
inline constexpr text bad_title{"--title 应为 GBK 能表示的文字"};
inline constexpr text title_only_xlsx{"--title 只用于 --format xlsx"};
// A directory cleared by the menu, its records gone to its archives.
inline constexpr text cleared_to_archive{
    "已清空的记录在 archive/ 中：labdesk-report {}archive/*.tar"};
inline constexpr text bad_lab{"--lab 应为 GBK 能表示的机房名称"};
inline constexpr text bad_sign{
    "--sign 应为以逗号分开的签字栏名称，如 制表,审核,负责人，或 none"};
inline constexpr text sign_only_xlsx{"--sign 只用于 --format xlsx"};
inline constexpr text bad_split{"--split 只能是 class 或 lab"};
inline constexpr text split_only_xlsx{
    "--split class 只用于 --format xlsx，且只用于 --by student 或 --by none"};
inline constexpr text split_lab_only_xlsx{
    "--split lab 只用于 --format xlsx，且不用于 --by lab"};
// A grid spends one axis on the weekday and the other on the hour, which leaves no place for the
// lab. CSV and JSON can give the lab a column of its own.
inline constexpr text labs_not_drawn{
    "几个机房的 --by weekhour 表格和工作表、图片不能合在一起画：请每次给一个"
    "机房，或用 --format csv 或 json"};
// Seats and opening hours are given once for the whole report, so they can describe one room only.
inline constexpr text labs_not_seated{
    "几个机房不能共用 --seats 和 --open：请每次给一个机房"};
inline constexpr text xlsx_not_for_terminal{
    "xlsx 文件不能显示在终端上：请用 --output 文件，或把标准输出重定向到文件"};
inline constexpr text bad_class{"--class 的班级应为 GBK 能表示的文字"};
inline constexpr text bad_from{
    "--from 应为 0000-01-01 到 9999-12-31 之间真实的日期 YYYY-MM-DD"};
inline constexpr text bad_to{
    "--to 应为 0000-01-01 到 9999-12-31 之间真实的日期 YYYY-MM-DD"};
// The same day for both is allowed and gives a report of that single day, since both ends are
// included.
inline constexpr text from_after_to{"--from 的日期不能晚于 --to 的日期"};
inline constexpr text bom_only_csv{"--bom 只用于 --format csv"};
// Two decimals make a price a whole number of fen: 0.05 yuan is 5, and the upper limit is 10^15,
// well within 64 bits.
inline constexpr text bad_price{
    "--price 应为 0 到 10000000000000 元、至多两位小数，如 0.05"};
// A block cannot be 0 minutes long, since a use is charged by the blocks it has begun. A minimum
// may be 0, which means there is none.
inline constexpr text bad_block{"--block 应为 1 到 1000000000 的整数"};
inline constexpr text bad_minimum{"--minimum 应为 0 到 1000000000 的整数"};
// This and unknown_option have no subject: they read on from the name of the option at fault.
inline constexpr text needs_value{"需要一个值"};
inline constexpr text unknown_option{"是无法识别的选项"};

// Laid out by hand for a terminal, counting two columns for each Chinese character. Only \n ends a
// printed line: a literal without it, as after "0 到 ", runs on into the next one. Ranges and
// defaults repeat those in the messages above, and the exit statuses those in report.h, so a
// change to one has to be made here too.
inline constexpr text help{
    "用法：labdesk-report [选项]... [来源]...\n"
    "汇总各来源（目录或 labdesk-archive 写成的归档，默认为当前目录）中 "
    "labdesk\n"
    "的上机记录及其 history/ 中的旧版本，计的是上机次数而不是文件：\n"
    "各处内容相同的记录只计一次，被更正或删除的版本不再计入。按班级、\n"
    "日期、月份、时段或学生合计上机次数、分钟数和费用，或逐条列出。\n"
    "只读取，不改动任何文件。\n"
    "\n"
    "  --by class|day|month|hour|weekday|weekhour|student|lab|none\n"
    "                         按班级（默认）、上机日期、月份、一天中的时段、\n"
    "                         星期几、一周中的时段（星期 × 时段的格子）、\n"
    "                         学生、机房分组，或逐条列出（none）\n"
    "  --class 班级           只计该班级的记录，可给出多次\n"
    "  --from YYYY-MM-DD      只计上机日期不早于该日的记录\n"
    "  --to YYYY-MM-DD        只计上机日期不晚于该日的记录（日期为 0000-01-01\n"
    "                         到 9999-12-31，--from 不晚于 --to）\n"
    "  --price 元             每分钟的价格，0 到 "
    "10000000000000，至多两位小数，\n"
    "                         如 0.05；给出时每行加上费用（--by hour 除外）\n"
    "  --block N              按开始的每 N 分钟计费（1 到 1000000000，默认 "
    "1）\n"
    "  --minimum N            每条记录至少按 N 分钟计费（0 到 1000000000，默认 "
    "0）\n"
    "  --format table|csv|json|xlsx|png|svg\n"
    "                         表格（默认）、CSV（UTF-8，RFC 4180）、JSON、\n"
    "                         可打印的 xlsx 账单（标题、中文表头、合计行，\n"
    "                         数字为数字，时间为日期时间），或 PNG、SVG 图片\n"
    "                         （--by weekhour 为热图，day、hour、month、\n"
    "                         weekday 为柱状图）\n"
    "  --output 文件          写到该文件，而不是标准输出：写完并同步后才替换\n"
    "                         原有的文件；未给出 --format 时，按扩展名\n"
    "                         .xlsx、.csv、.json、.png、.svg 定格式\n"
    "  --title 文字           xlsx 账单的标题\n"
    "  --lab 名称             其后各来源所属的机房，到下一个 --lab 为止；\n"
    "                         xlsx 中以它代替来源的路径，未给出 --title 时\n"
    "                         标题为“名称 上机费用”。给出 --lab、--by lab\n"
    "                         或 --split lab 时各机房分开计算（两个机房的同\n"
    "                         一学号是两名学生），--lab 之前的来源以目录名\n"
    "                         为机房名（archive/ 中的归档以其上一级目录名），\n"
    "                         几个机房时 CSV、JSON 和表格的第一列为机房\n"
    "  --sign 栏,栏...|none   xlsx 合计下的签字栏（默认 制表,审核,日期），\n"
    "                         none 为不要签字栏\n"
    "  --split class          xlsx 中每个班级另有一张工作表（--by student\n"
    "                         或 --by none）\n"
    "  --split lab            xlsx 中每个机房另有一张工作表\n"
    "  --seats N              机房的座位数（1 到 1000000）：按时间分组时给出\n"
    "                         占用率，即已用的座位分钟数占开放的座位分钟数\n"
    "  --open HH:MM-HH:MM     开放时间（默认全天），可按星期几分别给出，\n"
    "                         如 --open 六,日=09:00-17:00\n"
    "  --hours all            --by weekhour 的表格画出 00 至 05 时（默认从\n"
    "                         06 时画起，宽 80 列）\n"
    "  --bom                  CSV 以 UTF-8 字节顺序标记开头，供按本地代码页\n"
    "                         打开文件的电子表格（如中文 Windows 上的 Excel）\n"
    "  --db 连接串            从 labdesk-sync 发布到的 PostgreSQL "
    "数据库汇总，\n"
    "                         不读文件（libpq 的连接串或 URI；空串时按 PG*\n"
    "                         环境变量和 ~/.pgpass）；--lab 选出机房，可给出\n"
    "                         多次，不给出时为库中所有机房\n"
    "  --help                 显示本帮助并退出\n"
    "  --version              显示版本信息并退出\n"
    "\n"
    "一条记录的费用为 价格 * max(至少分钟数, 开始的块数 * N)，按分精确计算。\n"
    "超过 1 MiB 的文件不是记录。\n"
    "退出状态：0 表示每个列出的文件都计入了；1 表示有文件未计入（其名称和\n"
    "原因写在标准错误上）或目录未能读完；2 表示选项错误、目录无法读取或\n"
    "无法写入标准输出。\n"};
// LABDESK_VERSION is the version the build declares.
inline constexpr text version_line{"labdesk-report (labdesk) " LABDESK_VERSION
                                   "\n"};

}  // namespace labdesk::report_texts

#endif  // LABDESK_REPORTS_TEXTS_H_
