#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <memory>
#include <optional>
#include <utility>

class QVDatabaseDocument;
class QVField;
class QVForm;
class QVFormEntry;

// The rows and columns of a record's linked-records list, without widgets: one row per linked
// record in the order the link gives, one column per field of the link's list on the linked
// form ("C-<index>"), each cell's text, alignment, colours, check state and photo, and the
// footer's aggregates and labels. Texts are computed when first asked and kept until the
// records change; footer and label texts once per load, so painting never queries the store.
//
// Main thread only.
class LinkedFormTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using RecordList = QList<std::shared_ptr<QVFormEntry>>;

    static constexpr double kDefaultColumnWidth = 80;
    static constexpr double kMinimumColumnWidth = 25;
    // The type of the small thumbnails in the document's cache.
    static constexpr int kThumbnailType = 0;

    explicit LinkedFormTableModel(QObject* parent = nullptr);
    ~LinkedFormTableModel() override;

    void setDatabaseDocument(const std::weak_ptr<QVDatabaseDocument>& document)
    {
        m_document = document;
    }
    // The link field; its linked form gives the columns. Rebuilds the columns.
    void setLinkField(const std::shared_ptr<QVField>& field);
    std::shared_ptr<QVField> linkField() const { return m_linkField; }
    std::shared_ptr<QVForm> linkedForm() const;
    // Reads the columns again from the list settings of the link (all fields of the linked
    // form but sections when none is chosen).
    void reloadColumns();
    const QList<std::shared_ptr<QVField>>& columnFields() const { return m_fields; }
    std::shared_ptr<QVField> fieldAtColumn(int column) const;

    // The linked records shown; the model holds the list (which keeps the record's cache of it).
    void setRecords(const std::shared_ptr<const RecordList>& records);
    std::shared_ptr<const RecordList> records() const { return m_records; }
    std::shared_ptr<QVFormEntry> recordAtRow(int row) const;

    // The font of the values; none keeps the view's.
    void setValueFont(const std::optional<QFont>& font);
    // The window a failed check-mark save is reported on.
    void setAlertWindow(QWidget* window) { m_alertWindow = window; }

    // "C-<index>" and back; -1 for an identifier of another shape.
    static QString columnIdentifier(int column);
    static int columnIndex(const QString& identifier);
    // The stored width of the column's field, 80 without one, never below 25.
    double columnWidth(int column) const;
    static double columnWidthForField(const QVField& field);
    // Stores a column's new width on its field, which every linked list of that form shares.
    bool storeColumnWidth(int column, double width);
    // Right for numbers and number calculations, centred for check marks and photos.
    static Qt::Alignment alignmentForField(const QVField& field);

    // Footer: the column field's own aggregate over the records; empty without one.
    QString footerText(int column) const;
    // "no records", "1 record", "%1 records".
    static QString countText(qsizetype count);
    QString countText() const { return countText(rowCount()); }
    // The linked form's own aggregate with the field's name, or empty.
    QString calculationText() const { return m_calculationText; }
    // Recomputes the footer and the labels (after a value of a linked record changed).
    void recomputeSummaries();

    // The cell's photo, from the thumbnail cache or, on a miss, decoded in the background and
    // put into the cache (the cell changes when it arrives). Null while it is being made, and
    // for a photo that is not there.
    QImage photoForCell(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // What data() gives, in one pass over the roles; a thumbnail comes as a QPixmap here.
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The check state of a check-mark cell, written and saved at once; false (value restored,
    // user told) when the save failed.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void summariesChanged();

private:
    QString textAt(int row, int column) const;
    // The row's record colour and the text colour read on it; empty without a colour.
    std::pair<QVariant, QVariant> rowColours(int row) const;
    void photoArrived(const QString& recordID, int column, const QImage& image,
                      const QString& digest, const QString& name);
    // Inside a model reset: drops the texts and photos read for the rows, ends the reset and
    // sums the columns again.
    void endResetDroppingCells();

    std::weak_ptr<QVDatabaseDocument> m_document;
    std::shared_ptr<QVField> m_linkField;
    QList<std::shared_ptr<QVField>> m_fields;
    // Each column's field type and alignment, read once with the columns: painting asks for
    // them for every cell and role.
    QStringList m_columnTypes;
    QList<Qt::Alignment> m_columnAlignments;
    std::shared_ptr<const RecordList> m_records;
    std::optional<QFont> m_valueFont;
    QPointer<QWidget> m_alertWindow;
    QStringList m_footerTexts;
    QString m_calculationText;
    mutable QHash<quint64, QString> m_texts;
    mutable QHash<quint64, QImage> m_photos;
    // The pixmap shown for a cell's thumbnail, with the cache key of the picture it was made of.
    mutable QHash<quint64, std::pair<qint64, QPixmap>> m_photoPixmaps;
    mutable QHash<quint64, bool> m_photoRequested;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The footer's one row over the list model's columns.
class LinkedFormFooterModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit LinkedFormFooterModel(LinkedFormTableModel* list, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The footer's columns in the order the list's header shows them (after a drag).
    void setColumnOrder(const QList<int>& logicalColumns);
    const QList<int>& columnOrder() const { return m_order; }

private:
    QPointer<LinkedFormTableModel> m_list;
    QList<int> m_order;
};
