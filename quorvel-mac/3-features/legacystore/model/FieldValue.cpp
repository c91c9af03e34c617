/*
 * Holds the content of one field of one record and converts it between its stored form and the
 * form callers use. The field's type picks the attribute that valueForType and setValueForType
 * read and write; if the field is locked, both go through encryption with the master key.
 * Pictures, drawings, recordings and attachments live in files whose paths are derived from the
 * value's text or primary key and checked against their folder. Deleting, duplicating and
 * serializing build on these paths, so a value needs its field and keys before they are called.
 */
#include "legacystore/model/FieldValue.h"

#include "foundation/ApplicationDefaults.h"
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/QVEncryptedValueTransformer.h"
#include "legacystore/store/AsyncFileDeleter.h"
#include "legacystore/store/DBUtils.h"
#include "model/QVLayoutItem.h"
#include "utilities/Base64Additions.h"
#include "utilities/DataAccessManager.h"
#include "utilities/Field.h"
#include "utilities/NumberFormatter.h"
#include "utilities/QVConstants.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <cmath>

namespace legacy {

namespace {

// Lets a path be compared before its file exists. If /a/link points to /real and "new" does not
// exist, /a/link/new/x.jpg keeps "new" and "x.jpg" in rest, resolves /a/link and gives
// /real/new/x.jpg.
QString legacyValueResolvedPath(const QString& cleaned)
{
    // The nearest existing ancestor resolved (links included), the rest appended as it is.
    QString existing = cleaned;
    QStringList rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        rest.prepend(info.fileName());
        const QString parent = info.path();
        // The top of a path is its own parent; without this exit the loop would not end there.
        if (parent == existing)
            break;
        existing = parent;
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString& part : std::as_const(rest))
        resolved += u'/' + part;
    return resolved;
}

// The slash is part of the comparison, so /data/photos2 does not count as inside /data/photos. The
// root itself counts as inside.
bool legacyValueIsInside(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// The styled text our own archive holds, as the runs of the previous version's form.
qv::LegacyAttributedString legacyValueStyledText(const QTextDocument& document)
{
    qv::LegacyAttributedString result;
    result.text = document.toPlainText();
    // Run positions count from the start of the whole text. A block's length includes its
    // paragraph separator, which matches the line break in toPlainText: for "ab" and "cd" the
    // second block starts at 3.
    int offset = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            qv::LegacyAttributedString::Run run;
            run.start = offset + fragment.position() - block.position();
            run.length = fragment.length();
            run.fontName = format.fontFamilies().toStringList().value(0);
            run.pointSize = format.fontPointSize();
            // Only a colour set explicitly is carried over; otherwise the run keeps its default.
            if (format.hasProperty(QTextFormat::ForegroundBrush))
                run.colour = format.foreground().color();
            run.underline = format.fontUnderline();
            result.runs.append(run);
        }
        offset += block.length();
    }
    return result;
}

std::optional<qv::LegacyAttributedString> legacyValueUnarchiveStyledText(const QByteArray& bytes)
{
    // Decrypted notes hold either the previous version's keyed archive or our own.
    if (qv::LegacyKeyedArchive::looksLikeKeyedArchive(bytes))
        return qv::LegacyKeyedArchive::decodeAttributedString(bytes);
    if (const auto document = QVLayoutItem::styledTextFromArchivedData(bytes))
        return legacyValueStyledText(*document);
    return std::nullopt;
}

} // namespace

