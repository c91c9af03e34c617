/*
 * Backs an editable, filterable and reorderable table with two lists: m_values, the whole working
 * copy, and m_shown, the positions in it that pass the filter. Row-based edits go through
 * workingIndexForRow, which turns a shown row into such a position, or -1. Edits that change the
 * number or order of values run inside a model reset as change, store, arrange, so that the pick
 * list and the shown rows follow m_values; text and colour edits store and emit dataChanged
 * instead. Parsing pasted text and sorting are static helpers that need no model.
 */
#include "formdesigner/lists/PickListValueListModel.h"

#include "formats/CSVParser.h"
#include "model/QVPickList.h"
#include "recordlist/FormEntryListQueries.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/NumberFormatting.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QMimeData>

#include <unicode/coll.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace {

// The order key of one value: numbers first (by value, a value that is not a number after
// them), then texts by their collation key.
struct PickListSortKey
{
    // Ranks are compared before anything else, so 9 and 10 come ahead of any text; number and
    // collationKey matter only between keys of equal rank.
    int rank = 0; // 0 number, 1 not-a-number, 2 text
    double number = 0;
    QByteArray collationKey;
};

PickListSortKey pickListSortKeyFor(const QVariant& value, icu::Collator* collator)
{
    PickListSortKey key;
    std::optional<double> number;
    if (StringExtensions::isNumber(value))
        number = value.toDouble();
    const QString text = value.toString();
    // A text that reads as a number is ordered as one, so "9" comes before "10" although its first
    // character is the higher one. Blank text skips the parse and stays a text.
    if (!number && !text.trimmed().isEmpty())
        number = NumberFormatting::numberWithString4(text, QVNumberFormatterDecimalStyle);
    if (number) {
        // NaN compares false with every number, which would break the consistent ordering
        // std::stable_sort relies on, so it gets a rank of its own.
        key.rank = std::isnan(*number) ? 1 : 0;
        key.number = *number;
        return key;
    }
    key.rank = 2;
    if (collator) {
        const icu::UnicodeString u(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
        // Most keys fit the first guess; only a longer one is written a second time.
        key.collationKey.resize(std::max<qsizetype>(64, text.size() * 4));
        // getSortKey returns the length the whole key needs even when the buffer is too small, so
        // a result above the buffer's size calls for a second pass. A text of 10 characters starts
        // with 64 bytes, one of 100 with 400.
        int32_t length = collator->getSortKey(
            u, reinterpret_cast<uint8_t*>(key.collationKey.data()), int32_t(key.collationKey.size()));
        if (length > key.collationKey.size()) {
            key.collationKey.resize(length);
            length = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.collationKey.data()), length);
        }
        key.collationKey.resize(length);
    } else {
        key.collationKey = text.toCaseFolded().toUtf8();
    }
    return key;
}

bool pickListSortKeyLess(const PickListSortKey& a, const PickListSortKey& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.rank == 0)
        return a.number < b.number;
    if (a.rank == 1)
        return false;
    return a.collationKey < b.collationKey;
}

// The value the sort reads for an entry: a whole entry's "value" as it is (it may be a number).
QVariant pickListSortSource(const QVPickList::Value& value)
{
    return value.isWhole() ? value.whole().toMap().value(PickListValueListModel::valueKey)
                           : QVariant(value.text);
}

// Keys are worked out once per item, not once per comparison, since parsing and collation cost far
// more than comparing two finished keys. The items travel with their keys and are then moved back
// into the same list.
template <typename Item, typename SourceOf>
void pickListSortItems(QList<Item>& items, bool ascending, SourceOf sourceOf)
{
    icu::Collator* collator = StringExtensions::nameOrderCollator(true);
    std::vector<std::pair<PickListSortKey, Item>> keyed;
    keyed.reserve(size_t(items.size()));
    for (const Item& item : std::as_const(items))
        keyed.emplace_back(pickListSortKeyFor(sourceOf(item), collator), item);
    if (ascending)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return pickListSortKeyLess(a.first, b.first);
        });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            // Swapping the arguments, rather than reversing the result, keeps equal items in their
            // existing order in a descending sort too. Texts then come first and numbers last.
            return pickListSortKeyLess(b.first, a.first);
        });
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i] = std::move(keyed[size_t(i)].second);
}

} // namespace

