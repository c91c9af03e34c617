#pragma once

#include "model/QVBaseModel.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>
#include <utility>

class QVEntityKeyMapper;
class QVField;
class QVForm;

namespace docstore {
class Query;
class View;
} // namespace docstore

// A pick list: a named list of values, each with an optional colour text, that text and number
// fields offer for entry. Shared by any number of fields (their "pickList"). Instead of its own
// values it can offer the distinct values one field of one form holds in its records, read from
// the database view "values-<identifier>". Identifiers "pik-…", type "QVPickList".
//
// The working list (mutableValues), the fetched values and the colour map are caches of the
// model object; edits through the working list reach "values" as each operation says, and the
// document at the next save. Used on the main thread.
class QVPickList : public QVBaseModel
{
    Q_OBJECT
public:
    // One value as the working list keeps it: its text and, when it has one, its colour text,
    // with no dictionary of its own. An entry of any other shape (a value that is not a text,
    // other keys, not a dictionary at all) is kept whole, as it came. Small, since a paste
    // makes thousands: what most values lack lives apart.
    struct Value
    {
        QString text;

        static Value withText(QString text)
        {
            Value value;
            value.text = std::move(text);
            return value;
        }
        static Value fromEntry(const QVariant& entry);
        // The entry as a dictionary: {"value": text} with "valueColour" when it has a colour.
        QVariant toEntry() const;
        // The text shown for it: a whole entry's "value" as text.
        QString valueText() const;
        bool hasColour() const { return m_extras && m_extras->hasColour; }
        QString colour() const { return m_extras ? m_extras->colour : QString(); }
        void setColour(const QString& colour);
        void removeColour();
        bool isWhole() const { return m_extras && m_extras->isWhole; }
        QVariant whole() const { return m_extras ? m_extras->whole : QVariant(); }
        // Whether `entry` is a dictionary equal to this value's, types included.
        bool matchesEntry(const QVariant& entry) const;
        bool operator==(const Value& other) const;

    private:
        struct Extras
        {
            QString colour;
            bool hasColour = false;
            bool isWhole = false;
            QVariant whole;
        };
        std::shared_ptr<const Extras> m_extras;
    };
    using Values = QList<Value>;
    // Values made one at a time to be appended (a paste). Their stored form is written when the
    // list is saved, not as they are made: a paste that leaves the list as it is stored (the
    // same values put back) then writes no JSON for them at all.
    class AppendedValues
    {
    public:
        void reserve(qsizetype count) { values.reserve(count); }
        void append(QString text) { values.append(Value::withText(std::move(text))); }
        Values values;
    };
    static Values valuesFromEntries(const QVariantList& entries);
    static QVariantList entriesFromValues(const Values& values);

    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // --- Stored keys ---
    QString name() const;
    void setName(const QString& name);
    double sortOrder() const;
    void setSortOrder(double sortOrder);
    // One of "single", "multi", "combo", "popup", "check", "radio".
    QString displayAs() const;
    void setDisplayAs(const QString& displayAs);
    // Each entry {"value": text, "valueColour": colour text, which may be empty or absent}.
    QVariantList values() const;
    void setValues(const QVariantList& values);
    bool valuesFetchedFromField() const;
    void setValuesFetchedFromField(bool fetched);
    std::shared_ptr<QVForm> form() const;
    void setForm(const std::shared_ptr<QVForm>& form);
    std::shared_ptr<QVField> field() const;
    void setField(const std::shared_ptr<QVField>& field);
    QDateTime dateModified() const;
    QString bentoId() const;
    void setBentoId(const QString& bentoId);
    // The fields whose "pickList" names this one (not stored in the pick list's document).
    QList<std::shared_ptr<QVField>> fields() const;

    // --- Display modes: each compares displayAs exactly ---
    bool isSingleSelect() const;
    bool isMultiSelect() const;
    bool isComboBox() const;
    bool isPopupButton() const;
    bool isRadioButtons() const;
    bool isCheckboxes() const;

    // --- Source form and field ---
    std::shared_ptr<QVForm> selectedForm() const { return form(); }
    // Only a form is taken (anything else, none included, is ignored): it becomes `form` and
    // the choice of source fields follows it.
    void setSelectedForm(const docstore::ModelPtr& form);
    // The groupable fields of the selected form, from which the source field is chosen.
    QList<std::shared_ptr<QVField>> formFields() const;

