/*
 * Lists the label templates in a filtered table and copies the selected template's geometry into
 * one scratch layout, which the preview draws and the delegate receives on confirming. A changed
 * search text or paper size leads to filterLabels, which narrows the proxy, stores the filters and
 * selects the first row; the selection signal then runs tableViewSelectionDidChange, which refills
 * the scratch layout, the preview and the details text. loadView creates the models and widgets
 * and viewDidLoad fills them, so the filter setters and selectRow call view() before touching
 * them. While viewDidLoad restores the stored filters, m_loading holds the widget signals back.
 */
#include "printing/labels/LabelSelectViewController.h"

#include "printing/labels/LabelTemplate.h"
#include "printing/labels/QVLabelPreview.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVFormLayout.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"

#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QTimer>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Holds the whole template map on the item in column 0. The filter, the selection handler and
// arrangedTemplates read it from there, so they don't depend on the displayed texts.
constexpr int kLabelSelectTemplateRole = Qt::UserRole + 1;

// Rows pass when their template passes the chooser's text and paper-size filter.
class LabelTemplateFilterModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Both values are set before invalidateFilter, because that call makes the proxy test the rows
    // again with whatever the members hold by then.
    void setFilter(const QString& text, const QString& paperSize)
    {
        m_text = text;
        m_paperSize = paperSize;
        invalidateFilter();
    }

protected:
    // The row counts in the source model, not in the filtered table, so the index has to come from
    // sourceModel().
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const QVariantMap entry =
            sourceModel()->index(row, 0, parent).data(kLabelSelectTemplateRole).toMap();
        return LabelTemplate::matchesFilter(entry, m_text, m_paperSize);
    }

private:
    QString m_text;
    QString m_paperSize;
};

} // namespace

LabelSelectViewController::LabelSelectViewController(QObject* parent) : QVBaseViewController(parent) {}

LabelSelectViewController::~LabelSelectViewController()
{
    // The scratch layout was never meant to be kept.
    if (m_selectedLabelLayout && m_selectedLabelLayout->isNew())
        m_selectedLabelLayout->discardChanges();
    m_delegate = nullptr;
}

QWidget* LabelSelectViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("LabelSelectView"));
    view->setWindowTitle(qv::localized("Label Templates"));
    auto* outer = new QHBoxLayout(view);

    auto* left = new QVBoxLayout;
    auto* filters = new QHBoxLayout;
    m_searchField = new QLineEdit(view);
    m_searchField->setObjectName(QStringLiteral("labelSearchField"));
    m_searchField->setPlaceholderText(qv::localized("Search product or code"));
    m_searchField->setClearButtonEnabled(true);
    m_paperSizeMenu = new QComboBox(view);
    m_paperSizeMenu->setObjectName(QStringLiteral("labelPaperSizeMenu"));
    filters->addWidget(m_searchField, 1);
    filters->addWidget(m_paperSizeMenu);
    left->addLayout(filters);

    // The four columns must stay in the order of the keys that viewDidLoad reads from each
    // template.
    m_model = new QStandardItemModel(0, 4, view);
    m_model->setHorizontalHeaderLabels(
        {qv::localized("Product"), qv::localized("Code"), qv::localized("Paper"), qv::localized("Label Size")});
    m_proxy = new LabelTemplateFilterModel(view);
    m_proxy->setSourceModel(m_model);
    m_tableView = new QTableView(view);
    m_tableView->setObjectName(QStringLiteral("labelTemplatesTable"));
    // setModel gives the table a new selection model, so it has to come before the
    // selectionChanged connection below; a connection made earlier would listen to the wrong
    // object.
    m_tableView->setModel(m_proxy);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Overrides the resize mode just set for all columns, so it must come second: the product
    // column takes the spare width.
    m_tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setMinimumWidth(520);
    left->addWidget(m_tableView, 1);
    outer->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    m_labelPreview = new QVLabelPreview(view);
    m_labelPreview->setObjectName(QStringLiteral("labelPreview"));
    right->addWidget(m_labelPreview, 1);
    m_detailsLabel = new QLabel(view);
    m_detailsLabel->setWordWrap(true);
    right->addWidget(m_detailsLabel);
    m_chooseButton = new QPushButton(qv::localized("Choose"), view);
    m_chooseButton->setObjectName(QStringLiteral("chooseLabelTemplateButton"));
    m_chooseButton->setDefault(true);
    right->addWidget(m_chooseButton);
    outer->addLayout(right, 2);
    view->resize(860, 400);

    // Restoring the stored text in viewDidLoad also emits textChanged. The guard leaves the
    // filtering to the single call at the end of loading.
    connect(m_searchField, &QLineEdit::textChanged, this, [this] {
        if (!m_loading)
            filterLabels();
    });
    connect(m_paperSizeMenu, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_loading)
            return;
        // Item 0 stands for all sizes and -1 for no current item; both become an empty string,
        // which means no paper filter.
        m_selectedPaperSize = index <= 0 ? QString() : m_paperSizeMenu->itemText(index);
        filterLabels();
    });
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    // The first press of a double click has already selected the row, so the scratch layout
    // carries that template by the time it is handed over.
    connect(m_tableView, &QTableView::doubleClicked, this, [this] { selectLabel(); });
    connect(m_chooseButton, &QPushButton::clicked, this, [this] { selectLabel(); });
    return view;
}

