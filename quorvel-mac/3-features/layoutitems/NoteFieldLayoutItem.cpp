/*
 * Shows one note in a QTextDocument that the item owns, paints it on the page, and puts a live
 * editor over that same document. Data comes in through setFormEntry() or refresh(), which call
 * loadDocument(); prepareDocument() then applies the look before the text is painted or edited.
 * writeNote() takes the text back to the record when editing ends, and uses the document's
 * modified flag and m_loadedText to tell real edits from loads and restyling. Code that changes
 * the document outside the user's typing must therefore leave the modified flag as it found it.
 * The editor views are held by QPointers and may be missing at most times.
 */
#include "layoutitems/NoteFieldLayoutItem.h"

#include <QtWidgets/QDialog> // MGPreferencePanel keeps its window in a QPointer

#include "base/MGPreferencePanel.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "utilities/AppKitUtilities.h"
#include "widgets/QVBorderedScrollView.h"
#include "widgets/QVSpellCheckHighlighter.h"
#include "widgets/QVTextView.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <cmath>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextLayout>
#include <QtWidgets/QGraphicsProxyWidget>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QScrollBar>

namespace {

// The system's regular control text size, in points.
constexpr double kNoteRegularControlSize = 13;
// The text's inset inside the scroll view: none across, 4 down.
constexpr double kNoteInsetY = 4;

} // namespace

NoteFieldLayoutItem::NoteFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : TextFieldLayoutItem(std::move(layoutItem), true, QStringLiteral("NoteFieldLayoutItem")),
      m_document(std::make_unique<QTextDocument>())
{
    setDefaultWidth(250);
    setDefaultHeight(150);
    setMinimumHeight(20);
    setMinimumWidth(100);
    // Qt's default margin of 4 would push the text in and narrow its wrapping width. paint() and
    // baseline() add the insets themselves, so the document has none of its own.
    m_document->setDocumentMargin(0);
}

NoteFieldLayoutItem::~NoteFieldLayoutItem()
{
    // Runs here, while m_document still exists, because the text view and the highlighter work on
    // it. The qualified name calls this class's version, which is what a destructor would reach in
    // any case.
    NoteFieldLayoutItem::discardEditingViews();
}

bool NoteFieldLayoutItem::isPlainTextNote() const
{
    const auto field = this->field();
    return field && field->valueForKey(QStringLiteral("isPlainTextNote")).toBool();
}

void NoteFieldLayoutItem::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    // Compared before the base class takes the new record. The same record set again while the
    // user is typing must not reload the document, or the unsaved text would be lost; another
    // record is loaded even with the focus in the text.
    const bool changed = record != formEntry();
    TextFieldLayoutItem::setFormEntry(record);
    if (changed || !m_textView || !m_textView->hasFocus())
        loadDocument();
}

void NoteFieldLayoutItem::loadDocument()
{
    const auto record = formEntry();
    const auto field = this->field();
    // Assumed missing until a styled value is found. An empty item, a plain note and a styled note
    // that falls back to its plain value thus leave it true, and takesValueFont() relies on that.
    m_styledValueMissing = true;
    // With signals blocked, listeners on the document do not take the load for typing. The
    // highlighter misses the change too, as it follows the document's signals, which is why it is
    // told to rehighlight at the end.
    m_document->blockSignals(true);
    if (!record || !field) {
        m_document->clear();
    } else if (isPlainTextNote()) {
        m_document->setPlainText(record->valueForField(field).toString());
    } else if (auto styled = record->attributedValueForField(field)) {
        m_document->setHtml(styled->toHtml());
        m_styledValueMissing = false;
    } else {
        // No styled note yet: the plain value stands in, in the value font.
        m_document->setPlainText(record->valueForField(field).toString());
    }
    m_document->setDocumentMargin(0);
    m_document->blockSignals(false);
    // What was read is not an edit: only the user's typing or styling is written back.
    m_document->setModified(false);
    // Read back from the document rather than from the record, so that writeNote() compares like
    // with like: text that went through setHtml() may differ in spacing or line breaks from its
    // source.
    m_loadedText = m_document->toPlainText();
    if (m_textView)
        m_textView->document()->setModified(false);
    if (m_highlighter)
        m_highlighter->rehighlight();
}

QFont NoteFieldLayoutItem::plainNoteFont() const
{
    // A name no installed font carries falls back to the user font at the same size.
    return valueFont();
}

// Decides whether prepareDocument() may overwrite the fonts in the text. For a field whose default
// is "None", a styled note reading "None" still takes the value font; once it reads "None yet" and
// has a styled value, its own fonts stay.
bool NoteFieldLayoutItem::takesValueFont() const
{
    if (isPlainTextNote())
        return true;
    const auto field = this->field();
    const QString text = m_document->toPlainText();
    return text.isEmpty() || m_styledValueMissing || (field && text == field->defaultValue());
}

