/*
 * Turns the contacts of an address book into records of one form, creating the fields, tables and
 * table rows they need. importContacts reads the store and hands the contacts one by one to a
 * ContactsImport, which writes the plain values, then the tables, then the photo, into models of
 * one shared factory. Fields are found by contact key and records by an identifier derived from
 * the contact, so a repeated import writes to the same ones. The models are saved together at the
 * end, though a record with a picture is also saved on the way. prepareContactsForm sets up the
 * form's own name, list count and icon.
 */
#include "base/QVDatabaseDocument.h"

#include "contacts/ContactStore.h"
#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/DateUtilities.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

namespace {

using FieldPtr = std::shared_ptr<QVField>;
using RecordPtr = std::shared_ptr<QVFormEntry>;

// A new field carries its contact key under this property. Fields are looked up by key and not by
// name, because the name is localized and may differ between documents.
const QString kContactFieldTypeKey = QStringLiteral("contactFieldType");
// One fixed name serves the attachment, the digest lookup and the "filename" of the field's value,
// so the three have to stay equal.
const QString kContactPhotoName = QStringLiteral("contact-photo.jpg");
const QString kContactPhotoType = QStringLiteral("image/jpeg");
// A picture is decoded only up to this many megabytes of pixels: the cards come from anywhere.
constexpr int kContactPhotoMegabytes = 64;

// One top-level field of the Contacts form: what the contact gives it and how it is created.
struct ContactFieldRule
{
    const char* key; // its contactFieldType
    const char* fieldType;
    const char* name; // looked up in the string table
};

// The order is a contract with mapContact: its values array is laid out in the same order, and it
// picks the sort fields by index, 1 for familyName and 3 for givenName. On an empty form this is
// also the order in which the fields are created.
const ContactFieldRule kContactScalarFields[] = {
    {"namePrefix", "text", "Prefix"},
    {"familyName", "text", "Last Name"},
    {"middleName", "text", "Middle Name"},
    {"givenName", "text", "First Name"},
    {"nameSuffix", "text", "Suffix"},
    {"nickname", "text", "Nickname"},
    {"jobTitle", "text", "Job Title"},
    {"contactType", "check_mark", "Is Company"},
    {"organizationName", "text", "Company"},
    {"departmentName", "text", "Department"},
    {"note", "note", "Note"},
    {"birthday", "date", "Birthday"},
};

struct ContactSubFieldRule
{
    const char* key;
    const char* fieldType;
    const char* name;
};

// One table field of the form with its columns. The order of subFields must match the order in
// which mapTables lays out the values of a row, since the two are paired by index.
struct ContactTableRule
{
    const char* key;
    const char* name;
    QList<ContactSubFieldRule> subFields; // in position order; sort order is position + 1
};

// The list is built on the first call and shared afterwards. A new table needs its own branch in
// mapTables too, because the last branch there takes whatever key the others do not match.
const QList<ContactTableRule>& contactTableRules()
{
    static const QList<ContactTableRule> rules{
        {"emailAddresses", "Email Addresses",
         {{"email-label", "text", "Label"}, {"email-address", "email", "Email"}}},
        {"dates", "Dates", {{"date-label", "text", "Label"}, {"date-value", "date", "Date"}}},
        {"phoneNumbers", "Phone Numbers",
         {{"phone-label", "text", "Label"}, {"phone-number", "phone", "Phone Number"}}},
        {"socialProfiles", "Social Profiles",
         {{"social-service", "text", "Service"},
          {"social-username", "text", "User Name"},
          {"social-url", "web_site", "Profile URL"}}},
        {"instantMessageAddresses", "Instant Messages",
         {{"im-label", "text", "Label"},
          {"im-service", "text", "Service"},
          {"im-username", "text", "User Name"}}},
        {"postalAddresses", "Addresses",
         {{"address-label", "text", "Label"},
          {"formatted-address-value", "note", "Address"},
          {"street", "text", "Street"},
          {"subLocality", "text", "District"},
          {"city", "text", "City"},
          {"subAdministrativeArea", "text", "County"},
          {"state", "text", "State"},
          {"postalCode", "text", "Postal Code"},
          {"country", "text", "Country"}}},
    };
    return rules;
}

// The label a card gives a value, in the user's words.
QString contactLocalizedLabel(const QString& label)
{
    static const QHash<QString, const char*> kLabels{
        {QStringLiteral("home"), "home"},         {QStringLiteral("work"), "work"},
        {QStringLiteral("cell"), "mobile"},       {QStringLiteral("main"), "main"},
        {QStringLiteral("iphone"), "iPhone"},     {QStringLiteral("fax"), "fax"},
        {QStringLiteral("pager"), "pager"},       {QStringLiteral("other"), "other"},
        {QStringLiteral("anniversary"), "anniversary"},
        {QStringLiteral("home fax"), "home fax"}, {QStringLiteral("work fax"), "work fax"},
        {QStringLiteral("homepage"), "homepage"}, {QStringLiteral("school"), "school"},
    };
    // The table's keys are lower case, so the label is lowered for the lookup: "HOME" finds
    // "home". A label the user made up, such as "Ski Lodge", is not found and comes back in its
    // own spelling.
    const auto it = kLabels.constFind(label.toLower());
    return it == kLabels.constEnd() ? label : qv::localized(*it);
}

QString contactServiceName(const QString& service)
{
    static const QHash<QString, const char*> kServices{
        {QStringLiteral("twitter"), "Twitter"},   {QStringLiteral("facebook"), "Facebook"},
        {QStringLiteral("linkedin"), "LinkedIn"}, {QStringLiteral("flickr"), "Flickr"},
        {QStringLiteral("myspace"), "MySpace"},   {QStringLiteral("sinaweibo"), "Sina Weibo"},
        {QStringLiteral("yelp"), "Yelp"},         {QStringLiteral("mastodon"), "Mastodon"},
    };
    // As with labels, case does not matter for the lookup, and an unlisted service keeps the name
    // the card gave it.
    const auto it = kServices.constFind(service.toLower());
    return it == kServices.constEnd() ? service : qv::localized(*it);
}

// The first 32 hex digits are 16 of the 32 bytes of the SHA-256 hash. Record identifiers are built
// from this, so a change of the length or the encoding would make the next import create new
// records beside the old ones.
QString contactHexDigest(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QVariant contactDateValue(const QDate& date)
{
    // The invalid QVariant stands for "no date"; mapTables tests for it and skips the cell.
    if (!date.isValid())
        return {};
    return DateUtilities::dateOnlyFromDate(QDateTime(date, QTime(0, 0)));
}

// The import of one run: the form, its connection's models, and what was found of its fields.
class ContactsImport
{
public:
    ContactsImport(std::shared_ptr<QVForm> form, std::shared_ptr<docstore::ModelFactory> factory,
                   std::shared_ptr<QVUserDefaults> defaults)
        : m_form(std::move(form)), m_factory(std::move(factory)), m_defaults(std::move(defaults))
    {}

    bool mapContact(const qv::Contact& contact, QVError* error);

private:
    // A new field for the contact property `key`, named in the user's words; the caller puts it
    // in its place.
    FieldPtr newContactField(const char* key, const char* fieldType, const char* name,
                             QVError* error)
    {
        auto field = m_factory->newModel<QVField>(error);
        if (!field)
            return nullptr;
        field->setType(QStringLiteral("QVField"));
        field->setFieldType(QString::fromLatin1(fieldType));
        field->setValueForKey(kContactFieldTypeKey, QString::fromLatin1(key));
        field->setName(qv::localized(name));
        field->setDocumentDefaults(m_defaults);
        return field;
    }

    // Returns the form's field for a contact key, or appends a new one. An existing field is
    // returned untouched, so a name or place the user gave it survives the import; if several
    // carry the key, the first is taken.
    FieldPtr topLevelField(const char* key, const char* fieldType, const char* name, QVError* error)
    {
        const auto found = m_form->fieldsForContactFieldType(QString::fromLatin1(key));
        if (!found.isEmpty())
            return found.first();
        auto field = newContactField(key, fieldType, name, error);
        if (!field)
            return nullptr;
        field->setForm(m_form);
        const auto fields = m_form->fields();
        const qsizetype count = fields.size();
        // After a deletion the count can equal the last field's order: the new one still goes
        // after it.
        double order = double(count);
        // With orders 1, 3 and 4 left after a deletion, the count gives 3 and the loop raises it
        // to 5, one past the last. With 0, 1 and 2 the count is already right, and an empty form
        // starts at 0.
        for (const auto& existing : fields)
            order = std::max(order, existing->sortOrder() + 1);
        field->setSortOrder(order);
        m_form->insertObjectInFieldsAtIndex(field, count);
        return field;
    }

    // Finds or creates a column of a table, searching the table's own fields and not the form's.
    // mapTables asks for the columns in position order, so the earlier ones have been found or
    // made before a later one is inserted at its position.
    FieldPtr subField(const FieldPtr& table, const ContactSubFieldRule& rule, qsizetype position,
                      QVError* error)
    {
        const auto found = table->fieldsForContactFieldType(QString::fromLatin1(rule.key));
        if (!found.isEmpty())
            return found.first();
        auto field = newContactField(rule.key, rule.fieldType, rule.name, error);
        if (!field)
            return nullptr;
        field->setToOne(QStringLiteral("tableField"), table);
        field->setParentField(table);
        field->setSortOrder(double(position + 1));
        table->insertObjectInTableFieldsAtIndex(field, position);
        return field;
    }

    // Finds or creates the row at one position of one table. A row is known by its place, not its
    // content: if a card swaps its two phone numbers, both rows keep their identifiers and receive
    // each other's values. The line breaks in the hashed text keep identifier, property and
    // position apart.
    RecordPtr subRecord(const RecordPtr& parent, const FieldPtr& table, const qv::Contact& contact,
                        const char* property, qsizetype position, QVError* error)
    {
        // Values of a card carry no identifiers of their own: the same place of the same
        // property of the same contact is the same row on every import.
        const QString id = QStringLiteral("rec-") +
                           contactHexDigest(contact.identifier + u'\n' +
                                            QString::fromLatin1(property) + u'\n' +
                                            QString::number(position));
        auto record = m_factory->modelForDocumentIDCreatingIfAbsent<QVFormEntry>(id, error);
        if (!record)
            return nullptr;
        // A row's type is the identifier of its table field, whereas a contact's main record takes
        // the identifier of the form.
        record->setType(table->documentID());
        record->setForm(m_form);
        record->setTableField(table);
        record->setParentRecord(parent);
        return record;
    }

    bool mapTables(const RecordPtr& record, const qv::Contact& contact, QVError* error);
    bool mapPhoto(const RecordPtr& record, const qv::Contact& contact, QVError* error);

    // Fields added for one contact go into this form at once, which is how the lookup for the next
    // contact finds them instead of adding them again.
    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<docstore::ModelFactory> m_factory;
    std::shared_ptr<QVUserDefaults> m_defaults;
};

// Writes one contact into its record, new or from an earlier import. It returns false as soon as a
// model cannot be made or the record cannot be saved; values set until then stay in the models.
bool ContactsImport::mapContact(const qv::Contact& contact, QVError* error)
{
    auto record = m_factory->modelForDocumentIDCreatingIfAbsent<QVFormEntry>(
        QVDatabaseDocument::contactRecordIdentifier(contact.identifier), error);
    if (!record)
        return false;
    record->setForm(m_form);
    record->setType(m_form->documentID());
    // Twelve values, one for each rule of kContactScalarFields and in the same order. An entry
    // added to one list but not to the other would shift values into the wrong fields or read past
    // the end of this array.
    const QVariant values[] = {
        contact.namePrefix,       contact.familyName,     contact.middleName,
        contact.givenName,        contact.nameSuffix,     contact.nickname,
        contact.jobTitle,         qlonglong(contact.isCompany ? 1 : 0),
        contact.organizationName, contact.departmentName, contact.note,
        contactDateValue(contact.birthday),
    };
    for (int i = 0; i < int(std::size(kContactScalarFields)); ++i) {
        const ContactFieldRule& rule = kContactScalarFields[i];
        const FieldPtr field = topLevelField(rule.key, rule.fieldType, rule.name, error);
        if (!field)
            return false;
        // Empty strings are passed on as well, unlike empty dates in the tables, which are
        // skipped.
        record->setValue(values[i], field);
        // Family name, then given name, become the sort fields where the form has none yet; a
        // choice already made is left alone.
        if (i == 1 && !m_form->sortField1())
            m_form->setToOne(QStringLiteral("sortField1"), field);
        if (i == 3 && !m_form->sortField2())
            m_form->setToOne(QStringLiteral("sortField2"), field);
    }
    // The photo comes last because mapPhoto may save the record, which by then holds its other
    // values. When the tables fail, the photo is not attempted.
    return mapTables(record, contact, error) && mapPhoto(record, contact, error);
}

// Fills the table fields of one record. Tables and their columns are created even when the contact
// has no value for them, so the form's layout does not depend on which contacts are imported.
bool ContactsImport::mapTables(const RecordPtr& record, const qv::Contact& contact, QVError* error)
{
    for (const ContactTableRule& rule : contactTableRules()) {
        const FieldPtr table = topLevelField(rule.key, "table", rule.name, error);
        if (!table)
            return false;
        QList<FieldPtr> subFields;
        for (qsizetype i = 0; i < rule.subFields.size(); ++i) {
            const FieldPtr field = subField(table, rule.subFields[i], i, error);
            if (!field)
                return false;
            subFields.append(field);
        }
        // The rows of this table, each its sub-field values in position order.
        QList<QVariantList> rows;
        // Wrapped so that == compares the text; two plain char pointers would be compared by
        // address.
        const QByteArray key(rule.key);
        if (key == "emailAddresses") {
            for (const auto& v : contact.emailAddresses)
                rows.append({contactLocalizedLabel(v.label), v.value});
        } else if (key == "dates") {
            for (const auto& v : contact.dates)
                rows.append({contactLocalizedLabel(v.label), contactDateValue(v.date)});
        } else if (key == "phoneNumbers") {
            for (const auto& v : contact.phoneNumbers)
                rows.append({contactLocalizedLabel(v.label), v.value});
        } else if (key == "socialProfiles") {
            for (const auto& v : contact.socialProfiles)
                rows.append({contactServiceName(v.service), v.username, v.urlString});
        } else if (key == "instantMessageAddresses") {
            // The messaging service is written as the card has it; only the social profiles go
            // through contactServiceName.
            for (const auto& v : contact.instantMessageAddresses)
                rows.append({contactLocalizedLabel(v.label), v.service, v.username});
        } else {
            // Reached for postalAddresses, the one key without a test of its own. The nine values
            // follow the nine columns of its rule, from label to country.
            for (const auto& v : contact.postalAddressComponents)
                rows.append({contactLocalizedLabel(v.label), v.mailingAddress(), v.street,
                             v.subLocality, v.city, v.subAdministrativeArea, v.state,
                             v.postalCode, v.country});
        }
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const RecordPtr row = subRecord(record, table, contact, rule.key, r, error);
            if (!row)
                return false;
            for (qsizetype c = 0; c < subFields.size(); ++c) {
                // value(c) gives an invalid QVariant when a row is shorter than the column list,
                // where operator[] would be out of range.
                const QVariant& value = rows[r].value(c);
                // A date without a day writes nothing; every other value is written as it is.
                if (subFields[c]->fieldType() == u"date" && !value.isValid())
                    continue;
                row->setValue(value, subFields[c]);
            }
        }
    }
    return true;
}

// Stores the contact's picture as a JPEG attachment and describes it in the photo field. A missing
// or unreadable picture does not fail the contact: the field gets an empty value and the result is
// still true. False means that the field could not be made or the record not saved.
bool ContactsImport::mapPhoto(const RecordPtr& record, const qv::Contact& contact, QVError* error)
{
    const FieldPtr field = topLevelField("imageData", "photo", "Photo", error);
    if (!field)
        return false;
    QImage image;
    if (!contact.imageData.isEmpty()) {
        QBuffer buffer;
        // The data has to be set before the buffer is opened, as QBuffer ignores setData while it
        // is open.
        buffer.setData(contact.imageData);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(kContactPhotoMegabytes);
        // Turns the pixels the way the picture's orientation data asks, so that the size tested
        // and recorded below is that of the upright picture.
        reader.setAutoTransform(true);
        image = reader.read();
    }
    // Three cases meet here: no picture on the card, data that does not decode, and a picture over
    // the allocation limit, for which the reader returns a null image.
    if (image.isNull()) {
        record->setValue(QVariant(), field);
        return true;
    }
    // The picture shrinks only if both sides exceed the field's photoWidth, and then fits into a
    // square of that size. With 300, a picture of 1200 x 800 becomes 300 x 200, while 1200 x 250
    // stays as it is. A field without the property reads as 0, which means no scaling.
    const qint64 width = field->valueForKey(QStringLiteral("photoWidth")).toLongLong();
    if (width > 0 && image.width() > width && image.height() > width)
        image = image.scaled(int(width), int(width), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The field holds a fraction and the writer wants 0 to 100, so 0.75 becomes 75. A missing
    // property reads as 0 and falls back to full quality, as does a value out of range.
    double quality = field->valueForKey(QStringLiteral("photoQuality")).toDouble();
    if (quality <= 0 || quality > 1)
        quality = 1.0;
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(int(quality * 100));
    // JPEG has no transparency, hence the conversion to a format without alpha. A picture that
    // cannot be encoded is treated like a missing one.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) {
        record->setValue(QVariant(), field);
        return true;
    }
    record->setAttachment(kContactPhotoName, kContactPhotoType, jpeg);
    // The digest is the store's: the record is saved with its picture now.
    if (!record->save(error))
        return false;
    // The dimensions are those after scaling, written like "{300, 200}".
    const QVariantMap entry{
        {QStringLiteral("filename"), kContactPhotoName},
        {QStringLiteral("dimensions"),
         QStringLiteral("{%1, %2}").arg(image.width()).arg(image.height())},
        {QStringLiteral("mimetype"), kContactPhotoType},
        {QStringLiteral("digest"), record->attachmentDigest(kContactPhotoName)},
    };
    // Set after the save above, so this value reaches the database with the final save in
    // importContacts.
    record->setValue(QVariantList{entry}, field);
    return true;
}

} // namespace

