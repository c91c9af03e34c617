/*
 * Shows the records linked to one field of a record, either as a list or as the text of a single
 * record, on two pages of a stack. The field decides which page is used, and the field and record
 * together decide what reload() fetches. The result is kept in m_linkedFormEntries, which feeds
 * the table model, the to-one text, the labels and the buttons. Field and record may be set before
 * the view is loaded, since the refresh methods return early or skip widgets that do not exist
 * yet. Once loaded, setupView() can be run again whenever columns or settings change.
 */
#include "recordeditor/links/LinkedFormViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/DocumentWindow.h"
#include "base/MainWindowNotifications.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/links/FormCellController.h"
#include "recordeditor/links/LinkedFormTableModel.h"
#include "recordlist/FieldSelectorViewController.h"
#include "grid/SGTableGrid.h" // the list header needs the grid complete
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVPopover.h"
#include "widgets/QVTableView.h"
#include "widgets/SynchroScrollView.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

// The tip doubles as the accessible name, because a bare glyph says nothing to a screen reader.
QToolButton* LinkedFormViewController::makeToolButton(const QString& glyph, const QString& tip,
                                                      const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(glyph);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setFixedSize(22, 20);
    return button;
}

// Fills four places in a fixed order: select, add, view, unlink. updateButtons() and the accessors
// such as checkmarkButton() rely on these positions. The array is captured by reference in the
// first connection, so it must live as long as the controller, as the two member arrays do.
void LinkedFormViewController::makeRecordButtons(QPointer<QAbstractButton> (&buttons)[4], QWidget* page,
                                                 const QStringList& names, const QString& unlinkTip)
{
    buttons[0] = makeToolButton(QStringLiteral("✓"), qv::localized("Select Records to Link"), names[0], page);
    buttons[1] = makeToolButton(QStringLiteral("+"), qv::localized("Add Linked Record"), names[1], page);
    buttons[2] = makeToolButton(QStringLiteral("→"), qv::localized("View Linked Record"), names[2], page);
    buttons[3] = makeToolButton(QStringLiteral("−"), unlinkTip, names[3], page);
    connect(buttons[0], &QAbstractButton::clicked, this, [this, &buttons] { selectLinkedRecords(buttons[0]); });
    connect(buttons[1], &QAbstractButton::clicked, this, [this] { addLinkedRecord(); });
    connect(buttons[2], &QAbstractButton::clicked, this, [this] { viewLinkedForm(); });
    connect(buttons[3], &QAbstractButton::clicked, this, [this] { deleteLinkedRecord(); });
}

// The models exist from the start, as setField() and setLinkedFormEntries() use them without a
// check, possibly before the view is loaded.
LinkedFormViewController::LinkedFormViewController()
{
    m_model = new LinkedFormTableModel(this);
    m_footerModel = new LinkedFormFooterModel(m_model, this);
}

// Cuts the ties through which others could still call back: the notification observers, the
// footer's synchronised scrolling and the header's delegate. The popovers are closed after that,
// while the members are still intact.
LinkedFormViewController::~LinkedFormViewController()
{
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<const QObject*>(this));
    if (m_footerScroll)
        m_footerScroll->stopSynchronizing();
    if (m_header)
        m_header->setDelegate(nullptr);
    closePicker();
    if (m_fieldsPopover)
        m_fieldsPopover->close();
}

// Sets the document on the model before the link field. Records are not fetched here;
// setFormEntry() or reload() does that.
void LinkedFormViewController::setField(const std::shared_ptr<QVField>& field)
{
    m_field = field;
    m_model->setDatabaseDocument(databaseDocument());
    m_model->setLinkField(field);
}

std::shared_ptr<QVForm> LinkedFormViewController::linkedForm() const
{
    return m_field ? m_field->linkToForm() : nullptr;
}

// Without a field the kind is empty and the single page is used.
bool LinkedFormViewController::isListPresentation() const
{
    const QString kind = m_field ? m_field->linkToFormType() : QString();
    return kind == u"toMany" || kind == u"manyToMany";
}

// True for a reverse link unless it is many-to-many. This is a separate question from
// isListPresentation(): a from_form field of kind toMany answers true to both, so callers that act
// on one record test hasSingleParent() first.
bool LinkedFormViewController::hasSingleParent() const
{
    return m_field && m_field->fieldType() == u"from_form" &&
           m_field->linkToFormType() != u"manyToMany";
}

// Cached calculation results of the linked form are cleared for the new record. A to-one link is
// fetched and shown at once; for a list only the record is stored, and the rows come through
// reload() or setLinkedFormEntries().
void LinkedFormViewController::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    m_formEntry = record;
    if (const auto form = linkedForm())
        form->setCachedCalcResultsByField({});
    if (!isListPresentation()) {
        dropCache();
        reload();
        populateToOneRelationship();
        updateButtons();
    }
}

// Single point through which the list changes, so that table, count and buttons agree. The to-one
// text is not redrawn here, so callers follow up with populateToOneRelationship() where it
// matters.
void LinkedFormViewController::setLinkedFormEntries(const std::shared_ptr<const RecordList>& records)
{
    m_linkedFormEntries = records;
    m_model->setRecords(records);
    updateLabels();
    updateButtons();
}

