/*
 * Measures and draws one field of a record as a box with its label and value, whole or in bands
 * over several pages. The constructor runs adjustFrameSizeForContent, which sets the frame's
 * height and keeps fonts, label, measured text and linked records for later calls. A tall box is
 * paged by asking pageBreakBefore where a page may end and drawing each stretch with drawPart,
 * which sets m_band while drawBox, drawValue and drawSubList run. Measuring, breaking and drawing
 * rely on the same offsets and row height, so a change in one has to be made in the others.
 */
#include "printing/QVPrintRecordDetailsView.h"

#include "printing/PrintText.h"
#include "printing/QVPrintCalculationColumnsView.h"
#include "printing/QVPrintRecordColumnsView.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVSearch.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/ImageScaling.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDetailsSubRowHeight = 17;
// Pictures print at four pixels per point, as sharp as the printer can show them.
constexpr double kDetailsPixelsPerPoint = 4;

QColor detailsBoxGrey() { return QColor::fromRgbF(0.65f, 0.65f, 0.65f); }

// Gives the full width less 12 for wide types and a quarter of it less 12 for the others: at a
// width of 510 that is 498 or 115.5. Rounded, the latter becomes 115, which drawing uses so that
// the divider and the value start on whole points. The width of a wide label is returned unrounded
// either way.
double detailsLabelWidth(const QString& type, double width, bool rounded)
{
    if (QVPrintRecordDetailsView::isWideField(type))
        return width - 12;
    const float exact = float(width * 0.25 - 12);
    return rounded ? std::floor(exact) : double(exact);
}

} // namespace

QVPrintRecordDetailsView::QVPrintRecordDetailsView(std::shared_ptr<QVForm> form,
                                                   std::shared_ptr<QVSearch> search,
                                                   std::shared_ptr<QVFormEntry> record,
                                                   std::shared_ptr<QVField> field,
                                                   const QRectF& frame, QVDatabaseDocument* document)
    : QVPrintRecordDetailsView(std::move(form), std::move(search), std::move(record),
                               std::move(field), frame,
                               document ? document->documentDefaults() : nullptr)
{}

QVPrintRecordDetailsView::QVPrintRecordDetailsView(std::shared_ptr<QVForm> form,
                                                   std::shared_ptr<QVSearch> search,
                                                   std::shared_ptr<QVFormEntry> record,
                                                   std::shared_ptr<QVField> field,
                                                   const QRectF& frame,
                                                   std::shared_ptr<QVUserDefaults> settings)
    : m_form(std::move(form)), m_search(std::move(search)), m_record(std::move(record)),
      m_field(std::move(field)), m_settings(std::move(settings)), m_frame(frame)
{
    adjustFrameSizeForContent();
}

QVPrintRecordDetailsView::~QVPrintRecordDetailsView() = default;

bool QVPrintRecordDetailsView::isWideField(const QString& fieldType)
{
    return fieldType == u"section" || fieldType == u"form" || fieldType == u"table";
}

// The empty type stands for any field that is not wide, so a width of 500 gives 125 - 12 + 6 =
// 119. drawBox works out the same x for the value.
double QVPrintRecordDetailsView::valueColumnX(double width)
{
    return detailsLabelWidth(QString(), width, true) + 6;
}

// Three quarters of the box less 12, cut to whole points: 363 for a width of 500. The value text
// is measured, broken and drawn at this width; another width in one of these places would wrap the
// lines differently.
double QVPrintRecordDetailsView::valueColumnWidth(double width)
{
    return std::floor(float(width * 0.75 - 12));
}

// Sizes under 6, and a view without settings, fall back to 10: a stored 5.5 prints at 10, a stored
// 6 stays 6.
double QVPrintRecordDetailsView::fontSizeSetting(const QString& key) const
{
    const double size = m_settings ? m_settings->doubleForKey(key) : 0;
    return size < 6 ? 10 : size;
}

