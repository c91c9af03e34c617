/*
 * Keeps the detail side of a workspace in step with the current selection: it shows a record in
 * either a layout or the default record editor, and swaps in a placeholder when no record or
 * several are selected. Handlers for posted notifications drive it. A form change installs a new
 * m_selection, a record selection then fills and shows a pane, and the placeholder handler hides
 * both panes again. Going back, stepping through records and choosing a record colour are posted
 * as notifications for others to act on, while favourites and zoom levels are stored directly.
 */
#include "mainwindow/workspace/SelectedFormSplitViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "mainwindow/search/WorkspaceSearchController.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/CWColorWell.h"

#include <QtCore/QLocale>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>

namespace WSN = QVWorkspaceNotifications;

namespace {

// Both keys end in a document id, the form's here and the layout's below, so each form remembers
// its own layout and each layout its own zoom.
const QString kSelectedLayoutIdFormat = QStringLiteral("selected-layout-id-%1");
const QString kZoomLevelFormat = QStringLiteral("zoomlevel-%1");

// Column comes first: column 2, row 0 gives "(2,0)". Entries of m_colors are looked up by this
// exact text, so a change of format must be made wherever that table is filled.
QString paletteKey(int column, int row)
{
    return QStringLiteral("(%1,%2)").arg(column).arg(row);
}

// The accent colour of the platform theme.
QColor accentColour()
{
    // Read from the palette on each call, so a changed theme shows the next time a placeholder
    // image is drawn.
    return QApplication::palette().color(QPalette::Highlight);
}

} // namespace

// --- A new form or search ---

void SelectedFormSplitViewController::handleFormChanged(const qv::Notification& note)
{
    // 1. The record editor is made again for the new form.
    if (m_recordPane) {
        // The view is taken out of its parent widget before the pane is released, so the splitter
        // no longer holds it.
        if (QWidget* v = m_recordPane->paneView())
            v->setParent(nullptr);
        m_recordPane.reset();
    }

    // 2.
    m_previousSelectedForm = m_selection ? m_selection->selectedForm() : nullptr;
    // formEntrySelected skips a layout whose id equals this one. Clearing it makes the first
    // record of the new form select its layout afresh.
    m_previousLayoutID.clear();

    // 3. The posted selection, else the bottom of the stack.
    const auto document = databaseDocument();
    const auto stack = document ? document->selectionStack() : nullptr;
    auto posted = note.userInfo.value(WSN::selectionKey).value<std::shared_ptr<QVSelection>>();
    // The old selection is replaced only here, because the previous form above had to be read from
    // it first.
    setSelection(posted ? posted : (stack ? stack->firstObject() : nullptr));

    // 4. A new form from the sidebar reloads the list; a form the list chose itself does not,
    // nor does the selection a new list was just built with (it loaded for it already).
    const bool listHasIt = m_selection && m_selection == m_listBuiltForSelection;
    // The marker counts for one notification only. It is compared before being cleared, so a later
    // change back to the same selection reloads the list as usual.
    m_listBuiltForSelection.reset();
    // The mere presence of the key stops the reload; its value is not looked at.
    if (!note.userInfo.contains(WSN::updateListViewKey) && m_listPane && !listHasIt) {
        m_listPane->setFormStructureChanged(true);
        m_listPane->formSelectionChanged(m_selection);
    }
    // The search of the old form ends with it: scope, rules and the scope bar.
    if (m_search)
        m_search->formChanged(note.userInfo);

    // 5.
    if (m_listPane)
        m_listPane->workspaceSelectionChanged(m_selection);

    // 6. No layouts for the pseudo forms.
    const auto original = m_selection ? m_selection->originalSelectedForm() : nullptr;
    // The original form is tested, not the currently selected one. With no selection, original is
    // null and the add button stays available.
    const bool pseudo = original && (original->documentID() == favouritesFormID
                                     || original->documentID() == alertsFormID);
    m_tabBar->setShowAddTabButton(!pseudo);
    addDefaultTabs();

    // 7.
    applyBackButton();

    // 8.
    if (!m_selection || m_selection->recordCount() < 1)
        setNavigatorLabel(QString());
    else
        setNavigatorLabel(qv::localized("%1 of %2")
                              .arg(m_selection->selectedRecordNumber() + 1)
                              .arg(QLocale().toString(m_selection->recordCount())));

    // 9.
    if (m_selection)
        setupDividerPosition();
}

