#pragma once

#include "layoutitems/FieldLayoutItem.h"
#include "recordeditor/PickListGridViewController.h"

#include <QtCore/QPointer>
#include <QtGui/QTransform>



// A text field whose pick list shows as check boxes or radio buttons: the record view's grid
// of buttons, live on the canvas once the item is clicked or focused, and drawn from an
// off-screen copy everywhere else (before that, in the designer, on paper). The grid writes
// the record's value itself; it sits 4 points in from the item's leading and top edges and
// reaches 4 points beyond its trailing edge.
class PickListGridLayoutItem : public FieldLayoutItem
{
    Q_OBJECT
public:
    explicit PickListGridLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~PickListGridLayoutItem() override;

    QString className() const override { return QStringLiteral("PickListGridLayoutItem"); }
    bool takesKeyboard() const override { return true; }

    // The grid's rectangle for an item at `bounds`, in page points.
    static QRectF gridRect(const QRectF& bounds);

    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    // Builds the buttons again from the record and the item's look.
    void refreshButtons();
    PickListGridViewController* gridViewController() const { return m_gridViewController; }

protected:
    void discardEditingViews() override;

private:
    void configure(PickListGridViewController* grid, bool printing) const;
    // Gives the live grid the item's rectangle again: building its buttons afresh sizes it to
    // what they need, which is not where the item is drawn and clicked.
    void keepLiveGridInPlace();

    QPointer<PickListGridViewController> m_gridViewController;
    QTransform m_placedPageToHost; // where the live grid was placed last
    // Drawn from when there is no live grid; rebuilt when the record or the item changes.
    QPointer<PickListGridViewController> m_paperGrid;
    bool m_paperGridStale = true;
};