// Name and size fall back separately: a stored size still applies to the application's font when
// no name is stored, and without a size above 0 the font is set at 13.
QFont QVPrintRecordDetailsView::listFont(const char* nameKey, const char* sizeKey) const
{
    QFont font = QGuiApplication::font();
    double size = 13;
    if (m_settings) {
        const QString name = m_settings->objectForKey(QString::fromLatin1(nameKey)).toString();
        if (!name.isEmpty())
            font = QFont(name);
        const double stored = m_settings->doubleForKey(QString::fromLatin1(sizeKey));
        if (stored > 0)
            size = stored;
    }
    font.setPointSizeF(size);
    return font;
}

bool QVPrintRecordDetailsView::isManyToMany() const
{
    const auto target = m_field ? m_field->linkToField() : nullptr;
    return target && target->linkToFormType() == u"manyToMany";
}

// Refreshes m_linkedFormEntries as a side effect, so the list follows the record as it is now.
// Only the first linked record is summarised, and null means there is nothing to print. The
// document belongs to the caller.
std::unique_ptr<QTextDocument> QVPrintRecordDetailsView::linkFromFormValueText()
{
    if (!m_field || !m_record)
        return nullptr;
    const auto linked = m_record->linkedRecordsForField(m_field);
    m_linkedFormEntries = linked ? *linked : QList<std::shared_ptr<QVFormEntry>>();
    if (m_linkedFormEntries.isEmpty())
        return nullptr;
    const auto first = m_linkedFormEntries.first();
    const auto linkedForm = first ? first->form() : nullptr;
    if (!linkedForm)
        return nullptr;
    auto text = linkedForm->valueStringForFormEntry(
        first, false, listFont("font_name_list_first_row", "font_size_list_first_row"),
        listFont("font_name_list_second_row", "font_size_list_second_row"), false);
    if (text && text->isEmpty())
        return nullptr;
    return text;
}

// Formatted text wins over plain text, which is used only when the record has no formatted text or
// an empty one. The default font reaches just the parts of the formatted text that name no font of
// their own. An empty note gives null.
std::unique_ptr<QTextDocument> QVPrintRecordDetailsView::noteDocument()
{
    if (!m_record || !m_field)
        return nullptr;
    auto rich = m_record->attributedValueForField(m_field);
    if (rich && !rich->isEmpty()) {
        rich->setDefaultFont(valueFont());
        return rich;
    }
    const QString plain = m_record->valueForField(m_field).toString();
    if (plain.isEmpty())
        return nullptr;
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(valueFont());
    document->setPlainText(plain);
    return document;
}

// `side` is in points and the picture comes back in pixels: 300 asks for a box of 1200 by 1200.
// Callers divide by kDetailsPixelsPerPoint to get the printed size, and have to check for a null
// image, which is what a missing record or attachment gives.
QImage QVPrintRecordDetailsView::imageForValue(double side)
{
    if (!m_record || !m_field)
        return {};
    const QString name = PrintRows::attachmentNameForValue(m_record->valueForField(m_field));
    if (name.isEmpty())
        return {};
    if (!m_imageCache)
        m_imageCache = std::make_shared<PrintRows::ImageCache>();
    return m_imageCache->scaledImage(*m_record, name,
                                     QSizeF(side * kDetailsPixelsPerPoint, side * kDetailsPixelsPerPoint),
                                     false);
}

// An empty result stands for no link. That covers text with no scheme, a scheme outside the four
// listed, a mail address with nothing after the scheme and a web address without a host.
QString QVPrintRecordDetailsView::webLinkTarget(const QString& text) const
{
    // Only addresses a reader may open safely become links: a local file or a script stored
    // in a record must not be one click away in a shared PDF.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto")
        return url.path().isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
    if ((scheme == u"http" || scheme == u"https" || scheme == u"ftp") && !url.host().isEmpty())
        return url.toString(QUrl::FullyEncoded);
    return {};
}

