#pragma once

#include "formula/ProductFunctionSupport.h"

// The product's date functions. Dates are seconds since 1970-01-01 00:00 UTC (empty is that
// moment); calendar work uses the user's current calendar, locale and time zone
// (DateUtilities). A date beyond the calendars' range gives empty.
namespace formula {

// The current time / the start of the current day, as "%f" text.
QV_PRODUCT_FUNCTION(Now, 0)
QV_PRODUCT_FUNCTION(Today, 0)
// (date; pattern): the date written with the UTS #35 pattern; empty when the pattern is no
// text or not valid.
QV_PRODUCT_FUNCTION(Date, 2)
// (start; end) differences, as DateUtilities counts them.
QV_PRODUCT_FUNCTION(Years, 2)
QV_PRODUCT_FUNCTION(Months, 2)
QV_PRODUCT_FUNCTION(Days, 2)
// Days of the start's day through the end's day that are not weekend days; the negative count
// of the end's day through the start's day when the end is earlier. Empty for an empty
// argument.
QV_PRODUCT_FUNCTION(WeekDays, 2)
QV_PRODUCT_FUNCTION(Hours, 2)
QV_PRODUCT_FUNCTION(Minutes, 2)
// The week of the year, an integer; empty for an empty argument.
QV_PRODUCT_FUNCTION(WeekOfYear, 1)
QV_PRODUCT_FUNCTION(YYMMDD, 2)
QV_PRODUCT_FUNCTION(YYMM, 2)
QV_PRODUCT_FUNCTION(MMDD, 2)
// (date; years; months; weeks; days; hours; minutes; seconds) added as one calendar step.
QV_PRODUCT_FUNCTION(DateAdd, 8)
// (date; months): the last second of the month that many months after the date's month;
// empty for an empty date.
QV_PRODUCT_FUNCTION(EndOfMonth, 2)
// (text; pattern): the text read as a date; empty when it cannot be read.
QV_PRODUCT_FUNCTION(DateValue, 2)
// (year; month; week; weekday; weekday ordinal; day; hour; minute; second): the day when above
// 0, otherwise the weekday (1 Sunday) and its ordinal in the month.
QV_PRODUCT_FUNCTION(NewDate, 9)

} // namespace formula
