#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

// The colour as web text: "#" and six lower-case hexadecimal digits, red first; alpha is not
// written. An empty text for an invalid colour.
QString hexString(const QColor& colour);

// Whether a stored colour value names a colour to show: text that is not blank and is not
// exactly "clear". The colour transformers show nothing for anything else.
bool isShowableColourText(const QVariant& value);
