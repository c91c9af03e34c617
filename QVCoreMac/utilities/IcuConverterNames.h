#pragma once

#include <QtCore/QString>

// The ICU converter name of an iconv encoding name: the few tables ICU knows under another
// name ("MACROMAN" is "macintosh") are renamed, in any case; any other name passes unchanged.
QString icuConverterName(const QString& iconvName);