    // --- Working list of values ---
    // With valuesFetchedFromField and both form and field set, the fetched values; otherwise
    // the list made from `values` at the first read and kept. A copy (cheap: shared until
    // changed), so a caller keeping it is not left holding a list a later reset destroyed.
    QVariantList mutableValues();
    // Keeps `values` as the working list and stores it.
    void setMutableValues(const QVariantList& values);
    // Inserts at an index no greater than the working list's length and stores the list;
    // another index changes nothing.
    void insertObject(const QVariantMap& value, qsizetype index);
    // Removes the value at an index inside the list and stores the list; another index changes
    // nothing.
    void removeObjectFromMutableValuesAtIndex(qsizetype index);
    // Change the working list only; `values` keeps its content until one of the operations
    // above stores the list. `indexes` are taken in ascending order, one per value, each the
    // position in the list as it grows; indexes that do not fit change nothing at all.
    void insertMutableValues(const QVariantList& values, const QList<qsizetype>& indexes);
    void removeMutableValuesAtIndexes(const QList<qsizetype>& indexes);
    // The working list in its compact form: the same values as mutableValues, which builds
    // its dictionaries only when asked. Setting it keeps it and stores it, as
    // setMutableValues does; it is written without a dictionary made per value.
    Values workingList();
    void setWorkingList(const Values& values);
    // Drops the working list and the colour map; both are made again from `values` at the
    // next read. The document calls it for every pick list each time it loads them.
    void resetMutableValues();

    // Value text to colour text, from the stored values: only entries with both a value and a
    // colour; a blank colour maps to "clear"; a later entry replaces an earlier one of the same
    // value. Kept until saveChangesInDatabase or resetMutableValues; handed out as a copy, as
    // the working list is.
    QVariantMap valuesColourMap();

    // --- Values fetched from a field ---
    // The distinct non-blank texts of the source field, each {"value": text}, in key order.
    // An empty result is fetched again at the next read.
    const QVariantList& fieldValues();
    // Keeps `values` as the fetched values. With valuesFetchedFromField it also brings the
    // view's index up to date and drops the working list (observers of "mutableValues" hear).
    void setFieldValues(const QVariantList& values);
    // A map-only query over the view of field values; null when the view cannot be made.
    std::unique_ptr<docstore::Query> fieldValuesQuery();
    // "values-<identifier>".
    QString fieldValuesViewName() const;

    // --- Persistence ---
    // Stamps dateModified, drops the colour map and saves this pick list alone.
    bool saveChangesInDatabase();
    // Clears "pickList" of every field that uses it (each saved, failures ignored) in one
    // transaction, then deletes the pick list's document. Records keep their values.
    bool deleteFromDatabase(QVError* error = nullptr) override;

    // --- Archive ---
    // A property-list dictionary with a version: "name", "values", "isMultiSelect",
    // "sortOrder", "displayAs".
    QVariantMap toArchive() const;
    // Sets name, values, sortOrder and displayAs from an archive ("isMultiSelect" is ignored).
    // Fails, changing nothing, for an archive of a newer version or with a value of the wrong
    // kind.
    bool readArchive(const QVariant& archive, QVError* error = nullptr);

    // --- Entity dictionary (QVPickList+Entity.cpp) ---
    // The base dictionary with "values" written as "pickListValues".
    QVariantMap serializedEntity() override;
    void deserializeEntityFromDictionary(const QVariantMap& entity) override;
    // "pickListValues" ordered by their "sortOrder" (stably; entries without one keep their
    // place), each reduced to its "value" and "valueColour"; an older "isMultiSelect" gives
    // displayAs when the dictionary has none. The form and field through `mapper`.
    void deserializeEntityFromDictionary(const QVariantMap& entity, QVEntityKeyMapper* mapper);
    void deserializeBasicPropertiesFromDictionary(const QVariantMap& entity,
                                                  QVEntityKeyMapper* mapper = nullptr);

protected:
    void didInitialize() override;
    void willSave() override;
    QVariant computedValue(const QString& key) const override;

private:
    bool isDisplayMode(const char* mode) const;
    void storeWorkingList();
    // The compact working list, made from the dictionaries or the stored values when it has
    // not been made yet.
    Values& compactWorkingList();
    std::shared_ptr<docstore::View> fieldValuesView();
    // The fields of `form` that records can be grouped by. The form's own list of groupable
    // fields is not available to the model layer yet; this reads its fields directly.
    static QList<std::shared_ptr<QVField>>
    groupableFieldsOfForm(const std::shared_ptr<QVForm>& form);

    // The working list in one form or both (then equal): the compact list the editor works
    // on, the dictionaries readers of mutableValues get. Neither: made from `values`.
    std::optional<Values> m_workingList;
    std::optional<QVariantList> m_mutableValues;
    std::optional<QVariantMap> m_valuesColourMap;
    QVariantList m_fieldValues;
    mutable std::optional<QList<std::shared_ptr<QVField>>> m_formFields;
};

using QVPickListPtr = std::shared_ptr<QVPickList>;