// Joins a stored name to its folder and reports whether the result leaves that folder. The check
// runs twice: on the cleaned text, where "../x.jpg" below /data/photos becomes /data/x.jpg, and on
// the paths with links resolved. The path is filled in even when it escapes, so callers must look
// at escapesRoot before they use it.
LegacyConfinedPath legacyConfinedPath(const QString& root, const QString& relative,
                                      bool concatenate)
{
    LegacyConfinedPath result;
    if (root.isEmpty())
        return result;
    const QString cleanRoot = QDir::cleanPath(root);
    // With concatenate the name brings its own slash: /data/docs and "/Share/a.pdf" give
    // /data/docs/Share/a.pdf.
    const QString candidate =
        QDir::cleanPath(concatenate ? root + relative : root + u'/' + relative);
    QString resolvedRoot = QFileInfo(cleanRoot).canonicalFilePath();
    if (resolvedRoot.isEmpty())
        resolvedRoot = cleanRoot;
    const QString resolved = legacyValueResolvedPath(candidate);
    // Each comparison keeps to one kind of path. A resolved path measured against an unresolved
    // root would seem to be outside whenever the root itself lies behind a link.
    result.escapesRoot =
        !legacyValueIsInside(candidate, cleanRoot) || !legacyValueIsInside(resolved, resolvedRoot);
    result.path = candidate;
    return result;
}

// A new value starts with an explicit false and a creation time in UTC.
FieldValue::FieldValue() : BaseEntity(QStringLiteral("FieldValue"))
{
    setBooleanValue(false);
    setDateCreated(QDateTime::currentDateTimeUtc());
}

FieldValue::~FieldValue() = default;

// The number is kept as text and the float is a second view of it, so both names are announced.
void FieldValue::setNumberValue(const QString& number)
{
    setText(QStringLiteral("numberValue"), number);
    announce(QStringLiteral("numberValue"));
    announce(QStringLiteral("floatNumberValue"));
}

// Six decimals are kept: 0.1f is stored as "0.100000".
void FieldValue::setFloatNumberValue(float number)
{
    setText(QStringLiteral("numberValue"), QString::asprintf("%f", double(number)));
    announce(QStringLiteral("numberValue"));
    announce(QStringLiteral("floatNumberValue"));
}

// An invalid or null date clears the attribute. Anything other than a QDateTime, such as an
// already formatted string, is ignored and the earlier date stays.
void FieldValue::setDateValue(const QVariant& date)
{
    if (!date.isValid() || date.isNull()) {
        setValue(QStringLiteral("dateValue"), QVariant());
        return;
    }
    if (date.typeId() == QMetaType::QDateTime)
        setValue(QStringLiteral("dateValue"), date);
}

// The attribute can hold an archive with its decoded text or a bare styled text; both are
// accepted, and anything else reads as no text.
std::optional<qv::LegacyAttributedString> FieldValue::attributedTextValue() const
{
    const QVariant stored = value(QStringLiteral("attributedTextValue"));
    if (stored.typeId() == qMetaTypeId<qv::LegacyArchivedText>())
        return stored.value<qv::LegacyArchivedText>().text;
    if (stored.typeId() == qMetaTypeId<qv::LegacyAttributedString>())
        return stored.value<qv::LegacyAttributedString>();
    return std::nullopt;
}

void FieldValue::setAttributedTextValue(const std::optional<qv::LegacyAttributedString>& text)
{
    if (!text) {
        setValue(QStringLiteral("attributedTextValue"), QVariant());
        return;
    }
    // Stored as our styled-text archive (the previous version's keyed archives are only read).
    qv::LegacyArchivedText archived;
    // The bytes and the decoded text are kept together, so that reading the attribute back needs
    // no decoding. They must be replaced as a pair.
    archived.bytes = QVLayoutItem::archivedStyledText(*text->toTextDocument());
    archived.text = text;
    setValue(QStringLiteral("attributedTextValue"), QVariant::fromValue(archived));
}

// The field is held weakly, so a value does not keep it alive; once it has expired it is looked up
// again by key. The result is null without a field id or a database, and callers have to allow for
// that.
std::shared_ptr<Field> FieldValue::field()
{
    if (auto held = m_field.lock())
        return held;
    const QString key = fieldId();
    if (key.isEmpty() || !database())
        return nullptr;
    auto found = std::dynamic_pointer_cast<Field>(
        DBUtils::objectWithPrimaryKey(key, QStringLiteral("Field"), *database()));
    m_field = found;
    return found;
}

QString FieldValue::fieldType()
{
    const auto owner = field();
    return owner ? owner->type() : QString();
}

bool FieldValue::fieldIsLocked()
{
    const auto owner = field();
    return owner && owner->isLocked();
}

