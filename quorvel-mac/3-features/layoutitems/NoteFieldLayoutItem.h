#pragma once

#include "layoutitems/TextFieldLayoutItem.h"
#include "widgets/OSxTextView.h"
#include "widgets/QVBorderedScrollView.h"
#include "widgets/QVSpellCheckHighlighter.h"
#include "widgets/QVTextView.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QTextDocument>
#include <QtWidgets/QGraphicsProxyWidget>
#include <QtWidgets/QGraphicsView>

#include <memory>


// A note field on a layout: a block of plain or styled text (the field's "isPlainTextNote").
// The record's note lives in the item's document, painted clipped to the item on screen and
// paper; in record mode the focus makes a bordered scroll view with a text view over that
// same document, so every keystroke is in the item at once, with misspelt words marked. The
// note is written to the record and saved when editing ends. The document is in page points
// (the inspector reads its fonts), so the editor is laid out at page size in a scene and the
// scene's view scales it to the host's zoom: wrapping and sizes match the painted note.
class NoteFieldLayoutItem : public TextFieldLayoutItem, public OSxTextViewDelegate
{
    Q_OBJECT
public:
    explicit NoteFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~NoteFieldLayoutItem() override;

    bool isPlainTextNote() const;
    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;

    // The text shown and edited: the record's note, or a styled copy of its plain value.
    QTextDocument* contents() override { return m_document.get(); }
    // Whether the styled note had no styled value of its own when loaded.
    bool isStyledValueMissing() const { return m_styledValueMissing; }

    // The value font for a plain note: the named font at the size, else the user font.
    QFont plainNoteFont() const;
    // Applies the value font, alignment and colour to the whole text; the font is kept as
    // `defaultFont`, the typing font.
    void updateDefaultFont();
    QFont defaultFont() const { return m_defaultFont; }
    // A styled note takes the value font only while empty, unloaded or the field's default.
    bool takesValueFont() const;
    // Brings the document's look up to date (font rules) before it is shown.
    void prepareDocument();

    // Red for a required styled note without text; the stroke colour otherwise.
    QColor noteBorderColour() const;
    bool drawsStroke() const;
    bool drawsBaseline(const LayoutPaintContext& context) const;
    double baseline() override;

    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;
    QRectF drawingBounds() const override;

    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void finalizeEditingView(QWidget* editor) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    QVTextView* textView() const { return m_textView; }
    QVBorderedScrollView* textScrollView() const { return m_textScrollView; }
    // The scene view the editor is shown through, scaled by the host's zoom.
    QGraphicsView* zoomedEditorView() const { return m_zoomView; }
    QVSpellCheckHighlighter* spellChecker() const { return m_highlighter; }

    // Writes the note into the record and saves; false (told) when the save failed.
    bool writeNote();
    // OSxTextViewDelegate
    void textDidEndEditing(OSxTextView* view) override;

protected:
    void discardEditingViews() override;

private:
    void loadDocument();
    void applyLookToView();

    std::unique_ptr<QTextDocument> m_document;
    QFont m_defaultFont;
    bool m_styledValueMissing = true;
    // The note's text as last read from or written to the record.
    QString m_loadedText;
    bool m_preparing = false;
    QPointer<QGraphicsView> m_zoomView;
    QPointer<QGraphicsProxyWidget> m_editorProxy;
    QPointer<QVBorderedScrollView> m_textScrollView;
    QPointer<QVTextView> m_textView;
    QPointer<QVSpellCheckHighlighter> m_highlighter;
};
