/*
 * Turns the presentation part of a Bento template into form layouts: a form view becomes a layout,
 * its cells become layout items, and the settings of a cell fill in its picture or text. The steps
 * hand over through members, so their order matters. startPresentation needs m_form and sets
 * m_layout, startPresentationCell adds items to that layout and remembers the newest media or text
 * item, and startSetting writes into the remembered item. Cells are matched to fields through
 * m_fieldsMap, which must be filled before the cells arrive.
 */
#include "importexport/bento/BentoImporter.h"

#include "base/MGPreferencePanel.h"
#include "layoutitems/LayoutItemFactory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/Utilities.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtCore/QXmlStreamAttributes>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <cmath>

namespace {

const QString kBentoMediaCell =
    QStringLiteral("com.filemaker.bento.presentation.cell.form.core.layout.media");
const QString kBentoTextCell =
    QStringLiteral("com.filemaker.bento.presentation.cell.form.core.layout.text");
const QString kBentoSeparatorCell =
    QStringLiteral("com.filemaker.bento.presentation.cell.form.core.layout.separator");
const QString kBentoFormView =
    QStringLiteral("com.filemaker.bento.presentation.view.core.form");

// A missing or unreadable attribute counts as 0. The decimal point is a dot whatever the user's
// locale.
double bentoLayoutNumber(const QXmlStreamAttributes& attributes, const char* name)
{
    return attributes.value(QLatin1String(name)).toString().toDouble();
}

// The platform's integral rectangle: the smallest whole-point rectangle holding `rect`.
QRectF bentoIntegralRect(double x, double y, double w, double h)
{
    // The edges are rounded outward, not the size: x 10.9 with width 20.2 runs from 10 to 32, so
    // 22 wide, where rounding the width alone would give 21 and cut the right edge.
    const double left = std::floor(x);
    const double top = std::floor(y);
    const double right = std::ceil(x + w);
    const double bottom = std::ceil(y + h);
    return QRectF(left, top, right - left, bottom - top);
}

} // namespace

QFont BentoImporter::defaultLabelFont()
{
    // A font sized in pixels reports a point size of -1, hence the fallback to 13.
    const double size = QGuiApplication::font().pointSizeF() > 0 ? QGuiApplication::font().pointSizeF() : 13.0;
    if (const auto font = MGPreferencePanel::fontWithPostScriptName(QStringLiteral("Helvetica-Bold"), size))
        return *font;
    QFont bold = QGuiApplication::font();
    bold.setPointSizeF(size);
    bold.setBold(true);
    return bold;
}

void BentoImporter::appendLayoutItem(const std::shared_ptr<QVLayoutItem>& item)
{
    m_layout->insertObject(item, m_layout->layoutItems().size());
}

void BentoImporter::startPresentation(const QXmlStreamAttributes& attributes)
{
    // A layout needs both a form view and a form to belong to; other presentations only clear the
    // flag.
    if (attributes.value(QLatin1String("type")) != kBentoFormView || !m_form) {
        m_isPresentationNode = false;
        return;
    }
    m_isPresentationNode = true;
    auto layout = newModel<QVFormLayout>();
    if (!layout)
        return;
    layout->setType(QStringLiteral("QVFormLayout"));
    layout->setForm(m_form);
    layout->setName(attributes.value(QLatin1String("label")).toString());
    layout->setSortOrder(double(attributes.value(QLatin1String("order")).toLongLong()));
    m_layout = layout;
    saveModel(layout);
}

