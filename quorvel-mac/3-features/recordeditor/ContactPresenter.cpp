/*
 * Builds the contact picker and the contact card and puts each in a popover that deletes itself on
 * close. The picker works on a copy of the store's contacts taken when it opens: typing re-filters
 * the model, the view then selects the first match, and a choice by keyboard or mouse goes through
 * pickRow to the contactPicked signal. That signal runs the caller's callback and then closes the
 * popover. The card copies a contact's values into labels once, in its constructor, and does not
 * follow later changes. Both draw pictures with the same round-crop helper.
 */
#include "recordeditor/ContactPresenter.h"

#include "contacts/ContactStore.h"
#include "widgets/QVPopover.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

// Fills a round picture of side by side pixels, cropping instead of distorting. A 300 by 200
// thumbnail at side 84 scales to 126 by 84 and is drawn at x = (84 - 126) / 2 = -21, so 21 pixels
// fall away on the left and on the right; the circular clip trims the corners. A contact without a
// thumbnail gets the default icon through the same steps.
QPixmap contactPresenterPicture(const qv::Contact& contact, int side)
{
    const QImage source = contact.thumbnail.isNull() ? ContactPresenter::defaultContactIcon(side)
                                                     : contact.thumbnail;
    const QImage scaled = source.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap round(side, side);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, side, side);
    painter.setClipPath(circle);
    painter.drawImage(QRect((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled.width(),
                            scaled.height()),
                      scaled);
    return round;
}

// Adds a row for each value, and nothing for an empty list, so callers need no check of their own.
// The labels are made without a parent; they get one when the form joins the page's layout.
void contactPresenterAddRows(QFormLayout* form, const QList<qv::ContactLabeledValue>& values,
                             const QString& fallbackLabel)
{
    for (const auto& value : values) {
        auto* label = new QLabel(value.label.isEmpty() ? fallbackLabel : value.label);
        label->setForegroundRole(QPalette::PlaceholderText);
        auto* text = new QLabel(value.value);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        form->addRow(label, text);
    }
}

} // namespace

// --- Model ---

ContactPickerModel::ContactPickerModel(QList<qv::Contact> contacts, QObject* parent)
    : QAbstractListModel(parent)
    , m_contacts(std::move(contacts))
{
    setFilterText({});
}

// Rebuilds m_shown, the list of positions in m_contacts that pass the filter; the contacts
// themselves are neither moved nor copied. With positions 1 and 4 matching, row 1 of the view is
// contact 4. A contact with an empty full name is left out whatever the text is, as its row would
// be blank. Matching ignores spaces around the text, while filterText() returns it as typed.
void ContactPickerModel::setFilterText(const QString& text)
{
    beginResetModel();
    m_filter = text;
    m_shown.clear();
    for (int i = 0; i < m_contacts.size(); ++i)
        if (!m_contacts.at(i).fullName().isEmpty() && qv::contactNameMatches(m_contacts.at(i), text.trimmed()))
            m_shown.append(i);
    endResetModel();
}

int ContactPickerModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ContactPickerModel::data(const QModelIndex& index, int role) const
{
    // contactAt() does no range check of its own, so a row past the filtered list has to stop
    // here.
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const qv::Contact& contact = contactAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return contact.fullName();
    case Qt::ToolTipRole:
        return contact.isCompany ? QString() : contact.organizationName;
    case Qt::DecorationRole:
        // Drawn anew on each request, at the 22 pixels the picker sets as its icon size; a change
        // to one belongs in both.
        return contactPresenterPicture(contact, 22);
    default:
        return {};
    }
}

// --- Picker ---

ContactPickerView::ContactPickerView(QList<qv::Contact> contacts, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ContactPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(qv::localized("Search Contacts"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    m_model = new ContactPickerModel(std::move(contacts), this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    // Lets the list measure one row for all of them, which matters because a row's picture is
    // drawn when it is asked for.
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(22, 22));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->installEventFilter(this);
    m_emptyLabel = new QLabel(qv::localized("No Contacts"), this);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_search);
    column->addWidget(m_list, 1);
    column->addWidget(m_emptyLabel);
    // A model reset drops the list's current row, so the first match is selected again after each
    // filter change; that is what Return in the search field then picks. The lambda also runs once
    // at the end of the constructor, as the model filtered itself before anything was connected.
    const auto refresh = [this] {
        m_emptyLabel->setVisible(m_model->rowCount() == 0);
        if (m_model->rowCount() > 0)
            m_list->setCurrentIndex(m_model->index(0));
    };
    connect(m_search, &QLineEdit::textChanged, this, [this, refresh](const QString& text) {
        m_model->setFilterText(text);
        refresh();
    });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { pickRow(index.row()); });
    refresh();
    setFocusProxy(m_search);
}

// Takes a row as currently filtered, not a position in the full contact list. The check also
// absorbs the -1 of an invalid index and row 0 of an empty list, so callers pass either without
// testing.
void ContactPickerView::pickRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    emit contactPicked(m_model->contactAt(row));
}

