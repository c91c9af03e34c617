/*
 * Builds and runs the sheet in which a field script or a form script is edited. presentAsSheet
 * hands over the document, the selection and the one object to edit; loadView then creates the
 * widgets and connects them, and viewDidLoad fills them from that object. The values viewDidLoad
 * remembers, m_previousCode and m_previousReturnType, are what cancelling later compares with or
 * restores. An event filter watches the root view and the go-to-line panel, and both closing and
 * deleting end in dismiss.
 */
#include "formdesigner/scripts/ScriptEditViewController.h"

#include "formdesigner/scripts/ScriptEditorNotifications.h"
#include "formdesigner/scripts/SourceTextView.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVScript.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QJsonArray>
#include <QtGui/QAction>
#include <QtGui/QResizeEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QSize kDefaultSheetSize(960, 640);

// The font is copied, made bold and set again, because a widget hands out its font read-only. The
// parent owns the label.
QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

ScriptEditViewController::ScriptEditViewController(QObject* parent)
    : CodeEditViewController({QStringLiteral("font_size_script_editor"), QStringLiteral("script-view-size"),
                              qv::localized("The script could not be saved.")},
                             parent)
{
}

// The notification observers capture this as a bare pointer, so they have to be gone before the
// object is. The go-to-line panel is created without a parent, so Qt does not delete it along with
// the sheet's widgets and it is deleted here. It is null-checked because the view may not have
// been loaded.
ScriptEditViewController::~ScriptEditViewController()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_lineNumberPopoverWindow)
        delete m_lineNumberPopoverWindow;
}

QAbstractButton* ScriptEditViewController::deleteScriptButton() const
{
    return m_deleteScriptButton;
}

// Returns null unless there is a document, a selection and something to edit. If both a field and
// a script are passed, the field wins and the script is dropped, so at most one of the two is set.
// The sheet is the controller's parent, so callers should not delete the returned pointer.
ScriptEditViewController* ScriptEditViewController::presentAsSheet(
    QWidget* window, const std::shared_ptr<QVDatabaseDocument>& document,
    const std::shared_ptr<QVSelection>& selection, const std::shared_ptr<QVField>& field,
    const std::shared_ptr<QVScript>& script)
{
    if (!document || !selection || (!field && !script))
        return nullptr;
    QDialog* sheet = makeSheet(window, QStringLiteral("ScriptEditView"));
    auto* controller = new ScriptEditViewController(sheet);
    // Document, selection and target have to be set before the sheet opens, since viewDidLoad
    // reads them once to fill the view. The editor view used for the focus exists only after
    // loadView has run, which is why focus comes last.
    controller->setDatabaseDocument(document);
    controller->setSelection(selection);
    controller->setField(field);
    controller->setSelectedScript(field ? nullptr : script);
    controller->openInSheet(sheet, kDefaultSheetSize);
    controller->scriptEditorView()->setFocus();
    return controller;
}