// Derives the record identifier from the contact's, the same on every import. Hyphens are dropped,
// so "12AB-34" gives "rec-12AB34". An identifier that is then empty, longer than 64 characters or
// not plain letters and digits is replaced by a digest of its full text, hyphens included.
QString QVDatabaseDocument::contactRecordIdentifier(const QString& contactIdentifier)
{
    QString plain = contactIdentifier;
    plain.remove(u'-');
    const bool simple = !plain.isEmpty() && plain.size() <= 64 &&
                        std::all_of(plain.cbegin(), plain.cend(), [](QChar c) {
                            // The test for ASCII is needed because isLetterOrNumber also accepts
                            // the letters and digits of other scripts.
                            return c.unicode() < 128 && c.isLetterOrNumber();
                        });
    // Anything else (a path, a URL, a slash or a quote from a card) becomes a digest: a
    // document identifier must not carry what the card chose.
    return QStringLiteral("rec-") + (simple ? plain : contactHexDigest(contactIdentifier));
}

void QVDatabaseDocument::prepareContactsForm(const std::shared_ptr<QVForm>& form)
{
    form->setType(QStringLiteral("QVForm"));
    // A name the user chose is kept; only an empty one or the default in the current language is
    // replaced.
    if (form->name().isEmpty() || form->name() == qv::localized("New Form"))
        form->setName(qv::localized("Contacts"));
    // A form made just now carries the model's default count, not one the user chose.
    if (form->isNew() || form->listViewFieldsCount() <= 0)
        form->setListViewFieldsCount(3);
    if (form->icon().isEmpty()) {
        const QImage icon = qv::Bundle::imageNamed(QStringLiteral("3"));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The image may be missing or fail to encode; the form then simply stays without an icon.
        // Otherwise the property and the attachment get the same bytes.
        if (!icon.isNull() && icon.save(&buffer, "PNG")) {
            form->setIcon(png);
            form->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), png);
        }
    }
}