// An empty name means that the field is unknown; valueForType then gives an invalid value and
// setValueForType stores nothing.
QString FieldValue::valueAttribute()
{
    const auto owner = field();
    if (!owner)
        return {};
    return ::Field::attributeNameForType(owner->type(), int(owner->formulaReturnType()));
}

// Returns the value as display text. An invalid result means that the type or its date format is
// unknown, while an empty string means that the field is known and holds nothing.
QVariant FieldValue::valueForType()
{
    const QString attribute = valueAttribute();
    if (attribute.isEmpty())
        return {};
    // A locked value is returned as its decrypted text, without the formatting below.
    if (fieldIsLocked())
        return decryptedValueForKey(attribute);
    const QVariant stored = value(attribute);
    if (attribute == u"dateValue") {
        const QDateTime date = stored.toDateTime();
        if (!date.isValid())
            return QStringLiteral("");
        const QString type = fieldType();
        if (type == u"date")
            return Utilities::dateStringFromDate(date, Utilities::MediumStyle);
        if (type == u"date_time")
            return Utilities::dateTimeStringFromDate(date, Utilities::MediumStyle,
                                                     Utilities::MediumStyle);
        if (type == u"time")
            return Utilities::timeStringFromDate(date, Utilities::MediumStyle);
        // What is left here is a calculation, which shows date and time when its return type is 2.
        const auto owner = field();
        if (owner && owner->formulaReturnType() == 2)
            return Utilities::dateTimeStringFromDate(date, Utilities::MediumStyle,
                                                     Utilities::MediumStyle);
        return {};
    }
    if (attribute == u"booleanValue")
        return stored.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (!stored.isValid() || stored.isNull())
        return QStringLiteral("");
    return stored.toString();
}

// Accepts typed text as well as computed results. A string for a number field is parsed first;
// numbers then become plain digits, and the last step stores, encrypts or clears them. A boolean
// attribute of an unlocked field is not written here and needs setBooleanValue.
void FieldValue::setValueForType(const QVariant& newValue)
{
    const auto owner = field();
    QVariant result = newValue;
    if (owner && newValue.typeId() == QMetaType::QString && owner->type() == u"number") {
        NumberFormatter reader;
        reader.numberStyle = owner->numberStyle();
        reader.lenient = true;
        const auto number = reader.numberFromString(newValue.toString());
        // Text that cannot be read as a number becomes an invalid value, which clears the
        // attribute of an unlocked field.
        result = number ? QVariant(*number) : QVariant();
    }
    const bool isNumber = result.typeId() == QMetaType::Double ||
                          result.typeId() == QMetaType::Float ||
                          NumberFormatter::isIntegerNumber(result);
    // A bool is kept out, so that it is not turned into digits with decimals.
    if (isNumber && result.typeId() != QMetaType::Bool) {
        // With two decimal places 3.14159 is stored as "3.14"; a percent field keeps ten, so 0.125
        // becomes "0.1250000000".
        const int places =
            owner && owner->numberFormatter() == u"percent" ? 10 : int(owner ? owner->decimalPlaces() : 0);
        // Plain digits with "." whatever the user's locale, as the store keeps numbers.
        result = QString::number(result.toDouble(), 'f', places);
    }
    const QString attribute = valueAttribute();
    if (!attribute.isEmpty()) {
        if (fieldIsLocked()) {
            setEncryptedValue(result.toString(), attribute,
                              DataAccessManager::sharedManager().masterKey());
        } else if (attribute == u"dateValue") {
            setDateValue(result);
        } else if (attribute != u"booleanValue") {
            setValue(attribute, result.isValid() && !result.isNull() ? QVariant(result.toString())
                                                                     : QVariant());
        }
    }
    announce(QStringLiteral("valueForType"));
}