// A cell named after a mapped field gives two items, the field and a text label above it.
// Otherwise a media, text or separator cell gives one item, and other cell types give none.
void BentoImporter::startPresentationCell(const QXmlStreamAttributes& attributes)
{
    if (!m_layout)
        return;
    const QString label = attributes.value(QLatin1String("label")).toString();
    const QString cellType = attributes.value(QLatin1String("type")).toString();
    const double order = double(attributes.value(QLatin1String("order")).toLongLong());
    // Positions move by 10 on both axes, so a cell at displayX 0 and displayY 0 starts at 10, 10.
    const double x = bentoLayoutNumber(attributes, "displayX") + 10;
    const double y = bentoLayoutNumber(attributes, "displayY") + 10;
    const double w = bentoLayoutNumber(attributes, "width");
    const double h = bentoLayoutNumber(attributes, "height");

    if (const FieldPtr field = m_fieldsMap.value(attributes.value(QLatin1String("name")).toString())) {
        auto fieldItem = newModel<QVLayoutItem>();
        auto labelItem = newModel<QVLayoutItem>();
        if (!fieldItem || !labelItem)
            return;
        fieldItem->setType(QStringLiteral("QVLayoutItem"));
        fieldItem->setLayout(m_layout);
        fieldItem->setField(field);
        fieldItem->setName(label);
        fieldItem->setSortOrder(order);
        // The class is chosen from the item itself, so the field has to be set first.
        fieldItem->setObjectType(LayoutItemFactory::classForLayoutItem(*fieldItem).className);
        appendLayoutItem(fieldItem);

        labelItem->setType(QStringLiteral("QVLayoutItem"));
        labelItem->setLayout(m_layout);
        // Counted after the field item went in: in an empty layout the first label gets 1, while
        // the field item keeps the order from the template.
        labelItem->setSortOrder(double(m_layout->layoutItems().size()));
        labelItem->setName(label);
        labelItem->setIsDrawingStroke(false);
        labelItem->setIsDrawingFill(false);
        QTextDocument text;
        QTextCursor cursor(&text);
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignLeft);
        cursor.setBlockFormat(block);
        QTextCharFormat format;
        format.setFont(m_labelFont);
        // The visible text is the field's name; the cell's own label only names the two items.
        cursor.insertText(field->name(), format);
        labelItem->setAttributedTextValue(&text);
        labelItem->setObjectType(QStringLiteral("TextLayoutItem"));
        appendLayoutItem(labelItem);
        labelItem->setBounds(bentoIntegralRect(x, y, w, 28));
        if (!saveModel(labelItem))
            return;

        // The field starts 23 below its label's top and is at least 32 high. With displayY 100 the
        // label spans 110 to 138 and the field begins at 133.
        const double height = std::max(h, 32.0);
        fieldItem->setBounds(bentoIntegralRect(x, y + 23, w, height));
        // A tall text field becomes a note: height 60 converts it, 50 does not. This changes the
        // field itself, so the item's class is chosen again and the field is saved too.
        // setCellValue treats the two types differently.
        if (height > 50 && field->fieldType() == u"text") {
            field->setFieldType(QStringLiteral("note"));
            fieldItem->setObjectType(LayoutItemFactory::classForLayoutItem(*fieldItem).className);
            if (!saveModel(field))
                return;
        }
        saveModel(fieldItem);
        return;
    }

    if (cellType != kBentoMediaCell && cellType != kBentoTextCell && cellType != kBentoSeparatorCell)
        return;
    auto item = newModel<QVLayoutItem>();
    if (!item)
        return;
    item->setType(QStringLiteral("QVLayoutItem"));
    item->setLayout(m_layout);
    item->setName(label);
    item->setSortOrder(order);
    appendLayoutItem(item);
    // A separator keeps height 1, because its height from the template becomes the stroke width
    // instead.
    double height = 1;
    if (cellType == kBentoMediaCell) {
        // The flag and the item are kept for startSetting, which receives the picture's name
        // separately from the cell.
        m_isMediaBoxNode = true;
        m_imageLayoutItem = item;
        item->setObjectType(QStringLiteral("ImageLayoutItem"));
        height = std::max(h, 32.0);
    } else if (cellType == kBentoTextCell) {
        m_isTextNode = true;
        m_textLayoutItem = item;
        item->setObjectType(QStringLiteral("TextLayoutItem"));
        height = std::max(h, 28.0);
    } else {
        item->setStrokeWidth(h);
        item->setStrokeColour(AppKitUtilities::hexFromColor(QColor(Qt::lightGray)));
        m_lineLayoutItem = item;
        item->setObjectType(QStringLiteral("LineLayoutItem"));
    }
    item->setBounds(bentoIntegralRect(x, y + 23, w, height));
    saveModel(item);
}

void BentoImporter::startSetting(const QXmlStreamAttributes& attributes)
{
    const QString key = attributes.value(QLatin1String("key")).toString();
    const QString value = attributes.value(QLatin1String("value")).toString();
    if (m_isMediaBoxNode && key == u"formImage" && m_imageLayoutItem) {
        const QString decoded = QUrl::fromPercentEncoding(value.toUtf8());
        // The first 14 characters are dropped and the rest is a name under "media/", so a decoded
        // value of 20 characters leaves 6. Shorter values name no picture.
        if (decoded.trimmed().isEmpty() || decoded.size() <= 14)
            return;
        QString path;
        const Resolution found = resolveInResources(QStringLiteral("media/") + decoded.mid(14), &path);
        // A missing picture leaves the item empty; for a path outside the package,
        // resolveInResources has already failed the import.
        if (found != Resolution::Found)
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return;
        }
        const QString fileName = QFileInfo(path).fileName();
        m_imageLayoutItem->setImagePath(fileName);
        m_imageLayoutItem->setAttachment(fileName, Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(path)),
                                         file.readAll());
        saveModel(m_imageLayoutItem);
    } else if (m_isTextNode && key == u"text" && m_textLayoutItem) {
        QTextDocument text;
        // Set as plain text, so markup in the value shows as typed.
        text.setPlainText(value);
        m_textLayoutItem->setAttributedTextValue(&text);
        saveModel(m_textLayoutItem);
    }
}