void PickListValueListModel::setPickList(const std::shared_ptr<QVPickList>& list)
{
    m_pickList = list;
    reload();
}

void PickListValueListModel::reload()
{
    beginResetModel();
    m_values = m_pickList ? m_pickList->workingList() : QVPickList::Values();
    arrange();
    endResetModel();
}

void PickListValueListModel::setFilter(const QString& text)
{
    const QString filter = StringExtensions::isNotEmptyString(text) ? text : QString();
    // An unchanged filter returns early, which spares the view a reset and with it the loss of its
    // selection.
    if (filter == m_filter)
        return;
    beginResetModel();
    m_filter = filter;
    m_foldedFilter = filter.isEmpty() ? QString() : FormEntryListQueries::folded(filter);
    arrange();
    endResetModel();
}

// Rebuilds m_shown from m_values and the filter. Callers wrap it in a model reset, because the
// rows may change entirely. With the values apple, pear and grape and the filter ap it holds 0 and
// 2; without a filter it holds every position, so row and position are the same number.
void PickListValueListModel::arrange()
{
    m_shown.clear();
    if (m_foldedFilter.isEmpty()) {
        m_shown.resize(m_values.size());
        std::iota(m_shown.begin(), m_shown.end(), qsizetype(0));
        return;
    }
    m_shown.reserve(m_values.size());
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        if (FormEntryListQueries::folded(m_values.at(i).valueText()).contains(m_foldedFilter))
            m_shown << i;
    }
}

// Hands the working copy to the pick list; with no list set, the change stays in m_values alone.
void PickListValueListModel::store()
{
    if (m_pickList)
        m_pickList->setWorkingList(m_values);
}

qsizetype PickListValueListModel::workingIndexForRow(int row) const
{
    return row >= 0 && row < m_shown.size() ? m_shown.at(row) : -1;
}

QVariantMap PickListValueListModel::valueAtRow(int row) const
{
    const qsizetype index = workingIndexForRow(row);
    return index < 0 ? QVariantMap() : m_values.at(index).toEntry().toMap();
}

QString PickListValueListModel::textAtRow(int row) const
{
    const qsizetype index = workingIndexForRow(row);
    return index < 0 ? QString() : m_values.at(index).valueText();
}

bool PickListValueListModel::rowBreaksLine(int row) const
{
    const qsizetype index = workingIndexForRow(row);
    if (index < 0)
        return false;
    const QVPickList::Value& held = m_values.at(index);
    if (!held.isWhole())
        return held.text.contains(QLatin1Char('\n'));
    const QVariant entry = held.whole();
    if (entry.typeId() != QMetaType::QVariantMap)
        return false;
    // The cast is valid only because the type was checked just above, and the reference holds
    // because entry lives until the method returns.
    const auto& value = *static_cast<const QVariantMap*>(entry.constData());
    const auto text = value.constFind(valueKey);
    if (text == value.constEnd())
        return false;
    return text->typeId() == QMetaType::QString
               ? static_cast<const QString*>(text->constData())->contains(QLatin1Char('\n'))
               : text->toString().contains(QLatin1Char('\n'));
}

int PickListValueListModel::appendValue(const QString& text)
{
    appendValues({text});
    // The new value is the last of the working copy, so that position is looked up among the shown
    // ones. With no pick list nothing was appended, the copy is empty, and the result is -1 as
    // well.
    const qsizetype last = m_values.size() - 1;
    return int(m_shown.indexOf(last));
}

void PickListValueListModel::appendValues(const QStringList& texts)
{
    QVPickList::Values values;
    values.reserve(texts.size());
    for (const QString& text : texts)
        values.append(QVPickList::Value::withText(text));
    appendValueList(std::move(values));
}

void PickListValueListModel::appendValueEntries(const QVariantList& entries)
{
    appendValueList(QVPickList::valuesFromEntries(entries));
}

