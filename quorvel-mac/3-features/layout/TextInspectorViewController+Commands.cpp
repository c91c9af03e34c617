// The inspector's style commands. Each goes through the selection in order: a text object
// is styled over its editor's selection (its whole text when nothing is selected); a field item
// takes the value key. Then the changes are saved once, and what was applied becomes the
// default look of new items.
#include "layout/TextInspectorViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/MGPreferencePanel.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutUndoRecorder.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "base/DocumentWindow.h"
#include "model/QVBaseModel.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVTextView.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <cmath>

// A stretch of text in cursor positions, with the end exclusive. The document is borrowed from the
// item, so a range is meant to be used at once and not kept.
struct TextInspectorViewController::RichTextRange
{
    QTextDocument* document = nullptr;
    int start = 0;
    int end = 0;
    // Also true when the user selected all of the text by hand, not just when nothing was
    // selected.
    bool wholeText = false;
};

namespace {

// The format that puts `font` on text: family, face, size and traits, nothing else.
QTextCharFormat inspectorFormatForFont(const QFont& font)
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList{font.family()});
    format.setFontStyleName(font.styleName());
    format.setFontWeight(font.weight());
    format.setFontItalic(font.italic());
    // A font sized in pixels reports a point size of -1; its pixel number is then taken as points,
    // so 16 pixels become 16 points.
    format.setFontPointSize(font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize());
    return format;
}

// A cursor reports the format of the character before it, so the font is read one position past
// the start: for a selection from 4 to 9 that is position 5, which gives character 4.
// characterCount includes the closing paragraph separator, so an empty document counts 1 and is
// read at 0.
QFont inspectorFontAtStart(QTextCursor cursor)
{
    QTextCursor at(cursor.document());
    at.setPosition(std::min(cursor.selectionStart() + 1, cursor.document()->characterCount() - 1));
    QFont font = at.charFormat().font();
    if (font.pointSizeF() <= 0 && font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize());
    return font;
}

// The installed font of that PostScript name, or the system font, at `size`.
QFont inspectorNamedFont(const QString& name, double size)
{
    if (const auto font = MGPreferencePanel::fontWithPostScriptName(name, size))
        return *font;
    QFont system = QGuiApplication::font();
    system.setPointSizeF(size);
    return system;
}

// One command of the inspector as one undo step: the look it writes is no undo key the
// canvas watches, so the values of the selected items before the command are kept and what
// changed is recorded when it ends. A text object's height fit belongs to the same step.
class InspectorUndoStep
{
public:
    // Must be constructed before the first change, as this is where the old values are read.
    // Without a recorder, both constructor and destructor do nothing.
    InspectorUndoStep(LayoutUndoRecorder* undo, const QList<LayoutItemView*>& items, const QString& name)
        : m_undo(undo)
    {
        if (!m_undo)
            return;
        m_undo->beginGesture(name);
        for (LayoutItemView* item : items) {
            if (const auto& model = item->layoutItem())
                m_before.append({model, LayoutUndoRecorder::valuesOfKeys(*model, keys())});
        }
    }
    ~InspectorUndoStep()
    {
        if (!m_undo)
            return;
        // Has to come before endGesture, so that the changes land in the step the constructor
        // opened.
        for (const auto& [model, values] : m_before)
            m_undo->recordChanges(model.get(), values);
        m_undo->endGesture();
    }
    InspectorUndoStep(const InspectorUndoStep&) = delete;
    InspectorUndoStep& operator=(const InspectorUndoStep&) = delete;

private:
    static const QStringList& keys()
    {
        // A value that a command writes under a key missing from this list is not captured by this
        // step.
        static const QStringList written = {QStringLiteral("valueFontStyle"), QStringLiteral("valueFontSize"),
                                            QStringLiteral("valueColour"),    QStringLiteral("valueAlignment"),
                                            QStringLiteral("attributedTextValueData"), QStringLiteral("name")};
        return written;
    }

