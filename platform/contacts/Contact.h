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

// A date of a contact other than its birthday (an anniversary, a custom date).
struct ContactDate
{
    QString label;
    QDate date;

    bool operator==(const ContactDate&) const = default;
};

// An account of the contact on a social service.
struct ContactSocialProfile
{
    QString service;
    QString username;
    QString urlString;

    bool operator==(const ContactSocialProfile&) const = default;
};

// An instant-messaging address: the service ("Jabber", "Skype", ...) and the user on it.
struct ContactInstantMessageAddress
{
    QString label;
    QString service;
    QString username;

    bool operator==(const ContactInstantMessageAddress&) const = default;
};

// A postal address in its parts, as the card gives them.
struct ContactPostalAddress
{
    QString label;
    QString street;
    QString subLocality;
    QString city;
    QString subAdministrativeArea;
    QString state;
    QString postalCode;
    QString country;

    // The address as written on an envelope: street, then "<city> <state> <postal code>",
    // then country, leaving out what is empty.
    QString mailingAddress() const;

    bool operator==(const ContactPostalAddress&) const = default;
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
    // The same addresses in their parts, in the same order.
    QList<ContactPostalAddress> postalAddressComponents;
    QList<ContactDate> dates;
    QList<ContactSocialProfile> socialProfiles;
    QList<ContactInstantMessageAddress> instantMessageAddresses;
    QDate birthday;
    QString note;
    // The card's picture, at most kThumbnailSide pixels on its longer side; null when none.
    QImage thumbnail;
    // The picture as the card holds it (encoded, at most the reader's photo limit); empty when
    // the card has none it may read.
    QByteArray imageData;

    static constexpr int kThumbnailSide = 256;

    // The name to show: the card's display name, else its name parts, else its organisation.
    QString fullName() const;
};

} // namespace qv
