/*
 * Keeps a form's saved searches and layouts in memory, looks up its fields and record ids,
 * refreshes time-dependent formulas and fills field values into text. Searches and layouts are
 * read from the database on demand into m_formSearches and m_layouts, and get a pointer back to
 * the form as they load. The methods that add, insert or remove searches change only the list in
 * memory. Methods taking a database work on the caller's connection, while formSearches and
 * mergeString can open a transaction themselves.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormEntry.h"
#include "legacystore/model/FormSearch.h"
#include "legacystore/model/LegacyStoreQueue.h"
#include "legacystore/model/QVLayout.h"
#include "legacystore/store/DBUtils.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/Field.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QSet>
#include <QtGui/QFontDatabase>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextOption>

#include <algorithm>

namespace legacy {

// Reads the rows only while m_formSearches is unset; a list that is set but empty counts as
// loaded. Sorting runs on every call, because searches may have been added, moved or renamed since
// the last one.
QList<std::shared_ptr<FormSearch>> Form::formSearchesInDatabase(qv::SQLiteDatabase& database)
{
    if (!m_formSearches) {
        QList<std::shared_ptr<FormSearch>> loaded;
        const auto rows = DBUtils::objectsMatchingKey(QStringLiteral("form_id"), primaryKey(),
                                                      QStringLiteral("FormSearch"), database,
                                                      QStringLiteral("name"));
        // Null if no shared_ptr owns the form, so a form must be held by one for its searches to
        // point back to it.
        const auto me = std::static_pointer_cast<Form>(weak_from_this().lock());
        if (rows) {
            for (const auto& row : *rows) {
                if (auto search = std::dynamic_pointer_cast<FormSearch>(row)) {
                    search->setForm(me);
                    loaded.append(search);
                }
            }
        }
        m_formSearches = std::move(loaded);
    }
    std::stable_sort(m_formSearches->begin(), m_formSearches->end(),
                     [](const auto& a, const auto& b) {
                         return StringExtensions::localizedStandardCompare(a->name(), b->name()) < 0;
                     });
    return *m_formSearches;
}

// Uses the form's own connection if it has one and otherwise opens a transaction for the read.
QList<std::shared_ptr<FormSearch>> Form::formSearches()
{
    if (auto* connection = database())
        return formSearchesInDatabase(*connection);
    QList<std::shared_ptr<FormSearch>> result;
    inLegacyStoreTransaction(
        [&](qv::SQLiteDatabase& database) { result = formSearchesInDatabase(database); });
    // The transaction normally fills the member. If its body did not run, an earlier list is
    // returned, or an empty one if there is none.
    return m_formSearches ? *m_formSearches : result;
}

// Ties the search to this form before listing it. The contains test compares pointers, so the same
// object is not added twice, but two objects with equal contents both are.
void Form::addNewSearch(const std::shared_ptr<FormSearch>& search)
{
    if (!search)
        return;
    search->setForm(std::static_pointer_cast<Form>(weak_from_this().lock()));
    search->setFormId(primaryKey());
    if (!m_formSearches || !m_formSearches->contains(search))
        addSearch(search);
}

void Form::addSearch(const std::shared_ptr<FormSearch>& search)
{
    if (!m_formSearches)
        m_formSearches = QList<std::shared_ptr<FormSearch>>{};
    m_formSearches->append(search);
}

void Form::removeSearch(const std::shared_ptr<FormSearch>& search)
{
    if (m_formSearches)
        m_formSearches->removeAll(search);
}

// The index is clamped instead of refused: with three searches, 7 appends at 3 and -1 inserts at
// 0. The position holds until formSearchesInDatabase next sorts by name.
void Form::insertObjectInFormSearchesAtIndex(const std::shared_ptr<FormSearch>& search,
                                             qsizetype index)
{
    if (!m_formSearches)
        m_formSearches = QList<std::shared_ptr<FormSearch>>{};
    m_formSearches->insert(std::clamp<qsizetype>(index, 0, m_formSearches->size()), search);
}

void Form::removeObjectFromFormSearchesAtIndex(qsizetype index)
{
    if (m_formSearches && index >= 0 && index < m_formSearches->size())
        m_formSearches->removeAt(index);
}

// Hands out the stored list itself, not a copy, so what a caller changes in it changes the form's
// layouts.
QList<std::shared_ptr<QVLayout>>& Form::layoutsInDatabase(qv::SQLiteDatabase& database)
{
    // Unlike the searches, an empty list is read again, so layouts stored after the first call are
    // found.
    if (m_layouts && !m_layouts->isEmpty())
        return *m_layouts;
    QList<std::shared_ptr<QVLayout>> loaded;
    const auto rows = DBUtils::objectsMatchingKey(QStringLiteral("form_id"), primaryKey(),
                                                  QStringLiteral("QVLayout"), database,
                                                  QStringLiteral("sort_order"));
    const auto me = std::static_pointer_cast<Form>(weak_from_this().lock());
    if (rows) {
        for (const auto& row : *rows) {
            if (auto layout = std::dynamic_pointer_cast<QVLayout>(row)) {
                layout->setForm(me);
                loaded.append(layout);
            }
        }
    }
    m_layouts = std::move(loaded);
    return *m_layouts;
}

// The statement has no "order by", so callers must not count on any order. A failed query looks
// the same as a form without records.
QStringList Form::formEntryIdsInDatabase(qv::SQLiteDatabase& database)
{
    QStringList keys;
    const auto rows = DBUtils::rawRowsForSQL(
        QStringLiteral("select id from form_entry fe where fe.form_id = ? and (fe.is_deleted is "
                       "null or fe.is_deleted <> 1);"),
        {primaryKey()}, database);
    if (rows) {
        for (const auto& row : *rows)
            keys.append(row.value(QStringLiteral("id")).toString());
    }
    return keys;
}

// Offers fields by the kind of value they hold, keeping the first of several with the same name.
LegacyFieldList Form::searchableFields()
{
    LegacyFieldList result;
    QSet<QString> names;
    for (const auto& field : fields()) {
        if (!field)
            continue;
        const QString type = field->type();
        // The leading colons pick the global Field; inside this namespace, plain Field is the
        // legacy class.
        const QString attribute =
            ::Field::attributeNameForType(type, int(field->formulaReturnType()));
        const bool offered = (attribute == u"textValue" && type != u"photo") ||
                             type == u"contact" ||
                             (attribute == u"numberValue" && type != u"location") ||
                             attribute == u"booleanValue" || attribute == u"dateValue" ||
                             type == u"date_created" || type == u"date_modified";
        if (!offered || names.contains(field->name()))
            continue;
        // Only offered fields claim a name, so a photo field does not block a later text field
        // that is called the same.
        names.insert(field->name());
        result.append(field);
    }
    return result;
}

LegacyFieldList Form::fieldsForType(const QString& type)
{
    LegacyFieldList result;
    for (const auto& field : fields()) {
        if (field && field->type() == type)
            result.append(field);
    }
    return result;
}

// Returns a free name unchanged; otherwise counts up from 1 until one is free. If "Total 3" is
// taken, the number is cut off and "Total 1", "Total 2" and so on are tried, so gaps are filled.
QString Form::uniqueNameForFieldName(const QString& name, qv::SQLiteDatabase& database)
{
    QSet<QString> names;
    for (const auto& field : fieldsInDatabase(database))
        names.insert(field->name());
    if (!names.contains(name))
        return name;
    QStringList words = name.split(u' ');
    QString base = name;
    bool isNumber = false;
    words.last().toDouble(&isNumber);
    // A lone number is kept as the base, since cutting it would leave nothing: a taken "2024"
    // becomes "2024 1".
    if (words.size() > 1 && isNumber) {
        words.removeLast();
        base = words.join(u' ');
    }
    for (qint64 n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(base).arg(n);
        if (!names.contains(candidate))
            return candidate;
    }
}

void Form::updateCalculationsForFieldsWithNowInFormulaWithEnryptionKey(const QString& key)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    center.post(RecordListNotifications::recalculatingFieldFormulas);
    // A weak pointer lets the form go away while the task waits; the recalculation is then
    // skipped.
    const std::weak_ptr<Form> weakForm =
        std::static_pointer_cast<Form>(weak_from_this().lock());
    // The queue lives until its last task has run.
    auto queue = qv::DispatchQueue::serial(QStringLiteral("com.quorvel.update-now-calculations"));
    queue->async([weakForm, key, queue]() mutable {
        if (const auto form = weakForm.lock()) {
            for (const auto& field : form->calculationFields())
                field->updateFieldValuesForFormulaUpdate(key);
        }
        // Posted from the main queue after the loop, and also when the form is gone, so observers
        // told of the start hear of the end too.
        qv::DispatchQueue::main().async([] {
            qv::NotificationCenter::defaultCenter().post(
                RecordListNotifications::formulaValuesUpdated);
        });
        queue.reset();
    });
}

// Replaces each [field name] with the record's value. Unknown names stay as they are, as does
// everything if there is no record; a field without a value gives "(null)".
QString Form::mergeString(const QString& format, const std::shared_ptr<Field>& field,
                          const std::shared_ptr<FormEntry>& record)
{
    Q_UNUSED(field);
    QString result = format;
    inLegacyStoreTransaction([&](qv::SQLiteDatabase& database) {
        qsizetype position = 0;
        // The scan walks format, which never changes, so replacements in result cannot shift its
        // positions.
        while (position < format.size()) {
            const qsizetype open = format.indexOf(u'[', position);
            if (open < 0)
                break;
            const qsizetype close = format.indexOf(u']', open + 1);
            const QString name =
                format.mid(open + 1, close < 0 ? -1 : close - open - 1);
            // An unclosed bracket takes the rest of the text as its name and ends the scan. The
            // text stays as written, because the replacement looks for a closing bracket too.
            position = close < 0 ? format.size() : close + 1;
            if (name == u"(null)")
                continue;
            std::shared_ptr<Field> match;
            for (const auto& candidate : fieldsInDatabase(database)) {
                if (candidate && candidate->name() == name) {
                    match = candidate;
                    break;
                }
            }
            if (!match || !record)
                continue;
            const auto value = record->fieldValueFor(match, database);
            const QString text =
                value ? value->valueForType().toString() : QStringLiteral("(null)");
            // Replaces all occurrences at once; when the scan meets the same name again, nothing
            // is left to replace.
            result.replace(QStringLiteral("[%1]").arg(match->name()), text);
        }
    });
    return result;
}

std::unique_ptr<QTextDocument> Form::attributedName() const
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document->setDefaultTextOption(option);
    QTextCursor cursor(document.get());
    QTextBlockFormat block;
    // Qt has no cap on a line's height; a fixed 12 points keeps the name as compact.
    block.setLineHeight(12, QTextBlockFormat::FixedHeight);
    // Set before the text goes in, so that the inserted name takes on this block format.
    cursor.setBlockFormat(block);
    cursor.insertText(name());
    return document;
}

} // namespace legacy
