// The preferences window itself: its panes, the general settings and closing.
#include "biometrics/Biometrics.h"
#include "preferences/PreferencesWindowController.h"

#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/MGPreferencePanel.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "mainwindow/MainWindowController.h"
#include "base/MainWindowNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVConstants.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"
#include "widgets/CWColorGridView.h"
#include "widgets/CWColorWell.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <chrono>

namespace MWN = QVMainWindowNotifications;

namespace {

// Read by windowDidLoad and written by doneAction; both use this constant so that the two
// spellings can't drift apart.
const QString kBackupsCountKey = QStringLiteral("recent-backups-count");

// Escape is the window's cancel operation; closing the window any other way is not.
class PreferencesDialog : public QDialog
{
public:
    using QDialog::QDialog;
    // Set by loadWindow to run cancelOperation. While it is empty, Escape takes QDialog's own
    // route.
    std::function<void()> onEscape;

protected:
    // QDialog answers Escape with reject(), which would close the window without passing through
    // doneAction. The plain key is caught here and returns before the base class sees it; other
    // keys, and Escape with a modifier, go on to QDialog.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onEscape) {
            onEscape();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

// The function-local static is built on first call, so a factory may be installed at any point of
// start-up without depending on static initialisation order. It returns a reference because
// setListsPaneFactory assigns through it.
PreferencesPaneFactory& listsPaneFactory()
{
    static PreferencesPaneFactory factory;
    return factory;
}

PreferencesPaneFactory& syncPaneFactory()
{
    static PreferencesPaneFactory factory;
    return factory;
}

// The returned widget has no parent; the caller must put it in a layout, as embedPanes does, for
// it to gain an owner.
QWidget* placeholderPane(const QString& text)
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    auto* label = new QLabel(text, view);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    view->setMinimumSize(460, 240);
    return view;
}

} // namespace

// The factory is consulted once per window, in embedPanes while the window loads. Installing one
// later changes the next window, not one already built.
void PreferencesWindowController::setListsPaneFactory(PreferencesPaneFactory factory)
{
    listsPaneFactory() = std::move(factory);
}

bool PreferencesWindowController::hasListsPaneFactory()
{
    return bool(listsPaneFactory());
}

bool PreferencesWindowController::hasSyncPaneFactory()
{
    return bool(syncPaneFactory());
}

void PreferencesWindowController::setSyncPaneFactory(PreferencesPaneFactory factory)
{
    syncPaneFactory() = std::move(factory);
}

// Panel names other than the four tested here, the empty one included, switch no pane and leave
// the window on the one it opened with.
void PreferencesWindowController::registerSheet()
{
    MainWindowController::setSheetFactory(
        QStringLiteral("PreferencesWindow"), [](DocumentWindow& main, const QString& panel) -> QDialog* {
            auto document = main.databaseDocument();
            if (!document)
                return nullptr;
            auto* controller = new PreferencesWindowController(document);
            // The controller has no owner until window() makes it a child of the dialog, so this
            // call must come right after the construction. From then on, whoever destroys the
            // returned dialog destroys the controller too.
            QDialog* dialog = controller->window();
            if (panel == QLatin1String("security"))
                controller->presentSecurityPanel();
            else if (panel == QLatin1String("lists"))
                controller->presentListsPanel();
            else if (panel == QLatin1String("categories"))
                controller->presentCategoriesPanel();
            else if (panel == QLatin1String("sync"))
                controller->presentSyncPanel();
            return dialog;
        });
}

// These English names are the values stored under "ruler-units"; the popup shows their
// translations. windowDidLoad builds m_rulerUnitNames in this same order, and saveRulerUnits
// relies on the positions matching.
const QStringList& PreferencesWindowController::rulerUnits()
{
    static const QStringList units{QStringLiteral("Centimeters"), QStringLiteral("Inches"),
                                   QStringLiteral("Picas"), QStringLiteral("Points")};
    return units;
}