    LayoutUndoRecorder* m_undo;
    // The shared pointers keep the models alive until the destructor has recorded them.
    QList<std::pair<std::shared_ptr<QVLayoutItem>, QVariantMap>> m_before;
};

// A restyled text object takes its new height now, inside the command's undo step, rather than
// on the next turn as typing does.
void fitRestyledText(LayoutItemView* item)
{
    if (auto* text = qobject_cast<TextLayoutItem*>(item))
        text->setHeightToMatchContents();
}

} // namespace

// Gives nothing for an item that is no text object, has no document, or is empty with nothing
// selected. The closing paragraph separator is not counted as text: "Hello" has a characterCount
// of 6, so its length is 5 and the whole text is 0 to 5.
std::optional<TextInspectorViewController::RichTextRange>
TextInspectorViewController::richTextRange(LayoutItemView* item) const
{
    auto* text = qobject_cast<TextLayoutItem*>(item);
    QTextDocument* document = text ? text->contents() : nullptr;
    if (!document)
        return std::nullopt;
    RichTextRange range;
    range.document = document;
    const int length = document->characterCount() - 1;
    if (QVTextView* view = text->textView(); view && view->textCursor().hasSelection()) {
        range.start = view->textCursor().selectionStart();
        range.end = view->textCursor().selectionEnd();
    } else if (length > 0) {
        range.start = 0;
        range.end = length;
    } else {
        return std::nullopt;
    }
    range.wholeText = range.start == 0 && range.end == length;
    return range;
}

// Shared path of the font, trait, size and alignment commands. For each item with a text range,
// richText gets a cursor spanning that range and returns whether it styled it. The field function
// runs for a field item when no text was styled, or in any case with fieldStepAlways. Both are
// called before this method returns, so they may safely refer to the caller's state.
void TextInspectorViewController::applyToSelection(
    const std::function<bool(LayoutItemView*, QTextCursor&)>& richText,
    const std::function<void(LayoutItemView*)>& field, const QString& actionName, bool fieldStepAlways)
{
    const QList<LayoutItemView*> items = selectedLayoutItems();
    {
        // The inner block makes the step end, and so record its changes, before saveChanges runs.
        InspectorUndoStep step(m_layoutDisplayView ? m_layoutDisplayView->undoRecorder() : nullptr, items,
                               actionName);
        for (LayoutItemView* item : items) {
            bool styled = false;
            if (const auto range = richTextRange(item)) {
                QTextCursor cursor(range->document);
                cursor.setPosition(range->start);
                cursor.setPosition(range->end, QTextCursor::KeepAnchor);
                // Joins everything richText does into one edit of the document. The height is
                // fitted after endEditBlock, when the document has taken in the changes.
                cursor.beginEditBlock();
                styled = richText(item, cursor);
                cursor.endEditBlock();
                if (styled)
                    fitRestyledText(item);
            }
            if (item->isFieldItem() && (!styled || fieldStepAlways))
                field(item);
        }
    }
    saveChanges(qv::localized("The new text style could not be saved."));
}