void LabelSelectViewController::viewDidLoad()
{
    // Adding the first menu item moves the menu's current index from -1 to 0, which would reset
    // m_selectedPaperSize and filter a half-filled table if the signals weren't held back.
    m_loading = true;
    m_labelTemplates = LabelTemplate::bundledCatalogue();
    if (const auto document = databaseDocument()) {
        if (const auto factory = document->modelFactory()) {
            // Without a document or a factory this stays null: the table still lists the
            // templates, but selecting a row changes nothing and selectLabel does not call the
            // delegate.
            m_selectedLabelLayout = factory->newModel<QVFormLayout>();
            // Only the chosen geometry travels on; the scratch layout itself is never stored.
            if (m_selectedLabelLayout)
                m_selectedLabelLayout->setAutosaves(false);
        }
    }
    QStringList sizes;
    for (const QVariantMap& entry : m_labelTemplates) {
        const QString size = entry.value(QStringLiteral("paper_size")).toString();
        // Templates without a paper size add no menu item, and a size shared by several templates
        // is listed once.
        if (!size.isEmpty() && !sizes.contains(size))
            sizes.append(size);
        QList<QStandardItem*> row;
        for (const char* key : {"product_description", "product_code", "paper_size", "size_description"}) {
            auto* item = new QStandardItem(entry.value(QString::fromLatin1(key)).toString());
            row.append(item);
        }
        // Set on the first item alone, which is why readers of this role must ask for column 0.
        row.first()->setData(entry, kLabelSelectTemplateRole);
        m_model->appendRow(row);
    }
    std::sort(sizes.begin(), sizes.end(), [](const QString& a, const QString& b) {
        return a.localeAwareCompare(b) < 0;
    });
    // Kept in the same order as the menu, since positions in one are turned into positions in the
    // other.
    m_paperSizes = sizes;
    m_paperSizeMenu->addItem(qv::localized("All Paper Sizes"));
    m_paperSizeMenu->addItems(m_paperSizes);

    if (const auto document = databaseDocument()) {
        if (const auto settings = document->documentDefaults()) {
            m_selectedPaperSize = settings->objectForKey(kPageSizeFilterKey).toString();
            m_searchField->setText(settings->objectForKey(kLabelFilterKey).toString());
        }
    }
    // The "All Paper Sizes" item shifts the sizes by one: a size at index 2 of m_paperSizes is
    // menu item 3.
    const int sizeIndex = m_paperSizes.indexOf(m_selectedPaperSize);
    m_paperSizeMenu->setCurrentIndex(sizeIndex < 0 ? 0 : sizeIndex + 1);
    m_loading = false;
    // Stands in for the signals held back above, and selects the first match so that the preview
    // starts out filled.
    filterLabels();
}

void LabelSelectViewController::viewDidAppear()
{
    // The designed layout may have been set or changed after the template was selected, so its
    // print direction and records per page are taken over again before the preview is drawn.
    if (m_selectedLabelLayout && m_theLayout) {
        m_selectedLabelLayout->setHasMultipleRecordsPerPage(m_theLayout->hasMultipleRecordsPerPage());
        m_selectedLabelLayout->setValueForKey(QStringLiteral("labelPrintDirection"),
                                              m_theLayout->labelPrintDirection());
    }
    // After a search without matches the scratch layout still holds the last template, so it is
    // shown only while a row is selected.
    if (m_tableView && m_tableView->selectionModel()->hasSelection())
        showPreviewOf(m_selectedLabelLayout);
}

void LabelSelectViewController::setSearchText(const QString& text)
{
    view();
    // Filtering follows from the textChanged signal; setting the text already shown emits nothing
    // and leaves the table as it is.
    m_searchField->setText(text);
}

void LabelSelectViewController::setSelectedPaperSize(const QString& paperSize)
{
    view();
    // A size the catalogue doesn't have gives -1 and falls back to all sizes.
    const int index = m_paperSizes.indexOf(paperSize);
    m_paperSizeMenu->setCurrentIndex(index < 0 ? 0 : index + 1);
    m_selectedPaperSize = index < 0 ? QString() : paperSize;
    // An unchanged menu index emits no signal, so the filter is run here as well; when the index
    // did change, it runs a second time.
    filterLabels();
}