// These are storage keys, so each must match the stored spelling exactly. Tidying a spelling here
// would make resetWarnings miss the flag that is already stored under the old one.
const QStringList& PreferencesWindowController::alertSuppressionKeys()
{
    static const QStringList keys{
        QStringLiteral("DeleteAudioAlertSuppress"),     QStringLiteral("DeleteCategoryAlertSuppress"),
        QStringLiteral("DeleteDrawingAlertSuppress"),   QStringLiteral("DeleteDrawingsAlertSuppress"),
        QStringLiteral("DeletePhotosAlertSuppress"),    QStringLiteral("DetatchFileAlertSuppress"),
        QStringLiteral("DeleteFileAlertSuppress"),      QStringLiteral("DeleteRecordsAlertSuppress"),
        QStringLiteral("DeleteSearchAlertSuppress"),    QStringLiteral("DeleteSearchFolderAlertSuppress"),
        QStringLiteral("DeleteFormAlertSuppress"),      QStringLiteral("DeleteChildRecordsAlertSuppress"),
        QStringLiteral("RemoveContactAlertSuppress")};
    return keys;
}

// The document is held weakly, so an open preferences window doesn't keep it alive. Each action
// locks the pointer again and must cope with getting null.
PreferencesWindowController::PreferencesWindowController(
    const std::shared_ptr<QVDatabaseDocument>& document)
    : m_databaseDocument(document)
{
}

// Repeats part of windowWillClose for a dialog that is destroyed without emitting finished, or a
// controller whose window was never built. Both calls must therefore stand being made twice.
PreferencesWindowController::~PreferencesWindowController()
{
    stopWatchingBackupsFolder();
    clearPasswords();
}

// loadWindow sets m_window before windowDidLoad runs, so a nested call during loading returns the
// dialog instead of building a second one.
QDialog* PreferencesWindowController::window()
{
    if (!m_window) {
        loadWindow();
        windowDidLoad();
    }
    return m_window;
}

// Creates the controls without values; windowDidLoad fills them and connects most of their
// signals. The panel has to exist first, because the panes are laid out inside views it provides.
void PreferencesWindowController::loadWindow()
{
    auto* dialog = new PreferencesDialog;
    dialog->onEscape = [this] { cancelOperation(); };
    dialog->setObjectName(QStringLiteral("PreferencesWindow"));
    dialog->setSizeGripEnabled(false);
    m_window = dialog;
    // The dialog owns its controller: both go when the sheet ends.
    setParent(dialog);
    // finished is emitted for accept() and reject() alike, so the clean-up runs for Done, Escape
    // and the title bar's close button.
    connect(dialog, &QDialog::finished, this, [this] { windowWillClose(); });
    m_preferencePanel = new MGPreferencePanel(dialog, this);
    m_progress = std::make_unique<ProgressPanelWindowController>(dialog);

    auto* general = new QVBoxLayout(m_preferencePanel->generalSettingsView());
    general->addWidget(buildGeneralPane());
    general->addWidget(buildBackupsBox());
    general->addWidget(m_preferencePanel->fontsView());
    m_doneButton = new QPushButton(qv::localized("Done"), m_preferencePanel->buttonBar());
    m_doneButton->setDefault(true);
    connect(m_doneButton, &QPushButton::clicked, this, &PreferencesWindowController::doneAction);
    m_preferencePanel->buttonBar()->layout()->addWidget(m_doneButton);
    buildSecurityPane();
    buildMaintenancePane();
}

