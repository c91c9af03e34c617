#pragma once

#include "layoutitems/FieldLayoutItem.h"

#include <QtCore/QPointer>

#include <memory>

class LinkedFormViewController;

// The parent side of a link on a layout: the record editor's linked-record view embedded in
// the item, showing the one parent record as its summary text (and the list view for the
// other link kinds it is given). In record mode the view lives in the item; in the designer
// and on paper it is drawn off-screen, the parent's text as tall as the item on paper.
class FormFieldLayoutItem : public FieldLayoutItem
{
    Q_OBJECT
public:
    using RecordList = QList<std::shared_ptr<QVFormEntry>>;

    explicit FormFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~FormFieldLayoutItem() override;

    QString className() const override { return QStringLiteral("FormFieldLayoutItem"); }

    // The embedded view's frame: the item's bounds from (4, 0) on, 8 narrower.
    static QRectF embeddedFrame(const QRectF& bounds);

    LinkedFormViewController* linkedFormController() const { return m_controller.get(); }
    bool alternatingRowBackground() const { return m_alternatingRowBackground; }
    void setAlternatingRowBackground(bool on) { m_alternatingRowBackground = on; }
    // The records linked to the record through the field, read when there are none. The item
    // holds the list: the record keeps only a weak cache of it.
    std::shared_ptr<const RecordList> linkedRecords();

    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;
    void setIsEditable(bool editable) override;
    void setDatabaseDocument(QVDatabaseDocument* document) override;
    void refresh() override;
    // A linked record was chosen elsewhere: the parent's text is shown again on the next turn.
    void handleSelectLinkedRecord();
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown) override;
    void placeEditingViews(const QTransform& pageToHost) override;

protected:
    void discardEditingViews() override;

private:
    LinkedFormViewController& controller();
    void applyEditable();
    std::unique_ptr<LinkedFormViewController> m_controller;
    std::shared_ptr<const RecordList> m_linkedRecords;
    QPointer<QWidget> m_residentHost;
    bool m_alternatingRowBackground = true;
};