// Widgets are created first and connected near the end, so values set while building do not reach
// the handlers. The root has no parent here; the other widgets hang below it, except the
// go-to-line panel, which is a window of its own.
QWidget* ScriptEditViewController::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("scriptEditView"));
    root->setMinimumSize(kSmallestUsefulSize);
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(12, 10, 12, 12);
    outer->setSpacing(8);

    // Title bar: what is edited, the result kind, the font size and the pane button.
    auto* top = new QHBoxLayout;
    m_collapseFieldsButton = new QToolButton(root);
    m_collapseFieldsButton->setObjectName(QStringLiteral("collapseFieldsButton"));
    m_collapseFieldsButton->setAutoRaise(true);
    m_collapseFieldsButton->setIcon(root->style()->standardIcon(QStyle::SP_ArrowLeft));
    m_collapseFieldsButton->setToolTip(qv::localized("Show or Hide Fields"));
    m_collapseFieldsButton->setAccessibleName(qv::localized("Show or Hide Fields"));
    top->addWidget(m_collapseFieldsButton);
    m_titleText = new QLabel(root);
    m_titleText->setObjectName(QStringLiteral("titleText"));
    QFont titleFont = m_titleText->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_titleText->setFont(titleFont);
    top->addWidget(m_titleText, 1);
    auto* typeLabel = new QLabel(qv::localized("Result Type:"), root);
    top->addWidget(typeLabel);
    m_resultTypePopup = new QComboBox(root);
    m_resultTypePopup->setObjectName(QStringLiteral("resultTypePopup"));
    // The index of an item is the stored `formulaReturnType`.
    m_resultTypePopup->addItems({qv::localized("Number"), qv::localized("Text"), qv::localized("Date"),
                                 qv::localized("URL")});
    typeLabel->setBuddy(m_resultTypePopup);
    top->addWidget(m_resultTypePopup);
    top->addSpacing(12);
    auto* sizeLabel = new QLabel(qv::localized("Font Size:"), root);
    top->addWidget(sizeLabel);
    m_fontSizeSlider = new QSlider(Qt::Horizontal, root);
    m_fontSizeSlider->setObjectName(QStringLiteral("fontSizeSlider"));
    m_fontSizeSlider->setRange(kMinimumFontSize, kMaximumFontSize);
    m_fontSizeSlider->setFixedWidth(120);
    m_fontSizeSlider->setAccessibleName(qv::localized("Font Size"));
    sizeLabel->setBuddy(m_fontSizeSlider);
    top->addWidget(m_fontSizeSlider);
    outer->addLayout(top);

    // Field pane | code and output.
    m_mainSplitView = new QSplitter(Qt::Horizontal, root);
    m_mainSplitView->setObjectName(QStringLiteral("mainSplitView"));
    // The user can drag the field pane down to zero width without hiding it. collapseFieldsPane
    // therefore checks the width as well as the hidden state.
    m_mainSplitView->setChildrenCollapsible(true);
    // A widget created with a splitter as its parent is added to that splitter at once, so the
    // order of creation is the order on screen. The field pane has to come before the code
    // splitter, and likewise the editor before the output area.
    m_fieldsSplitPane = new QWidget(m_mainSplitView);
    m_fieldsSplitPane->setObjectName(QStringLiteral("fieldsSplitPane"));
    auto* pane = new QVBoxLayout(m_fieldsSplitPane);
    pane->setContentsMargins(0, 0, 6, 0);
    pane->setSpacing(6);
    pane->addWidget(captionLabel(qv::localized("Fields"), m_fieldsSplitPane));
    m_filterField = new QLineEdit(m_fieldsSplitPane);
    m_filterField->setObjectName(QStringLiteral("filterField"));
    m_filterField->setPlaceholderText(qv::localized("Filter Fields"));
    m_filterField->setClearButtonEnabled(true);
    pane->addWidget(m_filterField);
    m_availableFieldsTable = new QListView(m_fieldsSplitPane);
    m_availableFieldsTable->setObjectName(QStringLiteral("availableFieldsTable"));
    m_availableFieldsTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_availableFieldsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Word wrap can give rows different heights. With uniform sizes, the view would measure one
    // row and use its height for the others.
    m_availableFieldsTable->setUniformItemSizes(false);
    m_availableFieldsTable->setWordWrap(true);
    m_availableFieldsTable->setAccessibleName(qv::localized("Fields"));
    pane->addWidget(m_availableFieldsTable, 3);
    auto* fieldButtons = new QHBoxLayout;
    auto* insertField = new QPushButton(qv::localized("Insert Field"), m_fieldsSplitPane);
    insertField->setObjectName(QStringLiteral("addFieldToScript"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return pressed in the
    // filter field could then click one of them. The sheet's push buttons are all switched off in
    // this way, so a new one needs the same line.
    insertField->setAutoDefault(false);
    auto* insertID = new QPushButton(qv::localized("Insert Field ID"), m_fieldsSplitPane);
    insertID->setObjectName(QStringLiteral("addFieldIDToScript"));
    insertID->setAutoDefault(false);
    fieldButtons->addWidget(insertField);
    fieldButtons->addWidget(insertID);
    pane->addLayout(fieldButtons);
    pane->addWidget(captionLabel(qv::localized("Snippets"), m_fieldsSplitPane));
    m_snippetsTable = new QListView(m_fieldsSplitPane);
    m_snippetsTable->setObjectName(QStringLiteral("snippetsTable"));
    m_snippetsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_snippetsTable->setWordWrap(true);
    m_snippetsTable->setAccessibleName(qv::localized("Snippets"));
    pane->addWidget(m_snippetsTable, 2);
    auto* insertSnippet = new QPushButton(qv::localized("Insert Snippet"), m_fieldsSplitPane);
    insertSnippet->setObjectName(QStringLiteral("addSnippetToScript"));
    insertSnippet->setAutoDefault(false);
    pane->addWidget(insertSnippet);

    auto* codeSplit = new QSplitter(Qt::Vertical, m_mainSplitView);
    m_scriptEditorView = new SourceTextView(codeSplit);
    m_scriptEditorView->setAccessibleName(qv::localized("Script"));
    auto* output = new QWidget(codeSplit);
    auto* outputLayout = new QGridLayout(output);
    outputLayout->setContentsMargins(0, 6, 0, 0);
    outputLayout->setHorizontalSpacing(10);
    auto* resultLabel = captionLabel(qv::localized("Result"), output);
    resultLabel->setObjectName(QStringLiteral("resultsOutputLabel"));
    auto* consoleLabel = captionLabel(qv::localized("Console"), output);
    consoleLabel->setObjectName(QStringLiteral("consoleOutputLabel"));
    m_resultsOutput = new QPlainTextEdit(output);
    m_resultsOutput->setObjectName(QStringLiteral("scriptResult"));
    m_resultsOutput->setReadOnly(true);
    m_resultsOutput->setAccessibleName(qv::localized("Result"));
    m_consoleOutput = new QPlainTextEdit(output);
    m_consoleOutput->setObjectName(QStringLiteral("scriptConsoleLog"));
    m_consoleOutput->setReadOnly(true);
    m_consoleOutput->setAccessibleName(qv::localized("Console"));
    outputLayout->addWidget(resultLabel, 0, 0);
    outputLayout->addWidget(consoleLabel, 0, 1);
    outputLayout->addWidget(m_resultsOutput, 1, 0);
    outputLayout->addWidget(m_consoleOutput, 1, 1);
    // Spare width is shared 1 to 2 between result and console: of 600 points, about 200 go to the
    // result and 400 to the console.
    outputLayout->setColumnStretch(0, 1);
    outputLayout->setColumnStretch(1, 2);
    // The stretch factors 3 and 1 match the starting heights of 420 and 140, so the code keeps
    // about three quarters of the height when the sheet grows.
    codeSplit->setStretchFactor(0, 3);
    codeSplit->setStretchFactor(1, 1);
    codeSplit->setSizes({420, 140});
    // With stretch 0 the field pane keeps its width while the code takes what a wider sheet adds.
    // The starting sizes work as weights: a view 960 wide less two margins of 12 leaves 936, and
    // the splitter fits 260 + 680 = 940 into that.
    m_mainSplitView->setStretchFactor(0, 0);
    m_mainSplitView->setStretchFactor(1, 1);
    m_mainSplitView->setSizes({260, 680});
    outer->addWidget(m_mainSplitView, 1);

    // Commands.
    auto* bottom = new QHBoxLayout;
    auto* run = new QPushButton(qv::localized("Run"), root);
    run->setObjectName(QStringLiteral("runCurrentScript"));
    run->setToolTip(qv::localized("Runs the script against the current record"));
    run->setAutoDefault(false);
    auto* goToLine = new QPushButton(qv::localized("Go to Line…"), root);
    goToLine->setObjectName(QStringLiteral("showLineNumberPopoverWindow"));
    goToLine->setAutoDefault(false);
    auto* comment = new QPushButton(qv::localized("Comment"), root);
    comment->setObjectName(QStringLiteral("commentSelection"));
    comment->setToolTip(qv::localized("Comments or uncomments the selected lines"));
    comment->setAutoDefault(false);
    auto* console = new QPushButton(qv::localized("Console Log"), root);
    console->setObjectName(QStringLiteral("showConsoleLog"));
    console->setAutoDefault(false);
    m_deleteScriptButton = new QPushButton(qv::localized("Delete Script…"), root);
    m_deleteScriptButton->setObjectName(QStringLiteral("deleteScriptButton"));
    m_deleteScriptButton->setAutoDefault(false);
    auto* cancel = new QPushButton(qv::localized("Cancel"), root);
    cancel->setObjectName(QStringLiteral("cancelFormula"));
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(qv::localized("Save"), root);
    save->setObjectName(QStringLiteral("saveNote"));
    save->setToolTip(qv::localized("Saves and keeps the editor open"));
    save->setAutoDefault(false);
    auto* done = new QPushButton(qv::localized("Save and Close"), root);
    done->setObjectName(QStringLiteral("saveScriptAndDismiss"));
    done->setAutoDefault(false);
    for (QPushButton* b : {run, goToLine, comment, console, m_deleteScriptButton})
        bottom->addWidget(b);
    bottom->addStretch(1);
    for (QPushButton* b : {cancel, save, done})
        bottom->addWidget(b);
    outer->addLayout(bottom);

    // Connected only after setRange, which can move the slider's value by itself. Connected
    // earlier, that change would call updateFontSize while the view is still being built.
    connect(m_fontSizeSlider, &QSlider::valueChanged, this, &ScriptEditViewController::updateFontSize);
    // The activated signal is sent when the user picks an item, not when setCurrentIndex is
    // called. viewDidLoad can thus preselect the stored type without triggering updateResultType;
    // currentIndexChanged would not keep the two apart.
    connect(m_resultTypePopup, &QComboBox::activated, this, &ScriptEditViewController::updateResultType);
    connect(m_filterField, &QLineEdit::textChanged, this, &ScriptEditViewController::filterFields);
    connect(m_availableFieldsTable, &QListView::doubleClicked, this, [this] { addFieldToScript(); });
    connect(m_snippetsTable, &QListView::doubleClicked, this, [this] { addSnippetToScript(); });
    connect(insertField, &QPushButton::clicked, this, &ScriptEditViewController::addFieldToScript);
    connect(insertID, &QPushButton::clicked, this, &ScriptEditViewController::addFieldIDToScript);
    connect(insertSnippet, &QPushButton::clicked, this, &ScriptEditViewController::addSnippetToScript);
    connect(run, &QPushButton::clicked, this, &ScriptEditViewController::runCurrentScript);
    connect(goToLine, &QPushButton::clicked, this, &ScriptEditViewController::showLineNumberPopoverWindow);
    connect(comment, &QPushButton::clicked, this, &ScriptEditViewController::commentSelection);
    connect(console, &QPushButton::clicked, this, &ScriptEditViewController::showConsoleLog);
    connect(m_deleteScriptButton, &QPushButton::clicked, this, &ScriptEditViewController::deleteScript);
    connect(cancel, &QPushButton::clicked, this, &ScriptEditViewController::cancelFormula);
    connect(save, &QPushButton::clicked, this, &ScriptEditViewController::saveNote);
    connect(done, &QPushButton::clicked, this, &ScriptEditViewController::saveScriptAndDismiss);
    connect(m_collapseFieldsButton, &QToolButton::clicked, this, &ScriptEditViewController::collapseFieldsPane);

    // Keyboard commands of the sheet.
    auto addShortcut = [&](const QString& title, const QKeySequence& keys, void (ScriptEditViewController::*slot)()) {
        auto* action = new QAction(title, root);
        action->setShortcut(keys);
        // The shortcut works while the focus is in the root view or one of its children, so other
        // windows keep their own use of the same keys. It also needs addAction on the root, since
        // an action that belongs to no widget never fires.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, slot);
        root->addAction(action);
    };
    addShortcut(qv::localized("Save Script"), QKeySequence::Save, &ScriptEditViewController::saveNoteAction);
    // On macOS, Qt maps Qt::CTRL to the Command key, so this is Command-R there.
    addShortcut(qv::localized("Run"), QKeySequence(Qt::CTRL | Qt::Key_R), &ScriptEditViewController::runCurrentScript);
    addShortcut(qv::localized("Go to Line…"), QKeySequence(Qt::CTRL | Qt::Key_L),
                &ScriptEditViewController::showLineNumberPopoverWindow);
    addShortcut(qv::localized("Comment"), QKeySequence(Qt::CTRL | Qt::Key_Slash),
                &ScriptEditViewController::commentSelection);

    // The go-to-line panel: a small tool window over the code.
    m_lineNumberPopoverWindow = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_lineNumberPopoverWindow->setObjectName(QStringLiteral("lineNumberPopoverWindow"));
    auto* panel = new QHBoxLayout(m_lineNumberPopoverWindow);
    panel->setContentsMargins(8, 8, 8, 8);
    panel->addWidget(new QLabel(qv::localized("Line:"), m_lineNumberPopoverWindow));
    m_lineNumberSearchField = new QLineEdit(m_lineNumberPopoverWindow);
    m_lineNumberSearchField->setObjectName(QStringLiteral("lineNumberSearchField"));
    m_lineNumberSearchField->setPlaceholderText(qv::localized("Line Number"));
    m_lineNumberSearchField->setFixedWidth(120);
    panel->addWidget(m_lineNumberSearchField);
    m_lineNumberPopoverWindow->adjustSize();
    // Lets eventFilter notice when the panel loses activation and hide it, so a click back into
    // the code is enough to close it.
    m_lineNumberPopoverWindow->installEventFilter(this);
    connect(m_lineNumberSearchField, &QLineEdit::returnPressed, this, &ScriptEditViewController::lineNumberSearched);

    root->installEventFilter(this);
    return root;
}

// addShortcut accepts only slots that return void, while saveNote returns bool. This wrapper drops
// the result; a failure has by then been reported by saveScript.
void ScriptEditViewController::saveNoteAction()
{
    saveNote();
}

QWidget* ScriptEditViewController::codeView() const
{
    return m_scriptEditorView;
}

// The order of the steps matters more than their numbers: language and keywords before the text,
// and the baseline before a template is filled in. The field or script, the document and the
// selection must already be set.
void ScriptEditViewController::viewDidLoad()
{
    // 1. Font size, at least 12.
    applyStoredFontSize();
    // 5. Language and keywords first, so the text is coloured once.
    m_scriptEditorView->setLanguage(SourceTokenizer::JavaScript);
    m_scriptEditorView->setKeywordColors(SourceTokenizer::keywordColorsFromKeywordsPropertyList(
        qv::Bundle::pathForResource(QStringLiteral("JavaScript"), QStringLiteral("plist"))));
    // 2. The field list.
    buildFieldList();
    // 3. and 4. The result kind and the baseline.
    if (m_field) {
        // Read before the template can be written into the field. Taken afterwards, the baseline
        // would equal the template, and cancelling would close the sheet without asking while the
        // field kept the template in memory.
        m_previousCode = m_field->script();
        m_hasPreviousCode = true;
        m_previousReturnType = m_field->formulaReturnType();
        m_scriptOrFieldName = m_field->name();
        // The popup has indices 0 to 3, so a stored value outside them is shown as the nearest
        // one: 7 appears as URL, -1 as Number. Only the display is clamped; m_previousReturnType
        // keeps the stored 7, and that is what Don't Save writes back.
        m_resultTypePopup->setCurrentIndex(int(std::clamp<qint64>(m_previousReturnType, 0, 3)));
    } else if (m_selectedScript) {
        m_previousCode = m_selectedScript->code();
        m_hasPreviousCode = true;
        m_scriptOrFieldName = m_selectedScript->name();
        // The result type is stored on fields only, so for a form script the popup rests on its
        // first item and cannot be changed.
        m_resultTypePopup->setCurrentIndex(0);
        m_resultTypePopup->setEnabled(false);
    }
    // 6. The code, or the template for an empty script. The template is not saved, and
    // counts as a change against the baseline.
    if (m_field) {
        // Blank text counts as empty for a field: a script of two spaces and a newline trims to
        // nothing and gets the template. The template goes into the field itself, and the editor
        // then reads it from there.
        if (m_field->script().trimmed().isEmpty())
            m_field->setValueForKey(QStringLiteral("script"),
                                    QVConstants::scriptTemplateForObject(m_field->name()));
        m_scriptEditorView->setSource(m_field->script());
        m_titleText->setText(qv::localized("Edit Field Script") + QStringLiteral(" — ") + m_scriptOrFieldName);
        m_deleteScriptButton->setVisible(false);
    } else if (m_selectedScript) {
        // Only code of zero length gets the template here; a form script made of spaces or
        // newlines is shown as it is.
        if (m_selectedScript->code().isEmpty())
            m_selectedScript->setCode(QVConstants::scriptTemplateForObject(m_selectedScript->name()));
        m_scriptEditorView->setSource(m_selectedScript->code());
        m_titleText->setText(qv::localized("Edit Form Script") + QStringLiteral(" — ") + m_scriptOrFieldName);
        // The script's own form is preferred, with the selected form as a fallback. Without a
        // form, or when this is the form's only script, the button stays disabled, so that a form
        // is not left without scripts.
        const auto form = m_selectedScript->form() ? m_selectedScript->form()
                                                   : (m_selection ? m_selection->selectedForm() : nullptr);
        m_deleteScriptButton->setEnabled(form && form->hasMoreThanOneScript());
    }
    // Undo then stops at the text as loaded and cannot step back to an empty editor.
    m_scriptEditorView->document()->clearUndoRedoStacks();
    // 7. Observers and snippets.
    observeScriptNotifications();
    const QUrl snippetsURL = qv::Bundle::urlForResource(QStringLiteral("CodeSnippets"), QStringLiteral("json"));
    // If the resource cannot be parsed or is not an array, m_snippets stays as it was and the
    // editor opens all the same. The rows are filled in either case.
    if (const auto parsed = Utilities::parseCodeSnippetsURL(snippetsURL); parsed && parsed->isArray())
        m_snippets = parsed->toArray().toVariantList();
    fillSnippetRows();
}

// Only watches: each event is passed on to the base class, so hiding the panel or noting a size
// does not swallow it.
bool ScriptEditViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lineNumberPopoverWindow && event->type() == QEvent::WindowDeactivate) {
        m_lineNumberPopoverWindow->hide();
    } else if (isViewLoaded() && watched == view()) {
        // Resizes that arrive before the first Show come from setting up the sheet and are not
        // treated as a change of size. In the sequence Resize, Show, Resize, only the last one
        // calls viewFrameDidChange. The flag is not cleared here, so hiding and showing again
        // keeps resizes observed.
        if (event->type() == QEvent::Show)
            m_sizeObserved = true;
        else if (event->type() == QEvent::Resize && m_sizeObserved)
            viewFrameDidChange();
    }
    return QVBaseViewController::eventFilter(watched, event);
}

