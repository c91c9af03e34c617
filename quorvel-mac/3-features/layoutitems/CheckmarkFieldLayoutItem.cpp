/*
 * Shows one field of a record as a tick box, drawn by paint or, while editing, by a live button
 * laid over the same rectangle. The record holds the state and the button is a mirror of it:
 * refresh copies from record to button, and a click or a typed character goes through
 * setCheckmarkValue, which writes and then refreshes. The event filter turns key presses on the
 * button into the command strings that doCommand understands. The button is made on the first call
 * of newEditingView and kept until discardEditingViews.
 */
#include "layoutitems/CheckmarkFieldLayoutItem.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/FieldValueCodec.h"
#include "utilities/StringExtensions.h"
#include "widgets/QVCheckboxButton.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"
#include "widgets/FilteredObject.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

// Side of the square box. With the inset of 4 in boxRect the box ends 25 from the item's left and
// top, so the default 26 by 28 item leaves 1 to its right and 3 below it.
constexpr double kCheckmarkBoxSize = 21;

} // namespace

CheckmarkFieldLayoutItem::CheckmarkFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem)
    : FieldLayoutItem(std::move(layoutItem))
{
    setDefaultWidth(26);
    setDefaultHeight(28);
    setMinimumWidth(26);
    setMinimumHeight(21);
}

CheckmarkFieldLayoutItem::~CheckmarkFieldLayoutItem()
{
    // Called with the class name because virtual dispatch no longer reaches overrides further down
    // once a destructor runs. The button has to go here: by the time the base destructor runs,
    // this class's member is gone.
    CheckmarkFieldLayoutItem::discardEditingViews();
}

QRectF CheckmarkFieldLayoutItem::boxRect(const QRectF& bounds)
{
    return QRectF(bounds.x() + 4, bounds.y() + 4, kCheckmarkBoxSize, kCheckmarkBoxSize);
}

bool CheckmarkFieldLayoutItem::isOn(const QVariant& value)
{
    // Settled before boolValue is asked, so a record without a value for this field draws an empty
    // box.
    if (!value.isValid() || value.isNull())
        return false;
    return StringExtensions::boolValue(value);
}

