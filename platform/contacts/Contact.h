#pragma once

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace qv {

// One value of a contact with what it is for ("work", "home", "cell", ...; empty when the card
// does not say).
struct ContactLabeledValue
{
    QString label;
    QString value;

    bool operator==(const ContactLabeledValue&) const = default;
};

// A person or an organisation of the user's address book, as the program shows and stores it.
struct Contact
{
    // Stable for the same card: its UID, else its file and position in the file.
    QString identifier;
    // The card's own display name (FN); may be empty.
    QString formattedName;
    QString namePrefix;
    QString givenName;
    QString middleName;
    QString familyName;
    QString nameSuffix;
    QString nickname;
    QString organizationName;
    QString departmentName;
    QString jobTitle;
    // The card stands for an organisation rather than a person.
    bool isCompany = false;
    QList<ContactLabeledValue> phoneNumbers;
    QList<ContactLabeledValue> emailAddresses;
    QList<ContactLabeledValue> urlAddresses;
    // One address per entry, its lines joined by "\n".
    QList<ContactLabeledValue> postalAddresses;
    QDate birthday;
    QString note;
    // The card's picture, at most kThumbnailSide pixels on its longer side; null when none.
    QImage thumbnail;

    static constexpr int kThumbnailSide = 256;

    // The name to show: the card's display name, else its name parts, else its organisation.
    QString fullName() const;
};

} // namespace qv
