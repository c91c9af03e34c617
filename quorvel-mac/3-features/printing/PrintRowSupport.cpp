/*
 * Works out which columns print and in what order, then supplies the records, fonts, colours and
 * pictures that fill them. Column settings are read from the fields at each call, while slow
 * answers are kept: font families and made fonts in function-level caches, scaled pictures in an
 * ImageCache that lives as long as its owner keeps it. Missing input mostly gives an empty list,
 * an invalid colour or a null image instead of an error. savePdf stands apart and reports failure
 * through its return value and an optional QVError.
 */
#include "printing/PrintRowSupport.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "model/QVSearch.h"
#include "queries/QVFormQueries.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/ImageScaling.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace PrintRows {

int printColumnWidth(const QVField& field)
{
    bool ok = false;
    const double width = field.valueForKey(QStringLiteral("printColumnWidth")).toDouble(&ok);
    // Fractions are cut off, so 120.7 gives 120. A missing, non-numeric or below 1 width gives 0.
    return ok && width >= 1 ? int(width) : 0;
}

int printColumnOrder(const QVField& field)
{
    // A field without an order reads as 0 and so sorts ahead of those numbered from 1.
    return field.valueForKey(QStringLiteral("printColumnOrder")).toInt();
}

bool highlightNegativeNumbers(const QVField& field)
{
    return field.valueForKey(QStringLiteral("highlightNegativeNumbers")).toBool();
}

bool printsAsNumber(const QVField& field)
{
    const QString type = field.fieldType();
    return type == u"number" || (type == u"calc" && field.formulaReturnType() == 0);
}

FieldList selectedColumns(const FieldList& fields)
{
    FieldList columns;
    for (const auto& field : fields) {
        if (field && field->isSelected() && field->fieldType() != u"section")
            columns.append(field);
    }
    // Orders 2, 0, 1, 0 come out as 0, 0, 1, 2, and the two zeros keep the order they had in the
    // list; an unstable sort could swap them.
    std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) {
        return printColumnOrder(*a) < printColumnOrder(*b);
    });
    return columns;
}

FieldList subListColumns(const std::shared_ptr<QVField>& field, bool includeHiddenFields)
{
    if (!field)
        return {};
    // A table gives its own fields whatever includeHiddenFields says; only a link field passes
    // that choice on, asking the linked form for the list kept under the field's ID.
    if (field->fieldType() == u"table")
        return field->tableFields();
    if (field->fieldType() == u"form") {
        const auto linked = field->linkToForm();
        return linked ? linked->fieldsForList(field->documentID(), includeHiddenFields, false)
                      : FieldList();
    }
    return {};
}

FieldList formListColumns(QVForm& form, const std::shared_ptr<QVSearch>& search,
                          bool includeHiddenFields)
{
    // Without a search the form's list named "columns" is used.
    const QString list = search ? search->documentID() : QStringLiteral("columns");
    return form.fieldsForList(list, includeHiddenFields, false);
}

// Listing the installed families is slow and every printed box asks about the same few; the
// answers are kept until the application's fonts change.
static bool printRowsHasFontFamily(const QString& family)
{
    // The cache below has no lock, so only the application's own thread may touch it; other
    // threads ask the font database each time.
    if (!qGuiApp || QThread::currentThread() != qGuiApp->thread())
        return QFontDatabase::families().contains(family);
    static QHash<QString, bool> known;
    static QMetaObject::Connection watching;
    // Connects on first use, and again should the connection no longer hold; answers from before
    // that are dropped because no signal was there to clear them.
    if (!watching) {
        known.clear();
        watching = QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { known.clear(); });
    }
    if (const auto found = known.constFind(family); found != known.cend())
        return *found;
    const bool has = QFontDatabase::families().contains(family);
    // A missing family is remembered too, so it costs one listing and not one per box.
    known.insert(family, has);
    return has;
}

QFont familyOrSystemFont(const QString& family, double size, bool bold)
{
    const bool installed = printRowsHasFontFamily(family);
    const QFont application = QGuiApplication::font();
    // Every printed box asks for the same few fonts: each is made once and shared, so the
    // layouts kept under a font find it by identity rather than by comparing descriptions.
    struct MadeFont
    {
        QString family;
        double size;
        bool bold;
        bool installed;
        QFont application;
        QFont font;
    };
    // One list per thread, so no lock is needed. The application font and the installed flag are
    // part of the match: a change in either makes a new font instead of returning an outdated one.
    thread_local QList<MadeFont> made;
    for (const MadeFont& m : std::as_const(made)) {
        if (m.size == size && m.bold == bold && m.installed == installed && m.family == family &&
            m.application == application)
            return m.font;
    }
    QFont font = installed ? QFont(family) : application;
    font.setPointSizeF(size);
    font.setBold(bold);
    // The seventeenth different font empties the list first. Fonts already handed out stay valid,
    // since each QFont holds its own reference to the shared data.
    if (made.size() >= 16)
        made.clear();
    made.append({family, size, bold, installed, application, font});
    return font;
}

QFont boldFont(const QFont& font, double pointSize)
{
    QFont bold = font;
    bold.setBold(true);
    // Zero or a negative size keeps the size of the given font.
    if (pointSize > 0)
        bold.setPointSizeF(pointSize);
    return bold;
}

