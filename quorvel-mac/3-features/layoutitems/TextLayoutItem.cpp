#include "layoutitems/TextLayoutItem.h"
#include "layoutitems/GuideFrame.h"
#include "layoutitems/LayoutToolIcons.h"

#include "widgets/QVSpellCheckHighlighter.h"

#include "base/QVDatabaseDocument.h"
#include "layoutitems/LayoutNotifications.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/TextMeasuring.h"
#include "utilities/Utilities+ValueFormatting.h"
#include "widgets/LayoutDrawingProperties.h"
#include "widgets/QVTextView.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <limits>

namespace {

// The text sits 4 points inside the bounds, then 5 more at the top and bottom.
constexpr double kInsetTextLayoutItem = 4;
constexpr double kTextInset = 5;
constexpr double kFitExtra = 2 * (kInsetTextLayoutItem + kTextInset);
constexpr int kNameLength = 20;

// Whether some of the text is in a colour that cannot be seen (labels made while "clear" was
// the label colour hold such text; no user chose it).
bool hasClearText(const QTextDocument& text)
{
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush &&
                format.foreground().color().alpha() == 0)
                return true;
        }
    }
    return false;
}

void drawText(QPainter& painter, QTextDocument& text, const QRectF& rect)
{
    if (hasClearText(text)) {
        // Drawn from a copy in which that text has the default colour; the stored text stays.
        std::unique_ptr<QTextDocument> visible(text.clone());
        QList<std::pair<QTextFragment, QTextCharFormat>> clear;
        for (QTextBlock block = visible->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                QTextCharFormat format = it.fragment().charFormat();
                if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().color().alpha() == 0) {
                    format.clearForeground();
                    clear.append({it.fragment(), format});
                }
            }
        }
        for (const auto& [fragment, format] : clear) {
            QTextCursor cursor(visible.get());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
        drawText(painter, *visible, rect);
        return;
    }
    text.setTextWidth(rect.width());
    painter.save();
    painter.translate(rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    // Text without a colour of its own is black on the page, whatever the desktop's theme.
    context.palette.setColor(QPalette::Text, Qt::black);
    text.documentLayout()->draw(&painter, context);
    painter.restore();
}

// What a printed "[field name]" stands for: the value as the record shows it (a currency with
// its symbol and places, a check mark as its word, a date in the field's style), a note's own
// text, nothing for no value.
QString placeholderText(QVForm& form, const std::shared_ptr<QVField>& field,
                        const std::shared_ptr<QVFormEntry>& record)
{
    const QVariant value = record->valueForField(field);
    if (FieldValueCodec::isEmptyValue(value))
        return {};
    if (field->fieldType() == u"note")
        return FieldValueCodec::isText(value) ? value.toString() : FieldValueCodec::displayText(*field, value);
    return form.textForField(field, record, false);
}

} // namespace

TextLayoutItem::TextLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : LayoutItemView(std::move(layoutItem))
{
    const auto& item = this->layoutItem();
    if (item && item->name().isEmpty()) {
        // A new object: named, without the fill and frame a stored item gets by default.
        item->setName(qv::localized("Text"));
        item->setIsDrawingFill(false);
        item->setIsDrawingStroke(false);
        setDefaultHeight(22);
        setMinimumHeight(22);
    }
}

TextLayoutItem::~TextLayoutItem()
{
    discardEditingViews();
}

QIcon TextLayoutItem::icon() const
{
    return LayoutToolIcons::icon(LayoutToolIcons::Text);
}

QTextDocument* TextLayoutItem::contents()
{
    if (m_contents)
        return m_contents.get();
    const auto& item = layoutItem();
    std::unique_ptr<QTextDocument> stored = item ? item->attributedTextValue() : nullptr;
    m_contents = stored ? std::move(stored) : std::make_unique<QTextDocument>();
    m_contents->setDocumentMargin(0);
    if (item && item->name().isEmpty())
        item->setName(m_contents->toPlainText());
    connect(m_contents.get(), &QTextDocument::contentsChanged, this,
            &TextLayoutItem::contentsDidChange);
    return m_contents.get();
}

double TextLayoutItem::baseline()
{
    if (m_measuredBaseline > 0)
        return m_measuredBaseline;
    // Text without a descender measures again at every request, as an empty text does.
    m_measuredBaseline = TextMeasuring::firstBaseline(*contents(), float(textRect().width()));
    return m_measuredBaseline;
}