// Has to run again after a change of record, field, width or settings, since drawing relies on the
// type, name, colour and text kept here. Without a field it sets the fonts, drops the old text and
// leaves the frame alone.
void QVPrintRecordDetailsView::adjustFrameSizeForContent()
{
    m_valueFontSize = fontSizeSetting(QStringLiteral("value-font-size"));
    m_labelFontSize = fontSizeSetting(QStringLiteral("label-font-size"));
    m_valueFont = PrintRows::familyOrSystemFont(QStringLiteral("Helvetica Neue"), m_valueFontSize);
    m_labelFont = m_field && isWideField(m_field->fieldType())
                      ? PrintRows::familyOrSystemFont(QStringLiteral("Helvetica Neue Medium"), 9, true)
                      : PrintRows::familyOrSystemFont(QStringLiteral("Helvetica Neue Bold"), m_labelFontSize, true);
    m_valueText.reset();
    if (!m_field)
        return;
    const double width = m_frame.width();
    m_fieldType = m_field->fieldType();
    m_fieldName = m_field->name();
    m_labelColour = m_field->labelColour().isEmpty() ? QColor(Qt::black)
                                                     : AppKitUtilities::colorFromHex(m_field->labelColour());
    const QString& type = m_fieldType;
    const double labelWidth = detailsLabelWidth(type, width, false);
    const double valueWidth = valueColumnWidth(width);
    const QString& name = m_fieldName;
    const double labelHeight =
        (name.isEmpty() ? 0 : PrintText::heightForWidth(name, labelFont(), labelWidth)) + 6;

    double valueHeight = 0;
    if (type == u"photo" || type == u"draw") {
        const QImage image = imageForValue(300);
        // A picture scaled to 1200 by 800 pixels is 200 points high and makes the box 212. Drawing
        // starts it 5 points down, which leaves 7 below.
        valueHeight = image.isNull() ? 0 : image.height() / kDetailsPixelsPerPoint + 12;
    } else if (type == u"signature") {
        const QImage image = imageForValue(100);
        valueHeight = image.isNull() ? 0 : image.height() / kDetailsPixelsPerPoint + 12;
    } else if (type == u"check_mark") {
        valueHeight = 18;
    } else if (type == u"web_site") {
        // Measured and drawn as a plain text is, so an address wider than the column wraps
        // within it and one taller than a page goes on line by line over the next.
        const QVariant value = m_record ? m_record->valueForField(m_field) : QVariant();
        // Only a string counts as an address. For other values, or an empty one, m_valueText stays
        // null and the label alone sets the height.
        const QString text = value.typeId() == QMetaType::QString ? value.toString() : QString();
        if (!text.isEmpty()) {
            PrintText::Style style;
            style.font = valueFont();
            style.underline = true;
            style.colour = QColor::fromRgbF(0, 0, 1);
            style.link = webLinkTarget(text);
            m_valueText = std::make_shared<PrintText::Measured>(text, style, valueWidth);
            valueHeight = m_valueText->height() + 12;
        }
    } else if (type == u"form") {
        m_linkedFormEntries = PrintRows::recordsOfField(m_field, m_record);
        const auto linkedForm = m_field->linkToForm();
        // Row n ends at 17 * (n + 2) - 2, so three rows end at 83 while the box is 3 * 17 + 42 =
        // 93 high. The extra 21 make room for the calculation row, under the same condition that
        // drawSubList tests.
        valueHeight = kDetailsSubRowHeight * m_linkedFormEntries.size() + 42;
        if (linkedForm && !linkedForm->fieldsWithAggregateCalculation().isEmpty())
            valueHeight += 21;
    } else if (type == u"table") {
        const auto records = PrintRows::recordsOfField(m_field, m_record);
        valueHeight = kDetailsSubRowHeight * records.size() + 42;
        if (m_settings && m_settings->boolForKey(QStringLiteral("calcs-row-visible-%1").arg(m_field->documentID())))
            valueHeight += 21;
    } else if (type == u"from_form" && isManyToMany()) {
        const auto linked = m_record ? m_record->linkedRecordsForField(m_field) : nullptr;
        m_linkedFormEntries = linked ? *linked : QList<std::shared_ptr<QVFormEntry>>();
        valueHeight = kDetailsSubRowHeight * m_linkedFormEntries.size() + 17;
    } else if (type == u"from_form") {
        // The whole summary: a box taller than the page continues on the next one.
        auto text = linkFromFormValueText();
        valueHeight = (text ? PrintText::heightForWidth(*text, valueWidth) : 0) + 12;
    } else if (type == u"note") {
        auto text = noteDocument();
        valueHeight = (text ? PrintText::heightForWidth(*text, valueWidth) : 0) + 12;
    } else if (type == u"section") {
        valueHeight = 0;
    } else {
        // The field's own form is preferred, and the view's form stands in when it has none.
        // Without a form or a record an empty text is measured, so m_valueText is set here in
        // either case.
        const auto textForm = m_field->form() ? m_field->form() : m_form;
        PrintText::Style style;
        style.font = valueFont();
        m_valueText = std::make_shared<PrintText::Measured>(
            textForm && m_record ? textForm->textForField(m_field, m_record, false) : QString(), style, valueWidth);
        valueHeight = m_valueText->height() + 10;
    }
    m_frame.setHeight(std::ceil(std::max(valueHeight, labelHeight)));
    m_frame = m_frame.toAlignedRect();
}

