/*
 * Checks the sheet reader against real workbooks: ones written by libxlsxwriter, a minimal one
 * zipped by the zip command, and a file that is no archive. The workbooks are made in a temporary
 * directory, opened through open_path() and read back row by row. is_date_format() is tested apart
 * from files, with a table of format codes.
 */
#include "platform/sheet_reader.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

// The false rows hold letters that must not count: the d and y of a quoted "day", the d of the
// colour [Red]. Among the true ones, [h] counts although it is in brackets, while [$-804] is
// passed over and the yyyy after it decides.
TEST(SheetReader, DateFormatsAreToldAsSpreadsheetsTellThem) {
  struct row {
    const char* code;
    bool date;
  } rows[] = {
      {"yyyy-mm-dd hh:mm", true},
      {"yyyy\\-mm\\-dd", true},
      {"hh:mm:ss\\ AM/PM", true},
      {"[h]:mm", true},
      {"[$-804]yyyy\"年\"m\"月\"d\"日\"", true},
      {"General", false},
      {"0", false},
      {"0.00\" 元\"", false},
      {"0.00E+00", false},
      {"[Red]0.00", false},
      {"\"day\"0", false},
      {"#,##0_);[Red](#,##0)", false},
      {"@", false},
  };
  // The code is streamed into the message, as the loop would otherwise not show which row failed.
  for (const row& r : rows) EXPECT_EQ(is_date_format(r.code), r.date) << r.code;
}

