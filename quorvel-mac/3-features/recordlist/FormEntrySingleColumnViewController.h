#pragma once

#include "recordlist/FormEntryListViewController.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <memory>
#include <optional>

class QMenu;
class QPainter;
class QStyleOptionViewItem;
class QTextDocument;
#include "widgets/QVBatchedTableView.h"

// The single-column record list: one row per record with its picture, its first list fields'
// text, the record-colour stripe and the record's colour; section titles and group summaries
// as rows of their own. Used for the "single" view mode, the list beside the calendar and the
// map, and the record picker. Everything else (loading, selecting, commands) is the base
// list's.
//
// Row heights are measured when a row is first painted and kept per record identifier until
// the list empties them or the table's width changes. Rows not yet painted are laid out at the
// height last measured, so opening a long list reads and measures only the rows in view; a row
// whose measured height differs lays the rows out again, all at once (no batches).
class FormEntrySingleColumnViewController : public FormEntryListViewController
{
    Q_OBJECT
public:
    static std::shared_ptr<FormEntrySingleColumnViewController> create();
    ~FormEntrySingleColumnViewController() override;

    QVBatchedTableView* aTableView() const { return m_tableView; }
    using FormEntryListViewController::cachedRowHeights;
    using FormEntryListViewController::sectionTitleRowNumbers;

    // --- Table data source and delegate ---
    qsizetype numberOfRows() const { return sortedFormEntries().size(); }
    // A title row (its row is noted in sectionTitleRowNumbers); false past the end.
    bool isGroupRow(qsizetype row);
    bool shouldSelectRow(qsizetype row) const;
    // The row's height, measured now when it is not yet known.
    int heightOfRow(qsizetype row);
    // The height the table lays the row out at: measured, or else the estimate.
    int layoutHeightOfRow(qsizetype row) const;
    // What a title row shows: stars when the list is grouped by a rating field.
    QString titleTextForRow(qsizetype row) const;
    // The stripe's colour: the record-colour field's pick-list colour of the record's value.
    std::optional<QColor> rowIndicatorColour(const std::shared_ptr<QVFormEntry>& record);
    // The row's picture (a photo's grid thumbnail, a contact's picture); null while it is
    // being made or when the row has none. A missing thumbnail is requested once.
    QImage pictureForRow(qsizetype row);
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option, qsizetype row);

    // --- Deleting from the row's menu ---
    // The row's context menu: "Delete" (for every row; it acts on record rows only).
    QMenu* contextMenuForRow(qsizetype row, QWidget* parent);
    // Asks (unless silenced) and deletes: 1000 when confirmed, -1001 when the question was
    // silenced, the alert's answer otherwise (nothing deleted).
    int confirmDeleteRecord(const std::shared_ptr<QVFormEntry>& record);
    void deleteRowAction(qsizetype row);

    // --- Pictures ---
    // A photo's preview arrived: shows it, corrects the stored digest when it differs and
    // keeps it as the grid thumbnail (never the placeholder, which is no picture of the photo).
    void photoPreviewArrived(const std::shared_ptr<QVFormEntry>& record,
                             const std::shared_ptr<QVField>& field, const QString& thumbnailName,
                             const QImage& image, const QString& digest);
    // digest + "." + the extension the MIME type prefers ("jpg" when it has none).
    static QString thumbnailName(const QString& digest, const QString& mimeType);
    QString gridThumbnailPath(const QString& name) const;

    // Fonts of the first text line and the others; null takes the application's.
    void setListFonts(const std::optional<QFont>& first, const std::optional<QFont>& second);

    // The width rows are measured at: the table's, or the given one before it is shown.
    int tableWidth() const;
    void tableWidthChanged();

protected:
    FormEntrySingleColumnViewController();
    std::unique_ptr<FormEntryListPresentation> makeRowsPresentation(QWidget* parent) override;
    void viewDidLoad() override;

private:
    class RowsModel;
    class RowDelegate;
    std::shared_ptr<QVForm> layoutFormForRecord(const std::shared_ptr<QVFormEntry>& record) const;
    std::unique_ptr<QTextDocument> rowText(const std::shared_ptr<QVFormEntry>& record,
                                           const std::shared_ptr<QVForm>& form) const;
    bool isGroupedByRating() const;
    // Measures a record row painted before it was measured; true when the table laid it out
    // at another height.
    bool measureRowLaidOutAt(qsizetype row, int laidOut);

    QPointer<QVBatchedTableView> m_tableView;
    RowsModel* m_model = nullptr;
    std::optional<QFont> m_firstRowFont;
    std::optional<QFont> m_secondRowFont;
    // Pictures shown, by record identifier; bounded by the record cache's reach.
    QHash<QString, QImage> m_pictures;
    QHash<QString, bool> m_pendingPictures;
    // The height of the row measured last: the estimate for rows not yet painted.
    int m_estimatedRowHeight = 0;
};
