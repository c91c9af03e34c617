/*
 * Serves fields as a two-column table of name and type, with a name filter, reordering and
 * renaming. The full list stays in m_fields, while m_displayed holds the ascending positions in it
 * that pass the filter; row numbers given to the methods are indexes into m_displayed. Insertions,
 * removals and filter changes rebuild m_displayed inside a model reset. None of these, nor a move,
 * writes sort orders: that waits for renumber, which uses the range of places recorded by
 * moveRows.
 */
#include "formdesigner/inspector/FieldListModel.h"

#include "model/FieldType.h"
#include "model/QVField.h"
#include "recordlist/FormEntryListQueries.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMimeData>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>

#include <algorithm>

FieldListModel::FieldListModel(QObject* parent) : QAbstractTableModel(parent) {}

FieldListModel::~FieldListModel() = default;

void FieldListModel::setFields(const FieldList& fields)
{
    beginResetModel();
    m_fields = fields;
    // Nulls go here, and insertFieldAfterRow refuses them, so the other methods can dereference
    // entries of m_fields without a check.
    m_fields.removeAll(nullptr);
    m_foldedNames.clear();
    // Sends the next renumber over the whole list, whatever range earlier moves recorded.
    m_numbered = false;
    rebuildDisplayed();
    endResetModel();
}

FieldListModel::FieldList FieldListModel::arrangedObjects() const
{
    FieldList list;
    list.reserve(m_displayed.size());
    for (const qsizetype position : m_displayed)
        list.append(m_fields[position]);
    return list;
}

std::shared_ptr<QVField> FieldListModel::fieldAtRow(int row) const
{
    if (row < 0 || row >= m_displayed.size())
        return nullptr;
    return m_fields[m_displayed[row]];
}

int FieldListModel::rowOfField(const std::shared_ptr<QVField>& field) const
{
    for (int row = 0; row < m_displayed.size(); ++row)
        if (m_fields[m_displayed[row]] == field)
            return row;
    return -1;
}

bool FieldListModel::matches(const std::shared_ptr<QVField>& field) const
{
    if (m_foldedFilter.isEmpty())
        return true;
    const QString name = field->name();
    auto& cached = m_foldedNames[field.get()];
    // The name is kept beside its folded form, so a rename is noticed here without anyone clearing
    // the cache.
    if (cached.first != name || (cached.second.isEmpty() && !name.isEmpty()))
        cached = {name, FormEntryListQueries::folded(name)};
    return cached.second.contains(m_foldedFilter);
}

void FieldListModel::rebuildDisplayed()
{
    m_displayed.clear();
    m_displayed.reserve(m_fields.size());
    // Walking upwards keeps m_displayed ascending, which removeDisplayedRows needs in order to
    // delete from the back.
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (matches(m_fields[i]))
            m_displayed.append(i);
}

bool FieldListModel::setFilterText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The text as typed filters; only a blank one removes the filter.
    const QString folded = trimmed.isEmpty() ? QString() : FormEntryListQueries::folded(text);
    // Stored before the comparison, so the new text is kept even when its folded form is unchanged
    // and the rows stay as they are.
    m_filterText = trimmed.isEmpty() ? QString() : text;
    if (folded == m_foldedFilter)
        return false;
    beginResetModel();
    m_foldedFilter = folded;
    rebuildDisplayed();
    endResetModel();
    return true;
}

int FieldListModel::insertFieldAfterRow(const std::shared_ptr<QVField>& field, int afterRow)
{
    if (!field)
        return -1;
    // afterRow counts displayed rows, the position counts all fields. With m_displayed {0, 3},
    // afterRow 1 gives 3 + 1 = 4; a row outside the list, such as -1, appends.
    const qsizetype position =
        afterRow >= 0 && afterRow < m_displayed.size() ? m_displayed[afterRow] + 1 : m_fields.size();
    beginResetModel();
    m_fields.insert(position, field);
    m_numbered = false;
    rebuildDisplayed();
    endResetModel();
    for (int row = 0; row < m_displayed.size(); ++row)
        if (m_displayed[row] == position)
            return row;
    // The field is in the list, but the filter hides it, so it has no row.
    return -1;
}

QList<int> FieldListModel::validRows(const QList<int>& rows) const
{
    QList<int> valid;
    for (const int row : rows)
        if (row >= 0 && row < m_displayed.size() && !valid.contains(row))
            valid.append(row);
    std::sort(valid.begin(), valid.end());
    return valid;
}

void FieldListModel::removeDisplayedRows(const QList<int>& rows)
{
    const QList<int> valid = validRows(rows);
    if (valid.isEmpty())
        return;
    beginResetModel();
    // m_displayed is out of date after the first removal, but going from the highest position down
    // leaves the lower ones correct: with {0, 3, 5} and rows 1 and 2, place 5 is removed before
    // place 3.
    for (auto it = valid.crbegin(); it != valid.crend(); ++it)
        m_fields.removeAt(m_displayed[*it]);
    m_numbered = false;
    rebuildDisplayed();
    endResetModel();
}