// `fromY` and `height` are in the box's own points, and `at` is where the top of that stretch
// lands. Outside BandClip::Restored the clip of this band stays on the painter and a clip set
// before is lost, so a caller drawing something else afterwards has to set its own.
void QVPrintRecordDetailsView::drawPart(QPainter& painter, const QPointF& at, double fromY,
                                        double height, BandClip bandClip)
{
    // On a PDF page every change of transform, clip or pen kind writes the whole graphics
    // state again. So the box's first pen and brush, its origin and its clip are all set before
    // anything is drawn, and the page writes them as one state.
    //
    // Saving the painter, and taking a clip away, write the state pending at that moment: after
    // a box that is the page's own state, written for nothing since the next box changes it
    // straight away. So a page drawing boxes one after another lets each box's clip replace the
    // one before, and the box puts back by hand only what is written lazily: its origin, pen,
    // brush, font and hints.
    if (bandClip == BandClip::Restored) {
        painter.save();
        drawBand(painter, at, fromY, height, Qt::IntersectClip);
        painter.restore();
        return;
    }
    const QTransform transform = painter.worldTransform();
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    const QFont font = painter.font();
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    drawBand(painter, at, fromY, height, Qt::ReplaceClip);
    painter.setWorldTransform(transform);
    painter.setPen(pen);
    painter.setBrush(brush);
    if (painter.font() != font)
        painter.setFont(font);
    if (!antialiased)
        painter.setRenderHint(QPainter::Antialiasing, false);
}

void QVPrintRecordDetailsView::drawBand(QPainter& painter, const QPointF& at, double fromY,
                                        double height, Qt::ClipOperation clipOperation)
{
    // Brings `fromY` to at.y(): with at.y() 40 and fromY 600 the origin moves by -560, and the
    // box's y 600 falls on 40.
    painter.translate(at.x(), at.y() - fromY);
    if (!painter.testRenderHint(QPainter::Antialiasing))
        painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_field && !isWideField(m_fieldType)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PrintRows::shadeGrey());
    }
    painter.setClipRect(QRectF(0, fromY, m_frame.width(), height), clipOperation);
    // Set only while drawBox runs. Left in place, it would make a later drawRecordUseBounds drop
    // text lines and rows outside this stretch.
    m_band = std::make_pair(fromY, fromY + height);
    drawBox(painter);
    m_band.reset();
}

