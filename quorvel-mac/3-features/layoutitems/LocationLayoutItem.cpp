/*
 * Shows and edits the title of a location value, which is stored either as a map with a "title"
 * entry or as plain text. On paper, or while no text field is visible, the item paints the title
 * itself; otherwise a resident line edit and an optional map button sit on the host widget. Typed
 * text goes from the line edit through titleDidEndEditing into the record, which is saved at once.
 * The map sheet works on the same record and field, and the title is read again when it closes.
 */
#include "layoutitems/LocationLayoutItem.h"

#include "base/QVDatabaseDocument.h"
#include "layoutitems/AccessoryGlyphs.h"
#include "layoutitems/LayoutAccessoryButton.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/MapCellController.h"
#include "recordlist/RecordListNotifications.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtGui/QPainter>
#include <QtWidgets/QToolButton>

LocationLayoutItem::LocationLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : TextFieldLayoutItem(std::move(layoutItem), true, QStringLiteral("LocationLayoutItem"))
{
    setDefaultWidth(180);
    setDefaultHeight(30);
    setMinimumHeight(10);
    setMinimumWidth(100);
}

LocationLayoutItem::~LocationLayoutItem()
{
    // Qualified because virtual dispatch no longer reaches a derived class during destruction.
    LocationLayoutItem::discardEditingViews();
}

// A map without a title gives an empty string, which paint treats as no value and replaces with
// the placeholder.
QString LocationLayoutItem::titleForValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().value(QStringLiteral("title")).toString();
    return value.toString();
}

// Replaces only the title, so the map's other entries survive a renaming. A stored value that is
// not a map is dropped and a new map started. An invalid or null title removes the entry but still
// returns the rest of the map.
QVariantMap LocationLayoutItem::valueWithTitle(const QVariant& stored, const QVariant& title)
{
    QVariantMap location = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    if (title.isValid() && !title.isNull())
        location.insert(QStringLiteral("title"), title.toString());
    else
        location.remove(QStringLiteral("title"));
    return location;
}

// Leaves room for the button on the right. Bounds at (10, 20), 180 by 30, give a frame at (14,
// 24), 22 tall and 180 less kButtonWidth wide, before integralBounds is applied.
QRectF LocationLayoutItem::textFrameForBounds(const QRectF& bounds)
{
    return FieldLayoutItem::integralBounds(
        QRectF(bounds.x() + 4, bounds.y() + 4, bounds.width() - kButtonWidth, bounds.height() - 8));
}

bool LocationLayoutItem::hasLocationButton() const
{
    const auto layout = this->layout();
    return !isPrinting() && layout && layout->showAccessoryControls();
}

void LocationLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // The visible line edit already shows the text, so painting it too would double it. Printing
    // ignores the widget and always paints.
    if (!context.printing && m_textField && m_textField->isVisible())
        return;
    const Look l = look(context.printing);
    const QString title = titleForValue(fieldValue());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintValueLine(painter, textFrameForBounds(bounds()), l, title.isEmpty() ? l.placeholder : title,
                   title.isEmpty() ? QColor(140, 140, 140) : l.textColour.value_or(QColor(20, 20, 20)));
    if (!context.printing && hasLocationButton()) {
        const QRectF b = bounds();
        AccessoryGlyphs::paint(painter, QRectF(b.right() - 20, b.top() + 4, 15, 21), QStringLiteral("acc-location"),
                               isEditable() ? QColor(60, 60, 60) : QColor(160, 160, 160));
    }
    painter.restore();
}

void LocationLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    // A field with focus is left alone, so a refresh cannot overwrite what is being typed.
    if (m_textField && !m_textField->hasFocus())
        showStoredTitle();
    // Passes the current state back in to bring the widgets' enabled and read-only state up to
    // date.
    setIsEditable(isEditable());
}

void LocationLayoutItem::showStoredTitle()
{
    if (!m_textField)
        return;
    const QString title = titleForValue(fieldValue());
    if (m_textField->valueText() != title)
        m_textField->setValueText(title);
    emit needsDisplay(this);
}

// The editor is the resident text field itself, not a new widget per edit. It can be null when
// printing or without a host, if no field was made before.
QWidget* LocationLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    showResidentViews(host, pageToHost, true);
    return m_textField;
}

