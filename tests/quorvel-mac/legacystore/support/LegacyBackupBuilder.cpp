/*
 * Builds what a legacy backup is made of: keyed archives as binary property lists, a plain or
 * encrypted SQLite store, media files, and a zip of the folder. KeyedArchiveWriter flattens a
 * value into one list whose entries refer to each other by index, and finish wraps that list into
 * an archive. LegacyBackupBuilder works on a single folder: createStore makes the store,
 * addSampleRows fills it and embeds archives from the writer, and writeBackupZip packs what the
 * folder holds at that moment. Each store operation opens its own handle, so cipher and key have
 * to match those used at creation.
 */
#include "LegacyBackupBuilder.h"

#include "utilities/SQLiteDatabase.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <minizip/zip.h>
#include <plist/plist.h>

#include <cstdlib>

namespace legacytest {

// ----- Keyed archives -----------------------------------------------------------------------

struct KeyedArchiveWriter::Private
{
    // The archive's object list. An entry's index is its uid, so entries may be replaced in place
    // but not removed or moved.
    plist_t objects = plist_new_array();
    // Maps a class chain, joined with commas, to the uid of its class entry.
    QHash<QString, quint64> classes;
    // Set once finish has handed the list over to the root node, which then frees it.
    bool finished = false;

    // The array takes over the node, and its uid is the last index: the first entry gets 0, the
    // next 1.
    quint64 append(plist_t node)
    {
        plist_array_append_item(objects, node);
        return plist_array_get_size(objects) - 1;
    }

    // Stores each chain once and returns the same uid afterwards. The whole chain is the key, so
    // "NSArray,NSObject" and "NSMutableArray,NSArray,NSObject" are two entries. The first name
    // becomes the class name, so the chain must not be empty.
    quint64 classUid(const QStringList& chain)
    {
        const QString key = chain.join(u',');
        if (classes.contains(key))
            return classes.value(key);
        plist_t cls = plist_new_dict();
        plist_dict_set_item(cls, "$classname",
                            plist_new_string(chain.first().toUtf8().constData()));
        plist_t list = plist_new_array();
        for (const QString& name : chain)
            plist_array_append_item(list, plist_new_string(name.toUtf8().constData()));
        plist_dict_set_item(cls, "$classes", list);
        const quint64 uid = append(cls);
        classes.insert(key, uid);
        return uid;
    }

    // Returns a dictionary that is not in the list yet; the caller has to append it or put it into
    // a reserved slot. The call itself can lengthen the list by a class entry, so the next free
    // index should not be worked out beforehand.
    plist_t objectWithClass(const QStringList& chain)
    {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "$class", plist_new_uid(classUid(chain)));
        return dict;
    }
};

// Index 0 is taken by "$null" before anything else, so a uid of 0 can stand for "no value" and
// real entries start at 1.
KeyedArchiveWriter::KeyedArchiveWriter() : d(new Private)
{
    d->append(plist_new_string("$null"));
}

KeyedArchiveWriter::~KeyedArchiveWriter()
{
    // After finish the list belongs to the root node and has been freed with it; freeing it here
    // as well would be a double free.
    if (!d->finished)
        plist_free(d->objects);
    delete d;
}

// Takes an index for an object whose parts are not ready, so they can refer to it or be added
// after it. The slot has to be filled later, otherwise the archive keeps the placeholder text in
// that place.
quint64 KeyedArchiveWriter::reserve()
{
    return d->append(plist_new_string("placeholder"));
}

// className is put in front of the NSArray chain, so NSMutableArray gives NSMutableArray, NSArray,
// NSObject. The items must already have uids; only references to them are stored.
quint64 KeyedArchiveWriter::addArrayOfUids(const QList<quint64>& uids, const QString& className)
{
    const quint64 uid = reserve();
    plist_t dict =
        d->objectWithClass({className, QStringLiteral("NSArray"), QStringLiteral("NSObject")});
    plist_t list = plist_new_array();
    for (quint64 item : uids)
        plist_array_append_item(list, plist_new_uid(item));
    plist_dict_set_item(dict, "NS.objects", list);
    plist_array_set_item(d->objects, dict, uint32_t(uid));
    return uid;
}

