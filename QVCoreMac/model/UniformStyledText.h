#pragma once

#include <QtCore/QLatin1StringView>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// A styled text whose paragraphs all share one format and whose characters all share another,
// as a note typed or pasted without styling is, however long. Qt's html writer repeats the
// paragraph format on every paragraph (over a hundred characters each) and its reader builds
// and resolves a node for each: a note of many short lines grows several times over and takes
// seconds to write and read. Here the shared paragraph format stands once in the html's style
// sheet, each paragraph is a bare <p>, and reading sets the text in one go from the plain text
// stored beside it. The html stays html that every reader of styled text takes as before.
class UniformStyledText
{
public:
    // The html of `text` when its formats are uniform; nothing for any other text (lists,
    // tables, images, or two char or block formats in use), which Qt's own writer serves.
    static std::optional<QString> html(const QTextDocument& text);
    // The same from `rawText`, the text's own toRawText() that the caller already holds: a note
    // of megabytes is not read out of its document twice.
    static std::optional<QString> html(const QTextDocument& text, const QString& rawText);
    // Whether `html` was written by html() above.
    static bool isUniformHtml(const QString& html);
    // Inserts a plain text at a cursor in a character format as a reader shows it: as
    // insertText() does, or with some of its line feeds made line separators (U+2028), which
    // it takes for paragraph breaks still; true then.
    using ShownText =
        std::function<bool(QTextCursor& cursor, const QString& plain, const QTextCharFormat& format)>;
    // The text of `html` (written by html()) read back without parsing its paragraphs, from
    // `plain`, the plain text stored beside it. Null when `html` was not written so or does not
    // hold that very text: the caller reads the html itself then. With `shown`, the plain text
    // is set as it shows it where paragraphs have no spacing of their own (a line break looks
    // as a paragraph break does); `*fromShown` tells whether it was shown otherwise.
    static std::unique_ptr<QTextDocument> read(const QString& html, const QString& plain,
                                               const ShownText& shown = {}, bool* fromShown = nullptr);
    // The same of html kept as Latin-1 where it lies (the ASCII text of an archive).
    static std::unique_ptr<QTextDocument> read(QLatin1StringView html, const QString& plain,
                                               const ShownText& shown = {}, bool* fromShown = nullptr);
    // Whether a text cursor inserting plain text starts a paragraph at `c`: a line break (a
    // carriage return and line feed together make one) or a frame mark.
    static bool isPlainBreak(QChar c);
    // The raw text (QTextDocument::toRawText) of a text set from `plain` by a text cursor.
    static QString rawTextOf(const QString& plain);

private:
    static std::optional<QString> html(const QTextDocument& text, const QString* rawText);
    template <class Html>
    static std::unique_ptr<QTextDocument> read(const Html& html, const QString& plain,
                                               const ShownText& shown, bool* fromShown);
};