// The other append methods end here, so a paste of many values costs one store and one reset.
void PickListValueListModel::appendValueList(QVPickList::Values entries)
{
    if (!m_pickList)
        return;
    beginResetModel();
    if (m_values.isEmpty())
        m_values = std::move(entries);
    else
        m_values.append(std::move(entries));
    store();
    arrange();
    endResetModel();
}

QVariant PickListValueListModel::valueEntry(QString text)
{
    // Assigned in place: inserting would copy the text's variant into the map and drop the
    // original, a reference taken and given back for every value of a paste.
    QVariantMap entry;
    entry[valueKey] = QVariant(std::move(text));
    return QVariant(std::move(entry));
}

bool PickListValueListModel::setTextAtRow(int row, const QString& text)
{
    const qsizetype index = workingIndexForRow(row);
    if (index < 0)
        return false;
    QVPickList::Value& value = m_values[index];
    if (value.isWhole()) {
        // Only the text is replaced; the other keys of a whole entry, such as its colour, are
        // kept.
        QVariantMap entry = value.whole().toMap();
        entry.insert(valueKey, text);
        value = QVPickList::Value::fromEntry(entry);
    } else {
        value.text = text;
    }
    store();
    // A value that no longer matches the filter stays until the filter is applied again, so
    // the row being edited does not jump away under the user.
    emit dataChanged(this->index(row, 0), this->index(row, ValueColumn));
    return true;
}

void PickListValueListModel::removeValuesAtRows(const QList<int>& rows)
{
    // Rows become positions before anything is removed, and the set sorts them and drops
    // duplicates.
    std::set<qsizetype> indexes;
    for (int row : rows)
        if (qsizetype index = workingIndexForRow(row); index >= 0)
            indexes.insert(index);
    if (indexes.empty())
        return;
    beginResetModel();
    // Runs from the back so that a removal does not shift the positions still to come: with 1 and
    // 3, removing 1 first would turn 3 into 2.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        m_values.removeAt(*it);
    store();
    arrange();
    endResetModel();
}

void PickListValueListModel::removeAllValues()
{
    beginResetModel();
    m_values.clear();
    if (m_pickList) {
        m_pickList->setValues({});
        store();
    }
    arrange();
    endResetModel();
}

bool PickListValueListModel::moveValue(int row, int dropRow)
{
    const qsizetype from = workingIndexForRow(row);
    // dropRow may equal the number of shown rows, meaning after the last. A valid from also proves
    // that m_shown is not empty, which last() below needs.
    if (from < 0 || dropRow < 0 || dropRow > m_shown.size())
        return false;
    // The place in the working copy: above the value shown at dropRow, or just after the last
    // shown value.
    qsizetype to = dropRow < m_shown.size() ? m_shown.at(dropRow) : m_shown.last() + 1;
    // Taking the value out moves the later ones up by one. With positions 0, 2 and 4 shown, moving
    // row 0 to dropRow 2 gives 4, then 3, which is just above the value that stood at 4.
    if (to > from)
        --to;
    if (to == from)
        return true;
    beginResetModel();
    m_values.move(from, to);
    store();
    arrange();
    endResetModel();
    return true;
}

void PickListValueListModel::setColourAtRows(const QList<int>& rows, const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    const bool clear = rgb.alpha() == 0 && rgb.red() == 0 && rgb.green() == 0 && rgb.blue() == 0;
    bool changed = false;
    for (int row : rows) {
        const qsizetype index = workingIndexForRow(row);
        if (index < 0)
            continue;
        QVPickList::Value& value = m_values[index];
        if (clear)
            value.removeColour();
        else
            value.setColour(AppKitUtilities::hexFromColor(rgb));
        changed = true;
    }
    if (!changed)
        return;
    store();
    emit dataChanged(index(0, 0), index(rowCount() - 1, ValueColumn));
}

void PickListValueListModel::sortValues(bool ascending)
{
    beginResetModel();
    // Sorts the whole working copy, hidden values included; arrange then applies the filter to the
    // new order.
    sortValueList(m_values, ascending);
    store();
    arrange();
    endResetModel();
}