// --- Size, font and panes ---

void ScriptEditViewController::collapseFieldsPane()
{
    // The pane counts as collapsed if this button hid it or if the splitter handle was dragged
    // until its width was 0. Testing only the hidden state would make the first click after such a
    // drag hide a pane that is already out of sight.
    const bool collapsed = m_fieldsSplitPane->isHidden() || m_mainSplitView->sizes().value(0) == 0;
    if (collapsed) {
        m_fieldsSplitPane->show();
        // Showing the pane is not enough after a drag to zero, because the splitter keeps that
        // width. At a width of 940 the sizes become 260 and 680. At 400 the code side is raised
        // from 140 to 200, and the splitter scales both down to fit.
        if (m_mainSplitView->sizes().value(0) == 0)
            m_mainSplitView->setSizes({260, std::max(200, m_mainSplitView->width() - 260)});
        m_collapseFieldsButton->setIcon(view()->style()->standardIcon(QStyle::SP_ArrowLeft));
    } else {
        m_fieldsSplitPane->hide();
        m_collapseFieldsButton->setIcon(view()->style()->standardIcon(QStyle::SP_ArrowRight));
    }
}

void ScriptEditViewController::showConsoleLog()
{
    // The document is sent as the notification's object, so observers can tell which document's
    // console is wanted. Without a document nothing is posted.
    if (const auto document = databaseDocument())
        qv::NotificationCenter::defaultCenter().post(ScriptEditorNotifications::showConsoleLog,
                                                     document.get());
}

