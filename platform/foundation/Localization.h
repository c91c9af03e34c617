#pragma once

#include <QtCore/QString>

namespace qv {

// Text shown to the user. The English text is the translation key and the fallback, so a
// missing translation shows English. Stored keys and values must never pass through here.
QString localized(const char* englishText, const char* context = "Quorvel");
QString localized(const QString& englishText, const char* context = "Quorvel");

} // namespace qv
