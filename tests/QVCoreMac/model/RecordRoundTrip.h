#pragma once

// What the round trips of records through a file share: the records made from a table of
// values by field type, and the comparison of each imported record with its original.

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/DateUtilities.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace roundtrip {

// A value as the store's JSON writes it, so a number, a date or a map compares by what is kept.
inline QString jsonOf(const QVariant& value)
{
    return QString::fromUtf8(
        QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact));
}

inline QDateTime local(const QDate& date, const QTime& time = QTime(0, 0))
{
    return QDateTime(date, time);
}

// Days at a leap day, before the zone's hours were whole (1883), around the spreadsheet's day
// count's start and its false leap day of 1900.
inline QVariantList awkwardDates()
{
    QVariantList dates;
    for (const QDate& day : {QDate(2024, 2, 29), QDate(1850, 6, 1), QDate(1899, 12, 30),
                             QDate(1899, 12, 31), QDate(1900, 1, 1), QDate(1900, 2, 28),
                             QDate(1900, 3, 1)})
        dates << local(day);
    return dates;
}

// Times of day, one of them in the hour skipped when summer time starts that day.
inline QVariantList awkwardTimes()
{
    QVariantList times;
    for (const QTime& time : {QTime(0, 0), QTime(23, 59, 59), QTime(12, 30), QTime(2, 30)})
        times << DateUtilities::exactTimeOnlyFromDate(local(QDate(2024, 3, 10), time));
    return times;
}

using Columns = QList<std::pair<QString, QVariantList>>;

// One record per row of `rows`, its key the row's number; each column's field takes the
// column's values in turn. Returns the records' identifiers.
inline QStringList makeRecords(const std::function<std::shared_ptr<QVFormEntry>()>& newRecord,
                               const std::shared_ptr<QVField>& key,
                               const QList<std::shared_ptr<QVField>>& fields, const Columns& columns,
                               qsizetype rows)
{
    QStringList ids;
    for (qsizetype r = 0; r < rows; ++r) {
        auto record = newRecord();
        record->setValue(QString::number(r), key);
        for (qsizetype c = 0; c < columns.size(); ++c)
            record->setValue(columns[c].second.at(r % columns[c].second.size()), fields[c]);
        ids << record->documentID();
    }
    return ids;
}

// Every original record has one in `copy` with the same key, and each field of the copy that
// bears an original field's name holds the same value.
inline void expectImportedAsStored(docstore::Database& db, docstore::ModelFactory& factory,
                                   const std::shared_ptr<QVForm>& copy,
                                   const std::shared_ptr<QVField>& key,
                                   const QList<std::shared_ptr<QVField>>& fields, const QStringList& ids)
{
    QHash<QString, std::shared_ptr<QVField>> copied;
    for (const auto& field : copy->fields())
        copied.insert(field->name(), field);
    QHash<QString, std::shared_ptr<QVFormEntry>> byKey;
    for (const auto& row : db.allDocuments()) {
        auto record = QVFormEntry::recordForDocumentID(factory, row.documentID);
        if (record && record->form() && record->form()->documentID() == copy->documentID())
            byKey.insert(record->valueForField(copied.value(key->name())).toString(), record);
    }
    ASSERT_EQ(byKey.size(), ids.size());
    for (const QString& id : ids) {
        const auto original = QVFormEntry::recordForDocumentID(factory, id);
        const auto imported = byKey.value(original->valueForField(key).toString());
        ASSERT_TRUE(imported);
        for (const auto& field : fields) {
            ASSERT_TRUE(copied.value(field->name())) << field->name().toStdString();
            const QString back = jsonOf(imported->valueForField(copied.value(field->name())));
            const QString stored = jsonOf(original->valueForField(field));
            EXPECT_TRUE(back == stored) << field->name().toStdString() << ": "
                                        << back.left(120).toStdString() << " instead of "
                                        << stored.left(120).toStdString();
        }
    }
}

} // namespace roundtrip