std::optional<qv::LegacyAttributedString> FieldValue::attributedText()
{
    auto text = fieldIsLocked()
                    ? decryptedAttributedValueWithEncryptionKey(
                          DataAccessManager::sharedManager().masterKey())
                    : attributedTextValue();
    // A value with only plain text still yields styled text, without runs. The characters come
    // from valueForType, so those of a locked field are decrypted.
    if ((!text || text->text.isEmpty()) && !textValue().isEmpty()) {
        qv::LegacyAttributedString plain;
        plain.text = valueForType().toString();
        return plain;
    }
    return text;
}

// Reads "latitude,longitude". A missing location or one without exactly two parts gives 0,0, which
// callers cannot tell from a real point there.
std::pair<double, double> FieldValue::coordinate() const
{
    const QString location = locationValue();
    if (location.isEmpty())
        return {0, 0};
    const QStringList parts = location.split(u',');
    if (parts.size() != 2)
        return {0, 0};
    return {parts.at(0).trimmed().toDouble(), parts.at(1).trimmed().toDouble()};
}

// Stores six decimals with a comma between the two numbers, the form that coordinate() splits:
// 48.8583701 is kept as 48.858370.
void FieldValue::setCoordinate(double latitude, double longitude)
{
    setLocationValue(QString::asprintf("%f,%f", latitude, longitude));
}

QString FieldValue::title() const
{
    const QString text = textValue();
    return StringExtensions::isEmptyString(text) ? QStringLiteral(" ") : text;
}

QString FieldValue::urlStringWithStandardProtocol(const QString& key)
{
    QString url = fieldIsLocked() ? decryptedValueForKey(QStringLiteral("textValue"), key)
                                  : textValue();
    // Only a null text is returned as it is; an empty one still gets the prefix.
    if (url.isNull())
        return url;
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        url.prepend(QLatin1String("http://"));
    return url;
}

QString FieldValue::ratingStars() const
{
    // A damaged row can hold any number: the stars stop at the field's maximum (5 unless it
    // says otherwise), and never go beyond a row anyone could read.
    constexpr double kMostStars = 100;
    double most = 5;
    // Uses the field only if it is already loaded, since this const method cannot call field();
    // otherwise the maximum stays 5.
    if (const auto owner = m_field.lock()) {
        bool known = false;
        const double maximum = owner->value(QStringLiteral("maximumValue")).toDouble(&known);
        if (known && std::isfinite(maximum) && maximum > 0)
            most = std::min(maximum, kMostStars);
    }
    bool ok = false;
    const double rating = numberValue().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(rating) || rating <= 0)
        return {};
    // The fraction is cut off, not rounded: 4.7 gives four stars, and 7 with a maximum of 5 gives
    // five.
    const int stars = int(std::min(rating, most));
    QString result;
    // Each star takes two characters, the sign and a space.
    result.reserve(2 * stars);
    for (int i = 0; i < stars; ++i)
        result += QStringLiteral("\u2605 ");
    return result;
}

double FieldValue::getDurationForAudioFile() const
{
    const QString path = audioRecordingFilePath();
    return path.isEmpty() ? 0 : Utilities::getDurationForAudioFile(path);
}

// --- Media ---

LegacyConfinedPath FieldValue::photoFile() const
{
    const QString name = textValue();
    return legacyConfinedPath(QVConstants::photosFolderPath(),
                              StringExtensions::isEmptyString(name) ? primaryKey() + ".jpg" : name);
}

QString FieldValue::photoFilePathJPG() const
{
    const QString name = textValue();
    // The capital extension applies only to a name built from the key; a stored name is used
    // unchanged.
    const auto file = legacyConfinedPath(
        QVConstants::photosFolderPath(),
        StringExtensions::isEmptyString(name) ? primaryKey() + ".JPG" : name);
    return file.escapesRoot ? QString() : file.path;
}

namespace {
// A key goes through the same folder check as a stored name, and a path outside the folder becomes
// an empty string.
QString legacyValueKeyPath(const QString& folder, const QString& key, const QString& extension)
{
    const auto file = legacyConfinedPath(folder, key + extension);
    return file.escapesRoot ? QString() : file.path;
}
} // namespace

QString FieldValue::pngPhotoFilePath() const
{
    return legacyValueKeyPath(QVConstants::photosFolderPath(), primaryKey(), QStringLiteral(".png"));
}