void LabelSelectViewController::filterLabels()
{
    view();
    const QString text = m_searchField->text();
    // The cast holds because loadView puts a LabelTemplateFilterModel into m_proxy; the header
    // knows just its base class.
    auto* proxy = static_cast<LabelTemplateFilterModel*>(m_proxy);
    if (text.trimmed().isEmpty() && m_selectedPaperSize.isEmpty()) {
        // Nothing to filter by: every template, and the stored filters stay as they were.
        proxy->setFilter(QString(), QString());
    } else {
        proxy->setFilter(text, m_selectedPaperSize);
        if (const auto document = databaseDocument()) {
            if (const auto settings = document->documentDefaults()) {
                // At least one filter is in use here. An empty one is written as an invalid
                // QVariant rather than as an empty string.
                settings->setObject(m_selectedPaperSize.isEmpty() ? QVariant() : QVariant(m_selectedPaperSize),
                                    kPageSizeFilterKey);
                settings->setObject(text.isEmpty() ? QVariant() : QVariant(text), kLabelFilterKey);
            }
        }
    }
    if (m_proxy->rowCount() > 0) {
        // Selecting the first row again still copies its template: the filter may have
        // changed which template that is.
        m_tableView->selectionModel()->clearSelection();
        selectRow(0);
    } else {
        m_tableView->selectionModel()->clearSelection();
        showPreviewOf(nullptr);
        m_detailsLabel->clear();
    }
}

QList<QVariantMap> LabelSelectViewController::arrangedTemplates() const
{
    QList<QVariantMap> arranged;
    // Before the view is loaded there is no proxy, and the result is an empty list.
    if (!m_proxy)
        return arranged;
    for (int row = 0; row < m_proxy->rowCount(); ++row)
        arranged.append(m_proxy->index(row, 0).data(kLabelSelectTemplateRole).toMap());
    return arranged;
}

void LabelSelectViewController::selectRow(int row)
{
    view();
    // Rows count in the filtered table; one outside it is ignored and the selection stays.
    if (row < 0 || row >= m_proxy->rowCount())
        return;
    m_tableView->selectionModel()->select(m_proxy->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The current index is what the arrow keys move from, so it has to follow the selected row.
    m_tableView->setCurrentIndex(m_proxy->index(row, 0));
}

void LabelSelectViewController::tableViewSelectionDidChange()
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    // Clearing the selection in filterLabels also ends up here, without rows, and must not touch
    // the preview.
    if (rows.isEmpty() || !m_selectedLabelLayout)
        return;
    const QVariantMap entry = rows.first().data(kLabelSelectTemplateRole).toMap();
    // Overwrites the same scratch object for each selection, so a holder of selectedLabelLayout()
    // sees the new geometry too.
    LabelTemplate::applyToLayout(entry, *m_selectedLabelLayout);
    const QString orientation = entry.value(QStringLiteral("page_orientation")).toString();
    m_pageOrientation = orientation.isEmpty() ? QString() : qv::localized(orientation.toUtf8().constData());
    // The label numbers in the preview depend on these two settings, which come from the designed
    // layout.
    if (m_theLayout) {
        m_selectedLabelLayout->setHasMultipleRecordsPerPage(m_theLayout->hasMultipleRecordsPerPage());
        m_selectedLabelLayout->setValueForKey(QStringLiteral("labelPrintDirection"),
                                              m_theLayout->labelPrintDirection());
    }
    showPreviewOf(m_selectedLabelLayout);
    const QString units = m_selectedLabelLayout->labelUnits() == u"mm" ? qv::localized("mm") : qv::localized("in");
    // Passing all the texts in one arg() call replaces the places in a single pass, so a "%2"
    // inside a product description stays as it is. Columns come before rows: 3 across and 8 down
    // reads "3 × 8 labels".
    m_detailsLabel->setText(qv::localized("%1\n%2 × %3 labels, %4 %5\n%6")
                                .arg(entry.value(QStringLiteral("product_description")).toString(),
                                     QString::number(m_selectedLabelLayout->labelColumns()),
                                     QString::number(m_selectedLabelLayout->labelRows()),
                                     entry.value(QStringLiteral("size_description")).toString(), units,
                                     m_pageOrientation));
}

void LabelSelectViewController::showPreviewOf(const std::shared_ptr<QVFormLayout>& layout)
{
    if (!m_labelPreview)
        return;
    m_labelPreview->setLabelLayout(layout);
    // The pointer is often the one the preview already has, with new geometry behind it, so a
    // repaint is asked for explicitly.
    m_labelPreview->update();
}

void LabelSelectViewController::selectLabel()
{
    // The delegate gets a reference to the scratch layout, whose changes are discarded with this
    // controller while it is still new, so the values wanted later have to be copied during the
    // call.
    if (m_delegate && m_selectedLabelLayout)
        m_delegate->didSelectLabelLayout(*m_selectedLabelLayout);
}
