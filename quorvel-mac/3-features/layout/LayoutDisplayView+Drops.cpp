// What is dragged onto the page: fields of the form (each a field item with a label), a
// picture file or picture data. Drops are taken only while designing.
#include "layout/LayoutDisplayView.h"

#include "base/QVDatabaseDocument.h"
#include "layout/LayoutGesture.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/LineLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"
#include "model/QVNewLayoutItems.h"
#include "model/QVPasteboard.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Room between a dropped section's line and what follows it.
constexpr double kSectionLineGap = 4;

// A font from the document's name and size defaults: the named font at that size (the
// user's font when no font has the name), else the user's font at the regular size.
QFont dropFontFromDefaults(const QVUserDefaults* defaults, const QString& nameKey, const QString& sizeKey)
{
    QFont font = QApplication::font();
    const QString name = defaults ? defaults->objectForKey(nameKey).toString() : QString();
    const double size = defaults ? defaults->objectForKey(sizeKey).toDouble() : 0;
    if (!name.isEmpty() && size > 0) {
        if (QFontDatabase::families().contains(QFont(name).family()))
            font.setFamily(name);
        font.setPointSizeF(size);
    } else if (font.pointSizeF() <= 0) {
        font.setPointSizeF(13);
    }
    return font;
}

bool dropHasLayoutTypes(const QMimeData* data)
{
    return data && (data->hasFormat(LayoutDisplayView::fieldsMimeType()) || data->hasUrls() || data->hasImage());
}

// The undo name of a dropped picture, as the create tool names its objects.
QString pictureDropName(const LayoutItemView* picture)
{
    return picture ? qv::localized("Create %1", "UndoStrings").arg(picture->layoutItem()->name()) : QString();
}

// Words whose html is themselves between the same markup whatever they are: left-to-right
// letters, digits, plain punctuation and single inner spaces. Markup characters, breaks, runs
// of spaces and right-to-left text are spelled or marked otherwise.
bool dropLabelWordsArePlain(const QString& words)
{
    static const QString punctuation = QStringLiteral("-_.,:;()/+#%*!?'");
    if (words.isEmpty() || words.front() == u' ' || words.back() == u' ' || words.contains(QStringLiteral("  ")))
        return false;
    return std::all_of(words.cbegin(), words.cend(), [](QChar c) {
        if (c == u' ' || punctuation.contains(c))
            return true;
        return c.isLetterOrNumber() && (c.direction() == QChar::DirL || c.direction() == QChar::DirEN);
    });
}

// The styled texts of one drop's labels: each field's name in the label font and colour,
// right aligned (left for a section). The labels differ only in their words, so the html of
// each alignment is made once around a stand-in word and each label's words take its place.
// The first label of each alignment is made both ways, and the shortcut is taken only when
// the two agree; words that are not plain always get a text of their own. What was found is
// kept for later drops of labels in the same font, colour and alignment, on the same
// application font (a new text's own default).
class DropLabelTexts
{
public:
    DropLabelTexts(const QFont& font, const QString& colour) : m_font(font), m_colour(colour) {}

    QByteArray archive(const QString& words, bool section)
    {
        if (!dropLabelWordsArePlain(words))
            return archiveOf(words, section);
        Shape& shape = m_shapes[section ? 1 : 0];
        if (!shape.checked) {
            // Made and read on the main thread only, as drops are.
            static QHash<QString, Shape> found;
            const QString key = m_font.toString() + u'\n' + m_colour + u'\n' + QApplication::font().toString() +
                                (section ? QStringLiteral("\nleft") : QStringLiteral("\nright"));
            if (const auto known = found.constFind(key); known != found.constEnd()) {
                shape = *known;
            } else {
                shape.checked = true;
                const QString standIn = QStringLiteral("QuorvelLabelStandIn");
                QTextDocument text;
                fill(text, standIn, section);
                const QString html = text.toHtml();
                const qsizetype at = html.indexOf(standIn);
                const QByteArray full = archiveOf(words, section);
                if (at >= 0 && html.indexOf(standIn, at + standIn.size()) < 0 && text.toPlainText() == standIn) {
                    shape.before = html.left(at);
                    shape.after = html.mid(at + standIn.size());
                    shape.usable = full == QVLayoutItem::archivedStyledText(shape.before + words + shape.after, words);
                }
                found.insert(key, shape);
                return full;
            }
        }
        if (!shape.usable)
            return archiveOf(words, section);
        return QVLayoutItem::archivedStyledText(shape.before + words + shape.after, words);
    }

private:
    struct Shape
    {
        bool checked = false;
        bool usable = false;
        QString before, after;
    };