void drawCheckmark(QPainter& painter, const QRectF& rect, bool on, bool boxed)
{
    painter.save();
    // Setting a hint that is on already still makes a PDF page write the brush again.
    if (!painter.testRenderHint(QPainter::Antialiasing))
        painter.setRenderHint(QPainter::Antialiasing, true);
    // The inset leaves room for the outline, which is stroked half on each side of the box edge.
    const QRectF box = rect.adjusted(1, 1, -1, -1);
    if (boxed) {
        painter.setPen(QPen(QColor(110, 110, 110), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, 2.5, 2.5);
    }
    if (on) {
        QPainterPath tick;
        // The points are fractions of the box, so the tick scales with it. A 12 by 12 rect at the
        // origin gives a box from 1 to 11 and a tick through (3, 6.2), (5.2, 8.5) and (9.2, 3.2).
        tick.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.75);
        tick.lineTo(box.left() + box.width() * 0.82, box.top() + box.height() * 0.22);
        // The stroke is 1.5 up to a width of 12 and grows from there: a rect 24 wide gets 3.
        QPen pen(QColor(20, 20, 20), std::max(1.5, rect.width() / 8));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // Without this the white brush of the box would fill the open tick path.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    painter.restore();
}

QColor pickListColourForValue(const QVField& field, const QVariant& value)
{
    // Only text is looked up; a number or a list has no colour.
    const QString text = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (text.isEmpty())
        return {};
    const auto list = field.pickList();
    if (!list)
        return {};
    const QString hex = list->valuesColourMap().value(text).toString();
    return hex.isEmpty() ? QColor() : AppKitUtilities::colorFromHex(hex);
}

QColor recordColourBarColour(QVForm* form, QVFormEntry& record)
{
    const auto colourField = form ? form->recordColourField() : nullptr;
    if (!colourField)
        return {};
    return pickListColourForValue(*colourField, record.valueForField(colourField));
}

QString attachmentNameForValue(const QVariant& value)
{
    QVariant entry = value;
    // Only the first entry counts, and an empty list ends as an empty name.
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        entry = list.isEmpty() ? QVariant() : list.first();
    }
    if (entry.typeId() == QMetaType::QVariantMap)
        return entry.toMap().value(QStringLiteral("filename")).toString();
    return entry.typeId() == QMetaType::QString ? entry.toString() : QString();
}

QList<std::shared_ptr<QVFormEntry>> recordsOfField(const std::shared_ptr<QVField>& field,
                                                   const std::shared_ptr<QVFormEntry>& record)
{
    if (!field || !record)
        return {};
    if (field->fieldType() == u"table")
        return field->recordsForRecord(record);
    if (field->linkToFormType() == u"join") {
        const auto from = std::dynamic_pointer_cast<QVField>(field->toOne(QStringLiteral("joinFromField")));
        const auto to = std::dynamic_pointer_cast<QVField>(field->toOne(QStringLiteral("joinToField")));
        const QVariant value = from ? record->valueForField(from) : QVariant();
        // A blank value or a missing target field stops here, before a query could match records
        // on an empty value.
        if (!to || !value.isValid() || value.isNull() ||
            (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
            return {};
        return QVFormQueries::recordsForJoinValue(field->linkToForm(), value, to);
    }
    const auto linked = record->linkedRecordsForField(field);
    return linked ? *linked : QList<std::shared_ptr<QVFormEntry>>();
}

QImage ImageCache::scaledImage(const QVFormEntry& record, const QString& name, QSizeF pixels,
                               bool centered)
{
    if (name.isEmpty() || !record.hasAttachment(name))
        return {};
    const QString digest = record.attachmentDigest(name);
    // The name is left out of the key, so the same picture attached to several records is decoded
    // once per size. Centring is in it because it changes the resulting image.
    const QString key = QStringLiteral("%1|%2x%3|%4")
                            .arg(digest)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(centered ? 1 : 0);
    // A null image kept from a failed read is found here as well, so a broken picture is not tried
    // again for each row.
    const auto found = m_scaled.constFind(key);
    if (found != m_scaled.constEnd())
        return *found;
    // Read at the size it prints: a photo's own size may be far beyond what memory holds.
    QImage scaled;
    if (auto reader = record.createImageSourceForPhotoNamed(name)) {
        const QRectF fitted = ImageScaling::proportionalRect(QSizeF(ImageScaling::shownSize(*reader)), pixels, centered);
        if (!fitted.isEmpty()) {
            ++m_decodes;
            // A picture smaller than its place is enlarged to fill it.
            scaled = ImageScaling::imageByScalingProportionallyToSize(
                ImageScaling::readFitting(*reader, fitted.size().toSize()), pixels, centered);
        }
    }
    m_scaled.insert(key, scaled);
    return scaled;
}

bool savePdf(const QString& path, const QString& domain, const std::function<bool(QIODevice&)>& draw,
             QVError* error)
{
    const QString name = QFileInfo(path).fileName();
    QSaveFile file(path);
    // Opened before drawing, so a path that cannot be written fails before the work of making the
    // PDF.
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QVError(domain, 1,
                             qv::localized("The file “%1” could not be written: %2").arg(name, file.errorString()));
        return false;
    }
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    if (!draw(buffer)) {
        file.cancelWriting();
        if (error)
            *error = QVError(domain, 1, qv::localized("The file “%1” could not be written.").arg(name));
        return false;
    }
    // A short write skips the commit, and it is the commit that puts the new file in place of the
    // old one.
    if (file.write(pdf) != pdf.size() || !file.commit()) {
        if (error)
            *error = QVError(domain, 1,
                             qv::localized("The file “%1” could not be written: %2").arg(name, file.errorString()));
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace PrintRows
