/*
 * Fills placeholders in a clone of the format, so the caller's documents are only read and the new
 * one is the caller's to keep.
 */
#include "utilities/StringWithFormat.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>

std::unique_ptr<QTextDocument>
StringWithFormat::stringWithFormat(const QTextDocument& format,
                                   const QList<const QTextDocument*>& arguments)
{
    std::unique_ptr<QTextDocument> result(format.clone());
    const QString placeholder = QStringLiteral("%@");
    for (const QTextDocument* argument : arguments) {
        QTextCursor found = result->find(placeholder, 0, QTextDocument::FindCaseSensitively);
        if (found.isNull())
            break;
        // Removing the match leaves the cursor where the fragment goes; a null argument therefore
        // just erases its placeholder.
        found.removeSelectedText();
        if (argument)
            found.insertFragment(QTextDocumentFragment(argument));
    }
    return result;
}
