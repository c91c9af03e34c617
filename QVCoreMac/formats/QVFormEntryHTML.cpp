/*
 * Builds the page by appending to a single string that is passed down by reference. The page
 * method walks the form's fields, opens a row for each, and has formatEmailString append the value
 * before it closes the cell. formatEmailString branches on the field type and hands linked forms
 * and tables to appendNestedTable, which calls it back for every cell, so the two are mutually
 * recursive. Text is escaped at the point where it is appended, so whatever is already in the
 * string counts as finished markup. Nested rows and linked forms take over the outer record's
 * document defaults before their text is read.
 */
#include "QVFormEntryHTML.h"

#include "QVFormExport.h"

#include "foundation/Localization.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "queries/QVFormQueries.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QTextDocument>

#include <algorithm>

namespace {

// The font name is in single quotes because this text goes inside style attributes delimited by
// double quotes. It must stay above kCell, which is built from it during static initialisation.
const QString kFont = QStringLiteral("font-family:'Helvetica Neue', Arial;");
const QString kCell =
    kFont + QStringLiteral(" padding:4px; border-bottom:1px solid #ddd; page-break-inside:avoid;");

// Six hexadecimal digits, else black: the colour goes into a style attribute.
QString colourOf(const std::shared_ptr<QVField>& field)
{
    // Compiled once and reused. The result carries no leading "#", since the style templates
    // supply it.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    const QString colour = field->htmlColour();
    return hex.match(colour).hasMatch() ? colour : QStringLiteral("000000");
}

// Escaped text with its line breaks as "<br />".
QString escapedLines(const QString& text)
{
    // Escaping comes first, otherwise the inserted break tags would be escaped as well. The CR LF
    // pair is replaced before the single characters, so "a\r\nb" gives one break and not two.
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br />"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br />"));
    html.replace(QLatin1Char('\r'), QStringLiteral("<br />"));
    return html;
}

// Plain text of a scalar value, for example 5 as "5". Maps, lists and invalid values give an empty
// string, so callers needing something out of a map must read its key themselves.
QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.canConvert<QString>() && value.typeId() != QMetaType::QVariantMap &&
        value.typeId() != QMetaType::QVariantList)
        return value.toString();
    return {};
}

// Appends the attachment as a base64 data URI, so the page needs no separate image file. An empty
// name, an attachment the record lacks or empty content all fall through to a non-breaking space,
// which keeps the place from being blank.
void appendImage(QString& html, const std::shared_ptr<QVFormEntry>& record, const QString& name)
{
    if (!name.isEmpty() && record->hasAttachment(name)) {
        const QByteArray content = record->attachmentContent(name);
        if (!content.isEmpty()) {
            html += QStringLiteral("<img src=\"data:%1;base64,%2\" width=\"200\" />&nbsp;")
                        .arg(record->attachmentContentType(name).toHtmlEscaped(),
                             QString::fromLatin1(content.toBase64()));
            return;
        }
    }
    html += QStringLiteral("&nbsp;");
}

// An attachment entry is either a map with a "filename" key or the bare name as text; both forms
// are accepted for photos, drawings, signatures and files.
QString entryName(const QVariant& entry)
{
    return entry.typeId() == QMetaType::QVariantMap
               ? entry.toMap().value(QStringLiteral("filename")).toString()
               : textOf(entry);
}

