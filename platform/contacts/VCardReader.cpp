/*
 * Turns the bytes of vCard files into contacts, accepting both the bare parameters of vCard 2.1
 * and the later name=value form. The bytes are split into logical lines, each line is parsed into
 * a VCardProperty, and the properties between BEGIN:VCARD and END:VCARD are gathered and then
 * applied to one Contact together. Values stay raw bytes until they are applied, since only the
 * property's own parameters tell its encoding and character set. Escapes are removed last, once
 * the bytes have become text. The caller's Limits bound the file, the pictures and the number of
 * cards.
 */
#include "contacts/VCardReader.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QStringDecoder>
#include <QtGui/QImageReader>

namespace qv {

namespace {

// One parsed line. Names are in upper case so that later comparisons can be plain ones, but the
// value of a name=value parameter keeps the card's case. The property's value stays in bytes
// because pictures and texts are decoded differently.
struct VCardProperty
{
    QByteArray name; // upper case, group removed
    QByteArray group; // upper case ("ITEM1" of "item1.TEL"); empty when none
    QList<QPair<QByteArray, QByteArray>> parameters; // names upper case; bare 2.1 types as TYPE
    QByteArray rawValue;
};

bool vcardIsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Splits the file into logical lines: folded continuations (a line starting with a blank) are
// joined, and a quoted-printable value's soft line breaks ("=" at the end) too.
QList<QByteArray> vcardLogicalLines(const QByteArray& data)
{
    QList<QByteArray> physical;
    qsizetype start = 0;
    // Runs one step past the end so that a last line without a line feed is taken too. "A\r\nB"
    // gives "A" and "B"; data that ends in a line feed gives a last empty piece, which makes no
    // logical line of its own.
    for (qsizetype i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == '\n') {
            qsizetype end = i;
            if (end > start && data[end - 1] == '\r')
                --end;
            physical.append(data.mid(start, end - start));
            start = i + 1;
        }
    }
    QList<QByteArray> lines;
    bool quotedPrintableOpen = false;
    // Whether the logical line being built is quoted-printable, read from its header once: a
    // value of many soft breaks must not have its header scanned again at each one.
    bool isQuotedPrintable = false;
    for (const QByteArray& line : physical) {
        // Only the first blank is the fold mark: "NOTE:Hel" followed by " lo" gives "NOTE:Hello",
        // and a second blank would stay as text. After an open soft break a leading blank belongs
        // to the value, so the test does not apply then.
        if (!lines.isEmpty() && !line.isEmpty() && vcardIsBlank(line[0]) && !quotedPrintableOpen) {
            lines.last().append(line.mid(1));
            continue;
        }
        // The line after a soft break is joined whatever it holds, even if it is empty or looks
        // like a property of its own. A value "a=" followed by "b" becomes "ab".
        if (quotedPrintableOpen && !lines.isEmpty()) {
            lines.last().chop(1); // the soft break's "="
            lines.last().append(line);
        } else {
            if (line.trimmed().isEmpty())
                continue;
            lines.append(line);
            const qsizetype colon = line.indexOf(':');
            isQuotedPrintable =
                colon > 0 && line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
        }
        // The encoding has to be known here because a trailing "=" is also base64 padding: a
        // picture's line that ends in one must not swallow the property after it.
        quotedPrintableOpen = isQuotedPrintable && lines.last().endsWith('=');
    }
    return lines;
}

// Splits at `separator` outside double quotes.
QList<QByteArray> vcardSplitOutsideQuotes(const QByteArray& text, char separator)
{
    // Quotes stay in the parts, for the caller to remove. There is one part more than there are
    // separators, so even an empty text gives one empty part and first() on the result is valid.
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(current);
    return parts;
}

// "item1.TEL;TYPE=CELL:555" gives the group "ITEM1", the name "TEL", the parameter TYPE with
// "CELL" and the value "555". A line without a colon outside quotes, or with nothing before it,
// gives nothing, and read() passes over it.
std::optional<VCardProperty> vcardParseLine(const QByteArray& line)
{
    // The value starts after the first colon outside a quoted parameter value.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return std::nullopt;
    VCardProperty property;
    property.rawValue = line.mid(colon + 1);
    const QList<QByteArray> head = vcardSplitOutsideQuotes(line.left(colon), ';');
    QByteArray name = head.first().trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) {
        property.group = name.left(dot);
        name = name.mid(dot + 1);
    }
    property.name = name;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray parameter = head[i].trimmed();
        if (parameter.isEmpty())
            continue;
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0) {
            // vCard 2.1 names types and encodings bare: "TEL;WORK;VOICE", "PHOTO;BASE64".
            const QByteArray bare = parameter.toUpper();
            // Filed under ENCODING so that vcardParameter finds a bare "BASE64" just as it finds
            // "ENCODING=BASE64". Any other bare word counts as a type.
            if (bare == "BASE64" || bare == "QUOTED-PRINTABLE" || bare == "8BIT" || bare == "B")
                property.parameters.append({"ENCODING", bare});
            else
                property.parameters.append({"TYPE", bare});
            continue;
        }
        QByteArray value = parameter.mid(equals + 1).trimmed();
        // The length is tested because a lone quote both starts and ends with one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        property.parameters.append({parameter.left(equals).trimmed().toUpper(), value});
    }
    return property;
}