QString FieldValue::drawingFilePath() const
{
    return legacyValueKeyPath(QVConstants::drawingsFolderPath(), primaryKey(),
                              QStringLiteral(".jpg"));
}

QString FieldValue::audioRecordingFilePath() const
{
    return legacyValueKeyPath(QVConstants::audioRecordingsFolderPath(), primaryKey(),
                              QStringLiteral(".caf"));
}

QString FieldValue::previewPhotoFilePath() const
{
    const QString name = textValue();
    const QString caches = QVConstants::cachesFolderURL().toLocalFile();
    // The suffix follows the whole name, extension included: "a.jpg" has its preview in
    // "a.jpg-preview.jpg".
    const auto file = legacyConfinedPath(
        caches, (StringExtensions::isEmptyString(name) ? primaryKey() : name) + "-preview.jpg");
    return file.escapesRoot ? QString() : file.path;
}

LegacyConfinedPath FieldValue::fileAttachment() const
{
    const QString name = textValue();
    // Returns early because an empty name would otherwise resolve to the documents folder itself.
    if (StringExtensions::isEmptyString(name))
        return {};
    return legacyConfinedPath(QVConstants::documentsFolderPath(), name, true);
}

QString FieldValue::fileAttachmentPathWithoutShare() const
{
    const QString name = textValue();
    const qsizetype at = name.indexOf(QLatin1String("/Share"));
    // Skips the six characters of "/Share", so "/Share/a.pdf" gives "/a.pdf"; without that part
    // the result is empty.
    return at < 0 ? QStringLiteral("") : name.mid(at + 6);
}

bool FieldValue::mediaPathEscaped() const
{
    return photoFile().escapesRoot || fileAttachment().escapesRoot;
}

namespace {
// No path gives an invalid URL, which deserializeEntityFromDictionary tests for before it writes a
// file.
QUrl legacyValueFileURL(const QString& path)
{
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}
} // namespace

QUrl FieldValue::photoFileURL() const
{
    const auto file = photoFile();
    return file.escapesRoot ? QUrl() : legacyValueFileURL(file.path);
}

QUrl FieldValue::photoFileURLJPG() const
{
    return legacyValueFileURL(photoFilePathJPG());
}

QUrl FieldValue::drawingFileURL() const
{
    return legacyValueFileURL(drawingFilePath());
}

QUrl FieldValue::audioRecordingFileURL() const
{
    return legacyValueFileURL(audioRecordingFilePath());
}

QUrl FieldValue::previewPhotoFileURL() const
{
    return legacyValueFileURL(previewPhotoFilePath());
}

QUrl FieldValue::fileAttachmentURL() const
{
    const auto file = fileAttachment();
    return file.escapesRoot ? QUrl() : legacyValueFileURL(file.path);
}

QString FieldValue::photoMimeType() const
{
    return Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(photoFile().path));
}

QString FieldValue::drawingMimeType() const
{
    return Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(primaryKey() + ".jpg"));
}

QString FieldValue::audioMimeType() const
{
    return Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(primaryKey() + ".caf"));
}

QString FieldValue::fileAttachmentMimeType() const
{
    const auto file = fileAttachment();
    return file.path.isEmpty() ? QString() : Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(file.path));
}

// Returns the file that deleteFromDatabase removes along with the value. Recordings and drawings
// are returned without a test that they exist. A photo is looked for under its own name first and
// then as a PNG, and is empty if neither exists. Other types, attachments included, give no path.
QString FieldValue::mediaFilePath()
{
    const QString type = fieldType();
    if (type == u"audio")
        return audioRecordingFilePath();
    if (type == u"draw")
        return drawingFilePath();
    if (type == u"photo") {
        const auto photo = photoFile();
        if (photo.escapesRoot)
            return {};
        if (QFileInfo::exists(photo.path))
            return photo.path;
        const QString png = pngPhotoFilePath();
        return QFileInfo::exists(png) ? png : QString();
    }
    return {};
}

// --- Encryption ---

