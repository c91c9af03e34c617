/*
 * Replaces "%@" placeholders in a styled document with styled argument documents and checks both
 * the text and the styles that result. One helper builds a document in a single format, and the
 * other flattens a result to a string with bold runs marked, so one comparison covers wording and
 * weight.
 */
#include "utilities/StringWithFormat.h"

#include <gtest/gtest.h>

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace {

std::unique_ptr<QTextDocument> styled(const QString& text, bool bold = false)
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    QTextCharFormat format;
    if (bold)
        format.setFontWeight(QFont::Bold);
    cursor.insertText(text, format);
    return document;
}

// The text with bold runs marked by asterisks.
QString marked(const QTextDocument& document)
{
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const bool bold = fragment.charFormat().fontWeight() == QFont::Bold;
            out += bold ? "*" + fragment.text() + "*" : fragment.text();
        }
    }
    return out;
}

TEST(StringWithFormatTest, ArgumentsKeepTheirStylesInOrder)
{
    const auto format = styled("Hello %@, you have %@ items");
    const auto name = styled("Ann", true);
    const auto count = styled("3");
    const auto result = StringWithFormat::stringWithFormat(*format, {name.get(), count.get()});
    EXPECT_EQ(marked(*result), "Hello *Ann*, you have 3 items");
    EXPECT_EQ(format->toPlainText(), "Hello %@, you have %@ items"); // untouched

    // A placeholder inside an argument is taken by the next argument.
    const auto nested = styled("<%@>", true);
    const auto inner = styled("x");
    // The first placeholder becomes "<%@>" in bold, and the search goes on inside it, so "x" lands
    // there in its own plain style. No argument is left for the last "%@", which stays as text.
    EXPECT_EQ(marked(*StringWithFormat::stringWithFormat(*styled("%@ and %@"),
                                                         {nested.get(), inner.get()})),
              "*<*x*>* and %@");
}

} // namespace
