#pragma once

#include "model/QVPickList.h"
#include "widgets/RowDragTableModel.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtGui/QColor>

#include <memory>

// The values table of the pick-list editor: the edited list's working copy, optionally
// narrowed by a "contains" filter (case and diacritics ignored). Rows are positions among the
// shown values; every edit maps them to the working copy first, so an edit under a filter never
// touches a value the user cannot see.
//
// Each edit changes the working copy and hands it to the list's `values`; saving the list is
// the caller's (the editor saves and announces). Column 0 shows the value's colour, column 1
// its text. Widget-free; main thread.
class PickListValueListModel : public RowDragTableModel
{
    Q_OBJECT
public:
    enum Column { ColourColumn = 0, ValueColumn = 1 };
    static inline const QString dragType = QStringLiteral("QVTableViewPickListDataType");
    static inline const QString valueKey = QStringLiteral("value");
    static inline const QString colourKey = QStringLiteral("valueColour");

    explicit PickListValueListModel(QObject* parent = nullptr) : RowDragTableModel(dragType, parent) {}

    std::shared_ptr<QVPickList> pickList() const { return m_pickList; }
    // Shows the working copy of `list` (none: nothing).
    void setPickList(const std::shared_ptr<QVPickList>& list);
    // Reads the working copy again (after the list changed elsewhere).
    void reload();
    QString filter() const { return m_filter; }
    // A blank text shows every value.
    void setFilter(const QString& text);

    // The working copy (as dictionaries, made on each call; the compact list as it is) and, in
    // order, the positions in it of the shown rows.
    QVariantList workingValues() const { return QVPickList::entriesFromValues(m_values); }
    const QVPickList::Values& workingList() const { return m_values; }
    const QList<qsizetype>& shownIndexes() const { return m_shown; }
    qsizetype workingIndexForRow(int row) const;
    QVariantMap valueAtRow(int row) const;
    QString textAtRow(int row) const;
    // The text shown at `row` breaks across lines; read in place, without copying the value.
    bool rowBreaksLine(int row) const;

    // --- Edits (each stores the working copy into `values`) ---
    // Appends a value; returns its shown row, or -1 when the filter hides it.
    int appendValue(const QString& text);
    void appendValues(const QStringList& texts);
    // Appends value entries as made by `valueEntry`.
    void appendValueEntries(const QVariantList& entries);
    void appendValueList(QVPickList::Values values);
    bool setTextAtRow(int row, const QString& text);
    void removeValuesAtRows(const QList<int>& rows);
    void removeAllValues();
    // Moves the value shown at `row` to just above the shown row `dropRow` (the row count: after
    // the last shown value). False, changing nothing, for a row outside the shown values.
    bool moveValue(int row, int dropRow);
    // The clear colour (alpha, red, green and blue all 0) removes the colour.
    void setColourAtRows(const QList<int>& rows, const QColor& colour);
    void sortValues(bool ascending);

    // The texts of the shown `rows`, in row order, joined by line feeds.
    QString copyTextForRows(QList<int> rows) const;

    // Sorts values ({"value": …}) stably: numbers, and texts that read as numbers in the
    // user's locale, by value; then every other text in the file-browser order (digit runs
    // by value). Descending is the exact reverse order.
    static void sortValueList(QVariantList& values, bool ascending);
    static void sortValueList(QVPickList::Values& values, bool ascending);
    // The first field of every record of pasted text: "~" separates fields, one record per
    // line, blank lines between records count for nothing, fields are trimmed, and a quoted
    // field may hold tildes and line breaks. Empty for text that cannot be read.
    static QStringList valuesFromDelimitedText(const QString& text);
    // The same values as entries of a working list ({"value": text}), each made as the parser
    // reads its record.
    static QVariantList valueEntriesFromDelimitedText(const QString& text);
    // The same values in the working list's compact form.
    static QVPickList::AppendedValues valueListFromDelimitedText(const QString& text);
    // The working list's entry of a value without a colour.
    static QVariant valueEntry(QString text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only between rows, and only the own drag type.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // A value's text was edited in the table, or values were reordered by a drop.
    void valueEdited(int row);
    void valuesMoved(int newRow);

private:
    void arrange();
    void store();

    std::shared_ptr<QVPickList> m_pickList;
    QVPickList::Values m_values;
    QList<qsizetype> m_shown;
    QString m_filter;
    QString m_foldedFilter;
};
