#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class QIODevice;
class QPainter;
class QVError;
class QVField;
class QVForm;
class QVFormEntry;
class QVSearch;

// What the printed rows and boxes share: column widths and order, their fonts, the drawn
// check marks, the record colour bar and the pictures of a print job.
namespace PrintRows {

using FieldList = QList<std::shared_ptr<QVField>>;

// The text grey of rules and dividers and the shading of rows and label columns.
inline QColor strokeGrey() { return QColor::fromRgbF(0.3f, 0.3f, 0.3f); }
inline QColor shadeGrey() { return QColor::fromRgbF(0.9f, 0.9f, 0.9f); }
inline QColor negativeRed() { return QColor::fromRgbF(0.8f, 0.f, 0.f); }

// A field's stored print column width in whole points; 0 when it shares the row.
int printColumnWidth(const QVField& field);
int printColumnOrder(const QVField& field);
bool highlightNegativeNumbers(const QVField& field);
// Numbers, and calculations that give numbers, print right-aligned and may be red.
bool printsAsNumber(const QVField& field);

// The marked fields of `fields` that are not sections, stably sorted by print column order.
FieldList selectedColumns(const FieldList& fields);
// The columns of a sub-list (table or link field) or of a form's list under a search.
FieldList subListColumns(const std::shared_ptr<QVField>& field, bool includeHiddenFields);
FieldList formListColumns(QVForm& form, const std::shared_ptr<QVSearch>& search,
                          bool includeHiddenFields);

// "Helvetica Neue" at `size`, else the application's font at that size.
QFont familyOrSystemFont(const QString& family, double size, bool bold = false);
QFont boldFont(const QFont& font, double pointSize);

// Our own check box drawings: a rounded box, ticked when `on`.
void drawCheckmark(QPainter& painter, const QRectF& rect, bool on, bool boxed);

// The pick-list colour of `value` in `field`'s list; invalid when it has none.
QColor pickListColourForValue(const QVField& field, const QVariant& value);
// The record colour bar of a row: the colour of the record's value of the form's record
// colour field; invalid when there is none.
QColor recordColourBarColour(QVForm* form, QVFormEntry& record);

// The attachment a photo or signature value names: the text itself, or the first entry of a
// list (its "filename" when the entry is a dictionary).
QString attachmentNameForValue(const QVariant& value);

// The records a table or link field gives for `record`: sub-records, a join's records by the
// record's join value (none when that is empty), or the linked records.
QList<std::shared_ptr<QVFormEntry>> recordsOfField(const std::shared_ptr<QVField>& field,
                                                   const std::shared_ptr<QVFormEntry>& record);

// Pictures of one print job, each read once per size at that size, keyed by the attachment's
// digest: a list of many rows draws each photo at every page build otherwise.
class ImageCache
{
public:
    // The record's attachment `name` fitted into `pixels`; null when it is missing or not a
    // picture.
    QImage scaledImage(const QVFormEntry& record, const QString& name, QSizeF pixels,
                       bool centered);
    int decodeCount() const { return m_decodes; }

private:
    QHash<QString, QImage> m_scaled;
    int m_decodes = 0;
};

// Draws a PDF into memory through `draw` (false when the drawing failed) and saves it at `path`,
// replacing a file there only once the new one is whole: a print that fails part way leaves
// the old file as it was. A failure is told under `domain`, naming the file.
bool savePdf(const QString& path, const QString& domain, const std::function<bool(QIODevice&)>& draw,
             QVError* error);

} // namespace PrintRows