// Lets the user type and move through the list without leaving the search field. Handled keys
// return true and go no further, so Return in the list is not seen by the view as well and cannot
// pick twice.
bool ContactPickerView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == m_search && enter) {
            // Picks the highlighted row, which is the first match until the arrow keys or a click
            // move it.
            pickRow(m_list->currentIndex().isValid() ? m_list->currentIndex().row() : 0);
            return true;
        }
        if (watched == m_search && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            // With no current row the index gives -1, so Down goes to row 0 and Up to -2, which is
            // refused. At the last of three rows Down gives 3 and is refused too; the key is
            // swallowed either way.
            const int row = m_list->currentIndex().row() + (key->key() == Qt::Key_Down ? 1 : -1);
            if (row >= 0 && row < m_model->rowCount())
                m_list->setCurrentIndex(m_model->index(row));
            return true;
        }
        if (watched == m_list && enter) {
            pickRow(m_list->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- Card ---

ContactCardView::ContactCardView(const qv::Contact& contact, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ContactCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    auto* picture = new QLabel(page);
    picture->setPixmap(contactPresenterPicture(contact, 84));
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    m_name = new QLabel(contact.fullName(), page);
    QFont nameFont = m_name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    column->addWidget(m_name);
    // The title goes in front of the organization, giving "Engineer, Acme"; with one of them
    // missing there is no stray comma. A company's card leaves the organization out here.
    QStringList work;
    if (!contact.isCompany && !contact.organizationName.isEmpty())
        work.append(contact.organizationName);
    if (!contact.jobTitle.isEmpty())
        work.prepend(contact.jobTitle);
    if (!work.isEmpty()) {
        auto* company = new QLabel(work.join(QStringLiteral(", ")), page);
        company->setAlignment(Qt::AlignCenter);
        company->setWordWrap(true);
        column->addWidget(company);
    }
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->setContentsMargins(0, 12, 0, 0);
    contactPresenterAddRows(form, contact.phoneNumbers, qv::localized("phone"));
    contactPresenterAddRows(form, contact.emailAddresses, qv::localized("email"));
    contactPresenterAddRows(form, contact.urlAddresses, qv::localized("url"));
    contactPresenterAddRows(form, contact.postalAddresses, qv::localized("address"));
    if (contact.birthday.isValid())
        contactPresenterAddRows(form, {{qv::localized("birthday"), QLocale().toString(contact.birthday, QLocale::LongFormat)}}, {});
    // A date without a label of its own falls back to the general one; the birthday and the note
    // bring their label along and so pass no fallback.
    for (const auto& date : contact.dates)
        contactPresenterAddRows(form, {{date.label, QLocale().toString(date.date, QLocale::LongFormat)}},
                                qv::localized("date"));
    if (!contact.note.isEmpty())
        contactPresenterAddRows(form, {{qv::localized("note"), contact.note}}, {});
    column->addLayout(form);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);
}

// --- Presenting ---

QImage ContactPresenter::defaultContactIcon(int side)
{
    // The bundled image keeps its proportions, so it may be smaller than side in one direction;
    // contactPresenterPicture scales it again to cover the circle.
    QImage bundled = qv::Bundle::imageNamed(QStringLiteral("default-contact-icon"));
    if (!bundled.isNull())
        return bundled.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A head and shoulders on a grey disc.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9a, 0xa0, 0xa6));
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.setBrush(QColor(0xf1, 0xf3, 0xf4));
    painter.drawEllipse(QRectF(side * 0.34, side * 0.18, side * 0.32, side * 0.32));
    QPainterPath body;
    // The shoulders reach below the disc: at side 100 the ellipse runs from y = 56 to 116.
    // Intersecting it with the disc cuts off the part that would stick out.
    body.addEllipse(QRectF(side * 0.18, side * 0.56, side * 0.64, side * 0.6));
    QPainterPath disc;
    disc.addEllipse(QRectF(0, 0, side, side));
    painter.drawPath(body.intersected(disc));
    return image;
}

// Returns null without an anchor. The popover belongs to the anchor's window and is deleted once
// closed, so a caller that keeps the pointer needs a QPointer. The callback is copied into the
// connection and may outlive the caller's own.
QVPopover* ContactPresenter::showPicker(QWidget* anchor, const qv::ContactStore& store,
                                        std::function<void(const qv::Contact&)> picked)
{
    if (!anchor)
        return nullptr;
    auto* popover = new QVPopover(anchor->window());
    popover->setObjectName(QStringLiteral("contactPickerPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* picker = new ContactPickerView(store.allContacts());
    // The callback runs first and may itself close or destroy the popover; the guarded pointer
    // then reads null and the second close is skipped.
    QPointer<QVPopover> closing(popover);
    QObject::connect(picker, &ContactPickerView::contactPicked, popover,
                     [closing, picked](const qv::Contact& contact) {
                         if (picked)
                             picked(contact);
                         if (closing)
                             closing->close();
                     });
    popover->setContentWidget(picker);
    popover->setContentSize({300, 360});
    popover->showRelativeToRect(anchor->rect(), anchor, Qt::RightEdge);
    picker->searchField()->setFocus();
    return popover;
}

// The contact is read while the card is built and need not outlive the call. Returns null without
// an anchor, and the popover deletes itself on close, as in showPicker.
QVPopover* ContactPresenter::showCard(QWidget* anchor, const qv::Contact& contact)
{
    if (!anchor)
        return nullptr;
    auto* popover = new QVPopover(anchor->window());
    popover->setObjectName(QStringLiteral("contactCardPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setContentWidget(new ContactCardView(contact));
    popover->setContentSize({kCardSide, kCardSide});
    popover->showRelativeToRect(anchor->rect(), anchor, Qt::RightEdge);
    return popover;
}