void CheckmarkFieldLayoutItem::paint(QPainter& painter, const LayoutPaintContext& context)
{
    nameAfterFieldIfUnnamed();
    // The live button covers this spot, so painting as well would show two boxes. Printing ignores
    // the button, since the page needs its own drawing.
    if (!context.printing && m_checkmarkButton && m_checkmarkButton->isVisible())
        return;
    const QRectF box = boxRect(bounds());
    const bool on = isOn(fieldValue());
    if (context.printing) {
        const QImage picture = qv::Bundle::imageNamed(on ? QStringLiteral("checkmark-on")
                                                         : QStringLiteral("checkmark-off"));
        // Without the picture the code falls through to the drawn box below, so a printed page
        // still shows the state.
        if (!picture.isNull()) {
            painter.drawImage(box, picture);
            return;
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The page is paper-white in both appearances.
    painter.setPen(QPen(isEditable() || context.printing ? QColor(110, 110, 110) : QColor(170, 170, 170), 1));
    // On screen a set box is blue with a white tick; on paper it stays white and the tick is
    // nearly black.
    painter.setBrush(on && !context.printing ? QColor(10, 110, 230) : QColor(255, 255, 255));
    // Taking 2.5 off each side turns the 21 square into one of 16. For an item at (0, 0) the
    // outline starts at 6.5, so a pen 1 wide fills exactly the pixel from 6 to 7 at normal scale.
    painter.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
    if (on) {
        QPainterPath tick;
        // For an item at (0, 0) the box runs from 4 to 25, and the tick goes from (10, 14.5) down
        // to (13.5, 18.5) and up to (19.5, 10).
        tick.moveTo(box.left() + 6, box.center().y());
        tick.lineTo(box.left() + 9.5, box.bottom() - 6.5);
        tick.lineTo(box.right() - 5.5, box.top() + 6);
        painter.setPen(QPen(context.printing ? QColor(20, 20, 20) : QColor(255, 255, 255), 2,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    painter.restore();
}

QWidget* CheckmarkFieldLayoutItem::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    // A null result means there is no control: nothing to put it in, or the item is being printed.
    if (!host || isPrinting())
        return nullptr;
    if (!m_checkmarkButton) {
        auto* box = new QVCheckboxButton(host);
        box->setObjectName(QStringLiteral("layoutFieldControl"));
        const auto field = this->field();
        box->setAccessibleName(field ? field->name() : QString());
        box->setText(QString());
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(this);
        // QAbstractButton emits clicked for a user's press but not for setChecked, so refresh can
        // set the state without causing another write.
        connect(box, &QAbstractButton::clicked, this, [this](bool checked) { setCheckmarkValue(checked); });
        m_checkmarkButton = box;
        setPrimaryControl(box);
    }
    // Position and state are set before show, so the button does not appear in the wrong place or
    // with an old tick.
    placeEditingViews(pageToHost);
    refresh();
    m_checkmarkButton->show();
    return m_checkmarkButton;
}

void CheckmarkFieldLayoutItem::placeEditingViews(const QTransform& pageToHost)
{
    // toAlignedRect grows to whole pixels. At a scale of 1.5 the box of an item at (0, 0) maps to
    // 6 to 37.5 and becomes a 32 pixel square at 6.
    if (m_checkmarkButton)
        m_checkmarkButton->setGeometry(pageToHost.mapRect(boxRect(bounds())).toAlignedRect());
}

void CheckmarkFieldLayoutItem::refresh()
{
    nameAfterFieldIfUnnamed();
    if (!m_checkmarkButton)
        return;
    // setChecked emits toggled when the state changes; blocking it keeps a refresh from looking
    // like a user's action.
    const QSignalBlocker quiet(m_checkmarkButton);
    m_checkmarkButton->setChecked(isOn(fieldValue()));
    m_checkmarkButton->setEnabled(isEditable());
}

void CheckmarkFieldLayoutItem::setIsEditable(bool editable)
{
    FieldLayoutItem::setIsEditable(editable);
    if (m_checkmarkButton)
        m_checkmarkButton->setEnabled(editable);
}

// Without a record, a field or the right to edit it returns false before anything is written or
// reported.
bool CheckmarkFieldLayoutItem::setCheckmarkValue(bool on)
{
    const auto record = formEntry();
    const auto field = this->field();
    if (!record || !field || !isEditable())
        return false;
    // Brings the keyboard to the box, so that the next key press passes through eventFilter.
    if (m_checkmarkButton && !m_checkmarkButton->hasFocus())
        m_checkmarkButton->setFocus(Qt::OtherFocusReason);
    QVError error;
    const bool saved = FieldValueCodec::writeValue(*record, field, on ? 1 : 0, &error);
    if (!saved)
        reportSaveFailure(qv::localized("The value of “%1” could not be saved.").arg(field->name()), error);
    // Reads the record again, so after a failed write the box shows what the record holds and not
    // what was pressed. The redraw and the notification below also follow a failed save.
    refresh();
    emit needsDisplay(this);
    if (auto* document = databaseDocument())
        qv::NotificationCenter::defaultCenter().post(RecordListNotifications::numberValueChanged,
                                                     static_cast<QObject*>(document));
    return saved;
}

bool CheckmarkFieldLayoutItem::doCommand(const QString& command)
{
    if (command == u"insertText:") {
        if (!isEditable())
            return false;
        // The new state comes from the record, not from the button. The command counts as handled
        // even when the save fails, as setCheckmarkValue has already reported that.
        setCheckmarkValue(!isOn(fieldValue()));
        return true;
    }
    return LayoutItemView::doCommandBySelector(command);
}

bool CheckmarkFieldLayoutItem::eventFilter(QObject* watched, QEvent* event)
{
    if (qv::isFilteredObject(watched, m_checkmarkButton) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tested before plain Tab, because Shift-Tab can arrive as Key_Backtab or as Key_Tab with
        // the shift modifier; the second form would otherwise move forwards.
        if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))
            return doCommand(QStringLiteral("insertBacktab:"));
        if (key->key() == Qt::Key_Tab)
            return doCommand(QStringLiteral("insertTab:"));
        const QString text = key->text();
        // Return and Escape give no printable text and shortcuts carry a modifier, so these pass
        // on to the base class instead of turning the box over.
        if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return doCommand(QStringLiteral("insertText:"));
    }
    // A space typed turns the box over here; the box's own release must not turn it back.
    if (qv::isFilteredObject(watched, m_checkmarkButton) && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
        return true;
    return FieldLayoutItem::eventFilter(watched, event);
}

void CheckmarkFieldLayoutItem::discardEditingViews()
{
    // The QPointer is null when no button was made or its host has already deleted it, and
    // deleting null does nothing, so this can run more than once.
    delete m_checkmarkButton.data();
    FieldLayoutItem::discardEditingViews();
}
