/*
 * Turns the fault codes of a record, a use or a history name into the text that explains them.
 * Each function is a switch over one enum, and an empty optional stands for "no fault". Nothing is
 * kept between calls.
 */
#include "records/reasons.h"

#include "records/texts.h"

namespace labdesk {
namespace {

using namespace record_texts;

std::optional<text> why_not_a_record(record_fault fault) {
  switch (fault) {
    case record_fault::none:
      return std::nullopt;
    case record_fault::lines:
      return not_five_lines;
    case record_fault::label_id:
      return no_label_id;
    case record_fault::label_clas:
      return no_label_clas;
    case record_fault::label_name:
      return no_label_name;
    case record_fault::label_begin:
      return no_label_begin;
    case record_fault::label_end:
      return no_label_end;
    case record_fault::begin_form:
      return begin_form;
    case record_fault::end_form:
      return end_form;
    case record_fault::byte_order_mark:
      return byte_order_mark;
    case record_fault::utf8:
      return saved_as_utf8;
    case record_fault::number_not_name:
      return number_not_name;
    case record_fault::not_gbk:
      return not_gbk;
  }
  // Reached only by a value outside the enum; without a default label, a compiler can warn when a
  // new fault has no text.
  return std::nullopt;
}

}  // namespace

std::optional<text> why_no_use(const use_reading& r) {
  // The record's form answers first, and r.use counts only when that form is right.
  if (r.record != record_fault::none) return why_not_a_record(r.record);
  switch (r.use) {
    case use_fault::none:
      return std::nullopt;
    case use_fault::begin_date:
      return begin_date;
    case use_fault::end_date:
      return end_date;
    case use_fault::end_before_begin:
      return end_before_begin;
  }
  return std::nullopt;
}

std::optional<text> why_no_version(history_name_fault f) {
  switch (f) {
    case history_name_fault::none:
      return std::nullopt;
    case history_name_fault::stamp:
      return stamp_not_a_moment;
    case history_name_fault::try_number:
      return bad_try_number;
    case history_name_fault::form:
      // Falls to the return below, so an unlisted value also counts as no history name.
      break;
  }
  return not_a_history_name;
}

}  // namespace labdesk