// Accepts by a list of schemes, so one that is not named here is refused, and so is an address
// typed without a scheme. Refused addresses are still shown by the caller, as plain text.
bool isSafeLink(const QString& address)
{
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

using RecordList = QList<std::shared_ptr<QVFormEntry>>;
using FieldList = QList<std::shared_ptr<QVField>>;

// Shared by linked forms (isTable false) and table fields (isTable true); the flag affects only
// the outer margin and the alignment of check-mark headings. The records must not contain null
// pointers, while null columns are skipped.
void appendNestedTable(QString& html, const std::shared_ptr<QVFormEntry>& record,
                       const FieldList& allColumns, const RecordList& records,
                       const std::shared_ptr<QVForm>& totalsForm, const FieldList& aggregates,
                       bool isTable, bool embedFiles)
{
    // Link columns are dropped, so once inside a nested table no further form is expanded. Two
    // forms that link to each other would otherwise recurse without end.
    FieldList columns;
    for (const auto& column : allColumns)
        if (column && column->fieldType() != u"form")
            columns.append(column);
    html += isTable ? QStringLiteral("<table style=\"border:1px solid #ddd;\" width=\"100%\" "
                                     "cellspacing=\"0\">")
                    : QStringLiteral("<table style=\"border:1px solid #ddd; margin-bottom:15px;\" "
                                     "width=\"100%\" cellspacing=\"0\">");
    // Numeric columns align right in heading and cells alike. Check marks are centred in the
    // cells, but their heading is centred only for a table field and stays left for a linked form.
    auto alignment = [&](const std::shared_ptr<QVField>& column, bool header) {
        if (column->attributeNameForType() == u"numberValue")
            return QStringLiteral("right");
        if (column->fieldType() == u"check_mark" && (isTable || !header))
            return QStringLiteral("center");
        return QStringLiteral("left");
    };
    // The last column gets no right border because the table's own frame is there: with three
    // columns, indexes 0 and 1 get one and index 2 does not.
    auto rightBorder = [&](qsizetype index) {
        return index + 1 < columns.size() ? QStringLiteral(" border-right:1px solid #ddd;")
                                          : QString();
    };

    html += QStringLiteral("<tr>");
    // The multi-argument arg substitutes in a single pass, so a column name that itself contains
    // "%1" is left as it is.
    for (qsizetype i = 0; i < columns.size(); ++i)
        html += QStringLiteral("<th align=\"%1\" style=\"%2 font-size:10pt; padding:4px;%3\">%4</th>")
                    .arg(alignment(columns[i], true), kFont, rightBorder(i),
                         columns[i]->name().toHtmlEscaped());
    html += QStringLiteral("</tr>");

    for (qsizetype r = 0; r < records.size(); ++r) {
        const auto& row = records[r];
        // Must precede the cell loop, so the row already has the outer record's defaults when its
        // values are read and formatted.
        row->setDocumentDefaults(record->documentDefaults());
        // The last record draws no bottom line; the table frame, or the top border of the totals
        // row, closes it.
        const QString bottom = r + 1 < records.size() ? QStringLiteral("1px") : QStringLiteral("0px");
        html += QStringLiteral("<tr>");
        for (qsizetype i = 0; i < columns.size(); ++i) {
            html += QStringLiteral("<td align=\"%1\" style=\"%2 font-size:11pt; padding:4px;%3 "
                                   "border-bottom:%4 solid #ddd;\">")
                        .arg(alignment(columns[i], false), kFont, rightBorder(i), bottom);
            // The cell is still open here, so the value lands inside it. A column that is itself a
            // table starts another nested table at this point.
            QVFormEntryHTML::formatEmailString(row, html, columns[i],
                                               row->valueForField(columns[i]), embedFiles);
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }

    // The totals row needs both a field to aggregate and a form to calculate with. The entries are
    // gathered once and reused for each total.
    if (!aggregates.isEmpty() && totalsForm) {
        const QVariantList entries = QVFormQueries::recordEntries(records);
        html += QStringLiteral("<tr>");
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Fields are matched by document ID and not by pointer, so two objects standing for
            // the same field still match.
            const bool aggregate =
                std::any_of(aggregates.begin(), aggregates.end(), [&](const auto& field) {
                    return field && field->documentID() == columns[i]->documentID();
                });
            // Each column gets a cell, with or without a total, so totals stay under their own
            // column. A calculation without a result shows as an empty cell.
            if (aggregate) {
                const auto total =
                    QVFormQueries::calculationDisplay(*totalsForm, columns[i], false, entries);
                html += QStringLiteral("<td align=\"%1\" style=\"%2 font-weight:bold; padding:4px; "
                                       "border-top:1px solid #ddd;\">%3</td>")
                            .arg(alignment(columns[i], false), kFont,
                                 total.value_or(QString()).toHtmlEscaped());
            } else {
                html += QStringLiteral("<td style=\"border-top:1px solid #ddd; "
                                       "border-right:1px solid #ddd;\">&nbsp;</td>");
            }
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></br>");
}

} // namespace

// Only appends, leaving the surrounding cell to the caller; a null record or field appends
// nothing. The value must be the record's own value of the field, because several branches
// (display text, notes, check marks, tables) read the record again and ignore the argument.
void QVFormEntryHTML::formatEmailString(const std::shared_ptr<QVFormEntry>& record, QString& html,
                                        const std::shared_ptr<QVField>& field,
                                        const QVariant& value, bool embedFiles)
{
    if (!record || !field)
        return;
    const QString type = field->fieldType();
    // Matters only for "calc" fields: 0 is handled with numbers, 1 with text and 2 with dates. A
    // calc field with another result matches no branch.
    const qint64 resultType = field->formulaReturnType();
    const auto form = record->form();
    auto line = [&](const QString& text) { html += escapedLines(text) + QLatin1Char('\n'); };
    // The display text the record lists use (numbers in their style, dates in their
    // patterns, phone numbers formatted).
    auto display = [&] { return form ? form->textForField(field, record, false) : textOf(value); };

    if (type == u"contact") {
        line(value.typeId() == QMetaType::QVariantMap
                 ? value.toMap().value(QStringLiteral("name")).toString()
                 : textOf(value));
    } else if (type == u"photo") {
        // Without embedding, each photo still leaves one non-breaking space, as does an empty
        // list, whereas a drawing or signature then appends nothing.
        const QVariantList photos = value.toList();
        if (photos.isEmpty())
            html += QStringLiteral("&nbsp;");
        for (const QVariant& photo : photos) {
            if (embedFiles)
                appendImage(html, record, entryName(photo));
            else
                html += QStringLiteral("&nbsp;");
        }
    } else if (type == u"draw" || type == u"signature") {
        if (embedFiles)
            appendImage(html, record, entryName(value));
    } else if (type == u"text" || type == u"email" || (type == u"calc" && resultType == 1)) {
        // Commas are turned into breaks after escaping, as the break tags would otherwise be
        // escaped; the entities contain no comma. For a pick list "Red,Blue" becomes "Red<br
        // />Blue".
        QString text = escapedLines(textOf(value));
        if (field->pickList())
            text.replace(QLatin1Char(','), QStringLiteral("<br />"));
        html += text + QLatin1Char('\n');
    } else if (type == u"number" || (type == u"calc" && resultType == 0)) {
        // The type is checked first so that a missing value or stray text in a number field gives
        // a blank line and never reaches the number formatting.
        const bool isNumber = value.typeId() == QMetaType::Double ||
                              value.typeId() == QMetaType::Int ||
                              value.typeId() == QMetaType::LongLong ||
                              value.typeId() == QMetaType::UInt ||
                              value.typeId() == QMetaType::ULongLong;
        line(isNumber ? display() : QString());
    } else if (type == u"rating") {
        line(display());
    } else if (type == u"note") {
        // Only the plain text of a note is kept, without its styling. A note without styled text
        // still appends the two newlines.
        QString text;
        if (auto styled = record->attributedValueForField(field))
            text = styled->toPlainText();
        html += escapedLines(text) + QStringLiteral("\n\n");
    } else if (type == u"web_site") {
        // The link target is trimmed, as it was for the scheme check, while the visible text keeps
        // the address as entered.
        const QString address = textOf(value);
        if (isSafeLink(address))
            html += QStringLiteral("<a href=\"%1\">%2</a>\n")
                        .arg(address.trimmed().toHtmlEscaped(), escapedLines(address));
        else
            line(address);
    } else if (type == u"date" || type == u"time" || type == u"date_time" ||
               type == u"date_created" || type == u"date_modified" ||
               (type == u"calc" && resultType == 2)) {
        line(display());
    } else if (type == u"check_mark") {
        // A check mark that was never set reads as false and is therefore printed as "No".
        line(record->valueForField(field).toBool() ? qv::localized("Yes") : qv::localized("No"));
    } else if (type == u"phone") {
        line(display());
    } else if (type == u"location") {
        const QVariantMap location = value.toMap();
        line(location.value(QStringLiteral("title")).toString());
        const QString lat = location.value(QStringLiteral("lat")).toString();
        const QString lon = location.value(QStringLiteral("lon")).toString();
        // A link needs both coordinates; with one missing only the title is shown. The comma is
        // exempt from percent-encoding, so 48.5 and -3.25 give the query "48.5,-3.25".
        if (!lat.isEmpty() && !lon.isEmpty()) {
            const QString url =
                (QVMapServiceURL +
                 QString::fromLatin1(QUrl::toPercentEncoding(lat + QLatin1Char(',') + lon, ",.-")))
                    .toHtmlEscaped();
            html += QStringLiteral("<a href=\"%1\">%1</a>\n\n").arg(url);
        } else {
            html += QLatin1Char('\n');
        }
    } else if (type == u"file") {
        // Files are listed by name only, whatever embedFiles says.
        for (const QVariant& entry : value.toList())
            line(entryName(entry));
    } else if (type == u"form") {
        const auto linkedForm = field->linkToForm();
        if (!linkedForm)
            return;
        const RecordList linked = QVFormEntryExport::recordsThroughLink(record, field);
        FieldList columns = linkedForm->emailableFields();
        // The stable sort keeps fields with an equal sort order in the sequence the form gave
        // them. These are the e-mail columns even when the page is printed, since this method is
        // not told which is wanted.
        std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) {
            return a->sortOrder() < b->sortOrder();
        });
        appendNestedTable(html, record, columns, linked, linkedForm,
                          linkedForm->fieldsWithAggregateCalculation(), false, embedFiles);
    } else if (type == u"from_form") {
        if (const auto linkedForm = field->linkToForm()) {
            // Set before the text is read, so the linked form works with this record's defaults.
            linkedForm->setDocumentDefaults(record->documentDefaults());
            html += escapedLines(linkedForm->textForField(field, record, false));
        }
    } else if (type == u"table") {
        // Unlike a linked form, a table field supplies its own columns, used in the order given,
        // and its totals are calculated with the form that holds the field.
        appendNestedTable(html, record, field->emailableFields(), field->recordsForRecord(record),
                          field->form(), field->fieldsWithAggregateCalculation(), true,
                          embedFiles);
    }
    // Sections, audio, scripts and calculations of other results append nothing.
}

