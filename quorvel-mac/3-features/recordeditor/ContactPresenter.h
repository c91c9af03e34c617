#pragma once

#include "contacts/Contact.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QVPopover;

namespace qv {
class ContactStore;
}

// The address book's contacts for the picker: every contact of the store, narrowed to those
// whose name begins with the typed text (any word of it, case and accents ignored).
class ContactPickerModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ContactPickerModel(QList<qv::Contact> contacts, QObject* parent = nullptr);

    void setFilterText(const QString& text);
    QString filterText() const { return m_filter; }
    const qv::Contact& contactAt(int row) const { return m_contacts.at(m_shown.at(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<qv::Contact> m_contacts;
    QList<int> m_shown;
    QString m_filter;
};

// The contact picker: a search field over the list of contacts. Return or a double click picks
// the selected contact (Return in the search field the first one shown).
class ContactPickerView : public QWidget
{
    Q_OBJECT
public:
    explicit ContactPickerView(QList<qv::Contact> contacts, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const { return m_list; }
    ContactPickerModel* model() const { return m_model; }
    // Picks the contact of `row` of the list as shown.
    void pickRow(int row);

signals:
    void contactPicked(const qv::Contact& contact);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    ContactPickerModel* m_model = nullptr;
    QLabel* m_emptyLabel = nullptr;
};

// A contact's card: picture, name, company and title, then phones, e-mail addresses, web
// addresses, postal addresses, dates and the note, in a scrolling view.
class ContactCardView : public QWidget
{
    Q_OBJECT
public:
    explicit ContactCardView(const qv::Contact& contact, QWidget* parent = nullptr);
    QLabel* nameLabel() const { return m_name; }

private:
    QLabel* m_name = nullptr;
};

// Shows the picker and the card in popovers beside a button.
namespace ContactPresenter {

inline constexpr int kCardSide = 400;

// The picture shown for a contact without one.
QImage defaultContactIcon(int side);
// The picker over `store`'s contacts; `picked` hears the choice (the popover then closes).
QVPopover* showPicker(QWidget* anchor, const qv::ContactStore& store,
                      std::function<void(const qv::Contact&)> picked);
// The card of `contact`, 400 by 400.
QVPopover* showCard(QWidget* anchor, const qv::Contact& contact);

} // namespace ContactPresenter