void TextLayoutItem::setBaseline(double baseline)
{
    m_measuredBaseline = baseline > 0 ? baseline : 0;
    LayoutItemView::setBaseline(m_measuredBaseline);
}

QRectF TextLayoutItem::textRect() const
{
    return bounds().adjusted(kInsetTextLayoutItem, kInsetTextLayoutItem + kTextInset, -kInsetTextLayoutItem, -(kInsetTextLayoutItem + kTextInset));
}

QSizeF TextLayoutItem::naturalSize()
{
    const double width = std::max(0.0, bounds().width() - 2 * kInsetTextLayoutItem);
    return TextMeasuring::sizeForWidth(*contents(), float(width),
                                       std::numeric_limits<float>::max());
}

void TextLayoutItem::setHeightToMatchContents()
{
    QRectF r = bounds();
    r.setHeight(naturalSize().height() + kFitExtra);
    m_matchingHeight = true;
    setBounds(r);
    m_matchingHeight = false;
    // The editor grows with its text, so the lines typed earlier stay in sight.
    placeEditor();
    if (QVDatabaseDocument* document = databaseDocument())
        qv::NotificationCenter::defaultCenter().post(QVLayoutNotifications::layoutViewNeedsDisplay,
                                                     document->mainWindowController());
    emit needsDisplay(this);
}

QRectF TextLayoutItem::drawingBounds() const
{
    return LayoutItemView::drawingBounds().united(bounds().adjusted(-1, -1, 1, 1));
}

QList<QRectF> TextLayoutItem::paintedParts()
{
    const auto& item = layoutItem();
    // An editor open on the text lays it out as it types.
    if (!item || item->isDrawingFill() || item->isDrawingStroke() || m_textView)
        return LayoutItemView::paintedParts();
    QTextDocument* text = contents();
    if (!text || text->isEmpty())
        return {};
    const QRectF area = textRect();
    // Laid out as painting lays it out.
    text->setTextWidth(area.width());
    QList<QRectF> lines;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout)
            continue;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QRectF line = layout->lineAt(i).naturalTextRect();
            if (line.width() > 0)
                lines.append(line.translated(layout->position() + area.topLeft()).toAlignedRect());
        }
    }
    return lines;
}

void TextLayoutItem::setBounds(const QRectF& bounds)
{
    LayoutItemView::setBounds(bounds);
    if (!m_matchingHeight)
        placeEditor();
}

// --- Storing edits ---

void TextLayoutItem::contentsDidChange()
{
    if (isPrinting() || m_reloading)
        return;
    storeEdit();
}

void TextLayoutItem::layoutItemChanged(const QString& key)
{
    LayoutItemView::layoutItemChanged(key);
    if (m_storing || !m_contents || key != u"attributedTextValueData")
        return;
    // The same document stays (an editor or the inspector may hold it); only its text is
    // replaced, and not stored again, so the stored bytes stay exactly as they were set.
    const std::unique_ptr<QTextDocument> stored = layoutItem() ? layoutItem()->attributedTextValue() : nullptr;
    m_reloading = true;
    if (stored)
        m_contents->setHtml(stored->toHtml());
    else
        m_contents->clear();
    m_contents->setDocumentMargin(0);
    m_reloading = false;
    m_merged.reset();
    m_measuredBaseline = 0;
    emit needsDisplay(this);
}

void TextLayoutItem::storeEdit()
{
    const auto& item = layoutItem();
    if (!item || !m_contents)
        return;
    m_storing = true;
    item->setAttributedTextValue(m_contents.get());
    const QString plain = m_contents->toPlainText();
    item->setName(UtilitiesValueFormatting::removeNewLines(UtilitiesValueFormatting::truncatedString(plain, kNameLength)));
    m_storing = false;
    m_measuredBaseline = 0;
    emit needsDisplay(this);
    // One save and one height fit per turn, however many keystrokes it held; the task must
    // not keep a deleted item alive or touch it.
    if (m_storeQueued)
        return;
    m_storeQueued = true;
    QPointer<TextLayoutItem> weak(this);
    qv::DispatchQueue::main().async([weak] {
        if (!weak)
            return;
        weak->m_storeQueued = false;
        // Fitted first, so the new height is stored with the text rather than left unsaved.
        weak->setHeightToMatchContents();
        QVError error;
        if (weak->layoutItem() && !weak->layoutItem()->save(&error))
            weak->reportSaveFailure(qv::localized("The text could not be saved."), error);
    });
}

// --- Painting ---

void TextLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    const auto& item = layoutItem();
    if (!item)
        return;
    const QRectF view = bounds().adjusted(kInsetTextLayoutItem, kInsetTextLayoutItem, -kInsetTextLayoutItem, -kInsetTextLayoutItem);
    const QRectF frame = view.adjusted(1, 1, -1, -1);
    painter.save();
    if (item->isDrawingFill())
        painter.fillRect(frame, item->fillColor());
    if (item->isDrawingStroke()) {
        const QColor colour =
            item->strokeColour().isEmpty() ? QColor(Qt::black) : item->strokeColor();
        QPen pen(colour, item->strokeWidth());
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
    }
    if (context.edited && !context.printing) {
        // The in-place editor shows the words; the frame shows where they go.
        drawGuideFrame(painter, frame, QPen(context.palette.color(QPalette::Mid), 1));
        painter.restore();
        return;
    }
    QTextDocument* text = context.printing ? mergedContents(context.record) : contents();
    if (text && !text->isEmpty()) {
        const QRectF r = textRect();
        if (!context.printing && (context.selected || context.drawBaseline || isDrawingBaseline())) {
            painter.save();
            painter.translate(view.left(), 0);
            LayoutDrawingProperties::drawBaselineGuide(painter, view.width(), r.top() + baseline());
            painter.restore();
        }
        drawText(painter, *text, r);
    }
    painter.restore();
}

QTextDocument* TextLayoutItem::mergedContents(const std::shared_ptr<QVFormEntry>& record)
{
    QTextDocument* source = contents();
    const auto form = record ? record->form() : nullptr;
    const QString plain = source->toPlainText();
    if (!form || !plain.contains(u'[') || !plain.contains(u']'))
        return source;
    if (m_merged && m_mergedRecord.lock() == record)
        return m_merged.get();
    // A copy: the stored text keeps its placeholders.
    m_merged.reset(source->clone());
    m_merged->setDocumentMargin(0);
    m_mergedRecord = record;
    for (const auto& field : form->fields()) {
        if (!field)
            continue;
        const QString placeholder = QStringLiteral("[%1]").arg(field->name());
        // Only a text that spells the placeholder exactly has it replaced, then in any case.
        if (!plain.contains(placeholder, Qt::CaseSensitive))
            continue;
        const QString value = placeholderText(*form, field, record);
        QTextCursor cursor(m_merged.get());
        while (true) {
            cursor = m_merged->find(placeholder, cursor);
            if (cursor.isNull())
                break;
            cursor.insertText(value); // keeps the placeholder's character format
        }
    }
    return m_merged.get();
}

// --- In-place editing ---

QWidget* TextLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    setHeightToMatchContents();
    discardEditingViews();
    m_editorTransform = pageToHost;
    auto* editor = new QVTextView(host);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setAcceptRichText(true);
    editor->viewport()->setAutoFillBackground(false);
    editor->setAttribute(Qt::WA_TranslucentBackground);
    editor->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: black; }"));
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setDocument(contents()); // edits the item's own text
    // Spelling is marked while the text is typed; the marks go with the editor.
    (new QVSpellCheckHighlighter(contents()))->setParent(editor);
    editor->setDatabaseDocument(databaseDocument());
    editor->setLayoutItemView(this);
    editor->selectAll();
    m_textView = editor;
    setPrimaryControl(editor);
    placeEditor();
    return editor;
}

void TextLayoutItem::placeEditor()
{
    if (!m_textView)
        return;
    const QRectF frame = bounds().adjusted(kInsetTextLayoutItem, kInsetTextLayoutItem, -kInsetTextLayoutItem, -kInsetTextLayoutItem).translated(0, kTextInset);
    m_textView->setGeometry(m_editorTransform.mapRect(frame).toAlignedRect());
}

void TextLayoutItem::finalizeEditingView(QWidget* editor)
{
    Q_UNUSED(editor);
    if (const auto& item = layoutItem(); item && m_contents)
        item->setName(m_contents->toPlainText());
    discardEditingViews();
}

void TextLayoutItem::discardEditingViews()
{
    if (!m_textView)
        return;
    // The document is the item's: the editor lets go of it before it goes.
    QPointer<QVTextView> editor = m_textView;
    m_textView = nullptr;
    editor->setLayoutItemView(nullptr);
    // The editor is going: its watchers (the text inspector) hear nothing of the swap, which
    // may run while they are being torn down with the window.
    editor->blockSignals(true);
    editor->setDocument(new QTextDocument(editor));
    editor->hide();
    editor->deleteLater();
    setPrimaryControl(nullptr);
}