// The first parameter of that name wins, and a missing one reads the same as an empty one. `name`
// must be given in upper case; callers that compare the result fold its case themselves.
QByteArray vcardParameter(const VCardProperty& property, const QByteArray& name)
{
    for (const auto& [key, value] : property.parameters)
        if (key == name)
            return value;
    return {};
}

// Undoes the "=XX" spelling and gives bytes, not characters: "=C3=A9" becomes two bytes that are
// one "é" only once vcardText reads them as UTF-8. A "=" whose next two characters do not read as
// a hexadecimal number is kept as written, so one damaged spot does not cost the whole value.
QByteArray vcardDecodeQuotedPrintable(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size()) {
            const QByteArray hex = text.mid(i + 1, 2);
            bool ok = false;
            const int byte = hex.size() == 2 ? hex.toInt(&ok, 16) : 0;
            if (ok) {
                out.append(char(byte));
                i += 2;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// The property's text: quoted-printable decoded, then read in its character set (UTF-8 unless
// the card says otherwise; bytes that are not UTF-8 are read as Latin-1).
QString vcardText(const VCardProperty& property)
{
    // Decoding comes before the character set, which describes the decoded bytes and not their
    // "=XX" spelling.
    QByteArray bytes = property.rawValue;
    if (vcardParameter(property, "ENCODING").toUpper() == "QUOTED-PRINTABLE")
        bytes = vcardDecodeQuotedPrintable(bytes);
    const QByteArray charset = vcardParameter(property, "CHARSET");
    // An unknown character set, or bytes that do not fit the named one, falls through to the UTF-8
    // attempt below. Latin-1 comes last because it has a character for every byte and so cannot
    // fail.
    if (!charset.isEmpty() && charset.toUpper() != "UTF-8") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            const QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Splits a structured value at unescaped ";" and removes the escapes of each component.
QStringList vcardComponents(const QString& text, QChar separator = QLatin1Char(';'))
{
    // Escapes and separators are handled in one pass, so an escaped separator never splits:
    // "Lee\;Kim;Ann" gives "Lee;Kim" and "Ann". A backslash at the very end stays as text. Empty
    // components are kept, since a component's position tells what it is.
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            if (next == QLatin1Char('n') || next == QLatin1Char('N'))
                current.append(QLatin1Char('\n'));
            else
                current.append(next);
        } else if (c == separator) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(current);
    return parts;
}

QString vcardUnescaped(const QString& text)
{
    // A separator that is no separator here: every escape is removed, nothing is split.
    return vcardComponents(text, QChar(0xFFFF)).join(QString());
}

// Makes the label from every TYPE parameter, in the card's order: "TYPE=CELL,VOICE" and
// "TYPE=HOME" give "cell home". Words outside the known list are dropped, and the result is empty
// when none is left.
QString vcardLabel(const VCardProperty& property)
{
    static const QByteArrayList kKnown = {"HOME", "WORK", "CELL", "MOBILE", "FAX", "PAGER",
                                          "MAIN", "IPHONE", "OTHER", "INTERNET", "VOICE", "PREF"};
    QStringList labels;
    for (const auto& [key, value] : property.parameters) {
        if (key != "TYPE")
            continue;
        for (const QByteArray& type : value.split(',')) {
            const QByteArray upper = type.trimmed().toUpper();
            if (upper.isEmpty() || upper == "VOICE" || upper == "INTERNET" || upper == "PREF" ||
                upper == "X400" || upper.startsWith("X-"))
                continue;
            if (!kKnown.contains(upper))
                continue;
            labels << QString::fromLatin1(upper == "MOBILE" ? "cell" : upper.toLower().constData());
        }
    }
    // "MOBILE" was turned into "cell" above, so a card that gives both CELL and MOBILE would
    // otherwise read "cell cell".
    labels.removeDuplicates();
    return labels.join(QLatin1Char(' '));
}

QDate vcardDate(const QString& text)
{
    const QString value = text.trimmed();
    // Each format is tried on as many leading characters as it has itself, so a time after the
    // date does no harm: "1980-05-17T08:00:00Z" is cut to "1980-05-17". The two forms without a
    // year get Qt's default year, 1900.
    for (const char* format : {"yyyy-MM-dd", "yyyyMMdd", "--MM-dd", "--MMdd"}) {
        const QDate date = QDate::fromString(value.left(QString::fromLatin1(format).size()),
                                             QString::fromLatin1(format));
        if (date.isValid())
            return date;
    }
    const QDateTime stamp = QDateTime::fromString(value, Qt::ISODate);
    return stamp.isValid() ? stamp.date() : QDate();
}

// The picture's bytes as the card holds them; empty when it is given by address (never
// fetched), damaged or larger than the limit.
QByteArray vcardPhotoData(const VCardProperty& property, const VCardReader::Limits& limits)
{
    QByteArray encoded;
    const QByteArray encoding = vcardParameter(property, "ENCODING").toUpper();
    const QByteArray raw = property.rawValue.trimmed();
    if (encoding == "BASE64" || encoding == "B") {
        encoded = raw;
    } else if (raw.startsWith("data:")) {
        const qsizetype comma = raw.indexOf(',');
        // Of the "data:" form only base64 is taken, told by what stands right before the comma, as
        // in "data:image/png;base64,".
        if (comma < 0 || !raw.left(comma).endsWith(";base64"))
            return {};
        encoded = raw.mid(comma + 1);
    } else {
        return {}; // an address: never fetched
    }
    // Refuses an oversized picture before memory is spent on decoding it. Base64 writes 3 bytes as
    // 4 characters, and the 4 more leave room for a last partial group: a limit of 300 bytes
    // allows 404 characters.
    if (encoded.size() > limits.maxPhotoBytes / 3 * 4 + 4)
        return {};
    // Unfolding removes one blank per line, so lines indented further still have blanks inside the
    // base64 text.
    encoded.replace(' ', QByteArray()).replace('\t', QByteArray());
    const auto decoded = QByteArray::fromBase64Encoding(encoded);
    // The size is tested again because the first test is slightly generous: the 404 characters of
    // that example can hold 303 bytes.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > limits.maxPhotoBytes)
        return {};
    return decoded.decoded;
}

// Makes the thumbnail from the encoded picture; a null image means that the bytes are no picture
// Qt can read, which vcardApply takes as having no photo.
QImage vcardPhoto(const QByteArray& data, const VCardReader::Limits& limits)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(limits.maxPhotoMegabytes);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaling is asked of the reader, so that a format able to do so never builds the full
    // picture: 4000 by 3000 becomes 256 by 192. The box is square, so the result also fits when
    // the automatic transform swaps the sides. A very flat picture, 10000 by 10, would come to a
    // height of 0, hence the minimum of one pixel.
    if (size.isValid() &&
        (size.width() > Contact::kThumbnailSide || size.height() > Contact::kThumbnailSide))
        reader.setScaledSize(size.scaled(Contact::kThumbnailSide, Contact::kThumbnailSide,
                                         Qt::KeepAspectRatio)
                                 .expandedTo(QSize(1, 1)));
    return reader.read();
}

// "_$!<Anniversary>!$_" (a standard label as some address books write it) gives
// "anniversary"; any other label is the user's own and kept as written.
QString vcardCustomLabel(const QString& text)
{
    const QString label = vcardUnescaped(text).trimmed();
    // Start and end marks are 4 characters each, which gives the offset 4 and the 8 taken off the
    // length. They cannot overlap, so the length is never negative.
    if (label.startsWith(QLatin1String("_$!<")) && label.endsWith(QLatin1String(">!$_")))
        return label.mid(4, label.size() - 8).toLower();
    return label;
}

// "xmpp:ann@example.org" gives the service "Jabber" (unless the card names one) and the user
// "ann@example.org".
ContactInstantMessageAddress vcardInstantMessage(const VCardProperty& property, const QString& value)
{
    static const QHash<QString, QString> kServices{
        {QStringLiteral("xmpp"), QStringLiteral("Jabber")},
        {QStringLiteral("skype"), QStringLiteral("Skype")},
        {QStringLiteral("aim"), QStringLiteral("AIM")},
        {QStringLiteral("ymsgr"), QStringLiteral("Yahoo")},
        {QStringLiteral("msnim"), QStringLiteral("MSN")},
        {QStringLiteral("icq"), QStringLiteral("ICQ")},
        {QStringLiteral("gtalk"), QStringLiteral("GoogleTalk")},
        {QStringLiteral("qq"), QStringLiteral("QQ")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook")},
    };
    ContactInstantMessageAddress address;
    QString scheme;
    address.username = value;
    // Without a colon, or with one in first place, the whole value is the user name and there is
    // no scheme.
    if (const qsizetype colon = value.indexOf(QLatin1Char(':')); colon > 0) {
        scheme = value.left(colon).toLower();
        address.username = value.mid(colon + 1);
        if (address.username.startsWith(QLatin1String("//")))
            address.username = address.username.mid(2);
    }
    address.service = QString::fromUtf8(vcardParameter(property, "X-SERVICE-TYPE")).trimmed();
    // A scheme that is not in the table serves as the service name itself, so "foo:ann" gives the
    // service "foo". With no scheme either, the service stays empty.
    if (address.service.isEmpty())
        address.service = kServices.value(scheme, scheme);
    return address;
}

ContactSocialProfile vcardSocialProfile(const VCardProperty& property, const QString& value)
{
    ContactSocialProfile profile;
    profile.urlString = value;
    // The service is the first entry of the first TYPE parameter that has one, in lower case.
    for (const auto& [key, type] : property.parameters)
        if (key == "TYPE" && profile.service.isEmpty())
            profile.service = QString::fromUtf8(type.split(',').value(0)).trimmed().toLower();
    profile.username = QString::fromUtf8(vcardParameter(property, "X-USER")).trimmed();
    if (profile.username.isEmpty()) {
        QString path = value;
        // Slashes at the end are cut first, or the last path part would be empty: a path ending in
        // "/ann/" gives "ann". A value without slashes gives what follows its colon, so "x:ann"
        // gives "ann" too.
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (const qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash >= 0)
            profile.username = path.mid(slash + 1);
        else if (const qsizetype colon = path.indexOf(QLatin1Char(':')); colon >= 0)
            profile.username = path.mid(colon + 1);
    }
    return profile;
}

// `groupLabel`: the label an "X-ABLabel" of the property's group gives it (empty when none).
void vcardApply(Contact& contact, const VCardProperty& property, const VCardReader::Limits& limits,
                QString* uid, const QString& groupLabel)
{
    // Single fields take the last property of their name, lists grow by one entry, and names not
    // handled here are ignored.
    const QByteArray& name = property.name;
    if (name == "PHOTO") {
        // The first picture that can be read is kept. Bytes that give no thumbnail are cleared
        // again, so imageData and thumbnail are both set or both empty, and a later PHOTO of the
        // card still gets its turn. Returning here also keeps the large value from being decoded
        // as text.
        if (contact.imageData.isEmpty()) {
            contact.imageData = vcardPhotoData(property, limits);
            contact.thumbnail = vcardPhoto(contact.imageData, limits);
            if (contact.thumbnail.isNull())
                contact.imageData.clear();
        }
        return;
    }
    const QString text = vcardText(property);
    const QString label = groupLabel.isEmpty() ? vcardLabel(property) : groupLabel;
    if (name == "FN") {
        contact.formattedName = vcardUnescaped(text).trimmed();
    } else if (name == "N") {
        const QStringList parts = vcardComponents(text);
        // A card may leave out components at the end: "Lee;Ann" sets the family and given names
        // and makes the other three empty.
        const auto part = [&parts](int i) { return i < parts.size() ? parts[i].trimmed() : QString(); };
        contact.familyName = part(0);
        contact.givenName = part(1);
        contact.middleName = part(2);
        contact.namePrefix = part(3);
        contact.nameSuffix = part(4);
    } else if (name == "NICKNAME") {
        contact.nickname = vcardComponents(text, QLatin1Char(',')).value(0).trimmed();
    } else if (name == "ORG") {
        // The first component is the organisation and the second the department; further ones are
        // not used.
        const QStringList parts = vcardComponents(text);
        contact.organizationName = parts.value(0).trimmed();
        contact.departmentName = parts.value(1).trimmed();
    } else if (name == "TITLE") {
        contact.jobTitle = vcardUnescaped(text).trimmed();
    } else if (name == "TEL" || name == "EMAIL" || name == "URL") {
        QString value = vcardUnescaped(text).trimmed();
        if (name == "TEL" && value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            value = value.mid(4);
        if (value.isEmpty())
            return;
        auto& list = name == "TEL"     ? contact.phoneNumbers
                     : name == "EMAIL" ? contact.emailAddresses
                                       : contact.urlAddresses;
        list.append({label, value});
    } else if (name == "ADR") {
        const QStringList parts = vcardComponents(text);
        QStringList lines;
        for (const QString& part : parts)
            if (!part.trimmed().isEmpty())
                lines << part.trimmed();
        // Tested before either list grows, because postalAddresses and postalAddressComponents
        // must stay in step, entry for entry.
        if (lines.isEmpty())
            return;
        contact.postalAddresses.append({label, lines.join(QLatin1Char('\n'))});
        // Post office box and extended address go before the street, as they are posted.
        QStringList street;
        // "PO Box 5;;1 Main Street;Springfield;IL;62701;USA" gives a street of two lines, "PO Box
        // 5" and "1 Main Street", and the city, state, postal code and country from positions 3 to
        // 6. value() gives an empty text for a position the card leaves out.
        for (int i : {0, 1, 2})
            if (!parts.value(i).trimmed().isEmpty())
                street << parts.value(i).trimmed();
        ContactPostalAddress address;
        address.label = label;
        address.street = street.join(QLatin1Char('\n'));
        address.city = parts.value(3).trimmed();
        address.state = parts.value(4).trimmed();
        address.postalCode = parts.value(5).trimmed();
        address.country = parts.value(6).trimmed();
        contact.postalAddressComponents.append(address);
    } else if (name == "ANNIVERSARY" || name == "X-ABDATE") {
        const QDate date = vcardDate(vcardUnescaped(text));
        // A date that cannot be read is left out. An ANNIVERSARY is labelled "anniversary" unless
        // its group has a label; an X-ABDATE takes the label found above, which may be empty.
        if (date.isValid())
            contact.dates.append(
                {name == "ANNIVERSARY" && groupLabel.isEmpty() ? QStringLiteral("anniversary") : label,
                 date});
    } else if (name == "X-SOCIALPROFILE") {
        const QString value = vcardUnescaped(text).trimmed();
        if (!value.isEmpty())
            contact.socialProfiles.append(vcardSocialProfile(property, value));
    } else if (name == "IMPP") {
        const QString value = vcardUnescaped(text).trimmed();
        if (value.isEmpty())
            return;
        ContactInstantMessageAddress address = vcardInstantMessage(property, value);
        address.label = label;
        contact.instantMessageAddresses.append(address);
    } else if (name == "BDAY") {
        contact.birthday = vcardDate(text);
    } else if (name == "NOTE") {
        contact.note = vcardUnescaped(text);
    } else if (name == "UID") {
        *uid = vcardUnescaped(text).trimmed();
    } else if (name == "KIND") {
        contact.isCompany = text.trimmed().compare(QLatin1String("org"), Qt::CaseInsensitive) == 0;
    } else if (name == "X-ABSHOWAS") {
        // Can only turn the flag on, whereas KIND sets it either way, so any other value here
        // leaves what KIND said.
        if (text.trimmed().compare(QLatin1String("COMPANY"), Qt::CaseInsensitive) == 0)
            contact.isCompany = true;
    }
}

} // namespace

QList<Contact> VCardReader::read(const QByteArray& data, const QString& sourceName,
                                 const Limits& limits)
{
    QList<Contact> contacts;
    // Gives the same empty list as data without cards; readFile tests the size itself first so
    // that it can name the reason.
    if (data.size() > limits.maxFileBytes)
        return contacts;
    std::optional<Contact> current;
    QList<VCardProperty> cardProperties;
    QString uid;
    int position = 0;
    for (const QByteArray& line : vcardLogicalLines(data)) {
        const auto property = vcardParseLine(line);
        if (!property)
            continue;
        // A BEGIN inside an open card drops what was gathered and starts afresh. A card whose END
        // never comes is not returned.
        if (property->name == "BEGIN" && property->rawValue.trimmed().toUpper() == "VCARD") {
            current.emplace();
            cardProperties.clear();
            uid.clear();
            continue;
        }
        if (!current)
            continue;
        if (property->name == "END" && property->rawValue.trimmed().toUpper() == "VCARD") {
            // A label ("X-ABLabel") may follow the value it names: the card is applied whole.
            QHash<QByteArray, QString> groupLabels;
            // Labels are collected in a first pass, since an "item1.X-ABLabel" may stand after the
            // "item1.TEL" it names. A label without a group has nothing to name and is passed
            // over.
            for (const VCardProperty& p : cardProperties)
                if (p.name == "X-ABLABEL" && !p.group.isEmpty())
                    groupLabels.insert(p.group, vcardCustomLabel(vcardText(p)));
            for (const VCardProperty& p : cardProperties)
                vcardApply(*current, p, limits, &uid,
                           p.group.isEmpty() ? QString() : groupLabels.value(p.group));
            cardProperties.clear();
            // Counts every finished card, with or without a UID, so an identifier follows the
            // card's place: the second card of "friends", lacking a UID, becomes "friends#2" even
            // when the first has one.
            ++position;
            current->identifier =
                uid.isEmpty() ? QStringLiteral("%1#%2").arg(sourceName).arg(position) : uid;
            contacts.append(std::move(*current));
            // A moved-from optional still holds a value; without the reset, lines between two
            // cards would be gathered as if a card were open.
            current.reset();
            if (contacts.size() >= limits.maxCards)
                break;
            continue;
        }
        cardProperties.append(std::move(*property));
    }
    return contacts;
}

QList<Contact> VCardReader::readFile(const QString& path, QString* error, const Limits& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // `error` may be null. It is cleared when the reading succeeds, so a caller can tell a
        // failure from a file without cards.
        if (error)
            *error = file.errorString();
        return {};
    }
    if (file.size() > limits.maxFileBytes) {
        if (error)
            *error = QStringLiteral("%1 is larger than %2 MB.")
                         .arg(QFileInfo(path).fileName())
                         .arg(limits.maxFileBytes / (1024 * 1024));
        return {};
    }
    // read(n) reserves n bytes first: asking for the limit at once would take 32 MB for every
    // small card of a folder. A file that grew since its size was taken is read on, up to just
    // past the limit, so that read() still refuses it.
    QByteArray data = file.read(qMin(file.size(), limits.maxFileBytes) + 1);
    while (!file.atEnd() && data.size() <= limits.maxFileBytes) {
        // Each step asks for no more than what is left up to one byte past the limit, so `data`
        // never grows beyond that.
        const QByteArray more = file.read(qMin<qint64>(64 * 1024, limits.maxFileBytes + 1 - data.size()));
        // Ends the loop when a read brings nothing although the end was not reported, as after a
        // read error.
        if (more.isEmpty())
            break;
        data += more;
    }
    if (error)
        error->clear();
    // The base name goes into the identifiers of cards without a UID, so renaming the file changes
    // them.
    return read(data, QFileInfo(path).completeBaseName(), limits);
}

} // namespace qv