// The text passed in serves both as the log entry and as the headline of the alert. With no
// database to be found through the selection, it returns silently.
void TextInspectorViewController::saveChanges(const QString& what)
{
    std::shared_ptr<docstore::Database> database;
    for (LayoutItemView* item : selectedLayoutItems()) {
        // The assignment inside the condition is intended: the search ends at the first item whose
        // model has a database, and that database stays in the variable.
        if (item->layoutItem() && (database = item->layoutItem()->database()))
            break;
    }
    QVError error;
    if (!database || QVBaseModel::saveAllModelsInDatabase(database, &error))
        return;
    qWarning().noquote() << "TextInspectorViewController:" << what << error.message();
    // The values stay in memory; the user is told once for this command.
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = what;
    request.informativeText = error.message();
    // The alert is attached to the document's main window if there is a controller for it,
    // otherwise to the window holding the canvas.
    const auto document = databaseDocument();
    if (auto* controller = document ? document->mainWindowController() : nullptr)
        request.sheetParent = controller->window();
    else if (m_layoutDisplayView)
        request.sheetParent = m_layoutDisplayView->window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

// Writes to the defaults of the document, not of the application, and does nothing when there is
// no document or it has none, so callers need no check.
void TextInspectorViewController::setDefault(const QString& key, const QVariant& value)
{
    const auto document = databaseDocument();
    if (const auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setObject(value, key);
}

// --- Commands ---

void TextInspectorViewController::selectFontFamily()
{
    // The member list must be rebuilt first, because selectFontStyle looks up the face by its
    // index in that list; index 0 then applies the first face of the new family.
    updateFontStyles();
    m_selectedFontIndex = 0;
    selectFontStyle();
}

void TextInspectorViewController::selectFontStyle()
{
    // A negative index falls back to the first face. With an empty list even 0 is out of range,
    // and the check below ends the command.
    if (m_selectedFontIndex < 0)
        m_selectedFontIndex = 0;
    if (m_selectedFontIndex >= m_fontNamesForSelectedFamily.size())
        return; // a face outside the list: nothing to apply
    const QString name = m_fontNamesForSelectedFamily.at(int(m_selectedFontIndex));
    reloadFontControls();
    applyToSelection(
        [this, name](LayoutItemView* item, QTextCursor& cursor) {
            // The size at the start of the range is used for all of it, since the merged format
            // contains a size: a range that begins at 12 points and goes on at 18 becomes 12
            // throughout.
            const QFont current = inspectorFontAtStart(cursor);
            const double size = current.pointSizeF() > 0 ? current.pointSizeF() : 12;
            const QFont font = inspectorNamedFont(name, size);
            item->layoutItem()->setValueFontStyle(name);
            cursor.mergeCharFormat(inspectorFormatForFont(font));
            // Only a change to the whole text sets the look of new labels: in a text of 11
            // characters, 0 to 11 does so and 0 to 5 does not.
            if (cursor.selectionStart() == 0 && cursor.selectionEnd() == cursor.document()->characterCount() - 1) {
                setDefault(QStringLiteral("font_name_field_label"), name);
                setDefault(QStringLiteral("font_size_field_label"), m_selectedFontSize);
            }
            return true;
        },
        [this, name](LayoutItemView* item) {
            item->layoutItem()->setValueFontStyle(name);
            setDefault(QStringLiteral("font_name_field_value"), name);
            setDefault(QStringLiteral("font_size_field_value"), m_selectedFontSize);
            redrawItem(item);
        },
        qv::localized("Font", "UndoStrings"));
}

void TextInspectorViewController::selectFontTrait()
{
    // Read once up front, so that the items all get the same traits while the loop below updates
    // the controls.
    const bool bold = isBold(), italic = isItalic(), underline = isUnderlined();
    applyToSelection(
        [this, bold, italic, underline](LayoutItemView* item, QTextCursor& cursor) {
            item->setBaseline(0);
            if (const auto font = fontWithSelectedTraits(inspectorFontAtStart(cursor), bold, italic)) {
                cursor.mergeCharFormat(inspectorFormatForFont(*font));
                // The list holds the family shown in the controls, so a face from another family
                // is not found in it.
                const qint64 index =
                    m_fontNamesForSelectedFamily.indexOf(MGPreferencePanel::postScriptNameForFont(*font));
                m_selectedFontIndex = index >= 0 ? index : kNotFound;
                if (cursor.selectionStart() == 0 &&
                    cursor.selectionEnd() == cursor.document()->characterCount() - 1) {
                    setDefault(QStringLiteral("font_name_field_label"),
                               MGPreferencePanel::postScriptNameForFont(*font));
                    setDefault(QStringLiteral("font_size_field_label"), m_selectedFontSize);
                }
            }
            // Merged on its own, so the underline is set or removed even when no face with the
            // wanted traits was found, as for a family that is not installed.
            QTextCharFormat line;
            line.setFontUnderline(underline);
            cursor.mergeCharFormat(line);
            return true;
        },
        [this, bold, italic](LayoutItemView* item) {
            // The value keys written here hold a face and a size, so the underline has no part in
            // this branch.
            item->setBaseline(0);
            const auto& model = item->layoutItem();
            const QString name = model->valueForKey(QStringLiteral("valueFontStyle")).toString();
            const QVariant size = model->valueForKey(QStringLiteral("valueFontSize"));
            // Without a stored face and size the value keeps the standard font.
            if (name.isEmpty() || !size.isValid())
                return;
            // Narrowing to single precision turns 10.1 into about 10.1000004, while whole and half
            // sizes stay exact.
            const auto stored = MGPreferencePanel::fontWithPostScriptName(name, double(float(size.toDouble())));
            // Either lookup can fail, the stored face or its family being absent here; the item
            // then keeps the style it has.
            const auto font = stored ? fontWithSelectedTraits(*stored, bold, italic) : std::nullopt;
            if (!font)
                return;
            const QString newName = MGPreferencePanel::postScriptNameForFont(*font);
            model->setValueFontStyle(newName);
            // The family must be set before updateFontStyles, which rebuilds the list that the new
            // name is then searched in. With several field items selected, the controls end up
            // showing the last one that got a font.
            m_selectedFontFamily = font->family();
            updateFontStyles();
            const qint64 index = m_fontNamesForSelectedFamily.indexOf(newName);
            m_selectedFontIndex = index >= 0 ? index : kNotFound;
            m_selectedFontSize = font->pointSizeF();
            reloadFontControls();
            setDefault(QStringLiteral("font_name_field_value"), newName);
            setDefault(QStringLiteral("font_size_field_value"), m_selectedFontSize);
            redrawItem(item);
        },
        qv::localized("Font Style", "UndoStrings"));
}

void TextInspectorViewController::selectFontSize()
{
    const double size = m_selectedFontSize;
    applyToSelection(
        [this, size](LayoutItemView* item, QTextCursor& cursor) {
            item->setBaseline(0);
            QFont font = inspectorFontAtStart(cursor);
            if (size > 0) {
                // The face at the start of the range is looked up again at the new size and merged
                // over the whole range, so mixed faces become one. A name that is not found leads
                // to the system font. For a size of zero or less the font at the start is used as
                // it is.
                const QString name = MGPreferencePanel::postScriptNameForFont(font);
                font = inspectorNamedFont(name, double(float(size)));
            }
            cursor.mergeCharFormat(inspectorFormatForFont(font));
            if (cursor.selectionStart() == 0 && cursor.selectionEnd() == cursor.document()->characterCount() - 1) {
                setDefault(QStringLiteral("font_name_field_label"), MGPreferencePanel::postScriptNameForFont(font));
                setDefault(QStringLiteral("font_size_field_label"), size);
            }
            return true;
        },
        [this, size](LayoutItemView* item) {
            item->setBaseline(0);
            // The stored value size is whole points; the default keeps what was typed.
            item->layoutItem()->setValueFontSize(std::trunc(size));
            // A typed 12.7 is thus stored as 12 in the item, while new items start from 12.7.
            setDefault(QStringLiteral("font_size_field_value"), size);
            redrawItem(item);
        },
        qv::localized("Font Size", "UndoStrings"));
}

void TextInspectorViewController::selectAlignment()
{
    // The segment indexes both tables below, so their order must agree with each other and with
    // inspectorSegmentForAlignment: left 0, centre 1, right 2, justified 3.
    const int segment = selectedAlignmentSegment();
    static const Qt::Alignment blockAlignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                                    Qt::AlignJustify};
    static const char* values[] = {"left", "center", "right", "justify"};
    if (segment < 0 || segment > 3)
        return;
    applyToSelection(
        [segment](LayoutItemView*, QTextCursor& cursor) {
            QTextBlockFormat format;
            format.setAlignment(blockAlignments[segment]);
            // Alignment belongs to paragraphs, so each paragraph the range touches changes as a
            // whole, even if just one word of it is selected.
            cursor.mergeBlockFormat(format);
            return true;
        },
        [this, segment](LayoutItemView* item) {
            // The true passed at the end makes this run for a field item whose text was aligned
            // just above too, which keeps its value key in step with the text.
            item->layoutItem()->setValueAlignment(QString::fromLatin1(values[segment]));
            redrawItem(item);
        },
        qv::localized("Text Alignment", "UndoStrings"), true);
}

// Does not go through applyToSelection, which calls neither of its functions for an empty text
// object without a selection; here such an object still sets the label default.
void TextInspectorViewController::selectTextColour(const QColor& colour)
{
    if (m_colourWell && m_colourWell->color() != colour)
        m_colourWell->setInitialColour(colour);
    const QString hex = AppKitUtilities::hexFromColor(colour);
    const QList<LayoutItemView*> items = selectedLayoutItems();
    {
        InspectorUndoStep step(m_layoutDisplayView ? m_layoutDisplayView->undoRecorder() : nullptr, items,
                               qv::localized("Text Colour", "UndoStrings"));
        for (LayoutItemView* item : items) {
            auto* text = qobject_cast<TextLayoutItem*>(item);
            // A text object without a document is not caught here and goes on to the field check.
            if (text && text->contents()) {
                if (const auto range = richTextRange(item)) {
                    QTextCursor cursor(range->document);
                    cursor.setPosition(range->start);
                    cursor.setPosition(range->end, QTextCursor::KeepAnchor);
                    QTextCharFormat format;
                    format.setForeground(colour);
                    cursor.mergeCharFormat(format);
                    fitRestyledText(item);
                }
                // Even an empty text object sets the colour of the next label.
                setDefault(QStringLiteral("font_colour_field_label"), hex);
                // Keeps an item with its own document away from the value colour, even if it
                // counts as a field item.
                continue;
            }
            if (item->isFieldItem()) {
                item->layoutItem()->setValueColour(hex);
                redrawItem(item);
                setDefault(QStringLiteral("font_colour_field_value"), hex);
            }
        }
    }
    saveChanges(qv::localized("The new text colour could not be saved."));
}

// --- Ending an edit and quitting ---

void TextInspectorViewController::textDidEndEditing(QVTextView* view)
{
    // Goes from the view to its item, the item's model and the model's field. Any of these may be
    // null, and the single check below covers them all, so text that is bound to no field is not
    // stored in the form entry.
    auto* item = view ? qobject_cast<LayoutItemView*>(view->layoutItemView()) : nullptr;
    // The conditional yields a temporary shared pointer; binding it to a const reference keeps it
    // alive to the end of the method.
    const auto& model = item ? item->layoutItem() : nullptr;
    const auto field = model ? model->field() : nullptr;
    if (!field || !m_formEntry)
        return;
    m_formEntry->setAttributedText(view->document(), field);
    saveChanges(qv::localized("The note could not be saved."));
}

// Looks through all the items, not just the selection as saveChanges does, since nothing may be
// selected on quitting. A failure is logged without an alert.
void TextInspectorViewController::handleAppWillTerminate()
{
    if (!databaseDocument())
        return;
    std::shared_ptr<docstore::Database> database;
    for (LayoutItemView* item : allLayoutItems()) {
        if (item->layoutItem() && (database = item->layoutItem()->database()))
            break;
    }
    QVError error;
    if (database && !QVBaseModel::saveAllModelsInDatabase(database, &error))
        qWarning().noquote() << "TextInspectorViewController: changes could not be saved on quitting:"
                             << error.message();
}