QString PickListValueListModel::copyTextForRows(QList<int> rows) const
{
    // Sorted first so that the text follows the table, not the order in which the rows were passed
    // in.
    std::sort(rows.begin(), rows.end());
    QStringList texts;
    for (int row : rows)
        if (workingIndexForRow(row) >= 0)
            texts << textAtRow(row);
    return texts.join(QLatin1Char('\n'));
}

void PickListValueListModel::sortValueList(QVariantList& values, bool ascending)
{
    pickListSortItems(values, ascending,
                      [](const QVariant& value) { return value.toMap().value(valueKey); });
}

void PickListValueListModel::sortValueList(QVPickList::Values& values, bool ascending)
{
    pickListSortItems(values, ascending, pickListSortSource);
}

QVPickList::AppendedValues PickListValueListModel::valueListFromDelimitedText(const QString& text)
{
    // The text is read as it is: no round trip through UTF-8 bytes. Only the first value of
    // each record is kept, so the parser makes no list of values per record.
    auto parser = CSVParser::parserWithText(text, QStringLiteral("~"));
    // Filled record by record during the parse; a negative result discards whatever was collected
    // and returns an empty list. A line red~1 followed by a line blue gives red and blue.
    QVPickList::AppendedValues values;
    // About one value per line: the list is made once at its size, not copied as it grows.
    values.reserve(text.count(QLatin1Char('\n')) + 1);
    // A record with no value at all is an empty first line: one empty value.
    if (parser->parseFirstValues([&values](qint64, QString value) {
            values.append(std::move(value).trimmed());
        }) < 0)
        return {};
    return values;
}

QVariantList PickListValueListModel::valueEntriesFromDelimitedText(const QString& text)
{
    return QVPickList::entriesFromValues(valueListFromDelimitedText(text).values);
}

QStringList PickListValueListModel::valuesFromDelimitedText(const QString& text)
{
    QStringList texts;
    for (const QVariant& entry : valueEntriesFromDelimitedText(text))
        texts.append(entry.toMap().value(valueKey).toString());
    return texts;
}

int PickListValueListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int PickListValueListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant PickListValueListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    // A value is held either whole, as a map, or compact, as a text and a colour. Both forms are
    // read here, so the view sees no difference.
    const QVPickList::Value& held = m_values.at(m_shown.at(index.row()));
    const QVariantMap whole = held.isWhole() ? held.whole().toMap() : QVariantMap();
    const QString colour = held.isWhole() ? whole.value(colourKey).toString() : held.colour();
    if (index.column() == ColourColumn) {
        if (role == Qt::DecorationRole && !colour.isEmpty())
            return AppKitUtilities::colorFromHex(colour);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return held.isWhole() ? whole.value(valueKey).toString() : held.text;
    default:
        return {};
    }
}

bool PickListValueListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || index.column() != ValueColumn)
        return false;
    if (!setTextAtRow(index.row(), value.toString()))
        return false;
    // Sent only for edits that come through setData; a direct call of setTextAtRow emits
    // dataChanged alone.
    emit valueEdited(index.row());
    return true;
}

Qt::ItemFlags PickListValueListModel::flags(const QModelIndex& index) const
{
    // Only the invalid root index accepts drops, so the view offers the gaps between rows as
    // targets and not the rows themselves.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == ValueColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool PickListValueListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                             const QModelIndex& parent) const
{
    // A drop onto a row (a valid parent) is refused; between rows, or below the last, is a move.
    return carriesDraggedRows(data) && !parent.isValid() && row >= -1;
}

bool PickListValueListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                          int column, const QModelIndex& parent)
{
    const std::optional<int> dropped = firstDroppedRow(data, action, row, column, parent);
    if (!dropped)
        return false;
    const int from = *dropped;
    const int dropRow = row < 0 ? int(m_shown.size()) : row;
    if (!moveValue(from, dropRow))
        return false;
    // The moved row leaves its old place, so later rows shift up: row 1 dropped at 3 ends at 2,
    // while row 3 dropped at 1 ends at 1.
    const int newRow = dropRow > from ? dropRow - 1 : dropRow;
    emit valuesMoved(newRow);
    // The view removes nothing afterwards: this model answers no removeRows.
    return true;
}