// Fills a slot obtained from reserve, for arrays whose uid is needed before their items exist. The
// previous node at that index is replaced and uid stays valid for those who already refer to it.
void KeyedArchiveWriter::setArrayOfUids(quint64 uid, const QList<quint64>& uids)
{
    plist_t dict = d->objectWithClass({QStringLiteral("NSArray"), QStringLiteral("NSObject")});
    plist_t list = plist_new_array();
    for (quint64 item : uids)
        plist_array_append_item(list, plist_new_uid(item));
    plist_dict_set_item(dict, "NS.objects", list);
    plist_array_set_item(d->objects, dict, uint32_t(uid));
}

// Builds an object of any class. Plain fields are stored directly in its dictionary, while
// references are stored as uids of other entries. An at of 0 or more fills that reserved slot and
// is returned unchanged, so at = 3 returns 3; a negative at appends a new entry.
quint64 KeyedArchiveWriter::addObject(const QStringList& classChain, const QVariantMap& plainFields,
                                      const QMap<QString, quint64>& references, qint64 at)
{
    plist_t dict = d->objectWithClass(classChain);
    for (auto it = plainFields.cbegin(); it != plainFields.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        plist_t node = nullptr;
        switch (it.value().typeId()) {
        case QMetaType::Bool:
            node = plist_new_bool(it.value().toBool());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
            node = plist_new_uint(uint64_t(it.value().toLongLong()));
            break;
        case QMetaType::Double:
            node = plist_new_real(it.value().toDouble());
            break;
        // Other types are stored as text. An invalid value ends up here as an empty string,
        // whereas add turns it into a reference to "$null".
        default:
            node = plist_new_string(it.value().toString().toUtf8().constData());
            break;
        }
        plist_dict_set_item(dict, key.constData(), node);
    }
    for (auto it = references.cbegin(); it != references.cend(); ++it)
        plist_dict_set_item(dict, it.key().toUtf8().constData(), plist_new_uid(it.value()));
    if (at >= 0) {
        plist_array_set_item(d->objects, dict, uint32_t(at));
        return quint64(at);
    }
    return d->append(dict);
}