// A null record gives an empty string, not an empty page. A record without a form still gives a
// complete page, with a blank title and no rows.
QString QVFormEntryHTML::htmlFormattedFormEntryWithEmbeddedFiles(
    const std::shared_ptr<QVFormEntry>& record, bool embedFiles, bool isPrinting)
{
    if (!record)
        return {};
    const auto form = record->form();
    const QString formName = form ? form->name().toHtmlEscaped() : QString();
    QString html = QStringLiteral("<html><head><title>%1</title></head><body>&nbsp;<table "
                                  "style=\"border:1px solid #ddd;\" width=\"100%\" "
                                  "cellspacing=\"0\">")
                       .arg(formName);
    html += QStringLiteral("<p style=\"font-weight:bold; font-size:13pt; %1\">%2</p>")
                .arg(kFont, formName);
    if (!form)
        return html + QStringLiteral("</table>&nbsp;</body></html>");

    // Flips only after a label-and-value row, so headings and nested tables do not disturb the
    // striping: the first such row is plain, the second shaded.
    bool shaded = false;
    const FieldList fields = isPrinting ? form->printableFields() : form->emailableFields();
    for (const auto& field : fields) {
        if (!field || !field->isSelected())
            continue;
        const QString type = field->fieldType();
        // Skipped before anything is written, as formatEmailString has no output for audio and the
        // label would stand beside an empty cell.
        if (type == u"audio")
            continue;
        const QString colour = colourOf(field);
        const QString name = field->name().toHtmlEscaped();
        if (type == u"section") {
            html += QStringLiteral("<tr><td colspan=\"2\" style=\"%1 padding:4px; "
                                   "page-break-inside:avoid; font-weight:bold; font-size:10pt; "
                                   "background-color:#fafafa; border-bottom:1px solid #%2; "
                                   "color:#%2;\">%3</td></tr>")
                        .arg(kFont, colour, name);
            continue;
        }
        const QVariant value = record->valueForField(field);
        // Nested tables span both columns to get the full width, with the field name as a
        // paragraph above them.
        if (type == u"table" || type == u"form") {
            html += QStringLiteral("<tr><td colspan=\"2\" style=\"%1 background-color:#ffffff; "
                                   "color:#%2;\"><p>%3</p>")
                        .arg(kCell, colour, name);
            formatEmailString(record, html, field, value, embedFiles);
            html += QStringLiteral("</td></tr>");
            continue;
        }
        html += QStringLiteral("<tr><td style=\"%1 font-weight:bold; font-size:10pt; "
                               "background-color:#fafafa; color:#%2;\">%3</td>")
                    .arg(kCell, colour, name);
        html += QStringLiteral("<td style=\"%1 font-size:11pt; border-left:1px solid #ddd;%2\">")
                    .arg(kCell, shaded ? QStringLiteral(" background-color:#fafafa;") : QString());
        shaded = !shaded;
        // The value is appended after the template has been filled in, so a "%1" in the record's
        // text is never taken for a placeholder.
        formatEmailString(record, html, field, value, embedFiles);
        html += QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</table>&nbsp;</body></html>");
    return html;
}
