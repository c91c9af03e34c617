#include "foundation/Localization.h"

#include <QtCore/QCoreApplication>

namespace qv {

QString localized(const char* englishText, const char* context)
{
    // QCoreApplication::translate returns the source text itself when no installed
    // translator knows it, which is exactly the English fallback we want.
    return QCoreApplication::translate(context, englishText);
}

QString localized(const QString& englishText, const char* context)
{
    const QByteArray utf8 = englishText.toUtf8();
    return QCoreApplication::translate(context, utf8.constData());
}

} // namespace qv