// The box comes back without a parent, and loadWindow's layout adopts it. No stored setting is
// read here.
QWidget* PreferencesWindowController::buildGeneralPane()
{
    auto* box = new QGroupBox(qv::localized("Document"));
    auto* form = new QFormLayout(box);

    m_rulerUnitsPopUp = new QComboBox(box);
    form->addRow(qv::localized("Ruler units:"), m_rulerUnitsPopUp);

    m_colourWell = new CWColorWell(box);
    m_colourWell->setDelegate(this);
    m_colourWell->setFixedSize(66, 20);
    form->addRow(qv::localized("Default map pin colour:"), m_colourWell);

    auto* themeRow = new QWidget(box);
    auto* themeLayout = new QHBoxLayout(themeRow);
    themeLayout->setContentsMargins(0, 0, 0, 0);
    themeLayout->setSpacing(0);
    // The segment number is also the button's id in the group: 0 is Light, 1 is Dark.
    // windowDidLoad and saveSelectedTheme depend on that, so reordering the titles means changing
    // both.
    m_themeSegmentedControl = new QButtonGroup(this);
    m_themeSegmentedControl->setExclusive(true);
    const QString themes[] = {qv::localized("Light"), qv::localized("Dark")};
    for (int segment = 0; segment < 2; ++segment) {
        auto* button = new QPushButton(themes[segment], themeRow);
        button->setCheckable(true);
        m_themeSegmentedControl->addButton(button, segment);
        themeLayout->addWidget(button);
    }
    themeLayout->addStretch(1);
    form->addRow(qv::localized("Sidebar theme:"), themeRow);

    auto* lockRow = new QWidget(box);
    auto* lockLayout = new QHBoxLayout(lockRow);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    m_autoLockButton = new QCheckBox(qv::localized("Lock after"), lockRow);
    m_autoLockMinutesTextField = new QSpinBox(lockRow);
    m_autoLockMinutesTextField->setRange(0, 999);
    // Qt shows the special text in place of the minimum, so a value of 0 reads "2 (default)". What
    // autoLockStepperAction stores in that case is still 0, not 2.
    m_autoLockMinutesTextField->setSpecialValueText(qv::localized("2 (default)"));
    lockLayout->addWidget(m_autoLockButton);
    lockLayout->addWidget(m_autoLockMinutesTextField);
    lockLayout->addWidget(new QLabel(qv::localized("minutes of inactivity"), lockRow));
    lockLayout->addStretch(1);
    form->addRow(qv::localized("Auto-lock:"), lockRow);

    m_resetWarningsButton = new QPushButton(qv::localized("Reset Warnings"), box);
    m_resetWarningsButton->setToolTip(qv::localized("Show again every warning you switched off"));
    form->addRow(QString(), m_resetWarningsButton);
    return box;
}

void PreferencesWindowController::embedPanes()
{
    auto document = m_databaseDocument.lock();
    // Fills one container and keeps the pane in its slot, since its callbacks are needed later:
    // selectSourceRow when a list is presented, doneAction on closing.
    auto embed = [&](QWidget* container, const PreferencesPaneFactory& factory, PreferencesPane& slot,
                     const QString& placeholder) {
        // Without a factory or a live document the slot is reset to an empty pane, whose callbacks
        // callers must test before use. A factory that returns a pane without a view still gets
        // the placeholder, and its callbacks are kept.
        slot = factory && document ? factory(document) : PreferencesPane{};
        if (!slot.view)
            slot.view = placeholderPane(placeholder);
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(slot.view);
    };
    embed(m_preferencePanel->listSettingsView(), listsPaneFactory(), m_listsPane,
          qv::localized("Categories and pick lists can’t be edited in this version yet."));
    embed(m_preferencePanel->syncSettingsView(), syncPaneFactory(), m_syncPane,
          qv::localized("Sync settings can’t be edited in this version yet."));
}

