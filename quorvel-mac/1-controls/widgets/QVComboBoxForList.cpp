/*
 * Sets up a compact editable combo box and makes an empty one deaf to clicks. The constructor
 * shrinks the font, watches the model for row changes and switches the focus policy with the item
 * count. A press on the text field of an empty box is caught in eventFilter and handed up to
 * mousePressEvent, which swallows it.
 */
#include "widgets/QVComboBoxForList.h"

#include "widgets/QVComboBoxCell.h"

#include <QtCore/QAbstractItemModel>
#include <QtGui/QFontDatabase>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLineEdit>

QVComboBoxForList::QVComboBoxForList(QWidget* parent) : QComboBox(parent)
{
    // Comes first because it creates the line edit; lineEdit() returns null on a box that is not
    // editable.
    setEditable(true);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setInsertPolicy(QComboBox::NoInsert);
    QFont small = font();
    small.setPointSizeF(std::max(1.0, small.pointSizeF() - 2));
    setFont(small);
    QLineEdit* edit = lineEdit();
    edit->setFrame(false);
    edit->installEventFilter(this);
    // Qt gives a clicked widget the focus before the press arrives: while the box ignores
    // clicks it takes the focus only from the keyboard.
    const auto updateClickFocus = [this] {
        const Qt::FocusPolicy policy = count() == 0 ? Qt::TabFocus : Qt::StrongFocus;
        setFocusPolicy(policy);
        lineEdit()->setFocusPolicy(policy);
    };
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model(), signal, this, updateClickFocus);
    connect(model(), &QAbstractItemModel::modelReset, this, updateClickFocus);
    updateClickFocus();
    QVComboBoxCell::installRowLook(this, small, false);
}

bool QVComboBoxForList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && count() == 0 &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick)) {
        // Returning true keeps the press from the line edit, while ignoring it lets Qt offer it to
        // the combo box next, where mousePressEvent accepts and drops it.
        event->ignore();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void QVComboBoxForList::mousePressEvent(QMouseEvent* event)
{
    if (count() == 0) {
        event->accept();
        return;
    }
    QComboBox::mousePressEvent(event);
}