QString FieldValue::decryptedValueForKey(const QString& attribute)
{
    return decryptedValueForKey(attribute, DataAccessManager::sharedManager().masterKey());
}

// Falls back to the stored text when nothing was decrypted, so the result alone does not show a
// failure; m_lastDecryptionFailed does. Text is read from textValue, any other attribute from
// numberValue.
QString FieldValue::decryptedValueForKey(const QString& attribute, const QString& key)
{
    const QString source = attribute == u"textValue" ? textValue() : numberValue();
    QVEncryptedValueTransformer::Outcome outcome;
    const auto plain = QVEncryptedValueTransformer::decryptedValue(source, key, &outcome);
    // A missing key for a value marked encrypted is as much a failure as a wrong one.
    m_lastDecryptionFailed = outcome == QVEncryptedValueTransformer::Outcome::Failed ||
                             (outcome == QVEncryptedValueTransformer::Outcome::NotTried &&
                              !source.isEmpty() && key.isNull() && isEncrypted());
    return plain && outcome == QVEncryptedValueTransformer::Outcome::Decrypted ? *plain : source;
}

// The text is stored as Base64 of the encrypted UTF-8 bytes. With a null text or a null key it is
// stored as given and isEncrypted keeps its earlier state.
void FieldValue::setEncryptedValue(const QString& plain, const QString& attribute,
                                   const QString& key)
{
    if (plain.isNull() || key.isNull()) {
        setText(attribute, plain);
        return;
    }
    const auto cipher = QVEncryptedValueTransformer::encryptBytes(plain.toUtf8(), key);
    // If encryption fails, the earlier value and its flag stay untouched.
    if (!cipher)
        return;
    setText(attribute, Base64Additions::encodeBase64ForData(*cipher));
    setIsEncrypted(true);
}

// Undoes setEncryptedAttributedValue: Base64 text, then encrypted bytes, then archive, then styled
// text. A null key returns the stored text and does not count as a failure; a failed step returns
// the stored text and sets the flag.
std::optional<qv::LegacyAttributedString>
FieldValue::decryptedAttributedValueWithEncryptionKey(const QString& key)
{
    const auto source = attributedTextValue();
    m_lastDecryptionFailed = false;
    if (key.isNull() || !source)
        return source;
    const auto plain = QVEncryptedValueTransformer::decryptBytes(
        Base64Additions::decodeBase64ForString(source->text), key);
    auto text = plain ? legacyValueUnarchiveStyledText(*plain) : std::nullopt;
    if (!text) {
        m_lastDecryptionFailed = true;
        return source;
    }
    return text;
}

void FieldValue::setEncryptedAttributedValue(const std::optional<qv::LegacyAttributedString>& text,
                                             const QString& key)
{
    if (!text) {
        setAttributedTextValue(std::nullopt);
        return;
    }
    if (key.isNull()) {
        setAttributedTextValue(text);
        return;
    }
    const auto cipher = QVEncryptedValueTransformer::encryptBytes(
        QVLayoutItem::archivedStyledText(*text->toTextDocument()), key);
    if (!cipher)
        return;
    // The encrypted archive travels as the characters of a styled text without runs, so it fits
    // the same attribute as an unencrypted one.
    qv::LegacyAttributedString wrapped;
    wrapped.text = Base64Additions::encodeBase64ForData(*cipher);
    setAttributedTextValue(wrapped);
    setIsEncrypted(true);
}

// --- Store ---

bool FieldValue::deleteFromDatabase(qv::SQLiteDatabase& database)
{
    return deleteFromDatabase(database, {});
}

bool FieldValue::deleteFromDatabase(qv::SQLiteDatabase& database, const QStringList& keepFiles)
{
    const QString type = fieldType();
    // The path is worked out before the row is deleted, while the field and the keys are still at
    // hand.
    QString file = mediaFilePath();
    if (type == u"photo") {
        auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
        // With these two settings together the photo's file is left in place and only the row
        // goes.
        if (defaults.stringForKey(QStringLiteral("cloud-service")) == u"dropbox" &&
            defaults.boolForKey(QStringLiteral("icloud-enabled")))
            file.clear();
    } else if (type == u"draw" && !QFileInfo::exists(file)) {
        file.clear();
    }
    // keepFiles is compared by exact path, so its entries must be spelled as mediaFilePath returns
    // them.
    if (!file.isEmpty() && !keepFiles.contains(file))
        AsyncFileDeleter::shared().deleteFileAtPath(file);
    return BaseEntity::deleteFromDatabase(database);
}

