#pragma once

#include "base/QVBaseViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>

#include "printing/labels/QVLabelPreview.h"

#include <memory>

class QSortFilterProxyModel;
class QStandardItemModel;
class QVFormLayout;

// Told which label sheet the user chose; the layout carries the chosen geometry.
class LabelSelectionDelegate
{
public:
    virtual ~LabelSelectionDelegate() = default;
    virtual void didSelectLabelLayout(QVFormLayout& layout) = 0;
};

// The label template chooser: the catalogue's templates in a table filtered by a search text
// (description or code, regardless of case and accents) and a paper size, with a preview of
// the selected sheet. Choosing hands a scratch layout carrying that template's geometry to the
// delegate; the scratch layout is never saved and goes when the chooser goes. The last search
// and paper size are kept in the document's settings ("label_filter", "page_size_filter").
class LabelSelectViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    static inline const QString kPageSizeFilterKey = QStringLiteral("page_size_filter");
    static inline const QString kLabelFilterKey = QStringLiteral("label_filter");

    explicit LabelSelectViewController(QObject* parent = nullptr);
    ~LabelSelectViewController() override;

    void setTheLayout(std::shared_ptr<QVFormLayout> layout) { m_theLayout = std::move(layout); }
    std::shared_ptr<QVFormLayout> theLayout() const { return m_theLayout; }
    void setDelegate(LabelSelectionDelegate* delegate) { m_delegate = delegate; }

    const QList<QVariantMap>& labelTemplates() const { return m_labelTemplates; }
    std::shared_ptr<QVFormLayout> selectedLabelLayout() const { return m_selectedLabelLayout; }
    QStringList paperSizes() const { return m_paperSizes; }
    QString selectedPaperSize() const { return m_selectedPaperSize; }
    QString pageOrientation() const { return m_pageOrientation; }

    // Shows the scratch layout, numbered as the designed layout prints.
    void viewDidAppear();
    // Applies the search text and the paper size to the table and stores them.
    void filterLabels();
    void setSearchText(const QString& text);
    void setSelectedPaperSize(const QString& paperSize);
    // The templates the table shows, in its order.
    QList<QVariantMap> arrangedTemplates() const;
    // Selects a row of the table (its template goes into the scratch layout).
    void selectRow(int row);
    // The confirm action.
    void selectLabel();

    QLineEdit* searchField() const { return m_searchField; }
    QComboBox* paperSizeMenu() const { return m_paperSizeMenu; }
    QTableView* tableView() const { return m_tableView; }
    QVLabelPreview* labelPreview() const { return m_labelPreview; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void tableViewSelectionDidChange();
    void showPreviewOf(const std::shared_ptr<QVFormLayout>& layout);

    std::shared_ptr<QVFormLayout> m_theLayout;
    LabelSelectionDelegate* m_delegate = nullptr;
    QList<QVariantMap> m_labelTemplates;
    std::shared_ptr<QVFormLayout> m_selectedLabelLayout;
    QStringList m_paperSizes;
    QString m_selectedPaperSize;
    QString m_pageOrientation;
    bool m_loading = false;

    QStandardItemModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    QPointer<QLineEdit> m_searchField;
    QPointer<QComboBox> m_paperSizeMenu;
    QPointer<QTableView> m_tableView;
    QPointer<QVLabelPreview> m_labelPreview;
    QPointer<QLabel> m_detailsLabel;
    QPointer<QPushButton> m_chooseButton;
};
