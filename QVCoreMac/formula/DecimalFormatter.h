#pragma once

#include <QtCore/QString>

// The current locale's decimal number style (no minimum fraction digits, at least one integer
// digit), through ICU. One formatter per thread, remade when the default locale changes; no
// pattern is ever changed on a formatter another caller may be using.
namespace DecimalFormatter {
QString format(double number);
}