// Adds a value with everything inside it and returns its uid. Containers call this again for their
// parts, so nesting may be of any depth as long as it ends.
quint64 KeyedArchiveWriter::add(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0; // "$null"
    // The id of a registered type is only known at run time, so it cannot be a case label in the
    // switch below.
    if (value.typeId() == qMetaTypeId<qv::LegacyAttributedString>()) {
        const auto text = value.value<qv::LegacyAttributedString>();
        // The slot is taken first and filled at the end, so the string, the attributes and the
        // class entries all come after it in the list.
        const quint64 uid = reserve();
        const quint64 string = add(text.text);
        QList<quint64> attributeUids;
        QByteArray info;
        // Writes seven bits at a time, lowest first, and sets the top bit on every byte but the
        // last. 4 becomes 04; 300 becomes AC 02, as its low seven bits are 2C and 2 remains. The
        // loop tests at its end, so 0 still writes one byte.
        const auto varint = [&info](quint64 v) {
            do {
                uchar byte = v & 0x7F;
                v >>= 7;
                if (v)
                    byte |= 0x80;
                info.append(char(byte));
            } while (v);
        };
        // Each run gets an attribute dictionary of its own, even when it equals an earlier one.
        // Only lengths are written and no positions, so the runs have to follow one another from
        // the start of the text.
        for (const auto& run : text.runs) {
            plist_t attributes =
                d->objectWithClass({QStringLiteral("NSDictionary"), QStringLiteral("NSObject")});
            plist_t keys = plist_new_array();
            plist_t values = plist_new_array();
            // Adds to both lists together, because a key and its value are matched by position.
            const auto put = [&](const char* key, quint64 v) {
                plist_array_append_item(keys, plist_new_uid(add(QString::fromLatin1(key))));
                plist_array_append_item(values, plist_new_uid(v));
            };
            // Either a name or a size is enough for a font entry, so the other may be stored empty
            // or as 0.
            if (!run.fontName.isEmpty() || run.pointSize > 0) {
                plist_t font =
                    d->objectWithClass({QStringLiteral("NSFont"), QStringLiteral("NSObject")});
                plist_dict_set_item(font, "NSName", plist_new_uid(add(run.fontName)));
                plist_dict_set_item(font, "NSSize", plist_new_real(run.pointSize));
                put("NSFont", d->append(font));
            }
            if (run.colour.isValid()) {
                plist_t colour =
                    d->objectWithClass({QStringLiteral("NSColor"), QStringLiteral("NSObject")});
                // The colour is written as text with four numbers: opaque red becomes "1 0 0 1".
                // The length passed below is one more than the text, so the closing zero byte is
                // stored too, 8 bytes in this example.
                plist_dict_set_item(colour, "NSColorSpace", plist_new_uint(1));
                const QByteArray rgb = QStringLiteral("%1 %2 %3 %4")
                                           .arg(run.colour.redF())
                                           .arg(run.colour.greenF())
                                           .arg(run.colour.blueF())
                                           .arg(run.colour.alphaF())
                                           .toLatin1();
                plist_dict_set_item(colour, "NSRGB",
                                    plist_new_data(rgb.constData(), uint64_t(rgb.size() + 1)));
                put("NSColor", d->append(colour));
            }
            if (run.underline)
                put("NSUnderline", add(QVariant::fromValue<qlonglong>(1)));
            plist_dict_set_item(attributes, "NS.keys", keys);
            plist_dict_set_item(attributes, "NS.objects", values);
            attributeUids.append(d->append(attributes));
            // Each run adds a pair to the info bytes: its length, then the index of its
            // attributes. A single run of 4 characters gives 04 00, since its dictionary has just
            // been appended and size minus one is 0.
            varint(quint64(run.length));
            varint(quint64(attributeUids.size() - 1));
        }
        plist_t object =
            d->objectWithClass({QStringLiteral("NSMutableAttributedString"),
                                QStringLiteral("NSAttributedString"), QStringLiteral("NSObject")});
        plist_dict_set_item(object, "NSString", plist_new_uid(string));
        // Text without runs leaves out both attribute keys instead of storing empty ones.
        if (!text.runs.isEmpty()) {
            plist_dict_set_item(object, "NSAttributes",
                                plist_new_uid(addArrayOfUids(attributeUids)));
            plist_dict_set_item(
                object, "NSAttributeInfo",
                plist_new_uid(d->append(plist_new_data(info.constData(), uint64_t(info.size())))));
        }
        plist_array_set_item(d->objects, object, uint32_t(uid));
        return uid;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return d->append(plist_new_string(value.toString().toUtf8().constData()));
    case QMetaType::Bool:
        return d->append(plist_new_bool(value.toBool()));
    case QMetaType::Int:
    case QMetaType::LongLong:
        return d->append(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::Double:
        return d->append(plist_new_real(value.toDouble()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return d->append(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::QDateTime: {
        plist_t date = d->objectWithClass({QStringLiteral("NSDate"), QStringLiteral("NSObject")});
        // Archived dates count from 1 January 2001, which is 978307200 seconds after 1970. The
        // division is done on a double, so milliseconds survive: 978307200500 ms gives 0.5.
        const double seconds =
            double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
        plist_dict_set_item(date, "NS.time", plist_new_real(seconds));
        return d->append(date);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // The items are added before the array, so the array has a higher uid than its items. A
        // string list takes the same path, because toList turns it into variants.
        QList<quint64> uids;
        for (const QVariant& item : value.toList())
            uids.append(add(item));
        return addArrayOfUids(uids, QStringLiteral("NSMutableArray"));
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        // Reserved before keys and values are added, so the dictionary comes before its content.
        // The two lists are filled in step, in the key order of the map.
        const quint64 uid = reserve();
        plist_t keys = plist_new_array();
        plist_t values = plist_new_array();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_array_append_item(keys, plist_new_uid(add(it.key())));
            plist_array_append_item(values, plist_new_uid(add(it.value())));
        }
        plist_t dict =
            d->objectWithClass({QStringLiteral("NSMutableDictionary"),
                                QStringLiteral("NSDictionary"), QStringLiteral("NSObject")});
        plist_dict_set_item(dict, "NS.keys", keys);
        plist_dict_set_item(dict, "NS.objects", values);
        plist_array_set_item(d->objects, dict, uint32_t(uid));
        return uid;
    }
    // Types not handled above are stored as text, which is empty where the type has no text form.
    default:
        return d->append(plist_new_string(value.toString().toUtf8().constData()));
    }
}

// Wraps the object list with the version, the archiver name and a reference to the root object,
// and returns the binary form. Call it once and as the last step: it frees the list along with the
// root node, so the writer cannot take further values.
QByteArray KeyedArchiveWriter::finish(quint64 rootUid)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootUid));
    plist_dict_set_item(root, "$top", top);
    plist_dict_set_item(root, "$objects", d->objects);
    d->finished = true;
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The bytes are copied here, so the buffer allocated by plist_to_bin can be released right
    // after.
    QByteArray result(bytes, qsizetype(length));
    std::free(bytes);
    plist_free(root);
    return result;
}

