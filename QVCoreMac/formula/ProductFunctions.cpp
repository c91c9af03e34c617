/*
 * Pairs the names that formulas use with the function objects that compute them. A call builds a
 * new list with new objects; nodes then share an object through its const pointer, so a function
 * class must not keep state from one run to the next. The number of arguments is not given here
 * but comes from each class's getNumberOfParameters().
 */
#include "formula/MathParser.h"

#include "formula/DateFunctions.h"
#include "formula/OtherFunctions.h"
#include "formula/TextFunctions.h"

// The product's functions, registered on top of the mathematical set for sharedParser(), in
// registration order.
QList<std::pair<QString, std::shared_ptr<const Function>>> MathParser::productFunctions()
{
    using namespace formula;
    // The name is what a formula contains and may differ from the class: WEEKNUM runs WeekOfYear,
    // EOMONTH runs EndOfMonth and UUID runs QVUniqueID. Changing a name therefore affects formulas
    // already written with it, while renaming a class does not. Names are written in upper case,
    // the form in which NParamNode keeps them, and no name occurs twice in the list. A new
    // function needs its class declared in one of the included headers and an entry here.
    return {
        {QStringLiteral("IFEMPTY"), std::make_shared<IfEmpty>()},
        {QStringLiteral("IFNOTEMPTY"), std::make_shared<IfNotEmpty>()},
        {QStringLiteral("IFPREFIX"), std::make_shared<IfPrefix>()},
        {QStringLiteral("IFEQUAL"), std::make_shared<IfEqual>()},
        {QStringLiteral("CONCAT"), std::make_shared<Concat>()},
        {QStringLiteral("NOW"), std::make_shared<Now>()},
        {QStringLiteral("TODAY"), std::make_shared<Today>()},
        {QStringLiteral("DATE"), std::make_shared<Date>()},
        {QStringLiteral("FORMAT"), std::make_shared<Format>()},
        {QStringLiteral("YEARS"), std::make_shared<Years>()},
        {QStringLiteral("MONTHS"), std::make_shared<Months>()},
        {QStringLiteral("DAYS"), std::make_shared<Days>()},
        {QStringLiteral("WEEKDAYS"), std::make_shared<WeekDays>()},
        {QStringLiteral("HOURS"), std::make_shared<Hours>()},
        {QStringLiteral("MINUTES"), std::make_shared<Minutes>()},
        {QStringLiteral("WEEKNUM"), std::make_shared<WeekOfYear>()},
        {QStringLiteral("YYMMDD"), std::make_shared<YYMMDD>()},
        {QStringLiteral("YYMM"), std::make_shared<YYMM>()},
        {QStringLiteral("MMDD"), std::make_shared<MMDD>()},
        {QStringLiteral("SUBSTR"), std::make_shared<Substr>()},
        {QStringLiteral("LENGTH"), std::make_shared<Length>()},
        {QStringLiteral("POS"), std::make_shared<Pos>()},
        {QStringLiteral("RIGHT"), std::make_shared<Right>()},
        {QStringLiteral("LEFT"), std::make_shared<Left>()},
        {QStringLiteral("STR2NUM"), std::make_shared<Str2Num>()},
        {QStringLiteral("DATEADD"), std::make_shared<DateAdd>()},
        {QStringLiteral("EOMONTH"), std::make_shared<EndOfMonth>()},
        {QStringLiteral("DATEVALUE"), std::make_shared<DateValue>()},
        {QStringLiteral("NEWDATE"), std::make_shared<NewDate>()},
        {QStringLiteral("UUID"), std::make_shared<QVUniqueID>()},
        {QStringLiteral("DEVICENAME"), std::make_shared<DeviceName>()},
    };
}