void LinkedFormViewController::setParentViewController(RecordEditViewController* editor)
{
    m_parentViewController = editor;
}

void LinkedFormViewController::setValueFontOverride(const std::optional<QFont>& font,
                                                    const QColor& colour)
{
    m_valueFont = font;
    m_valueColour = colour;
}

// Ends with a list that is empty rather than null, whether the record or field is missing or the
// record returns nothing. It may be given the cached list, so call dropCache() first when the
// stored links have changed.
void LinkedFormViewController::reload()
{
    if (!m_formEntry || !m_field) {
        setLinkedFormEntries(std::make_shared<const RecordList>());
        return;
    }
    // The record keeps its cache of the list only while someone holds it: this view does.
    auto records = m_formEntry->linkedRecordsForField(m_field);
    setLinkedFormEntries(records ? records : std::make_shared<const RecordList>());
}

void LinkedFormViewController::dropCache()
{
    if (m_formEntry && m_field)
        m_formEntry->removeLinkedRecordsForFieldID(m_field->documentID());
}

// Builds both pages at once, whichever the field needs, so updateButtons() can address both sets
// of buttons as soon as the view is loaded. The document is set on the model again, as it may not
// have been known when setField() ran.
QWidget* LinkedFormViewController::loadView()
{
    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("LinkedFormView"));
    m_listPage = buildListPage();
    m_singlePage = buildSinglePage();
    m_stack->addWidget(m_listPage);
    m_stack->addWidget(m_singlePage);
    m_model->setAlertWindow(m_stack);
    m_model->setDatabaseDocument(databaseDocument());
    return m_stack;
}

