// The tab-order popover of a field item's badge.
#include "layoutitems/TextFieldLayoutItem.h"

#include "model/QVLayoutItem.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QLocale>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

QWidget* TextFieldLayoutItem::tabButtonAction(QWidget* parent, const QPoint& globalPos)
{
    // At most one popover per item: an earlier one goes before the new one is made.
    delete m_tabOrderPopover.data();
    auto* popover = new QFrame(parent, Qt::Popup);
    popover->setObjectName(QStringLiteral("tabOrderPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    // Fixed now so that width() and height() are right before the popover is shown. For a badge at
    // (500, 300) it opens at (453, 278).
    popover->setFixedSize(45, 45);
    auto* box = new QVBoxLayout(popover);
    box->setContentsMargins(6, 8, 6, 8);
    auto* number = new QLineEdit(popover);
    number->setObjectName(QStringLiteral("tabOrderField"));
    number->setAccessibleName(qv::localized("Tab order"));
    number->setAlignment(Qt::AlignCenter);
    const auto& model = layoutItem();
    number->setText(QLocale().toString(model ? model->tabOrder() : 0));
    number->selectAll();
    box->addWidget(number);
    // Only Return saves; closing the popover in another way leaves the order as it was.
    QObject::connect(number, &QLineEdit::returnPressed, this,
                     [this, number] { tabOrderUpdated(number->text()); });
    // Beside the badge, on its left.
    popover->move(globalPos - QPoint(popover->width() + 2, popover->height() / 2));
    popover->show();
    number->setFocus(Qt::PopupFocusReason);
    m_tabOrderPopover = popover;
    return popover;
}

// Returns true only when the new order was saved. The popover closes in either case.
bool TextFieldLayoutItem::tabOrderUpdated(const QString& text)
{
    const auto& model = layoutItem();
    bool ok = false;
    const qint64 order = QLocale().toLongLong(text.trimmed(), &ok);
    // Tries the user's locale first, then plain digits. The second attempt overwrites ok, so
    // afterwards it tells whether either reading worked: "12" passes, "12a" fails both.
    const qint64 plain = ok ? order : text.trimmed().toLongLong(&ok);
    bool saved = false;
    // Text that is not a number keeps the order the item had (0 would drop its tab stop).
    if (model && ok) {
        model->setTabOrder(plain);
        QVError error;
        saved = model->save(&error);
        if (!saved)
            reportSaveFailure(qv::localized("The tab order could not be saved."), error);
        emit needsDisplay(this);
    }
    if (m_tabOrderPopover)
        m_tabOrderPopover->close();
    return saved;
}