// Copies the stored settings into the controls, then connects them. With the document gone it
// still completes: no ruler unit is selected, the theme shows Light and the size is empty.
void PreferencesWindowController::windowDidLoad()
{
    auto document = m_databaseDocument.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    // 1. The security pane's button titles.
    if (document && document->isDatabaseEncrypted())
        m_encryptDatabaseButton->setText(qv::localized("Decrypt Document..."));
    // 2. The panel reads its fonts from the document.
    m_preferencePanel->setDatabaseDocument(document);
    // 3.
    if (defaults) {
        m_backupOnQuitButton->setChecked(defaults->boolForKey(QStringLiteral("backup-on-quit")));
        // A count of zero or less, which can't be a real choice, shows 30. Larger ones are capped
        // while still 64-bit, so 5000 becomes 999 and a huge value can't wrap when narrowed to
        // int.
        const qint64 count = defaults->integerForKey(kBackupsCountKey);
        m_keepLatestBackupsTextField->setValue(count > 0 ? int(qMin<qint64>(count, 999)) : 30);
    }
    // 5.
    m_databaseSizeLabel =
        document ? Utilities::totalFileSizeForURL(document->fileURL()) : QString();
    m_databaseSizeField->setText(m_databaseSizeLabel);
    // 6.
    m_rulerUnitNames.clear();
    for (const QString& unit : rulerUnits())
        m_rulerUnitNames << qv::localized(unit.toUtf8().constData());
    // Adding items to an empty combo box selects the first one, so the stored unit has to be set
    // afterwards.
    m_rulerUnitsPopUp->addItems(m_rulerUnitNames);
    // 7.
    setupBackupsFolder();
    // 8.
    const int unit = defaults ? int(rulerUnits().indexOf(defaults->objectForKey(QStringLiteral("ruler-units")).toString())) : -1;
    // An unknown or absent stored unit gives index -1, which clears the selection rather than
    // pretending that Centimeters was chosen.
    m_rulerUnitsPopUp->setCurrentIndex(unit);
    // 9.–10.
    embedPanes();
    // 11.
    m_colours = QVConstants::colourWellColours();
    const QString pin = defaults ? defaults->objectForKey(QStringLiteral("default-pin-colour")).toString() : QString();
    if (!pin.isEmpty())
        m_colourWell->setInitialColour(AppKitUtilities::colorFromHex(pin));
    // 12.
    startWatchingBackupsFolder();
    // 13.
    const QVariant theme = defaults ? defaults->objectForKey(QStringLiteral("sidebar-theme")) : QVariant();
    // An absent setting means Light, but any stored value other than "light" counts as Dark, not
    // just "dark".
    const bool dark = theme.isValid() && theme.toString() != QLatin1String("light");
    m_themeSegmentedControl->button(dark ? 1 : 0)->setChecked(true);
    // 14. Offered only where a fingerprint reader with an enrolled finger answers.
    const bool fingerprint = qv::Biometrics::shared()->canEvaluate();
    m_enableTouchIDButton->setVisible(fingerprint);
    if (fingerprint && defaults) {
        // The tick is set before the connection is made, so showing the stored value doesn't write
        // it back. Where no reader answers, the hidden box is left unconnected and the stored
        // setting stays as it was.
        m_enableTouchIDButton->setChecked(defaults->boolForKey(QStringLiteral("doc-touch-id-enabled")));
        connect(m_enableTouchIDButton, &QCheckBox::toggled, this, [defaults](bool on) {
            defaults->setBool(on, QStringLiteral("doc-touch-id-enabled"));
        });
    }

    if (defaults) {
        m_autoLockButton->setChecked(defaults->boolForKey(QStringLiteral("auto-lock")));
        m_autoLockMinutesTextField->setValue(
            int(qBound<qint64>(qint64(0), defaults->integerForKey(QStringLiteral("auto-lock-mins")), qint64(999))));
    }
    // Connected once the controls show the stored values, so loading stores nothing.
    connect(m_backupOnQuitButton, &QCheckBox::toggled, this, &PreferencesWindowController::backupOnQuitAction);
    // activated, like idClicked below, fires for the user's choice and not for changes made by
    // code. toggled and valueChanged fire for both, so a later setChecked or setValue on those
    // controls would store its value.
    connect(m_rulerUnitsPopUp, &QComboBox::activated, this, &PreferencesWindowController::saveRulerUnits);
    connect(m_colourWell, &CWColorWell::action, this, &PreferencesWindowController::colorWellAction);
    connect(m_themeSegmentedControl, &QButtonGroup::idClicked, this, &PreferencesWindowController::saveSelectedTheme);
    connect(m_autoLockButton, &QCheckBox::toggled, this, &PreferencesWindowController::autoLockChangedAction);
    connect(m_autoLockMinutesTextField, &QSpinBox::valueChanged, this, &PreferencesWindowController::autoLockStepperAction);
    connect(m_resetWarningsButton, &QPushButton::clicked, this, &PreferencesWindowController::resetWarnings);

    m_preferencePanel->awakeFromNib();
    m_backupNowButton->setFocus();
}

