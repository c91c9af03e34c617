#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtCore/QVariantList>

// The pick-list picker's table: the values that pass the search, in three columns (the value's
// colour, "ValueColumn" with its text, "CheckMarkColumn" with a check mark on chosen values).
class PickListValuesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColourColumn = 0, ValueColumn = 1, CheckMarkColumn = 2 };

    using QAbstractTableModel::QAbstractTableModel;

    void setValues(const QVariantList& values);
    QVariantList values() const { return m_values; }
    void setChosen(const QVariantList& chosen);
    QVariantList chosen() const { return m_chosen; }
    // Keeps the values containing `search` (case and diacritics ignored); empty shows all.
    void setFilter(const QString& search);
    // The values shown, in order.
    QVariantList arrangedValues() const { return m_arranged; }

    static QString columnIdentifier(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void arrange();

    QVariantList m_values;
    QVariantList m_chosen;
    QVariantList m_arranged;
    QString m_filter;
};