// The target is a gap between displayed rows, counted before anything is taken out. For A B C D
// with rows 0 and 2 and target 3, A and C are lifted, both from above the gap, and go back in at 3
// - 2 = 1: B A C D. The moved rows keep their relative order, and the result is the row of the
// first.
int FieldListModel::moveRows(const QList<int>& rows, int target)
{
    const QList<int> valid = validRows(rows);
    if (valid.isEmpty())
        return -1;
    FieldList displayed = arrangedObjects();
    FieldList moved;
    int before = 0;
    for (const int row : valid) {
        moved.append(displayed[row]);
        // Only the moved rows above the gap shift it.
        if (row < target)
            ++before;
    }
    for (auto it = valid.crbegin(); it != valid.crend(); ++it)
        displayed.removeAt(*it);
    const int at = std::clamp(target - before, 0, int(displayed.size()));
    for (qsizetype i = 0; i < moved.size(); ++i)
        displayed.insert(at + i, moved[i]);
    beginResetModel();
    // The displayed fields take the places the displayed list had; hidden ones stay put.
    for (qsizetype i = 0; i < m_displayed.size(); ++i) {
        const qsizetype position = m_displayed[i];
        if (m_fields[position] == displayed[i])
            continue;
        m_fields[position] = displayed[i];
        // The range widens over successive moves until renumber clears it; -1 stands for no move.
        // In the example of A B C D only places 0 and 1 change, so the range is 0 to 1.
        m_movedFrom = m_movedFrom < 0 ? position : std::min(m_movedFrom, position);
        m_movedTo = std::max(m_movedTo, position);
    }
    // m_displayed needs no rebuild: the same places still hold fields that pass the filter, only
    // in another order.
    endResetModel();
    return at;
}

void FieldListModel::renumber()
{
    // Once numbered, only the places moves filled since need it again.
    qsizetype from = 0, to = m_fields.size() - 1;
    if (m_numbered) {
        // Without a recorded move the start lies past the end, so the loop does nothing.
        from = m_movedFrom < 0 ? m_fields.size() : m_movedFrom;
        to = std::min(m_movedTo, m_fields.size() - 1);
    }
    for (qsizetype i = from; i <= to; ++i)
        if (m_fields[i]->sortOrder() != double(i))
            m_fields[i]->setSortOrder(double(i));
    m_numbered = true;
    m_movedFrom = m_movedTo = -1;
}

QByteArray FieldListModel::encodeRows(const QList<int>& rows)
{
    QJsonArray array;
    for (const int row : rows)
        array.append(row);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<int> FieldListModel::decodeRows(const QByteArray& data)
{
    QList<int> rows;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isArray())
        return rows;
    for (const QJsonValue& value : document.array()) {
        if (!value.isDouble())
            continue;
        // JSON numbers arrive as doubles, so 2 passes while 2.5 and -1 are skipped. Repeated rows
        // and rows past the end of the list are kept here; validRows drops them if the result is
        // handed to moveRows or removeDisplayedRows.
        const double number = value.toDouble();
        if (number != double(qint64(number)) || number < 0 || number > double(INT_MAX))
            continue;
        rows.append(int(number));
    }
    return rows;
}

void FieldListModel::refresh()
{
    if (!m_displayed.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_displayed.size()) - 1, columnCount() - 1));
}

int FieldListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_displayed.size());
}

int FieldListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant FieldListModel::data(const QModelIndex& index, int role) const
{
    const auto field = fieldAtRow(index.row());
    if (!field)
        return {};
    const bool section = field->fieldType() == u"section";
    if (index.column() == NameColumn) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            return field->name();
        case Qt::FontRole: {
            QFont font = QGuiApplication::font();
            if (section)
                font.setBold(true);
            else if (font.pointSizeF() > 0)
                font.setPointSizeF(font.pointSizeF() - 1);
            return font;
        }
        default:
            return {};
        }
    }
    if (index.column() == TypeColumn) {
        const auto type = field->theFieldType();
        const QString typeName = type ? type->displayName() : field->fieldType();
        // The catalogue's picture, made once per run (a field's own lookup reads the bundle).
        const QImage icon = type ? type->icon() : QImage();
        switch (role) {
        case Qt::DecorationRole: {
            if (icon.isNull())
                return {};
            // Scaled once per type: a long list asks for every row's picture as it scrolls.
            QImage& small = m_smallTypeIcons[field->fieldType()];
            if (small.isNull())
                small = icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return small;
        }
        case Qt::DisplayRole:
            // Without a picture of the type its name stands in.
            return icon.isNull() ? QVariant(typeName) : QVariant();
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return typeName;
        case Qt::FontRole: {
            QFont font = QGuiApplication::font();
            if (font.pointSizeF() > 0)
                font.setPointSizeF(font.pointSizeF() - 1);
            return font;
        }
        default:
            return {};
        }
    }
    return {};
}

bool FieldListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto field = fieldAtRow(index.row());
    if (!field || index.column() != NameColumn || role != Qt::EditRole)
        return false;
    const QString name = value.toString().trimmed();
    // An empty name would leave a row nobody can find or tell apart.
    if (name.isEmpty() || name == field->name())
        return false;
    field->setName(name);
    // The filter is not applied again, so a renamed row stays visible until the next rebuild even
    // if its new name no longer matches.
    emit dataChanged(index, index);
    emit fieldRenamed(field);
    return true;
}

Qt::ItemFlags FieldListModel::flags(const QModelIndex& index) const
{
    // Rows themselves accept no drop; only the invalid root index does, so a view offers the gaps
    // between rows and the empty area.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList FieldListModel::mimeTypes() const
{
    return {fieldDataType};
}

QMimeData* FieldListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    // A selected row can arrive once per column, so repeats are skipped. The numbers are displayed
    // rows and hold only while the filter and the order stay the same.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    auto* data = new QMimeData;
    data->setData(fieldDataType, encodeRows(rows));
    return data;
}