void PreferencesWindowController::presentSecurityPanel()
{
    window();
    m_preferencePanel->changePanes(MGPreferencePanel::SecurityPane);
}

// Shares its pane with presentCategoriesPanel; the two differ in the source row they select, 1
// here and 0 there.
void PreferencesWindowController::presentListsPanel()
{
    window();
    m_preferencePanel->changePanes(MGPreferencePanel::ListsPane);
    auto select = m_listsPane.selectSourceRow;
    // The callback is copied into a local so that the delayed call uses its own copy. It is empty
    // when the placeholder stands in for a missing lists pane, and then no row is selected.
    if (select)
        qv::after(std::chrono::milliseconds(100), this, [select] { select(1); });
}

void PreferencesWindowController::presentSyncPanel()
{
    window();
    m_preferencePanel->changePanes(MGPreferencePanel::SyncPane);
}

void PreferencesWindowController::presentCategoriesPanel()
{
    window();
    m_preferencePanel->changePanes(MGPreferencePanel::ListsPane);
    auto select = m_listsPane.selectSourceRow;
    if (select)
        qv::after(std::chrono::milliseconds(100), this, [select] { select(0); });
}

// The setting is stored before the notification goes out, so an observer that reads it back gets
// the new theme.
void PreferencesWindowController::saveSelectedTheme()
{
    auto document = m_databaseDocument.lock();
    auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    const bool dark = m_themeSegmentedControl->checkedId() == 1;
    defaults->setObject(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                        QStringLiteral("sidebar-theme"));
    qv::NotificationCenter::defaultCenter().post(MWN::themeChanged, document.get());
}

void PreferencesWindowController::backupOnQuitAction()
{
    auto document = m_databaseDocument.lock();
    if (auto defaults = document ? document->documentDefaults() : nullptr) {
        // The backup at quit goes to the stored folder: the one shown must be stored by then.
        if (m_backupOnQuitButton->isChecked())
            storeShownBackupsFolder();
        // Unticking writes this flag alone and leaves the stored folder untouched.
        defaults->setBool(m_backupOnQuitButton->isChecked(), QStringLiteral("backup-on-quit"));
    }
}