// Writes a workbook as labdesk-report's bills lay it out: a merged title,
// an empty row, the heads, then uses with date cells; a second sheet.
void write_workbook(const std::string& path, bool constant_memory) {
  lxw_workbook_options options = {};
  // In this mode libxlsxwriter writes strings inline in the sheet instead of in the shared table,
  // and rows must be written in ascending order, as they are below.
  options.constant_memory = constant_memory;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* first = workbook_add_worksheet(wb, "上机");
  lxw_worksheet* second = workbook_add_worksheet(wb, "Other");
  lxw_format* when = workbook_add_format(wb);
  format_set_num_format(when, "yyyy-mm-dd hh:mm");
  // The text goes to the first cell alone, so the reader is expected to give one cell for this row
  // although the merge spans five.
  worksheet_merge_range(first, 0, 0, 0, 4, "机房上机登记", nullptr);
  const char* heads[] = {"学号", "班级", "姓名", "上机时间", "下机时间"};
  for (lxw_col_t c = 0; c < 5; ++c)
    worksheet_write_string(first, 2, c, heads[c], nullptr);
  worksheet_write_number(first, 3, 0, 2018000001, nullptr);
  worksheet_write_string(first, 3, 1, "180101", nullptr);
  worksheet_write_string(first, 3, 2, "张三", nullptr);
  lxw_datetime start = {2019, 9, 15, 8, 0, 0}, end = {2019, 9, 15, 9, 30, 0};
  worksheet_write_datetime(first, 3, 3, &start, when);
  worksheet_write_datetime(first, 3, 4, &end, when);
  worksheet_write_string(first, 5, 2, "李四", nullptr);  // after a gap
  worksheet_write_string(second, 0, 0, "other", nullptr);
  // The file is written by workbook_close(). ASSERT_EQ returns from the function it stands in, so
  // this helper has to return void.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

TEST(SheetReader, ReadsRowsCellsAndDatesOfEitherStringKind) {
  testing::temp_dir tmp;
  // The same expectations hold for both ways of storing strings: shared ones go through
  // finish_cell()'s index lookup, inline ones through <is> and <t>.
  for (bool constant_memory : {false, true}) {
    std::string path = (tmp.path() / "log.xlsx").string();
    write_workbook(path, constant_memory);
    opened_path file = open_path(path);
    ASSERT_EQ(file.what, opened_path::kind::file);
    sheet_reader r;
    ASSERT_EQ(r.open(*file.file, std::nullopt), status::ok) << r.error();
    EXPECT_EQ(r.sheets(), (std::vector<std::string>{"上机", "Other"}));
    EXPECT_FALSE(r.date1904());
    sheet_row row;
    ASSERT_EQ(r.next(&row), status::ok);
    EXPECT_EQ(row.number, 1u);
    ASSERT_EQ(row.cells.size(), 1u);
    EXPECT_EQ(row.cells[0].text, "机房上机登记");
    ASSERT_EQ(r.next(&row), status::ok);
    // libxlsxwriter counts rows from 0 and the reader from 1: the heads written at 2 come back as
    // 3. Row 2 is empty and so is skipped.
    EXPECT_EQ(row.number, 3u);
    EXPECT_EQ(row.cells.size(), 5u);
    EXPECT_EQ(row.cells[4].text, "下机时间");
    ASSERT_EQ(r.next(&row), status::ok);
    EXPECT_EQ(row.number, 4u);
    ASSERT_EQ(row.cells.size(), 5u);
    EXPECT_EQ(row.cells[0].what, sheet_cell::kind::number);
    EXPECT_EQ(row.cells[0].number, 2018000001);
    EXPECT_FALSE(row.cells[0].date);
    EXPECT_EQ(row.cells[2].text, "张三");
    EXPECT_TRUE(row.cells[3].date);
    // Dates are days counted in the 1900 system: 2019-09-15 is 43723, and 8:00 adds 8/24 of a day.
    EXPECT_DOUBLE_EQ(row.cells[3].number, 43723 + 8.0 / 24);
    ASSERT_EQ(r.next(&row), status::ok);
    EXPECT_EQ(row.number, 6u);
    ASSERT_EQ(row.cells.size(), 1u);
    EXPECT_EQ(row.cells[0].column, 2u);
    EXPECT_EQ(r.next(&row), status::not_found);

    // The first reader has read the file to the sheet's end, and open() starts from wherever the
    // file stands, so it is rewound before each new reader.
    ASSERT_EQ(file.file->rewind(), true);
    sheet_reader other;
    ASSERT_EQ(other.open(*file.file, std::string("Other")), status::ok);
    ASSERT_EQ(other.next(&row), status::ok);
    EXPECT_EQ(row.cells[0].text, "other");
    ASSERT_EQ(file.file->rewind(), true);
    sheet_reader missing;
    EXPECT_EQ(missing.open(*file.file, std::string("无此表")),
              status::not_found);
    // The names are still there after not_found, so a caller can list what the workbook has.
    EXPECT_EQ(missing.sheets().size(), 2u);
  }
}

TEST(SheetReader, ACellBeyondTheLastColumnIsDropped) {
  // The least of a workbook, zipped by hand: XFD1, the last column, one
  // cell past it, and one after that.
  testing::temp_dir tmp;
  // There is no relationships part and the <sheet> has no r:id, so open() must fall back to the
  // name sheet1.xml.
  std::filesystem::create_directories(tmp.path() / "x/xl/worksheets");
  tmp.write("x/xl/workbook.xml",
            "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas."
            "openxmlformats.org/spreadsheetml/2006/main\"><sheets><sheet "
            "name=\"wide\" sheetId=\"1\"/></sheets></workbook>");
  tmp.write("x/xl/worksheets/sheet1.xml",
            "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas."
            "openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row "
            "r=\"1\"><c r=\"XFD1\" t=\"inlineStr\"><is><t>last</t></is></c>"
            "<c r=\"XFE1\" t=\"inlineStr\"><is><t>past</t></is></c>"
            "<c t=\"inlineStr\"><is><t>after</t></is></c>"
            "</row></sheetData></worksheet>");
  std::string path = (tmp.path() / "wide.xlsx").string();
  // zip runs inside x, so that the member names begin with "xl/", as the reader compares them
  // whole.
  ASSERT_EQ(std::system(("cd " + tmp.path().string() +
                         "/x && zip -q -r ../wide.xlsx xl")
                            .c_str()),
            0);
  opened_path file = open_path(path);
  ASSERT_EQ(file.what, opened_path::kind::file);
  sheet_reader r;
  ASSERT_EQ(r.open(*file.file, std::nullopt), status::ok) << r.error();
  sheet_row row;
  ASSERT_EQ(r.next(&row), status::ok);
  // XFD1 is column 16383. column_of() gives nothing for XFE1, so it is placed after the last kept
  // cell, at 16384, and dropped by finish_cell(); the cell without a reference then lands on 16384
  // too and goes the same way.
  ASSERT_EQ(row.cells.size(), 1u);
  EXPECT_EQ(row.cells[0].column, 16383u);
  EXPECT_EQ(row.cells[0].text, "last");
}

TEST(SheetReader, WhatIsNoWorkbookIsSaidSo) {
  testing::temp_dir tmp;
  // Begins with the signature of a zip entry, but no valid header follows it.
  tmp.write("plain.zip", "PK\x03\x04 not really");
  opened_path file = open_path((tmp.path() / "plain.zip").string());
  ASSERT_EQ(file.what, opened_path::kind::file);
  sheet_reader r;
  EXPECT_EQ(r.open(*file.file, std::nullopt), status::failed);
  // Asks just that some fault is set, not which, as that depends on how far libarchive gets with
  // these bytes.
  EXPECT_NE(r.what_failed(), sheet_reader::fault::none);
}

}  // namespace
}  // namespace labdesk