// Hiding keeps the widgets for the next showing on the same host; a different host makes them be
// discarded and built again.
void LocationLayoutItem::showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown)
{
    if (!shown || isPrinting() || !host) {
        if (m_textField)
            m_textField->hide();
        if (m_locationButton)
            m_locationButton->hide();
        return;
    }
    if (m_residentHost != host)
        discardEditingViews();
    m_residentHost = host;
    if (!m_textField) {
        auto* edit = newResidentTextField(host, QStringLiteral("layoutFieldControl"), this);
        QObject::connect(edit, &QLineEdit::editingFinished, this, [this] { titleDidEndEditing(); });
        m_textField = edit;
        setPrimaryControl(edit);
        // The button is made only together with the text field, so hasLocationButton is consulted
        // once for each build of the widgets.
        if (hasLocationButton()) {
            auto* button = LayoutAccessoryButton::makeWithGlyph(host, QStringLiteral("acc-location"), QSize(15, 21),
                                                                qv::localized("Choose the location on a map"));
            QObject::connect(button, &QAbstractButton::clicked, this, [this] { accessoryClicked(); });
            m_locationButton = button;
        }
    }
    // Placed and filled before being shown, so the field does not appear at an old position or
    // with an old title.
    placeEditingViews(pageToHost);
    refresh();
    m_textField->show();
    if (m_locationButton)
        m_locationButton->show();
}

// The button takes the same rectangle that paint uses for the glyph, so the two must be changed
// together. The mapped rectangle is rounded outwards to whole pixels.
void LocationLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    m_residentTransform = pageToHost;
    const QRectF b = bounds();
    placeResidentTextField(textFrameForBounds(b), pageToHost);
    if (m_locationButton)
        m_locationButton->setGeometry(pageToHost.mapRect(QRectF(b.right() - 20, b.top() + 4, 15, 21)).toAlignedRect());
}

void LocationLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    if (m_textField) {
        m_textField->setReadOnly(!editable);
        m_textField->setEnabled(editable);
    }
    if (m_locationButton) {
        // The button needs both an editable field and an available map sheet; typing a title works
        // without the sheet.
        const bool available = MapCellController::hasLocationSheet();
        m_locationButton->setEnabled(editable && available);
        if (!available)
            m_locationButton->setToolTip(qv::localized("The map is not available in this version; type the place's name."));
    }
}

void LocationLayoutItem::finalizeEditingView(QWidget* editor)
{
    Q_UNUSED(editor);
    // Without focus there is nothing left to store, as editingFinished has already fired when the
    // focus was lost. A second call is harmless, since an unchanged title is not written again.
    if (m_textField && m_textField->hasFocus())
        titleDidEndEditing();
}

bool LocationLayoutItem::updateFieldValueForText(const QVariant& value)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field)
        return false;
    // The stored value is read again here, so the new title is merged into what the record holds
    // now. The record must have the value before it is saved.
    record->setValue(valueWithTitle(record->valueForField(field), value), field);
    QVError error;
    if (!record->save(&error)) {
        reportSaveFailure(qv::localized("The place's name in “%1” could not be saved.").arg(field->name()), error);
        return false;
    }
    return true;
}

// Runs on Return and on loss of focus. Comparing with the stored title avoids a save when nothing
// was changed.
void LocationLayoutItem::titleDidEndEditing()
{
    if (!m_textField || !isEditable())
        return;
    const QString typed = m_textField->valueText();
    if (typed == titleForValue(fieldValue()))
        return;
    // An emptied field is passed as an invalid variant, which makes valueWithTitle remove the
    // title rather than store an empty one.
    updateFieldValueForText(typed.isEmpty() ? QVariant() : QVariant(typed));
    postFieldValueStored();
    emit needsDisplay(this);
}

void LocationLayoutItem::accessoryClicked()
{
    auto* document = databaseDocument();
    // Access is checked before the request is built; when it is denied the notice takes the place
    // of the sheet.
    if (!MapCellController::isLocationAccessAllowed()) {
        MapCellController::presentLocationAccessDenied(documentWindow());
        return;
    }
    MapCellController::LocationSheetRequest request;
    // Locking the weak pointer gives the request shared ownership of the document, or null if no
    // shared pointer owns it.
    request.document = document ? document->weak_from_this().lock() : nullptr;
    request.record = formEntry();
    request.field = field();
    request.linkFromField = linkFromField();
    request.linkFromFormEntry = linkFromFormEntry();
    request.window = documentWindow();
    // The item may be deleted before the sheet reports back; the guarded pointer is null then and
    // the callback does nothing.
    const QPointer<LocationLayoutItem> weak(this);
    MapCellController::openLocationSheet(request, [weak](bool) {
        // Saved, cleared or cancelled: the field shows what the record holds now.
        if (weak)
            weak->showStoredTitle();
    });
}

void LocationLayoutItem::discardEditingViews()
{
    // Deleting a null pointer does nothing, so this also works when no button was made. The base
    // then discards its own editing views.
    delete m_locationButton.data();
    TextFieldLayoutItem::discardEditingViews();
}
