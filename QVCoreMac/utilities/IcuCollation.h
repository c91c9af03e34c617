#pragma once

#include <unicode/locid.h>

// The locale whose collation orders text: the current one (IcuSupport::currentLocale), except
// that the C and POSIX locales (Debian's default when no locale is set, which ICU reads as
// en_US_POSIX, an order that puts every capital before every small letter and tells "É" from
// "é" at the first level) collate as the root locale does.
namespace IcuCollation {
icu::Locale locale();
} // namespace IcuCollation