// Merging changes just the properties set in the two formats, so links and lists in the text
// survive. The font is merged with all its properties, which overrides bold or italic runs;
// callers should ask takesValueFont() first. Without a colour to draw, the foreground is left
// alone.
void NoteFieldLayoutItem::updateDefaultFont()
{
    const auto& model = layoutItem();
    m_defaultFont = valueFont();
    QTextCursor all(m_document.get());
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setFont(m_defaultFont, QTextCharFormat::FontPropertiesAll);
    if (const auto colour = model ? textColourToDraw(model->valueColour()) : std::nullopt)
        format.setForeground(*colour);
    all.mergeCharFormat(format);
    QTextBlockFormat block;
    block.setAlignment(alignmentForValue(model ? model->valueForKey(QStringLiteral("valueAlignment")).toString()
                                               : QString()));
    all.mergeBlockFormat(block);
    // Merged formats reach existing text; the default font covers text without a font of its own,
    // such as what is put into an empty document.
    m_document->setDefaultFont(m_defaultFont);
}

void NoteFieldLayoutItem::prepareDocument()
{
    // Formatting the document or the view can lead back here, and a nested call returns at once
    // instead of starting over.
    if (m_preparing)
        return;
    m_preparing = true;
    const bool blocked = m_document->blockSignals(true);
    // The value font put on the text is the item's look, not an edit of the note.
    const bool edited = m_document->isModified();
    if (takesValueFont())
        updateDefaultFont();
    else
        m_defaultFont = valueFont();
    // Merging formats marks the document modified. Putting the earlier flag back keeps a mere
    // repaint from making writeNote() save the note, and keeps a real edit marked.
    m_document->setModified(edited);
    m_document->blockSignals(blocked);
    if (m_textView) {
        QTextCharFormat typing = m_textView->currentCharFormat();
        typing.setFont(m_defaultFont, QTextCharFormat::FontPropertiesAll);
        m_textView->setCurrentCharFormat(typing);
    }
    m_preparing = false;
}

QColor NoteFieldLayoutItem::noteBorderColour() const
{
    const auto field = this->field();
    if (!isPlainTextNote() && field && field->isRequired() && m_document->toPlainText().isEmpty())
        return requiredColour();
    const auto& model = layoutItem();
    return model ? model->strokeColor() : QColor(Qt::black);
}

// A required field gets its border even when the layout has the stroke turned off, so that the
// required colour has something to show on.
bool NoteFieldLayoutItem::drawsStroke() const
{
    const auto& model = layoutItem();
    const auto field = this->field();
    return (model && model->isDrawingStroke()) || (field && field->isRequired());
}

bool NoteFieldLayoutItem::drawsBaseline(const LayoutPaintContext& context) const
{
    return !context.printing && (isDrawingBaseline() || context.drawBaseline || context.selected);
}

// Measured from the item's top: 4 for the frame, 4 for the text inset, then the first line's
// ascent, rounded up. An ascent of 12.3 gives 20.3, so 21. Before the text has been laid out, the
// default font's ascent stands in.
double NoteFieldLayoutItem::baseline()
{
    const QTextBlock first = m_document->begin();
    const QTextLayout* layout = first.isValid() ? first.layout() : nullptr;
    double ascent = QFontMetricsF(m_defaultFont).ascent();
    if (layout && layout->lineCount() > 0)
        ascent = layout->lineAt(0).ascent();
    const double value = std::ceil(4 + kNoteInsetY + ascent);
    TextFieldLayoutItem::setBaseline(value);
    return value;
}

QRectF NoteFieldLayoutItem::drawingBounds() const
{
    // One unit more on each side than the item, joined with the base area: bounds of 100 by 50 at
    // (0, 0) add (-1, -1) with size 102 by 52.
    return TextFieldLayoutItem::drawingBounds().united(bounds().adjusted(-1, -1, 1, 1));
}

void NoteFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // The live editor already shows this document in the same place, and painting beneath it would
    // double the text. Printing goes on regardless of the editor.
    if (!context.printing && m_zoomView && m_zoomView->isVisible())
        return;
    prepareDocument();
    const auto& model = layoutItem();
    const QRectF frame = integralBounds(bounds().adjusted(4, 4, -4, -4));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (model && model->isDrawingFill())
        painter.fillRect(frame, model->fillColor());
    // On screen the borders are always shown; on paper the print setting decides.
    const bool borders = context.printing ? showBorders() : true;
    if (borders && drawsStroke()) {
        const double width = model && model->strokeWidth() > 0 ? model->strokeWidth() : 1;
        painter.setPen(QPen(noteBorderColour(), width));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle moves in by half the width. With a width
        // of 2 it lies 1 inside the frame and the stroke covers 0 to 2, staying within the frame.
        painter.drawRect(frame.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
    const QRectF textArea = frame.adjusted(0, kNoteInsetY, 0, 0);
    // Wrapping follows the frame's width, not the item's: a width of 250 leaves 242 for the text.
    // The editor is sized from the same frame, so the lines break alike.
    m_document->setTextWidth(textArea.width());
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.translate(textArea.topLeft());
    QAbstractTextDocumentLayout::PaintContext paintContext;
    paintContext.palette.setColor(QPalette::Text, QColor(20, 20, 20));
    paintContext.clip = QRectF(QPointF(0, 0), textArea.size());
    m_document->documentLayout()->draw(&painter, paintContext);
    if (drawsBaseline(context)) {
        QPen pen(QColor(0, 120, 215), 1, Qt::DotLine);
        pen.setCosmetic(true);
        painter.setPen(pen);
        // The painter now stands at the text's top left, so the two insets that baseline()
        // includes come off again: 21 becomes 13.
        const double y = baseline() - 4 - kNoteInsetY;
        painter.drawLine(QPointF(0, y), QPointF(textArea.width(), y));
    }
    painter.restore();
}

void NoteFieldLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    if (!m_textView || !m_textView->hasFocus())
        loadDocument();
    prepareDocument();
    applyLookToView();
    emit needsDisplay(this);
}