// The go-to-line panel is a separate window and would stay on screen after the sheet has gone, so
// it is hidden first. The sheet closes as Rejected after a save, a cancel and a deletion alike, so
// that code does not tell whether anything was saved.
void ScriptEditViewController::dismiss()
{
    if (m_lineNumberPopoverWindow)
        m_lineNumberPopoverWindow->hide();
    closeSheet(QDialog::Rejected);
}

void ScriptEditViewController::deleteScript()
{
    // Script and form are held in locals and captured by value, so the answer acts on the script
    // named in the question even if m_selectedScript has changed by then.
    const auto script = m_selectedScript;
    const auto form = script ? script->form() : nullptr;
    // Checked here as well as through the button's enabled state, because a form has to keep at
    // least one script.
    if (!script || !form || !form->hasMoreThanOneScript())
        return;
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Delete the script “%1”?").arg(script->name());
    request.informativeText = qv::localized("You cannot undo this action.");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = alertParent();
    QPointer<ScriptEditViewController> self(this);
    AlertPresenter::shared()->present(request, [self, script, form](const AlertResponse& response) {
        // The controller may be gone by the time the question is answered, hence the guarded
        // pointer. Any answer other than the first button, Delete, changes nothing.
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        QVError error;
        // The database comes first. If it refuses, the form's list is untouched, the sheet stays
        // open and the script can still be edited.
        if (!script->deleteFromDatabase(&error)) {
            self->reportSaveFailure(error);
            return;
        }
        // This is a copy of the list, so its size and indices hold still while the form's own list
        // shrinks. The script is matched by identity, not by name.
        const auto scripts = form->formScripts();
        for (qsizetype i = 0; i < scripts.size(); ++i)
            if (scripts.at(i) == script)
                form->removeObjectFromFormScriptsAtIndex(i);
        // Posted once the form's list no longer holds the script, so an observer that rebuilds
        // from the form sees the shortened list. The object is null, so the message is not tied to
        // one form or document.
        qv::NotificationCenter::defaultCenter().post(ScriptEditorNotifications::updateScriptsMenu, nullptr);
        self->dismiss();
    });
}