// m_wentBackOneForm records that the button may be showing. At depth 2 the button is shown and the
// flag set; back at depth 1 the flag is cleared and the button hidden; another call at depth 1
// changes nothing.
void SelectedFormSplitViewController::applyBackButton()
{
    const auto document = databaseDocument();
    const auto stack = document ? document->selectionStack() : nullptr;
    if (stack && stack->count() > 1) {
        m_formBackButton->show();
        m_wentBackOneForm = true;
    } else if (m_wentBackOneForm) {
        m_wentBackOneForm = false;
        m_formBackButton->hide();
    }
}

void SelectedFormSplitViewController::showBackButton()
{
    applyBackButton();
}

bool SelectedFormSplitViewController::isFormBackButtonVisible() const
{
    // isHidden tells whether the button itself was hidden, so the answer holds even while the
    // window is not on screen, where isVisible would be false.
    return m_formBackButton && !m_formBackButton->isHidden();
}

void SelectedFormSplitViewController::backOneForm()
{
    if (QWidget* w = alertParent())
        w->setFocus();
    // The stack is not touched here. Setting the flag lets applyBackButton hide the button once
    // the stack is down to one selection.
    m_wentBackOneForm = true;
    qv::NotificationCenter::defaultCenter().post(
        WSN::backOneForm, m_listPane ? m_listPane->paneController() : nullptr);
}

// --- A record was selected ---

void SelectedFormSplitViewController::formEntrySelected(const qv::Notification& note)
{
    Q_UNUSED(note);
    // 1.
    m_tabStrip->show();
    m_layoutButtonsView->show();

    // 2. The linked list's own selection while it shows a parent's links.
    const auto document = databaseDocument();
    const auto stack = document ? document->selectionStack() : nullptr;
    if (stack) {
        const bool linked = m_listPane && m_listPane->linkedFromFormEntry();
        const auto chosen = linked ? stack->lastObject() : stack->firstObject();
        // The selection is replaced only when it is a different object, so stepping through
        // records of one form does not install it again.
        if (chosen && chosen != m_selection)
            setSelection(chosen);
    }

    // 3.
    m_noRecordsView->hide();
    m_showingNoRecordsView = false;
    m_recordNavigator->setEnabled(true);
    m_colorWell->hide();

    // 4. The layout remembered for the form, unless the search covers all forms.
    const auto form = selectedForm();
    const auto d = defaults();
    // Records of every form are shown in the default record editor: another form's remembered
    // layout would show the wrong fields.
    const bool allForms = m_search && m_search->isSearchingAllForms();
    // An empty id stands for several cases: no form, no defaults, a search over all forms, or
    // nothing stored yet. They all lead to the default record editor below.
    const QString storedID = (form && d && !allForms)
        ? d->objectForKey(kSelectedLayoutIdFormat.arg(form->documentID())).toString()
        : QString();
    if (!storedID.isEmpty()) {
        std::shared_ptr<QVFormLayout> found;
        for (const auto& layout : form->layouts()) {
            if (layout && layout->documentID() == storedID) {
                found = layout;
                break;
            }
        }
        if (found) {
            // Moving between records that use the same layout skips the selection and only hands
            // over the new record further down.
            if (found->documentID() != m_previousLayoutID) {
                selectLayout(found);
                m_previousLayoutID = found->documentID();
            }
        } else {
            // The stored id matches none of the form's layouts, as after the layout was deleted,
            // so the default is used.
            selectDefaultLayout();
        }
        // A layout pane takes precedence over the record editor, and when both exist the editor is
        // hidden so that only one shows.
        if (m_layoutPane) {
            m_layoutPane->recordSelected(m_selection);
            m_layoutPane->paneView()->show();
        } else if (m_recordPane) {
            m_recordPane->recordSelected(m_selection);
            m_recordPane->paneView()->show();
        }
        if (m_layoutPane && m_recordPane)
            m_recordPane->paneView()->hide();
    } else {
        // 5. The default record editor.
        if (!m_recordPane)
            selectDefaultLayout();
        else
            m_recordPane->recordSelected(m_selection);
        if (m_recordPane)
            m_recordPane->paneView()->show();
        QPointer<SelectedFormSplitViewController> weak(this);
        qv::DispatchQueue::main().async([weak] {
            // Both panes are tested again when the block runs, since a form change in between may
            // have released the record editor. The layout is hidden only if there is an editor to
            // take its place.
            if (weak && weak->m_layoutPane && weak->m_recordPane)
                weak->m_layoutPane->paneView()->hide();
        });
    }

    // 6.
    if (m_listPane) {
        m_isRecordsListViewShowingColumnView = m_listPane->showColumnTableView();
        // The splitter setting covers all its children, so the answer for index 1 decides for
        // every one of them.
        m_splitView->setChildrenCollapsible(canCollapseSubview(1));
    }

    // 7.
    const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
    m_favouriteTag->setVisible(record && record->isFavourite());
    toggleFavouriteButtonImage();
    updateRecordNavigator();
}