QWidget* NoteFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    if (!host)
        return nullptr;
    // An editor that already exists is moved to the new place and reused, which keeps its cursor
    // and undo history.
    if (m_textScrollView && m_zoomView) {
        placeEditingViews(pageToHost);
        return m_zoomView;
    }
    const auto field = this->field();
    const bool styled = !isPlainTextNote();
    setShowBorders(true);
    // The editor lives in a scene at page size; the view over it carries the zoom.
    auto* zoomView = new QGraphicsView(host);
    zoomView->setObjectName(QStringLiteral("noteZoomView"));
    zoomView->setFrameShape(QFrame::NoFrame);
    zoomView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    zoomView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    zoomView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    zoomView->setBackgroundBrush(Qt::NoBrush);
    zoomView->viewport()->setAutoFillBackground(false);
    zoomView->setFocusPolicy(Qt::StrongFocus);
    zoomView->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    auto* scene = new QGraphicsScene(zoomView);
    zoomView->setScene(scene);
    // Created without a parent because QGraphicsScene::addWidget() takes a top-level widget; the
    // proxy it returns then owns the scroll view.
    auto* scroll = new QVBorderedScrollView;
    scroll->setObjectName(QStringLiteral("noteScrollView"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* text = new QVTextView;
    text->setObjectName(QStringLiteral("noteTextView"));
    text->setDatabaseDocument(databaseDocument());
    text->setLayoutItemView(this);
    text->setToolTip(field ? field->fieldDescription() : QString());
    text->setAccessibleName(field ? field->name() : QString());
    // From here the view edits the item's own document, so nothing has to be copied back before
    // painting or saving. discardEditingViews() must detach it again.
    text->setDocument(m_document.get());
    text->setAcceptRichText(styled);
    text->setUndoRedoEnabled(true);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(isPrinting() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    text->setContentsMargins(0, int(kNoteInsetY), 0, 0);
    text->setTextInteractionFlags(Qt::TextEditorInteraction | Qt::LinksAccessibleByMouse);
    text->setNextDelegate(this);
    QPalette palette = text->palette();
    palette.setColor(QPalette::Link, QColor(Qt::blue));
    palette.setColor(QPalette::Text, QColor(20, 20, 20));
    text->setPalette(palette);
    scroll->setWidget(text);
    scroll->setFocusProxy(text);
    m_editorProxy = scene->addWidget(scroll);
    m_editorProxy->setPos(0, 0);
    m_highlighter = new QVSpellCheckHighlighter(m_document.get());
    // The new parent changes who deletes the highlighter, not which document it marks: it goes
    // away with the text view instead of staying on the item's document.
    m_highlighter->setParent(text);
    m_textView = text;
    m_textScrollView = scroll;
    m_zoomView = zoomView;
    // The host focuses and hit-tests the view; the scene hands keys and clicks to the text.
    setPrimaryControl(zoomView);
    zoomView->setFocusProxy(nullptr);
    scene->setFocusItem(m_editorProxy);
    text->setFocus();
    placeEditingViews(pageToHost);
    prepareDocument();
    applyLookToView();
    zoomView->show();
    return zoomView;
}

// The scroll view keeps its page size and only the outer view is scaled. At zoom 2 without an
// offset, a page frame of 242 by 142 at (4, 4) gives a scene of 242 by 142 and a view of 484 by
// 284 at (8, 8). A scale that is zero, negative or not finite counts as 1.
void NoteFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    if (!m_textScrollView || !m_zoomView)
        return;
    const QRectF page = integralBounds(bounds().adjusted(4, 4, -4, -4));
    const double zoom = pageToHost.m11() > 0 && std::isfinite(pageToHost.m11()) ? pageToHost.m11() : 1;
    m_textScrollView->resize(page.size().toSize());
    if (m_editorProxy)
        m_editorProxy->setPos(0, 0);
    m_zoomView->scene()->setSceneRect(QRectF(QPointF(0, 0), page.size()));
    m_zoomView->setTransform(QTransform::fromScale(zoom, zoom));
    m_zoomView->setGeometry(pageToHost.mapRect(page).toAlignedRect());
}

void NoteFieldLayoutItem::applyLookToView()
{
    if (!m_textScrollView)
        return;
    const auto& model = layoutItem();
    m_textScrollView->setIsDrawingFill(model && model->isDrawingFill());
    if (model)
        m_textScrollView->setFillColour(model->fillColor());
    m_textScrollView->setIsDrawingStroke(drawsStroke());
    m_textScrollView->setShowBorders(showBorders());
    m_textScrollView->setStrokeWidth(model && model->strokeWidth() > 0 ? model->strokeWidth() : 1);
    m_textScrollView->setBorderColour(noteBorderColour());
    if (m_textView) {
        m_textView->setIsDrawingBaseline(isDrawingBaseline());
        QPalette palette = m_textView->palette();
        palette.setColor(QPalette::Base, model && model->isDrawingFill() ? model->fillColor() : QColor(Qt::white));
        m_textView->setPalette(palette);
        m_textView->setReadOnly(!isEditable());
    }
    m_textScrollView->update();
}

void NoteFieldLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    if (m_textView) {
        m_textView->setReadOnly(!editable);
        // Set after setReadOnly(), which replaces the interaction flags with its own. A read-only
        // note can still be selected with the mouse.
        m_textView->setTextInteractionFlags(editable ? Qt::TextEditorInteraction | Qt::LinksAccessibleByMouse
                                                     : Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    }
}

// Returns true also when there was nothing to write, and false without a record, a field or the
// right to edit. A plain note is compared with the record's value, a styled one with the modified
// flag and m_loadedText. Those two are renewed after a successful save, so a styled note whose
// save failed still counts as changed next time.
bool NoteFieldLayoutItem::writeNote()
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field || !isEditable())
        return false;
    if (isPlainTextNote()) {
        const QString text = m_document->toPlainText();
        if (record->valueForField(field).toString() == text)
            return true;
        record->setValue(text, field);
    } else {
        // Focus that came and went without an edit leaves the record as it was. Typing and
        // styling mark the document modified; text set by a call does not, but differs.
        if (!m_document->isModified() && m_document->toPlainText() == m_loadedText)
            return true;
        record->setAttributedText(m_document.get(), field);
        m_styledValueMissing = false;
    }
    QVError error;
    if (!record->save(&error)) {
        reportSaveFailure(qv::localized("The note could not be saved."), error);
        return false;
    }
    m_document->setModified(false);
    m_loadedText = m_document->toPlainText();
    return true;
}

void NoteFieldLayoutItem::textDidEndEditing(OSxTextView* view)
{
    Q_UNUSED(view);
    writeNote();
}

void NoteFieldLayoutItem::finalizeEditingView(QWidget* editor)
{
    Q_UNUSED(editor);
    // Covers an editor closed while the cursor is still in it. A write already made through
    // textDidEndEditing() is not repeated, as writeNote() then finds no change.
    if (m_textView && m_textView->hasFocus())
        writeNote();
}

// The order matters: the delegate goes first so that tearing down the view cannot call back into
// this item, then the document is detached, then the views are deleted. With no editor open the
// pointers are null and the deletes do nothing.
void NoteFieldLayoutItem::discardEditingViews()
{
    if (m_textView) {
        m_textView->setNextDelegate(nullptr);
        // The document is the item's: the view must not take it along.
        m_textView->setDocument(new QTextDocument(m_textView));
    }
    delete m_highlighter.data();
    // The view takes its scene, the proxy and the scroll view with it.
    delete m_zoomView.data();
    delete m_textScrollView.data();
    TextFieldLayoutItem::discardEditingViews();
}
