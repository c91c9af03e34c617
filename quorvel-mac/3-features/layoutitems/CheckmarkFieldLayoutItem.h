#pragma once

#include "layoutitems/FieldLayoutItem.h"

#include <QtCore/QPointer>

#include "widgets/QVCheckboxButton.h"

// A check-mark field: a 21-point check box on screen, an on or off picture on paper. A click
// writes 1 or 0 into the record at once, recomputes what depends on it, saves and tells the
// document's other items. Focused, Tab and Shift-Tab move to the next or previous field and a
// typed character turns the box over.
class CheckmarkFieldLayoutItem : public FieldLayoutItem
{
    Q_OBJECT
public:
    explicit CheckmarkFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~CheckmarkFieldLayoutItem() override;

    QString className() const override { return QStringLiteral("CheckmarkFieldLayoutItem"); }
    bool takesKeyboard() const override { return true; }

    // The box, 4 points in from the item's top left corner.
    static QRectF boxRect(const QRectF& bounds);
    // A stored value read as on or off (none is off).
    static bool isOn(const QVariant& value);

    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    QVCheckboxButton* checkmarkButton() const { return m_checkmarkButton; }

    // Writes the state; false (told once on the document's window) when it could not be saved.
    bool setCheckmarkValue(bool on);
    // "insertTab:", "insertBacktab:" and their key-view forms move on; "insertText:" turns the
    // box over.
    bool doCommand(const QString& command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void discardEditingViews() override;

private:
    QPointer<QVCheckboxButton> m_checkmarkButton;
};