// Returns a copy that is not yet saved; the caller has to save it. It is marked as inserted and
// has no record id set here.
std::shared_ptr<FieldValue> FieldValue::duplicateFieldValueInDatabase(qv::SQLiteDatabase& database)
{
    auto copy = std::make_shared<FieldValue>();
    copy->setDatabase(&database);
    copy->setWasInserted(true);
    copy->setFieldId(fieldId());
    const auto owner = field();
    copy->setField(owner);
    copy->setFormId(formId());
    copy->setForm(form());
    const QString type = owner ? owner->type() : QString();
    // For these types the text is left out, so a photo copy derives its file name from its own key
    // instead of sharing the original's file.
    if (type != u"photo" && type != u"draw")
        copy->setTextValue(textValue());
    if (owner && owner->flag(QStringLiteral("autoIncrement"))) {
        // The field's default holds the last number given out: with default 7 and increment 1 the
        // copy gets 8 and the field keeps 8, so the next copy gets 9. The field is saved at once,
        // before the copy.
        const double next = owner->defaultValue().toDouble() +
                            owner->value(QStringLiteral("incrementAmount")).toDouble();
        const QString text = QString::number(next, 'g', 17);
        copy->setText(QStringLiteral("numberValue"), text);
        owner->setValue(QStringLiteral("defaultValue"), text);
        owner->saveChangesInDatabase(database);
    } else {
        copy->setText(QStringLiteral("numberValue"), numberValue());
    }
    // isEncrypted has to travel with the copied text and number, or encrypted content would lose
    // its mark.
    for (const char* attribute : {"dateValue", "booleanValue", "isEncrypted", "locationValue",
                                  "fieldType", "attributedTextValue", "icon"}) {
        const QString name = QString::fromLatin1(attribute);
        copy->setValue(name, value(name));
    }
    return copy;
}

QVariantMap FieldValue::serializedEntity() const
{
    QVariantMap result = serializedBaseEntity();
    // fieldType() is not const because it may load and remember the field.
    auto* self = const_cast<FieldValue*>(this);
    const QString type = self->fieldType();
    QString path;
    if (type == u"photo")
        path = photoFileURL().toLocalFile();
    else if (type == u"draw")
        path = drawingFileURL().toLocalFile();
    // The image bytes go into the dictionary along with the attributes. A file that is missing or
    // cannot be opened simply leaves the entry out.
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            result.insert(type == u"photo" ? QStringLiteral("photoData")
                                           : QStringLiteral("drawingData"),
                          file.readAll());
    }
    return result;
}

void FieldValue::deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                                 qv::SQLiteDatabase* database)
{
    // The attributes come first, since the path of the image depends on the restored text and
    // primary key.
    BaseEntity::deserializeEntityFromDictionary(dictionary, database);
    // The entry present in the dictionary decides the target, not the field's type, so this works
    // even if the field cannot be found.
    if (dictionary.contains(QStringLiteral("photoData"))) {
        const QUrl url = photoFileURL();
        if (url.isValid())
            savePhoto(dictionary.value(QStringLiteral("photoData")).toByteArray(), url.toLocalFile());
    } else if (dictionary.contains(QStringLiteral("drawingData"))) {
        const QUrl url = drawingFileURL();
        if (url.isValid())
            savePhoto(dictionary.value(QStringLiteral("drawingData")).toByteArray(),
                      url.toLocalFile());
    }
}

void FieldValue::savePhoto(const QByteArray& data, const QString& path)
{
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an
    // incomplete write leaves an existing image as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size())
        file.commit();
}

} // namespace legacy