// Shortcut for archives with one root value; each call starts a new writer, so uids are not shared
// between archives.
QByteArray KeyedArchiveWriter::archive(const QVariant& root)
{
    KeyedArchiveWriter writer;
    const quint64 uid = writer.add(root);
    return writer.finish(uid);
}

// ----- Stores -------------------------------------------------------------------------------

namespace {

// The previous version's tables with the columns its statements name.
const char* const kLegacyFixtureTables[] = {
    "CREATE TABLE category (id TEXT PRIMARY KEY, name TEXT, sort_order INTEGER, is_deleted "
    "INTEGER, "
    "date_created REAL, date_modified REAL)",
    "CREATE TABLE form (id TEXT PRIMARY KEY, name TEXT, category_id TEXT, record_count INTEGER, "
    "hide_when_linked INTEGER, sort_order INTEGER, is_deleted INTEGER, date_created REAL, "
    "date_modified REAL)",
    "CREATE TABLE field (id TEXT PRIMARY KEY, form_id TEXT, name TEXT, type TEXT, link_to_form_id "
    "TEXT, "
    "sort_order INTEGER, is_deleted INTEGER, date_created REAL, date_modified REAL)",
    "CREATE TABLE form_entry (id TEXT PRIMARY KEY, form_id TEXT, date_created REAL, "
    "date_modified REAL, is_deleted INTEGER, is_favourite INTEGER, alert_count INTEGER, "
    "link_from_form_entry_id TEXT, link_from_field_id TEXT, sort_text_1 TEXT, sort_text_2 TEXT, "
    "sort_text_3 TEXT, sort_number_1 REAL, sort_number_2 REAL, sort_number_3 REAL, group_text "
    "TEXT)",
    "CREATE TABLE field_value (id TEXT PRIMARY KEY, form_id TEXT, form_entry_id TEXT, field_id "
    "TEXT, "
    "text_value TEXT, attributed_text_value BLOB, number_value REAL, date_value REAL, "
    "boolean_value INTEGER, location_value TEXT, enable_alert INTEGER, "
    "link_from_form_entry_id TEXT, link_from_field_id TEXT, is_deleted INTEGER, "
    "date_created REAL, date_modified REAL)",
    "CREATE VIRTUAL TABLE field_value_fts3 USING fts3(id, field_id, form_id, form_entry_id, "
    "text_value, number_value, location_value)",
    "CREATE TABLE x_field_form_entry (link_from_field_id TEXT, link_from_form_entry_id TEXT, "
    "link_from_form_id TEXT, form_entry_id TEXT, date_modified REAL, is_deleted INTEGER)",
    "CREATE TABLE pick_list (id TEXT PRIMARY KEY, name TEXT, is_deleted INTEGER, date_modified "
    "REAL)",
    "CREATE TABLE pick_list_value (id TEXT PRIMARY KEY, pick_list_id TEXT, value TEXT, "
    "sort_order INTEGER, is_deleted INTEGER, date_modified REAL)",
    "CREATE TABLE form_search (id TEXT PRIMARY KEY, form_id TEXT, name TEXT, "
    "search_predicate_data BLOB, is_deleted INTEGER, date_modified REAL)",
    "CREATE TABLE layout (id TEXT PRIMARY KEY, form_id TEXT, name TEXT, is_deleted INTEGER, "
    "date_modified REAL)",
    "CREATE TABLE layout_item (id TEXT PRIMARY KEY, layout_id TEXT, field_id TEXT, "
    "attributed_text_value BLOB, is_deleted INTEGER, date_modified REAL)",
    "CREATE TABLE app_info (id TEXT PRIMARY KEY, date_first_launched REAL, is_deleted INTEGER, "
    "date_modified REAL)",
};

// Created only from version 3 on. They cover the three columns whose indexes the upgrade must add
// to older stores.
const char* const kLegacyFixtureIndexes[] = {
    "CREATE INDEX fv_entry ON field_value (form_entry_id)",
    "CREATE INDEX fv_field ON field_value (field_id)",
    "CREATE INDEX fe_form ON form_entry (form_id)",
};

// The key has to be set before the cipher settings, and both before the first access to the file.
// Results of the settings are not looked at, so true means the key was handed over, not that it
// fits; a wrong one shows only when the work runs. For a plain store the page size is set while
// the new file is still empty, as it has no such effect later.
bool legacyFixtureOpen(qv::SQLiteDatabase& db, LegacyBackupBuilder::Cipher cipher,
                       const QString& key)
{
    if (!db.open(true))
        return false;
    if (cipher == LegacyBackupBuilder::Cipher::Plain)
        return db.executeUpdate(QStringLiteral("PRAGMA page_size = 4096;"));
    if (!db.setKey(key))
        return false;
    for (const QString& statement : LegacyBackupBuilder::cipherStatements(cipher))
        db.executeUpdate(statement);
    return true;
}

// The salt mask is process-wide in this engine: put the default back once a handle derived
// its key with another.
void legacyFixtureRestoreMask(qv::SQLiteDatabase& db)
{
    db.executeUpdate(QStringLiteral("PRAGMA cipher_hmac_salt_mask = \"x'3a'\";"));
}

} // namespace

