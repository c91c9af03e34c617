#pragma once

#include "layoutitems/LayoutItemView.h"
#include "widgets/QVTextView.h"

#include <QtCore/QPointer>
#include <QtGui/QTransform>

class QVTextView;

// A block of styled text typed onto a layout (also a field's label). Its words are the item's
// QTextDocument (`contents`), stored as the item's styled text after every edit; the item is
// named after its text. Painted inside its bounds less 4 points on every side, the text 5
// points further in at the top and bottom; so a fitted height is the text's height + 18.
// When printing, "[field name]" placeholders take the printed record's values.
class TextLayoutItem : public LayoutItemView
{
    Q_OBJECT
public:
    explicit TextLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~TextLayoutItem() override;

    QString className() const override { return QStringLiteral("TextLayoutItem"); }
    QIcon icon() const override;

    // Made on first use from the stored styled text; every edit is stored.
    QTextDocument* contents() override;
    // From the item's top to the first line's baseline; measured on demand (0: no text).
    double baseline() override;
    void setBaseline(double baseline) override;

    // The size the text needs at the item's current text width.
    QSizeF naturalSize();
    // Height = natural height + 18; the host is told to repaint.
    void setHeightToMatchContents();

    QRectF drawingBounds() const override;
    // Without a fill or a frame, only the lines of its text: a label covers no more of a
    // field beside it than its words do.
    QList<QRectF> paintedParts() override;
    void setBounds(const QRectF& bounds) override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;

    // The in-place editor: a QVTextView on `contents` itself, over the text's place.
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    // Ends the edit: the item is named after its whole text.
    void finalizeEditingView(QWidget* editor) override;
    QVTextView* textView() const { return m_textView; }

    // Where the text is laid out, in page points.
    QRectF textRect() const;
    // The text with the record's values in place of its "[field name]" placeholders (the
    // printed text); the contents themselves when there is nothing to merge.
    QTextDocument* mergedContents(const std::shared_ptr<QVFormEntry>& record);

protected:
    void discardEditingViews() override;
    // Styled text set on the stored item from outside (undo, redo) is shown.
    void layoutItemChanged(const QString& key) override;

private:
    void contentsDidChange();
    void storeEdit();
    void placeEditor();

    std::unique_ptr<QTextDocument> m_contents;
    std::unique_ptr<QTextDocument> m_merged;
    std::weak_ptr<QVFormEntry> m_mergedRecord;
    QPointer<QVTextView> m_textView;
    QTransform m_editorTransform;
    double m_measuredBaseline = 0;
    bool m_matchingHeight = false;
    bool m_storeQueued = false;
    bool m_storing = false;   // the stored text is being written from `contents`
    bool m_reloading = false; // `contents` is being set from the stored text
};