// Imports the store's contacts into the form and reports the number imported and the first problem
// by precedence. The progress object is optional. Without an open database or a form it returns an
// error before the store is read.
QVDatabaseDocument::ContactsImportResult
QVDatabaseDocument::importContacts(const std::shared_ptr<docstore::Database>& database,
                                   const std::shared_ptr<QVForm>& form, const qv::ContactStore& store,
                                   qv::Progress* progress)
{
    ContactsImportResult result;
    const auto factory = database ? docstore::ModelFactory::forDatabase(database) : nullptr;
    if (!factory || !form) {
        result.error = qv::localized("The document is not open.");
        return result;
    }
    QString readError;
    // A read error does not stop the import: the contacts that were returned are still mapped, and
    // the error is reported at the end.
    const QList<qv::Contact> contacts = store.enumerateContacts(&readError);
    if (progress)
        progress->setTotalUnitCount(contacts.size());
    ContactsImport import(form, factory, documentDefaults());
    QVError error;
    for (const qv::Contact& contact : contacts) {
        // Cancelling is not an error. The contacts mapped so far are still saved and counted, and
        // the result can be a success.
        if (progress && progress->isCancelled())
            break;
        // The loop is left with break, not return, so that the save below still runs. The contact
        // that failed is not counted.
        if (!import.mapContact(contact, &error)) {
            result.error = error.description();
            break;
        }
        ++result.imported;
        if (progress)
            progress->setCompletedUnitCount(result.imported);
    }
    // What was mapped before a problem is kept: the user sees it and hears why the rest is not.
    QVError saveError;
    // A failed save outranks a mapping error: it replaces the message and sets the count to zero.
    if (!QVBaseModel::saveAllModelsInDatabase(database, &saveError)) {
        result.error = saveError.description();
        result.imported = 0;
    }
    // The read error comes last and is reported only when neither mapping nor saving has failed.
    if (result.error.isEmpty())
        result.error = readError;
    result.succeeded = result.error.isEmpty();
    return result;
}