// The order and values define the variants. Current sets just the page size and the 3a mask. Older
// and Middle both use 4000 iterations and differ only in the mask, 00 against 3a, so a reader has
// to try the mask to tell them apart.
QStringList LegacyBackupBuilder::cipherStatements(Cipher cipher)
{
    switch (cipher) {
    case Cipher::Plain:
        return {};
    case Cipher::Current:
        return {QStringLiteral("PRAGMA cipher_page_size = 4096;"),
                QStringLiteral("PRAGMA cipher_hmac_salt_mask = \"x'3a'\";")};
    case Cipher::Older:
        return {QStringLiteral("PRAGMA kdf_iter = 4000;"),
                QStringLiteral("PRAGMA fast_kdf_iter = 4000;"),
                QStringLiteral("PRAGMA cipher_hmac_salt_mask = \"x'00'\";"),
                QStringLiteral("PRAGMA cipher_page_size = 4096;")};
    case Cipher::Middle:
        return {QStringLiteral("PRAGMA kdf_iter = 4000;"),
                QStringLiteral("PRAGMA fast_kdf_iter = 4000;"),
                QStringLiteral("PRAGMA cipher_hmac_salt_mask = \"x'3a'\";"),
                QStringLiteral("PRAGMA cipher_page_size = 4096;")};
    }
    return {};
}

// The folder is created with its missing parents, because SQLite creates a file but not the folder
// it goes in.
LegacyBackupBuilder::LegacyBackupBuilder(QString folder) : m_folder(std::move(folder))
{
    QDir().mkpath(m_folder);
}

QString LegacyBackupBuilder::storePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("Quorvel_db.sqlite"));
}

// Opens a handle for this one call, runs the work and puts the mask back while the handle is still
// open. False means that the store could not be opened and the work did not run; in that case no
// mask had been changed yet. Errors inside the work are not returned, so callers keep a flag of
// their own.
bool LegacyBackupBuilder::withStore(const std::function<void(qv::SQLiteDatabase&)>& work,
                                    Cipher cipher, const QString& key) const
{
    qv::SQLiteDatabase db(storePath());
    db.setLogsErrors(true);
    if (!legacyFixtureOpen(db, cipher, key))
        return false;
    work(db);
    legacyFixtureRestoreMask(db);
    return true;
}

// Replaces the store with a new one. Version 0 gets only a settings table, 1 and 2 get the same
// full set of tables, and 3 or more also get the indexes. The version is written last and only if
// all else succeeded, since each step is skipped after the first failure.
bool LegacyBackupBuilder::createStore(int userVersion, Cipher cipher, const QString& key)
{
    QFile::remove(storePath());
    bool ok = true;
    const bool opened = withStore(
        [&](qv::SQLiteDatabase& db) {
            if (userVersion >= 1) {
                for (const char* table : kLegacyFixtureTables)
                    ok = ok && db.executeUpdate(QString::fromLatin1(table));
            }
            if (userVersion >= 3) {
                for (const char* index : kLegacyFixtureIndexes)
                    ok = ok && db.executeUpdate(QString::fromLatin1(index));
            }
            // A store of version 0 still has something in it, as every real one does.
            if (userVersion == 0)
                ok = ok && db.executeUpdate(QStringLiteral("CREATE TABLE settings (name TEXT)"));
            ok = ok &&
                 db.executeUpdate(QStringLiteral("pragma user_version = %1;").arg(userVersion));
        },
        cipher, key);
    return opened && ok;
}

