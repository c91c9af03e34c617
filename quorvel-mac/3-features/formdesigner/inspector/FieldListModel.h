#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <memory>

class QVField;

// The field list of the field inspector, apart from any widget: the whole list (`fields`, the
// form's fields or a table field's sub-fields, in their order) and the displayed list, the
// fields whose names contain the filter text with case and diacritics ignored. Every row
// number, here and in the inspector, refers to the displayed list.
//
// Edits change the whole list: inserting after a displayed row puts the field right after
// that row's field; removing a displayed row removes that entry (a sub-field listed twice
// keeps its other entry); moving displayed rows reorders them among the displayed fields,
// while fields the filter hides keep their places. Nothing is written to the model objects
// except `sortOrder` by renumber().
//
// Columns: 0 the name (editable; a section's name in bold), 1 the type's icon, whose
// accessible text is the type's name. Main thread only.
class FieldListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using FieldList = QList<std::shared_ptr<QVField>>;

    // The drag type of the list's own row drags.
    static inline const QString fieldDataType = QStringLiteral("QVTableViewFieldDataType");
    enum Column
    {
        NameColumn = 0,
        TypeColumn = 1,
    };

    explicit FieldListModel(QObject* parent = nullptr);
    ~FieldListModel() override;

    const FieldList& fields() const { return m_fields; }
    void setFields(const FieldList& fields);
    // The displayed list.
    FieldList arrangedObjects() const;
    std::shared_ptr<QVField> fieldAtRow(int row) const;
    // The first displayed row that shows `field`; -1 when none does.
    int rowOfField(const std::shared_ptr<QVField>& field) const;
    int displayedCount() const { return int(m_displayed.size()); }

    // A text that is blank after trimming removes the filter; any other filters by it as
    // typed. True when the displayed list changed.
    bool setFilterText(const QString& text);
    QString filterText() const { return m_filterText; }
    bool isFiltered() const { return !m_filterText.trimmed().isEmpty(); }

    // Inserts `field` right after displayed row `afterRow`, or at the end of the whole list
    // when the row is not a displayed one. Returns the field's displayed row (-1 when the
    // filter hides it).
    int insertFieldAfterRow(const std::shared_ptr<QVField>& field, int afterRow);
    // Removes the entries of the given displayed rows (invalid ones are ignored).
    void removeDisplayedRows(const QList<int>& rows);
    // Moves the given displayed rows, in their order, to the gap before displayed row
    // `target` (0 … count). Only the moved rows before the target shift it; rows outside the
    // list and repeats are ignored. Returns the displayed row of the first moved field, or -1
    // when nothing moved.
    int moveRows(const QList<int>& rows, int target);
    // The valid, distinct displayed rows among `rows`, ascending.
    QList<int> validRows(const QList<int>& rows) const;

    // Each field's `sortOrder` becomes its position in the whole list, counting from 0. After
    // the first call only the places moves have filled since are written; setFields, inserts
    // and removals make the next call number the whole list again. The list assumes nothing
    // else renumbers its fields in between.
    void renumber();

    // Encodes and decodes the drag data of displayed rows ("QVTableViewFieldDataType").
    static QByteArray encodeRows(const QList<int>& rows);
    // The integers of the data; anything else in it is skipped.
    static QList<int> decodeRows(const QByteArray& data);

    // Tells the views that the names or types of the fields may have changed.
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

signals:
    // The user renamed `field` in the list (already set on the field, not saved).
    void fieldRenamed(const std::shared_ptr<QVField>& field);

private:
    void rebuildDisplayed();
    bool matches(const std::shared_ptr<QVField>& field) const;

    FieldList m_fields;
    // Positions in m_fields of the displayed fields, ascending.
    QList<qsizetype> m_displayed;
    QString m_filterText;
    QString m_foldedFilter;
    // Each field's name and its folded form, so a keystroke folds only the filter text.
    mutable QHash<const QVField*, std::pair<QString, QString>> m_foldedNames;
    // Whether every field's sortOrder is its place, and the places moves filled since.
    bool m_numbered = false;
    qsizetype m_movedFrom = -1;
    qsizetype m_movedTo = -1;
    // Each type's picture at list size.
    mutable QHash<QString, QImage> m_smallTypeIcons;
};
