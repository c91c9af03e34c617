#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>

class QTextDocument;

// Measuring styled text laid out in a box of a given width (printing sizes record text with
// it). Needs a QGuiApplication for fonts.
class TextMeasuring
{
public:
    TextMeasuring() = delete;

    // The size the text uses when laid out `width` wide and at most `height` tall, words
    // unhyphenated. An empty line after a final line break is not counted; empty text
    // measures 0 × 0.
    static QSizeF sizeForWidth(const QTextDocument& text, float width, float height);
    static double heightForWidth(const QTextDocument& text, float width);
    // The same for plain text in the default font.
    static QSizeF sizeForWidth(const QString& plainText, float width, float height);
    static double heightForWidth(const QString& plainText, float width);
    // From the top of the text laid out `width` wide to the baseline of its first line,
    // rounded up to a whole point; 0 for empty text.
    static double firstBaseline(const QTextDocument& text, float width);
};
