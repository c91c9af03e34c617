#pragma once

#include "layoutitems/TextFieldLayoutItem.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

// A location field on a layout: the place's title, which may be typed, and a button that opens
// the location editor as a sheet, where the place is put on the map. Typing changes only the
// title; the coordinates and camera stay.
class LocationLayoutItem : public TextFieldLayoutItem
{
    Q_OBJECT
public:
    static constexpr double kButtonWidth = 30;

    explicit LocationLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~LocationLayoutItem() override;

    QString className() const override { return QStringLiteral("LocationLayoutItem"); }

    // A location dictionary's "title"; any other value as it is.
    static QString titleForValue(const QVariant& value);
    // `stored` with its "title" set to `title` (removed for none); a value that is not a
    // dictionary becomes one holding only the title.
    static QVariantMap valueWithTitle(const QVariant& stored, const QVariant& title);
    // The title's frame inside the item: (4, 4) on, 30 narrower and 8 lower than the item.
    static QRectF textFrameForBounds(const QRectF& bounds);

    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    void finalizeEditingView(QWidget* editor) override;

    QAbstractButton* locationButton() const { return m_locationButton; }
    bool hasLocationButton() const;

    // The title is what is typed: the text field's own refresh shows it, never the whole place.
    QString editingText(const QVariant& value) const override { return titleForValue(value); }
    // Stores a typed title and saves the record; false (reported) when the save failed.
    bool updateFieldValueForText(const QVariant& value) override;
    // The end of typing: a changed title is written and the change is announced.
    void titleDidEndEditing();
    // Opens the location editor; its end shows the stored title again.
    void accessoryClicked();

protected:
    void discardEditingViews() override;

private:
    void showStoredTitle();
    QPointer<QAbstractButton> m_locationButton;
    QPointer<QWidget> m_residentHost;
    QTransform m_residentTransform;
};