// Returns the last listed line or row end that lies after `from` and not beyond `limit`, in the
// box's own points. When none fits, as for a picture or a single line taller than the page, it
// returns `limit` and the cut goes through the content.
double QVPrintRecordDetailsView::pageBreakBefore(double from, double limit)
{
    if (!m_field)
        return limit;
    const QString type = m_field->fieldType();
    QList<double> ends;
    if (type == u"note" || (type == u"from_form" && !isManyToMany())) {
        auto text = type == u"note" ? noteDocument() : linkFromFormValueText();
        if (text) {
            // The returned height is dropped; the call is made to lay the text out at the value's
            // width before its lines are read.
            PrintText::heightForWidth(*text, valueColumnWidth(m_frame.width()));
            // A paragraph in a table cell is never split: the text layout would print the line
            // above a page's top again there, and its neighbours in the row end elsewhere. A
            // page may end only where no such paragraph goes on.
            QList<std::pair<double, double>> unbroken;
            for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
                const QRectF blockRect = text->documentLayout()->blockBoundingRect(block);
                const QTextLayout* layout = block.layout();
                if (!layout || layout->lineCount() == 0)
                    continue;
                if (QTextCursor(block).currentTable()) {
                    const QTextLine first = layout->lineAt(0);
                    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
                    const double top = 2 + blockRect.top() + first.y();
                    const double bottom = 2 + blockRect.top() + last.y() + last.height();
                    unbroken.append({top, bottom});
                    ends.append(bottom);
                    continue;
                }
                for (int i = 0; i < layout->lineCount(); ++i)
                    ends.append(2 + blockRect.top() + layout->lineAt(i).y() + layout->lineAt(i).height());
            }
            // With one cell's paragraph ending at 50 beside another running from 20 to 80, the end
            // at 50 is removed. The half point of slack keeps a paragraph's own end and those
            // level with it.
            ends.removeIf([&unbroken](double end) {
                return std::any_of(unbroken.begin(), unbroken.end(), [end](const std::pair<double, double>& kept) {
                    return end > kept.first + 0.5 && end < kept.second - 0.5;
                });
            });
        }
    } else if (type == u"form" || type == u"table" || type == u"from_form") {
        const qsizetype rows = type == u"table" ? PrintRows::recordsOfField(m_field, m_record).size()
                                                : m_linkedFormEntries.size();
        // The first end, 32, lies under the header row, the others under one record each. Five
        // rows give 32, 49, 66, 83, 100 and 117, so a page with room up to 90 ends at 83.
        for (qsizetype c = 2; c <= rows + 2; ++c)
            ends.append(kDetailsSubRowHeight * c - 2);
    } else if (m_valueText) {
        for (const PrintText::Line& line :
             PrintText::lines(m_valueText->text(), valueFont(), valueColumnWidth(m_frame.width())))
            ends.append(2 + line.bottom);
    }
    double best = limit;
    for (double end : ends) {
        if (end > from && end <= limit)
            best = end;
    }
    return best;
}

// Draws the box whole, with no band and no clip of its own. Only the top left of `rect` matters;
// the size comes from the measured frame.
void QVPrintRecordDetailsView::drawRecordUseBounds(QPainter& painter, bool useBounds,
                                                   const QRectF& rect)
{
    Q_UNUSED(useBounds);
    if (!m_field)
        return;
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawBox(painter);
    painter.restore();
}