// Needs a store made with version 1 or more and with the same cipher and key. The ids are fixed,
// so a second call on the same store fails on the primary keys. The rows refer to each other by
// those ids, and the tests look up FORM-1 with the name "Contacts".
bool LegacyBackupBuilder::addSampleRows(Cipher cipher, const QString& key)
{
    bool ok = true;
    const double now = double(QDateTime::currentSecsSinceEpoch());
    qv::LegacyAttributedString styled;
    styled.text = QStringLiteral("Bold note");
    // The run covers the first 4 characters, "Bold", with a red, underlined 14 point font. The
    // rest of the text has no attributes.
    styled.runs.append({0, 4, QStringLiteral("Helvetica-Bold"), 14, QColor(Qt::red), true});
    // Archived once and used for both the field value and the layout item.
    const QByteArray styledBytes = KeyedArchiveWriter::archive(QVariant::fromValue(styled));
    const bool opened = withStore(
        [&](qv::SQLiteDatabase& db) {
            // Once a statement has failed the later ones are skipped, so the first logged error is
            // the one that matters.
            const auto run = [&](const char* sql, const QVariantList& arguments) {
                ok = ok && db.executeUpdate(QString::fromLatin1(sql), arguments);
            };
            run("INSERT INTO category (id, name, sort_order) VALUES (?, ?, ?)",
                {QStringLiteral("CAT-1"), QStringLiteral("Home"), 0});
            run("INSERT INTO form (id, name, category_id, record_count, sort_order, date_created, "
                "date_modified) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {QStringLiteral("FORM-1"), QStringLiteral("Contacts"), QStringLiteral("CAT-1"), 1,
                 0, now, now});
            run("INSERT INTO field (id, form_id, name, type, sort_order) VALUES (?, ?, ?, ?, ?)",
                {QStringLiteral("FIELD-1"), QStringLiteral("FORM-1"), QStringLiteral("Name"),
                 QStringLiteral("text"), 0});
            run("INSERT INTO field (id, form_id, name, type, link_to_form_id, sort_order) VALUES "
                "(?, ?, ?, ?, ?, ?)",
                {QStringLiteral("FIELD-2"), QStringLiteral("FORM-1"), QStringLiteral("Friends"),
                 QStringLiteral("form"), QStringLiteral("FORM-1"), 1});
            run("INSERT INTO form_entry (id, form_id, date_created, date_modified, sort_text_1) "
                "VALUES (?, ?, ?, ?, ?)",
                {QStringLiteral("ENTRY-1"), QStringLiteral("FORM-1"), now, now,
                 QStringLiteral("Ada")});
            run("INSERT INTO field_value (id, form_id, form_entry_id, field_id, text_value, "
                "attributed_text_value, date_modified) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {QStringLiteral("VALUE-1"), QStringLiteral("FORM-1"), QStringLiteral("ENTRY-1"),
                 QStringLiteral("FIELD-1"), QStringLiteral("Ada"), styledBytes, now});
            // The search table is separate and no trigger fills it, so the text of VALUE-1 has to
            // be entered a second time here.
            run("INSERT INTO field_value_fts3 (id, field_id, form_id, form_entry_id, text_value) "
                "VALUES (?, ?, ?, ?, ?)",
                {QStringLiteral("VALUE-1"), QStringLiteral("FIELD-1"), QStringLiteral("FORM-1"),
                 QStringLiteral("ENTRY-1"), QStringLiteral("Ada")});
            // FIELD-2 links the form to itself, and this row makes ENTRY-1 its own friend. One
            // entry is thus enough to have a link whose two ends exist.
            run("INSERT INTO x_field_form_entry (link_from_field_id, link_from_form_entry_id, "
                "link_from_form_id, form_entry_id, date_modified) VALUES (?, ?, ?, ?, ?)",
                {QStringLiteral("FIELD-2"), QStringLiteral("ENTRY-1"), QStringLiteral("FORM-1"),
                 QStringLiteral("ENTRY-1"), now});
            run("INSERT INTO pick_list (id, name) VALUES (?, ?)",
                {QStringLiteral("LIST-1"), QStringLiteral("Colours")});
            run("INSERT INTO pick_list_value (id, pick_list_id, value, sort_order) VALUES (?, ?, "
                "?, ?)",
                {QStringLiteral("LISTVALUE-1"), QStringLiteral("LIST-1"), QStringLiteral("Red"),
                 0});
            run("INSERT INTO form_search (id, form_id, name, search_predicate_data) VALUES (?, ?, "
                "?, ?)",
                {QStringLiteral("SEARCH-1"), QStringLiteral("FORM-1"), QStringLiteral("A names"),
                 KeyedArchiveWriter::archive(QStringLiteral("name BEGINSWITH 'A'"))});
            run("INSERT INTO layout (id, form_id, name) VALUES (?, ?, ?)",
                {QStringLiteral("LAYOUT-1"), QStringLiteral("FORM-1"), QStringLiteral("Card")});
            // The item has no field and so carries only styled text; its field_id is stored as
            // NULL.
            run("INSERT INTO layout_item (id, layout_id, field_id, attributed_text_value) VALUES "
                "(?, ?, ?, ?)",
                {QStringLiteral("ITEM-1"), QStringLiteral("LAYOUT-1"), QVariant(), styledBytes});
            run("INSERT INTO app_info (id, date_first_launched) VALUES (?, ?)",
                {QStringLiteral("APP-1"), now});
        },
        cipher, key);
    return opened && ok;
}