// Turns the shown translation back into its position and stores the English name at that position,
// so the setting survives a change of language. Text that isn't in the list, such as that of an
// empty selection, stores nothing.
void PreferencesWindowController::saveRulerUnits()
{
    const int index = int(m_rulerUnitNames.indexOf(m_rulerUnitsPopUp->currentText()));
    if (index < 0)
        return;
    auto document = m_databaseDocument.lock();
    if (auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setObject(rulerUnits().at(index), QStringLiteral("ruler-units"));
}

// The notification is posted from a later turn of the main queue, after the calling control has
// finished its own signal. The window may be destroyed in between, hence the QPointer and the
// second test inside the block.
void PreferencesWindowController::postAutoLockChanged()
{
    auto document = m_databaseDocument.lock();
    QPointer<DocumentWindow> main(document ? document->mainWindowController() : nullptr);
    qv::DispatchQueue::main().async([main] {
        if (main)
            qv::NotificationCenter::defaultCenter().post(MWN::autoLockChanged, main.data());
    });
}

void PreferencesWindowController::autoLockChangedAction()
{
    auto document = m_databaseDocument.lock();
    if (auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setBool(m_autoLockButton->isChecked(), QStringLiteral("auto-lock"));
    postAutoLockChanged();
}

// Runs on each change of the value, so stepping from 5 to 8 stores and announces 6, 7 and 8 in
// turn.
void PreferencesWindowController::autoLockStepperAction()
{
    auto document = m_databaseDocument.lock();
    if (auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setInteger(m_autoLockMinutesTextField->value(), QStringLiteral("auto-lock-mins"));
    postAutoLockChanged();
}

// An invalid colour keeps the stored one. Others are converted to RGB first, as a colour may
// arrive in another model such as HSV.
void PreferencesWindowController::colorWellAction(const QColor& colour)
{
    if (!colour.isValid())
        return;
    auto document = m_databaseDocument.lock();
    if (auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setObject(AppKitUtilities::hexFromColor(colour.toRgb()),
                            QStringLiteral("default-pin-colour"));
}

void PreferencesWindowController::resetWarnings()
{
    auto document = m_databaseDocument.lock();
    if (auto defaults = document ? document->documentDefaults() : nullptr)
        for (const QString& key : alertSuppressionKeys())
            defaults->removeObjectForKey(key);
    // This flag lives in the application's settings, not the document's, so it is cleared even
    // when the document is gone.
    qv::ApplicationDefaults::standardUserDefaults().removeObjectForKey(
        QStringLiteral("RestoreAlertSuppress"));
}

// Together with the row count this makes a grid of 36 cells, numbered 0 to 5 each way if counted
// from zero as the keys in colorAtColumn suggest.
unsigned PreferencesWindowController::numberOfColumnsInColorWell(CWColorWell*)
{
    return 6;
}

unsigned PreferencesWindowController::numberOfRowsInColorWell(CWColorWell*)
{
    return 6;
}

// The key puts the column first: column 2, row 0 looks up "(2,0)". A cell missing from the map, or
// asked for before windowDidLoad fills it, yields an invalid colour.
QColor PreferencesWindowController::colorAtColumn(CWColorWell*, unsigned column, unsigned row)
{
    return m_colours.value(QStringLiteral("(%1,%2)").arg(column).arg(row));
}

// The path for both Done and Escape, and the place where the backups count is stored. It does
// nothing once the window has closed, so a second click or key press can't save twice.
void PreferencesWindowController::doneAction()
{
    if (m_closed || !m_window)
        return;
    stopWatchingBackupsFolder();
    storeShownBackupsFolder();
    // Takes in a number still being typed, since pressing Return or Escape need not move the focus
    // out of the field first.
    m_keepLatestBackupsTextField->interpretText();
    auto document = m_databaseDocument.lock();
    if (auto defaults = document ? document->documentDefaults() : nullptr)
        defaults->setInteger(m_keepLatestBackupsTextField->value(), kBackupsCountKey);
    // The sync pane finishes while its widgets are still on screen and before the clean-up that
    // accept() sets off.
    if (m_syncPane.doneAction)
        m_syncPane.doneAction();
    // accept() emits finished before it returns, so windowWillClose has already run by the next
    // statement. Anything that must be stored belongs above this line.
    m_window->accept();
}

void PreferencesWindowController::cancelOperation()
{
    doneAction();
}

// Reached through finished, whichever way the dialog ends. It stores no settings, so closing from
// the title bar drops an edited backups count.
void PreferencesWindowController::windowWillClose()
{
    if (m_closed)
        return;
    // Set before the rest, so that a call arriving during the clean-up returns at once and
    // doneAction refuses to run again.
    m_closed = true;
    stopWatchingBackupsFolder();
    clearPasswords();
    // A font dialog opened beneath this window would otherwise be left behind when it closes;
    // findChild searches all levels below the window and returns null when there is none.
    if (auto* fonts = m_window ? m_window->findChild<QFontDialog*>() : nullptr)
        fonts->close();
}