    void fill(QTextDocument& text, const QString& words, bool section) const
    {
        QTextCursor cursor(&text);
        QTextBlockFormat block;
        block.setAlignment(section ? Qt::AlignLeft : Qt::AlignRight);
        cursor.setBlockFormat(block);
        QTextCharFormat format;
        format.setFont(m_font);
        // Without a stored colour the label takes the text's own colour: a clear one would
        // make it invisible.
        if (!m_colour.isEmpty())
            format.setForeground(AppKitUtilities::colorFromHex(m_colour));
        cursor.insertText(words, format);
    }

    QByteArray archiveOf(const QString& words, bool section) const
    {
        QTextDocument text;
        fill(text, words, section);
        return QVLayoutItem::archivedStyledText(text);
    }

    QFont m_font;
    QString m_colour;
    Shape m_shapes[2]; // right aligned, left aligned
};

} // namespace

QString LayoutDisplayView::fieldsMimeType()
{
    return QVPasteboard::mimeTypeForPasteboardType(QStringLiteral("com.quorvel.field"));
}

QByteArray LayoutDisplayView::fieldsDragData(const QStringList& fieldIDs, const QPoint& hotSpot)
{
    // Qt tells a drop target nothing of the drag picture, so its hot spot travels along.
    const QVariantMap root{{QStringLiteral("fields"), fieldIDs},
                           {QStringLiteral("hotSpotX"), hotSpot.x()},
                           {QStringLiteral("hotSpotY"), hotSpot.y()}};
    return QVPasteboard::archivedDataWithRootObject(root);
}