// The path may contain subfolders, which are created. An existing file is overwritten, and a write
// that stores fewer bytes than given counts as a failure.
bool LegacyBackupBuilder::addMediaFile(const QString& relativePath, const QByteArray& bytes)
{
    const QString path = QDir(m_folder).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Packs the folder as it is now, so stores and media files have to be added first. zipPath should
// lie outside that folder, otherwise the walk below could come upon the unfinished archive itself.
bool LegacyBackupBuilder::writeBackupZip(const QString& zipPath, ZipShape shape) const
{
    QFile::remove(zipPath);
    // Leaves before the zip library is used, so the result is a short text file under the name of
    // a backup.
    if (shape == ZipShape::NotAZip) {
        QFile file(zipPath);
        return file.open(QIODevice::WriteOnly) && file.write("This is not a backup.\n") > 0;
    }
    zipFile zip = zipOpen64(QFile::encodeName(zipPath).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    // Adds one entry, or nothing once an earlier step has failed. For a symlink the bytes are the
    // path it points to. The size is passed as an unsigned int, so a single entry has to stay
    // below 4 GiB.
    const auto addEntry = [&](const QString& name, const QByteArray& bytes, bool symlink) {
        zip_fileinfo info{};
        // Unix "made by" with the mode in the high half of the external attributes.
        info.external_fa = symlink ? (0120777u << 16) : (0100644u << 16);
        // The 3 in the high byte names Unix as the host system, which tells readers that the
        // external attributes carry a file mode. The negative window size makes raw deflate data
        // without a zlib header, as zip entries require.
        ok = ok && zipOpenNewFileInZip4(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr,
                                        0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                        -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                        (3u << 8) | 20u, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    };
    // Puts everything one level deeper, so the store becomes Backup/Quorvel_db.sqlite instead of
    // lying at the top.
    const QString prefix =
        shape == ZipShape::StoreInSubfolder ? QStringLiteral("Backup/") : QString();
    // Lists files at every depth but not hidden ones, and folders get no entry of their own, so an
    // empty folder is missing from the archive.
    QDirIterator it(m_folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        addEntry(prefix + QDir(m_folder).relativeFilePath(path), file.readAll(), false);
    }
    // These shapes get one more entry after the ordinary files, so the backup is otherwise
    // complete. It names a path above the target folder, an absolute path in the temporary folder,
    // or a link that leads outside. The other shapes add nothing here.
    switch (shape) {
    case ZipShape::ParentEntry:
        addEntry(QStringLiteral("../escaped.txt"), "outside", false);
        break;
    case ZipShape::AbsoluteEntry:
        addEntry(QDir::tempPath() + QStringLiteral("/quorvel-absolute-entry.txt"), "outside",
                 false);
        break;
    case ZipShape::SymlinkEntry:
        addEntry(QStringLiteral("Photos/link"), "/etc/passwd", true);
        break;
    default:
        break;
    }
    // zipClose stands first in the condition, so the archive is closed even when an entry has
    // failed before.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

} // namespace legacytest