// Expects the painter's origin at the box's top left. The shade goes down before the outline and
// the text, as it would cover them otherwise.
void QVPrintRecordDetailsView::drawBox(QPainter& painter)
{
    if (!m_field)
        return;
    const double width = m_frame.width();
    const double height = m_frame.height();
    const QString& type = m_fieldType;
    const bool wide = isWideField(type);
    const double labelWidth = detailsLabelWidth(type, width, true);

    const QColor& labelColour = m_labelColour;
    QPainterPath box;
    box.addRect(QRectF(1, 0, width - 4, height));
    if (wide) {
        if (type == u"section") {
            painter.setPen(QPen(labelColour, 2));
            painter.drawLine(QPointF(1, height), QPointF(width - 4, height));
        }
    } else {
        // fillRect would put the pen and brush back only for the next line to change them.
        const QRectF shade(1, 0, labelWidth, height);
        // Set only when they differ: a brush set again, even an equal one, is written again.
        if (painter.pen().style() != Qt::NoPen)
            painter.setPen(Qt::NoPen);
        if (painter.brush().style() != Qt::SolidPattern || painter.brush().color() != PrintRows::shadeGrey())
            painter.setBrush(PrintRows::shadeGrey());
        painter.drawRects(&shade, 1);
        box.moveTo(labelWidth, 0);
        box.lineTo(labelWidth, height);
    }
    painter.setPen(QPen(detailsBoxGrey(), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(box);

    const QFont font = labelFont();
    const QString& name = m_fieldName;
    const QRectF labelRect =
        QRectF(6, 2, labelWidth - 6, PrintText::heightForWidth(name, font, labelWidth - 6) + 12)
            .toAlignedRect();
    PrintText::Style labelStyle;
    labelStyle.font = font;
    labelStyle.colour = labelColour;
    // On a continuation page the label is left out once the band starts below it: with a label
    // ending at 30, a band from 600 has none.
    if (!m_band || m_band->first < labelRect.bottom()) {
        // The text's own ink as the pen already: drawing it changes no state.
        painter.setPen(labelColour);
        PrintText::draw(painter, name, labelRect, labelStyle);
    }

    // Only the narrow types use this x; sub-lists place themselves and a section draws no value.
    const double valueX = wide ? labelRect.width() + 12 : labelWidth + 6;
    painter.setPen(QColor(Qt::black));
    drawValue(painter, width, height, valueX, valueColumnWidth(width));
}

// Picture sides and text widths have to match those of adjustFrameSizeForContent, or the value
// would overrun the box measured there.
void QVPrintRecordDetailsView::drawValue(QPainter& painter, double width, double height,
                                         double valueX, double valueWidth)
{
    const QString& type = m_fieldType;
    const QVariant value = m_record ? m_record->valueForField(m_field) : QVariant();
    PrintText::Style style;
    style.font = valueFont();

    if (type == u"photo" || type == u"draw" || type == u"signature") {
        const QImage image = imageForValue(type == u"signature" ? 100 : 300);
        if (image.isNull())
            return;
        // Saved here because drawPart puts back only the antialiasing hint; smooth scaling would
        // otherwise stay on for the next box.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(valueX, 5, image.width() / kDetailsPixelsPerPoint,
                                 image.height() / kDetailsPixelsPerPoint),
                          image);
        painter.restore();
    } else if (type == u"check_mark") {
        PrintRows::drawCheckmark(painter, QRectF(valueX, 2, 14, 14), value.toBool(), true);
    } else if (type == u"rating") {
        const QString stars = Utilities::starsForRating(value.toLongLong());
        PrintText::draw(painter, stars, QRectF(valueX, 2, valueWidth, PrintText::kWholeText), style);
    } else if (type == u"form" || type == u"table" || (type == u"from_form" && isManyToMany())) {
        drawSubList(painter, width);
    } else if (type == u"from_form" || type == u"note") {
        auto text = type == u"note" ? noteDocument() : linkFromFormValueText();
        if (!text)
            return;
        std::optional<std::pair<double, double>> visible;
        if (m_band)
            // Lines touching the band's edges belong to the neighbouring bands.
            visible = std::make_pair(m_band->first - 2 + 0.5, m_band->second - 2 - 0.5);
        PrintText::draw(painter, *text,
                        QRectF(valueX, 2, valueWidth, PrintText::heightForWidth(*text, valueWidth) + 12),
                        visible);
    } else if (type == u"section") {
        return;
    } else {
        if (m_valueText)
            style = m_valueText->style();
        if (m_valueText && m_band && (m_band->first > 0 || m_band->second < height)) {
            // Part of a text taller than a page: only the lines of this band are drawn, or
            // the lines clipped away would still be in the page's text, printed twice.
            // Laid out with Windows line ends as single breaks: the same places in the text.
            const QString text = QString(m_valueText->text()).replace(QLatin1String("\r\n"), QStringLiteral("\n"));
            const auto lines = PrintText::lines(text, style.font, valueWidth);
            const double top = m_band->first - 2 + 0.5, bottom = m_band->second - 2 - 0.5;
            qsizetype first = -1, last = -1;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines[i].bottom > top && lines[i].top < bottom) {
                    if (first < 0)
                        first = i;
                    last = i;
                }
            }
            if (first >= 0) {
                const qsizetype start = lines[first].start;
                QString part = text.mid(start, lines[last].start + lines[last].length - start);
                // A break ending the last line would add an empty line of its own.
                while (!part.isEmpty() && (part.back() == u'\n' || part.back() == u'\r' ||
                                           part.back() == QChar::LineSeparator))
                    part.chop(1);
                // Placed at the first line's own top, the part lands where the whole text would
                // have put it.
                PrintText::draw(painter, part, QRectF(valueX, 2 + lines[first].top, valueWidth, PrintText::kWholeText),
                                style);
            }
        } else if (m_valueText) {
            m_valueText->draw(painter, QRectF(valueX, 2, valueWidth, PrintText::kWholeText));
        }
        // The colour bar sits 5 points left of the value and spans the whole box less 6, so in a
        // band the clip cuts it to size. Web addresses take no bar.
        if (type != u"web_site" && value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
            const QColor bar = PrintRows::pickListColourForValue(*m_field, value);
            if (bar.isValid())
                painter.fillRect(QRectF(valueX - 5, 2, 1.25, height - 6), bar);
        }
    }
}