QWidget* LinkedFormViewController::buildSinglePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("linkFromContainerView"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_linkFromText = new QLabel(page);
    m_linkFromText->setObjectName(QStringLiteral("linkFromTextView"));
    m_linkFromText->setTextFormat(Qt::RichText);
    m_linkFromText->setWordWrap(true);
    m_linkFromText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_linkFromText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Takes the height left over, keeping the buttons at the bottom of the page.
    m_linkFromText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_linkFromText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    makeRecordButtons(m_singleButtons, page,
                      {QStringLiteral("linkFromCheckmarkButton"), QStringLiteral("linkFromAddButton"),
                       QStringLiteral("linkFromViewFormButton"), QStringLiteral("linkFromDeleteButton")},
                      qv::localized("Unlink Record"));
    for (auto& button : m_singleButtons)
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

void LinkedFormViewController::viewDidLoad()
{
    setupView();
    auto& center = qv::NotificationCenter::defaultCenter();
    const auto document = databaseDocument();
    if (document) {
        // Limited to the print notification from this document's own window controller, so
        // printing in another document leaves these fields alone. The destructor removes both
        // observers through the same this pointer.
        center.addObserver(static_cast<const QObject*>(this), QVMainWindowNotifications::willPrintRecord,
                           static_cast<const QObject*>(document->mainWindowController()),
                           [this](const qv::Notification&) { updateFieldPrintProperties(); });
        center.addObserver(static_cast<const QObject*>(this), RecordListNotifications::customizedForm,
                           document.get(), [this](const qv::Notification&) {
                               m_model->reloadColumns();
                               setupView();
                           });
    }
}

// Picks the page for the field and fills it. It runs on loading, after the form has been
// customized and when the column chooser closes, so it has to stand being repeated.
void LinkedFormViewController::setupView()
{
    if (m_isDeallocating || !isViewLoaded())
        return;
    if (!isListPresentation()) {
        m_stack->setCurrentWidget(m_singlePage);
        populateToOneRelationship();
    } else {
        m_stack->setCurrentWidget(m_listPage);
        m_footerScroll->setSynchronizedScrollView(m_table);
        // These three go in order: the header gets its columns first, the footer then copies them,
        // and the row height and labels come last.
        createTable();
        createFooterTable();
        refreshTable();
    }
    updateButtons();
    // On paper controls and scroll bars would only take up room.
    if (m_isPrinting) {
        for (auto& button : m_listButtons)
            button->hide();
        for (auto& button : m_singleButtons)
            button->hide();
        m_showCalculationsButton->hide();
        m_recordCountLabel->hide();
        m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    const auto form = linkedForm();
    const auto document = databaseDocument();
    // Any missing piece, be it form, document or defaults, counts as hidden.
    const bool visible = form && document && document->documentDefaults() &&
                         document->documentDefaults()->boolForKey(QStringLiteral("calcs-row-visible-") +
                                                                  form->documentID());
    if (visible)
        showCalculations();
    else
        hideCalculations();
}

// Writes the first linked record's summary into the label. The label is cleared first, so a
// missing form, a missing record or an empty summary leaves it blank instead of showing the
// previous record.
void LinkedFormViewController::populateToOneRelationship()
{
    if (!m_linkFromText)
        return;
    m_linkFromText->clear();
    const auto document = databaseDocument();
    const auto form = linkedForm();
    const auto record =
        m_linkedFormEntries && !m_linkedFormEntries->isEmpty() ? m_linkedFormEntries->first() : nullptr;
    if (!form || !record)
        return;
    const auto fonts = FormCellController::summaryFonts(document.get(), m_valueFont);
    const auto text = form->valueStringForFormEntry(record, false, fonts.first, fonts.second, false);
    if (!text || text->isEmpty())
        return;
    if (!m_valueColour.isValid()) {
        // Without a colour of its own the text follows the view's palette (light or dark).
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                QTextCharFormat format = fragment.charFormat();
                // Only the colour is taken out of a copy of the fragment's format, so bold, size
                // and the like survive when the copy is set back.
                format.clearForeground();
                QTextCursor cursor(text.get());
                cursor.setPosition(fragment.position());
                // Selects exactly this fragment: position 5 with length 3 selects from 5 to 8.
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
    }
    QString html = text->toHtml();
    if (m_valueColour.isValid())
        html = QStringLiteral("<div style=\"color:%1\">%2</div>").arg(m_valueColour.name(), html);
    m_linkFromText->setText(html);
}

// Select and add need only a linked form. View and unlink also need a target: a selected row on
// the list page, any record on the single page. Both pages are updated, so a change of page needs
// no extra care.
void LinkedFormViewController::updateButtons()
{
    if (!isViewLoaded())
        return;
    const bool linkable = bool(linkedForm());
    const bool hasRecords = m_linkedFormEntries && !m_linkedFormEntries->isEmpty();
    const bool rowSelected = !selectedRows().isEmpty();
    for (int i = 0; i < 2; ++i) {
        m_listButtons[i]->setEnabled(linkable);
        m_singleButtons[i]->setEnabled(linkable);
    }
    m_listButtons[2]->setEnabled(linkable && rowSelected);
    m_listButtons[3]->setEnabled(linkable && rowSelected);
    m_singleButtons[2]->setEnabled(linkable && hasRecords);
    m_singleButtons[3]->setEnabled(linkable && hasRecords);
}

// Gives the button on the page in use, or null before the view is loaded. The three accessors
// below work the same way.
QAbstractButton* LinkedFormViewController::checkmarkButton() const
{
    return isListPresentation() ? m_listButtons[0] : m_singleButtons[0];
}

QAbstractButton* LinkedFormViewController::addButton() const
{
    return isListPresentation() ? m_listButtons[1] : m_singleButtons[1];
}

QAbstractButton* LinkedFormViewController::viewButton() const
{
    return isListPresentation() ? m_listButtons[2] : m_singleButtons[2];
}

QAbstractButton* LinkedFormViewController::deleteButton() const
{
    return isListPresentation() ? m_listButtons[3] : m_singleButtons[3];
}

void LinkedFormViewController::refreshTable()
{
    if (!m_table)
        return;
    m_model->setValueFont(m_valueFont);
    m_lineHeight = rowHeight();
    // One default height for all rows, so no row has to be measured however long the list is.
    m_table->verticalHeader()->setDefaultSectionSize(int(m_lineHeight));
    updateLabels();
}

// Also runs when the model reports new summaries. The footer draws from the same model, so it is
// repainted along with the texts.
void LinkedFormViewController::updateLabels()
{
    m_linkedFormRowCount = m_linkedFormEntries ? m_linkedFormEntries->size() : 0;
    if (m_recordCountLabel)
        m_recordCountLabel->setText(LinkedFormTableModel::countText(m_linkedFormRowCount));
    if (m_calculationLabel)
        m_calculationLabel->setText(m_model->calculationText());
    if (m_footerTable)
        m_footerTable->viewport()->update();
}

// Row numbers in ascending order, or none for a to-one link. The selection model promises no such
// order, and viewLinkedForm() relies on the first being the topmost.
QList<int> LinkedFormViewController::selectedRows() const
{
    QList<int> rows;
    if (!m_table || !m_table->selectionModel() || !isListPresentation())
        return rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Prefers the editor's window and falls back on this view's own. Returns null when neither view is
// loaded.
QWidget* LinkedFormViewController::windowForAlerts() const
{
    // This document's window, never whichever window happens to be active.
    if (m_parentViewController && m_parentViewController->isViewLoaded())
        return m_parentViewController->view()->window();
    return isViewLoaded() ? const_cast<LinkedFormViewController*>(this)->view()->window() : nullptr;
}

// Posted with the selection as its object, so observers that registered for that selection are the
// ones addressed.
void LinkedFormViewController::postFieldValueChanged()
{
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::fieldValueChanged,
                                                 m_selection.get());
}

// The cell reloads its records at once, while the editor recomputes its rows at the next turn,
// after the current action has finished. The editor may be gone by then, hence the guarded
// pointer.
void LinkedFormViewController::resizeHostRow()
{
    if (m_currentCellController)
        m_currentCellController->reloadRecords();
    if (m_parentViewController) {
        QPointer<RecordEditViewController> editor = m_parentViewController;
        QMetaObject::invokeMethod(
            editor, [editor] {
                if (editor)
                    editor->resizeRows();
            },
            Qt::QueuedConnection);
    }
}