// --- No record, or several ---

void SelectedFormSplitViewController::setNoRecordsImage(const QImage& image)
{
    m_noSelectionImage->setPixmap(QPixmap::fromImage(image));
}

void SelectedFormSplitViewController::noRecordSelected(const qv::Notification& note)
{
    // 1.
    if (m_selection)
        m_selection->setSelectedFormEntry(nullptr);

    // 2.
    if (m_recordPane)
        m_recordPane->paneView()->hide();
    if (m_layoutPane)
        m_layoutPane->paneView()->hide();
    m_layoutButtonsView->hide();
    m_tabStrip->hide();
    m_colorWell->hide();

    // 3.
    const QColor tint = accentColour();

    // 4.
    const QVariant countValue = note.userInfo.value(WSN::selectedRecordCountKey);
    // A notification without a count is treated as zero, that is, as no selection.
    const qint64 count = countValue.isValid() ? countValue.toLongLong() : 0;
    if (count > 0) {
        m_recordCountLabel->setText(qv::localized("%1 records selected").arg(count));
        // The well was hidden a few lines up and returns only for a positive count, as a colour is
        // offered for a selection of several records.
        m_colorWell->show();
    } else if (count == 0) {
        m_recordCountLabel->setText(QLocale().toLower(qv::localized("no records selected")));
    }

    // 5.
    const QString primaryKey = note.userInfo.value(WSN::primaryKeyKey).toString();
    const qreal ratio = m_noSelectionImage->devicePixelRatioF();
    // The two pseudo forms are tested before the count, and their texts replace the label set in
    // step 4, so this step has to come after it.
    if (primaryKey == alertsFormID) {
        setNoRecordsImage(AppKitUtilities::noAlertsImage(tint).toImage(ratio));
        m_recordCountLabel->setText(qv::localized("no records with alerts"));
        m_noSelectionSubtitle->setText(qv::localized(
            "To create an alert, add a Date & Time field to your form. Then set the alert by "
            "editing the field's value."));
    } else if (primaryKey == favouritesFormID) {
        setNoRecordsImage(AppKitUtilities::noFavouritesImage(tint).toImage(ratio));
        m_recordCountLabel->setText(qv::localized("no favorite records"));
        m_noSelectionSubtitle->setText(qv::localized(
            "Click on the star button on any record to add it to your favorites list."));
    } else if (count != 0) {
        setNoRecordsImage(AppKitUtilities::multiSelectRecordsImage(tint).toImage(ratio));
        m_noSelectionSubtitle->setText(qv::localized("select a background colour for your records"));
    } else {
        setNoRecordsImage(AppKitUtilities::noRecordSelectedImage(tint).toImage(ratio));
        m_noSelectionSubtitle->setText(QString());
    }

    // 6.
    m_noRecordsView->show();
    m_noRecordsView->raise();
    // formEntrySelected reverses this state: it hides the placeholder, clears the flag and enables
    // the navigator again.
    m_showingNoRecordsView = true;
    m_recordNavigator->setEnabled(false);
}

bool SelectedFormSplitViewController::isShowingNoRecordsView() const
{
    return m_showingNoRecordsView;
}

QString SelectedFormSplitViewController::recordCountText() const
{
    return m_recordCountLabel->text();
}

QString SelectedFormSplitViewController::noSelectionSubtitleText() const
{
    return m_noSelectionSubtitle->text();
}

bool SelectedFormSplitViewController::isColorWellVisible() const
{
    return !m_colorWell->isHidden();
}

bool SelectedFormSplitViewController::isFavouriteTagVisible() const
{
    return !m_favouriteTag->isHidden();
}

// --- Record navigator ---

void SelectedFormSplitViewController::recordNavigatorAction(int segment)
{
    // Segments 0 and 2 step back and forward. Any other segment posts nothing and just refreshes
    // the label.
    if (segment == 0)
        qv::NotificationCenter::defaultCenter().post(WSN::previousRecord, windowController());
    else if (segment == 2)
        qv::NotificationCenter::defaultCenter().post(WSN::nextRecord, windowController());
    updateRecordNavigator();
}

void SelectedFormSplitViewController::setNavigatorLabel(const QString& text)
{
    m_recordPositionLabel->setText(text);
}

QString SelectedFormSplitViewController::navigatorLabel() const
{
    return m_recordPositionLabel->text();
}