void QVPrintRecordDetailsView::drawSubList(QPainter& painter, double width)
{
    const QString type = m_field->fieldType();
    QVPrintRecordColumnsView header(m_field, nullptr, QRectF(6, 20, width - 12, 20).toAlignedRect());
    header.setPrintFieldNamesOnly(true);
    header.setPrintScaleFactor(1);
    header.setImageCache(m_imageCache);
    header.draw(painter);
    // c counts slots of 17 points from the box's top. The first two are taken by the label and the
    // header, so record rows start at 17 * 2 - 2 = 32, and rows in even slots stay unshaded.
    int c = 2;
    const auto records = type == u"table" ? PrintRows::recordsOfField(m_field, m_record) : m_linkedFormEntries;
    for (const auto& subRecord : records) {
        QVPrintRecordColumnsView row(m_field, subRecord,
                                     QRectF(6, kDetailsSubRowHeight * c - 2, width - 12, kDetailsSubRowHeight)
                                         .toAlignedRect());
        row.setPrintScaleFactor(1);
        row.setShadeRowBackground(m_shadeRowBackground && c % 2 == 1);
        // Rows of another band of a box continued over pages are that page's to print.
        if (m_band && (row.frame().bottom() <= m_band->first || row.frame().top() >= m_band->second)) {
            // Skipped rows are counted as well; otherwise the rows of a later page would move up
            // and could change their shading.
            ++c;
            continue;
        }
        if (!m_imageCache)
            m_imageCache = std::make_shared<PrintRows::ImageCache>();
        row.setImageCache(m_imageCache);
        row.draw(painter);
        ++c;
    }
    const QFont calcFont = PrintRows::familyOrSystemFont(QString(), 10, true);
    // c is now the record count plus 2: three rows end at 83 and the calculations start at 85.
    const QRectF calcRect(6, kDetailsSubRowHeight * c, width - 12, 34);
    // Calculations appear under a link when the linked form has aggregate fields, and under a
    // table when its setting is on. For form and table fields the same tests added 21 points to
    // the height.
    if (type == u"form" || type == u"from_form") {
        const auto linkedForm = m_field->linkToForm();
        if (linkedForm && !linkedForm->fieldsWithAggregateCalculation().isEmpty()) {
            QVPrintCalculationColumnsView calc(linkedForm, m_search, m_record, m_field, calcFont, calcRect);
            calc.draw(painter);
        }
    } else if (m_settings &&
               m_settings->boolForKey(QStringLiteral("calcs-row-visible-%1").arg(m_field->documentID()))) {
        QVPrintCalculationColumnsView calc(m_field, m_record, calcFont, calcRect);
        calc.draw(painter);
    }
}