bool LayoutDisplayView::readFieldsDragData(const QByteArray& data, QStringList* fieldIDs, QPoint* hotSpot)
{
    const auto root = QVPasteboard::unarchivedRootObject(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = root->toMap();
    QStringList ids;
    for (const QVariant& id : map.value(QStringLiteral("fields")).toList()) {
        if (id.typeId() == QMetaType::QString)
            ids.append(id.toString());
    }
    if (fieldIDs)
        *fieldIDs = ids;
    if (hotSpot)
        *hotSpot = QPoint(map.value(QStringLiteral("hotSpotX")).toInt(), map.value(QStringLiteral("hotSpotY")).toInt());
    return true;
}

QList<int> LayoutDisplayView::createFieldItems(const QStringList& fieldIDs, const QPointF& start)
{
    const auto factory = m_layout ? m_layout->factory() : nullptr;
    const auto form = m_layout ? m_layout->form() : nullptr;
    if (!factory || !form)
        return {};
    const auto defaults = m_document ? m_document->documentDefaults() : nullptr;
    const QVariant createLabelSetting = defaults ? defaults->objectForKey(QStringLiteral("layout_item_create_label")) : QVariant();
    const bool createLabels = !createLabelSetting.isValid() || createLabelSetting.toBool();
    const QFont labelFont = dropFontFromDefaults(defaults.get(), QStringLiteral("font_name_field_label"),
                                                 QStringLiteral("font_size_field_label"));
    const QFont valueFont = dropFontFromDefaults(defaults.get(), QStringLiteral("font_name_field_value"),
                                                 QStringLiteral("font_size_field_value"));
    // A "clear" default (stored by selecting an item, never chosen) would make every new item
    // invisible: new items then take the default colour.
    const auto colourDefault = [&defaults](const QString& key) {
        const QString text = defaults ? defaults->objectForKey(key).toString() : QString();
        return FieldLayoutItem::textColourToDraw(text) ? text : QString();
    };
    const QString labelColour = colourDefault(QStringLiteral("font_colour_field_label"));
    const QString valueColour = colourDefault(QStringLiteral("font_colour_field_value"));

    // Only fields of this layout's form belong on it.
    QList<std::shared_ptr<QVField>> fields;
    for (const QString& id : fieldIDs) {
        if (auto field = factory->modelForDocumentID<QVField>(id); field && field->form() == form)
            fields.append(std::move(field));
    }
    if (fields.isEmpty())
        return {};

    // Every item's document is put together first and all are written at once. What depends
    // on the kind of item (its class, default size, the bounds it keeps) is said by its class's
    // description. A kind that cannot say without its view (a line, placed by its points; an
    // unnamed label, named by its view) is asked of a view made over one scratch item, never
    // saved, that holds what the new item holds up to then.
    QVariantMap itemBase = QVNewLayoutItems::initialProperties();
    QVNewLayoutItems::setValue(itemBase, QStringLiteral("layout"), m_layout->documentID());
    QVNewLayoutItems::setValue(itemBase, QStringLiteral("valueFontStyle"), valueFont.family());
    QVNewLayoutItems::setValue(itemBase, QStringLiteral("valueFontSize"), double(float(valueFont.pointSizeF())));
    if (!valueColour.isEmpty())
        QVNewLayoutItems::setValue(itemBase, QStringLiteral("valueColour"), valueColour);
    QVariantMap labelBase = QVNewLayoutItems::initialProperties();
    QVNewLayoutItems::setValue(labelBase, QStringLiteral("layout"), m_layout->documentID());
    QVNewLayoutItems::setValue(labelBase, QStringLiteral("objectType"), QStringLiteral("TextLayoutItem"));
    QVNewLayoutItems::setValue(labelBase, QStringLiteral("valueFontSize"), double(float(labelFont.pointSizeF())));
    QVNewLayoutItems::setValue(labelBase, QStringLiteral("valueFontStyle"), labelFont.family());
    if (!labelColour.isEmpty())
        QVNewLayoutItems::setValue(labelBase, QStringLiteral("valueColour"), labelColour);
    // A label is words beside its field: a white box with a frame would hide what it overlaps.
    QVNewLayoutItems::setValue(labelBase, QVLayoutItemIsDrawingFillKey, false);
    QVNewLayoutItems::setValue(labelBase, QVLayoutItemIsDrawingStrokeKey, false);

    std::shared_ptr<QVLayoutItem> scratch;
    QVError scratchError;
    // The scratch item holding exactly `base`; made when first needed.
    const auto scratchHolding = [&](const QVariantMap& base) -> QVLayoutItem* {
        if (!scratch && !(scratch = newLayoutItemModel(QString(), &scratchError)))
            return nullptr;
        QVNewLayoutItems::holdExactly(*scratch, base);
        return scratch.get();
    };
    DropLabelTexts labelTexts(labelFont, labelColour);
    // The look and undo values of the items of each template, read once from the scratch item
    // holding it: the items differ from their template only in keys neither reads, and in
    // their bounds, which are put in per item.
    struct TemplateLook
    {
        QVLayoutItem::ValueStyle style;
        LayoutUndoRecorder::UndoValues undoValues;
    };
    const auto lookOf = [&](const QVariantMap& base) -> std::optional<TemplateLook> {
        if (!scratchHolding(base))
            return std::nullopt;
        return TemplateLook{scratch->valueStyle(), LayoutUndoRecorder::undoValuesOf(*scratch)};
    };
    const std::optional<TemplateLook> itemLook = lookOf(itemBase);
    const std::optional<TemplateLook> labelLook = createLabels ? lookOf(labelBase) : std::nullopt;
    const auto giveLook = [](NewItemDocument& document, const std::optional<TemplateLook>& look,
                             const QRectF& storedBounds) {
        if (!look)
            return;
        document.valueStyle = look->style;
        document.valueStyle->bounds = storedBounds;
        document.undoValues = look->undoValues;
        LayoutUndoRecorder::setUndoBounds(*document.undoValues, storedBounds);
    };
    // The keys set per item take values already in their stored form (texts, identifiers,
    // numbers), put in as they are rather than coerced one by one.
    const QString fieldKey = QStringLiteral("field");
    const QString objectTypeKey = QStringLiteral("objectType");
    const QString originXKey = QStringLiteral("originX");
    const QString originYKey = QStringLiteral("originY");
    const QString widthKey = QStringLiteral("sizeWidth");
    const QString heightKey = QStringLiteral("sizeHeight");
    const QString nameKey = QStringLiteral("name");
    const QString textDataKey = QStringLiteral("attributedTextValueData");
    const auto putBounds = [&](QVariantMap& properties, const QRectF& bounds) {
        properties.insert(originXKey, bounds.x());
        properties.insert(originYKey, bounds.y());
        properties.insert(widthKey, bounds.width());
        properties.insert(heightKey, bounds.height());
    };

    QList<NewItemDocument> documents;
    QList<int> indexes;
    const bool gridOn = readSnapSetting(QStringLiteral("snap-to-grid-enabled"), false);
    // Dropped items stay on the page, and so do their labels, which go 100 points left of
    // them: a drop near the left or top edge is moved in.
    bool labelsLeft = false;
    for (const auto& field : fields)
        labelsLeft = labelsLeft || field->fieldType() != u"section";
    const QPointF onPage(std::max(start.x(), createLabels && labelsLeft ? 100.0 : 0.0),
                         std::max(start.y(), 0.0));
    QPointF point =
        gridOn ? LayoutGesture::roundedUp(LayoutGesture::constrainedPoint(onPage)) : onPage;
    int n = 0;
    bool scratchFailed = false;
    for (const auto& field : fields) {
        const double x = point.x(), y = point.y();
        const bool section = field->fieldType() == u"section";
        QVariantMap withField = itemBase;
        withField.insert(fieldKey, field->documentID());
        LayoutItemFactory::Choice viewClass;
        const auto described =
            section ? std::nullopt : LayoutItemFactory::describeNewItem(field.get(), withField, &viewClass);
        QVariantMap properties;
        std::optional<QRectF> itemBounds;
        double h = 0;
        if (described) {
            h = described->defaultSize.height();
            const QRectF bounds = described->boundsAfterSetting(
                QRectF(x, y, described->defaultSize.width(), h).toAlignedRect());
            properties = std::move(withField);
            properties.insert(objectTypeKey, described->className);
            putBounds(properties, bounds);
            itemBounds = bounds;
        } else {
            // The scratch item holds what a new field item holds when its view is made: the
            // base and its field. Only a line is placed through the scratch item, as its points
            // follow its bounds.
            if (!scratchHolding(itemBase)) {
                scratchFailed = true;
                break;
            }
            scratch->setField(field);
            LayoutItemViewPtr probe =
                LayoutItemFactory::createLayoutItemViewForLayoutItem(scratch, m_document);
            if (!probe)
                continue;
            h = probe->defaultHeight();
            if (auto* line = qobject_cast<LineLayoutItem*>(probe.get()); line && section) {
                scratch->setObjectType(probe->className());
                const double w = width() / std::max(zoom(), 0.01);
                line->setBounds(QRectF(x, y + h, w - 50, h).toAlignedRect());
                line->setBeginPoint(QPointF(x + w - 50, y + h));
                line->setEndPoint(QPointF(x, y + h));
                properties = scratch->storedProperties();
            } else {
                properties = scratch->storedProperties();
                const QRectF bounds = probe->boundsAfterSetting(
                    QRectF(x, y, probe->defaultWidth(), h).toAlignedRect());
                QVNewLayoutItems::setValues(properties,
                                            {{QStringLiteral("objectType"), probe->className()},
                                             {QStringLiteral("originX"), bounds.x()},
                                             {QStringLiteral("originY"), bounds.y()},
                                             {QStringLiteral("sizeWidth"), bounds.width()},
                                             {QStringLiteral("sizeHeight"), bounds.height()}});
            }
        }
        NewItemDocument document{std::move(properties), {}, {}, {}, described ? std::optional(viewClass) : std::nullopt, {}, {}};
        if (itemBounds)
            giveLook(document, itemLook, QVLayoutItem::storedBounds(*itemBounds));
        documents.append(std::move(document));
        indexes.append(n++);

        if (createLabels) {
            const QString words = field->name();
            QVariantMap label = labelBase;
            // Stored data is its Base64 text.
            label.insert(textDataKey, QString::fromLatin1(labelTexts.archive(words, section).toBase64()));
            label.insert(nameKey, words);
            double lh = 0;
            LayoutItemFactory::Choice labelClass;
            const auto labelDescribed = LayoutItemFactory::describeNewItem(nullptr, label, &labelClass);
            if (labelDescribed) {
                lh = labelDescribed->defaultSize.height();
            } else {
                if (!scratchHolding(label)) {
                    scratchFailed = true;
                    break;
                }
                TextLayoutItem labelProbe(scratch);
                lh = labelProbe.defaultHeight();
                // An unnamed label is named by its view.
                label = scratch->storedProperties();
            }
            // A section's title has a row of its own under its line; a field's label sits left
            // of the field in the field's row.
            const QRectF bounds = QVLayoutItem::storedBounds(
                section ? QRectF(x, y + h + kSectionLineGap, 300, lh) : QRectF(x - 100, y, 95, lh));
            if (section)
                h += kSectionLineGap + lh;
            putBounds(label, bounds);
            NewItemDocument labelDocument{std::move(label), {}, {}, {},
                                          labelDescribed ? std::optional(labelClass) : std::nullopt, {}, {}};
            if (labelDescribed)
                giveLook(labelDocument, labelLook, bounds);
            documents.append(std::move(labelDocument));
            indexes.append(n++);
        }
        // A section's line takes a row even when it has no height, so the next field lies
        // below it rather than under it.
        if (section && !createLabels)
            h += kSectionLineGap;
        // On the grid the next row starts on the next grid line, as its first did.
        point.setY(gridOn ? std::ceil((y + h) / LayoutGesture::kGridStep) * LayoutGesture::kGridStep : y + h);
    }
    // The scratch item was never meant to be written.
    if (scratch)
        scratch->discardChanges();
    if (scratchFailed) {
        reportFailure(qv::localized("The fields could not be placed."), scratchError);
        return {};
    }
    if (documents.isEmpty())
        return {};
    QList<int> placed;
    const QList<LayoutItemViewPtr> items = insertNewItemDocuments(std::move(documents), indexes, true,
                                                                  qv::localized("The fields could not be placed."), &placed);
    if (items.isEmpty())
        return {};
    markNotEditableLater(items);
    changeSelectionIndexes(placed);
    registerItemsStep(qv::localized("Create %1", "UndoStrings").arg(items.first()->layoutItem()->name()),
                      items, placed, true);
    postItemsMovedIfScreenLayout();
    return placed;
}

namespace {

QStringList localFilesOf(const QMimeData* data)
{
    QStringList files;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

} // namespace

LayoutItemView* LayoutDisplayView::fileDropTargetAt(const QPointF& widgetPoint, const QMimeData* data,
                                                    const QObject* source) const
{
    // In record mode files go to the item under the pointer that stores them, as the page
    // shows it: an item whose live view is not made yet takes them as well as one whose is.
    // A picture dragged out of the page's own views is not a file coming in.
    const auto* from = qobject_cast<const QWidget*>(source);
    if (m_designMode || localFilesOf(data).isEmpty() || (from && (from == this || isAncestorOf(from))))
        return nullptr;
    LayoutItemView* item = itemUnderPoint(m_transform.widgetToPage(widgetPoint), false).item;
    return item && item->takesDroppedFiles() ? item : nullptr;
}

void LayoutDisplayView::dragEnterEvent(QDragEnterEvent* event)
{
    // The designer takes layout drops; in record mode the page is the record's, and only an
    // item that stores files takes them.
    if ((m_designMode && dropHasLayoutTypes(event->mimeData())) ||
        fileDropTargetAt(event->position(), event->mimeData(), event->source())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // Record mode: the pointer may yet move onto an item that takes files.
    const auto* from = qobject_cast<const QWidget*>(event->source());
    if (!m_designMode && !localFilesOf(event->mimeData()).isEmpty() && !(from && (from == this || isAncestorOf(from)))) {
        event->accept();
        event->setDropAction(Qt::IgnoreAction);
        return;
    }
    event->ignore();
}

void LayoutDisplayView::dragMoveEvent(QDragMoveEvent* event)
{
    if ((m_designMode && dropHasLayoutTypes(event->mimeData())) ||
        fileDropTargetAt(event->position(), event->mimeData(), event->source())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void LayoutDisplayView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (LayoutItemView* target = fileDropTargetAt(event->position(), data, event->source())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        target->dropFiles(localFilesOf(data));
        update();
        return;
    }
    if (!m_designMode || !dropHasLayoutTypes(data)) {
        event->ignore();
        return;
    }
    const QPointF page = m_transform.widgetToPage(event->position());
    QPointF cursor(std::ceil(page.x()), std::ceil(page.y()));
    // With the grid on, a picture (centred on the pointer) has its corner on the grid, as a
    // moved item has; fields snap their start point.
    const QPointF half(75, 75);
    const QPointF pictureCentre = readSnapSetting(QStringLiteral("snap-to-grid-enabled"), false)
                                      ? LayoutGesture::roundedUp(LayoutGesture::constrainedPoint(page - half)) + half
                                      : cursor;
    bool made = false;
    if (data->hasFormat(fieldsMimeType())) {
        QStringList ids;
        QPoint hot;
        if (readFieldsDragData(data->data(fieldsMimeType()), &ids, &hot)) {
            // The fields start where the drag picture's left edge was, one row below the pointer.
            const double scale = std::max(zoom(), 0.01);
            const QPointF start(cursor.x() - std::ceil(hot.x() / scale), cursor.y() + std::ceil(hot.y() / scale));
            made = !createFieldItems(ids, start).isEmpty();
        }
    } else if (data->hasUrls()) {
        // A dropped picture is one undo step, as a pasted one is.
        const QList<QUrl> urls = data->urls();
        LayoutItemView* picture = urls.size() == 1 && urls.first().isLocalFile()
                                      ? makeNewImageFromContentsOfFile(urls.first().toLocalFile(), pictureCentre)
                                      : nullptr;
        made = registerPictureStep(picture, pictureDropName(picture));
    } else if (data->hasImage()) {
        LayoutItemView* picture = makeNewImageFromImage(qvariant_cast<QImage>(data->imageData()), pictureCentre);
        made = registerPictureStep(picture, pictureDropName(picture));
    }
    event->setDropAction(Qt::CopyAction);
    event->setAccepted(made);
    setFocus(Qt::OtherFocusReason);
    update();
}