void SelectedFormSplitViewController::updateRecordNavigator()
{
    QPointer<SelectedFormSplitViewController> weak(this);
    // The label is worked out in a later turn of the main queue, from the selection as it is then.
    // The weak pointer covers the controller being destroyed before that.
    qv::DispatchQueue::main().async([weak] {
        if (!weak || !weak->m_selection)
            return;
        const auto& selection = weak->m_selection;
        if (selection->recordCount() < 1) {
            weak->setNavigatorLabel(QString());
            return;
        }
        // Without a selected record there is no position to show: a label kept from before
        // would give a count the list no longer has (after a delete, say).
        const auto record = selection->selectedFormEntry();
        // The index counts from 0 and -1 means no position. Index 4 in a list of 1200 reads "5 of
        // 1,200" in an English locale, and -1 leaves the label empty.
        const qsizetype index =
            record && weak->m_listPane ? weak->m_listPane->indexOfRecord(record) : -1;
        // A record that is not listed (filtered out, or from another list) has no position.
        weak->setNavigatorLabel(index < 0 ? QString()
                                          : qv::localized("%1 of %2")
                                                .arg(index + 1)
                                                .arg(QLocale().toString(selection->recordCount())));
    });
}

// --- Favourites ---

void SelectedFormSplitViewController::toggleFavouriteButtonImage()
{
    const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
    // Having no record gives the hollow star, the same as a record that is not a favourite.
    const bool on = record && record->isFavourite();
    m_favouriteButton->setText(on ? QStringLiteral("★") : QStringLiteral("☆"));
    m_favouriteButton->setObjectName(on ? QStringLiteral("favourite-on")
                                        : QStringLiteral("favourite-off"));
}

void SelectedFormSplitViewController::favouriteAction()
{
    const auto record = m_selection ? m_selection->selectedFormEntry() : nullptr;
    if (!record)
        return;
    // Kept in a variable because the record's own flag changes on the next line, while the undo
    // and the choice of error text below still need the intended value.
    const bool wanted = !record->isFavourite();
    record->setIsFavourite(wanted);
    QVError error;
    if (!record->save(&error)) {
        // The mark was not stored: show what is stored, and say why.
        record->setIsFavourite(!wanted);
        toggleFavouriteButtonImage();
        reportError(wanted ? qv::localized("The record could not be added to your favorites.")
                           : qv::localized("The record could not be removed from your favorites."),
                    error.message());
        return;
    }
    // Posted only after a successful save, so observers are not told of a mark that was undone.
    qv::NotificationCenter::defaultCenter().post(WSN::favouriteUpdated, windowController());
    toggleFavouriteButtonImage();
}

// --- Zoom ---

void SelectedFormSplitViewController::zoomView(int index)
{
    // An index outside the list is ignored, including the -1 a combo box gives when it has no
    // current item.
    if (index < 0 || index >= m_zoomLevels.size())
        return;
    const double level = m_zoomLevels.at(index);
    if (m_layoutPane)
        m_layoutPane->setMagnification(level);
    // A zoom belongs to a layout; without one there is nothing to remember it by.
    const auto layout = m_selection ? m_selection->selectedLayout() : nullptr;
    const auto d = defaults();
    // The magnification has already been applied by now; only remembering it is skipped.
    if (!layout || !d)
        return;
    d->setFloat(level, kZoomLevelFormat.arg(layout->documentID()));
}

// --- Record colour ---

QColor SelectedFormSplitViewController::colorAtColumnRow(int column, int row) const
{
    // A pair without an entry gives a default QColor, which is invalid and which colorWellAction
    // would ignore.
    return m_colors.value(paletteKey(column, row));
}

void SelectedFormSplitViewController::colorWellAction(const QColor& colour)
{
    if (!colour.isValid())
        return;
    const QColor rgb = colour.toRgb();
    // Alpha separates "clear" from black: 0,0,0 with alpha 0 is sent as "clear", while opaque
    // black has alpha 255 and is sent as a hex value.
    const QString text = (rgb.red() == 0 && rgb.green() == 0 && rgb.blue() == 0 && rgb.alpha() == 0)
                             ? QStringLiteral("clear")
                             : AppKitUtilities::hexFromColor(rgb);
    qv::NotificationCenter::defaultCenter().post(WSN::recordColourChanged,
                                                 static_cast<QObject*>(databaseDocument().get()),
                                                 {{WSN::colourKey, text}});
}

// Which well asks makes no difference, since the lookup uses the controller's one palette.
QColor SelectedFormSplitViewController::colorAtColumn(CWColorWell*, unsigned column, unsigned row)
{
    return colorAtColumnRow(int(column), int(row));
}
