#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class QVField;
class QVFormEntry;

// The map service location links open: the query is "lat,lon".
inline const QString QVMapServiceURL = QStringLiteral("https://maps.google.com/maps?q=");

// One record as a self-contained HTML page, for e-mail or printing: the form's name as title
// and heading, one row per chosen field (label and value), sections as headings, link and
// table fields as nested tables with a totals row. Every text of the record, its fields and
// its form is escaped, so values show as text and never become markup; a web-site value is a
// link only for http, https and mailto addresses.
class QVFormEntryHTML
{
public:
    QVFormEntryHTML() = delete;

    // The page. The fields are the form's printable ones when printing, else its e-mail ones,
    // those selected only. With `embedFiles`, photos, drawings and signatures whose content is
    // here are inline images.
    static QString htmlFormattedFormEntryWithEmbeddedFiles(const std::shared_ptr<QVFormEntry>& record,
                                                           bool embedFiles, bool isPrinting);

    // Appends the HTML of the record's value of `field` (`fieldValue`, as valueForField
    // reads it) to `html`.
    static void formatEmailString(const std::shared_ptr<QVFormEntry>& record, QString& html,
                                  const std::shared_ptr<QVField>& field,
                                  const QVariant& fieldValue, bool embedFiles);
};
