/*
 * Lets the user edit the formula of a calculated field in a sheet, as text mixed with tokens that
 * stand for other fields. The field object holds the working copy: edits in the token field are
 * written into it, and changes made from the lists or a token's menu go into it first and are then
 * read back into the editor. A flag keeps that reading back from being taken for typing, and a
 * remembered selection tells buttons and lists where to insert. Saving checks the formula,
 * recomputes its values and then stores; cancelling puts back the formula and kind of result noted
 * when the view loaded.
 */
#include "formdesigner/formula/FormulaEditViewController.h"

#include "formdesigner/scripts/ScriptEditorNotifications.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "model/FieldType.h"
#include "model/FormulaCheck.h"
#include "model/QVField.h"
#include "model/QVForm.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using qv::localized;

namespace {

const QSize kFormulaSheetSize(820, 560);
const QSize kFormulaSmallestSize(560, 380);
// Marks heading rows in both lists. Function rows that are not headings leave it unset, which
// reads as false through QVariant.
constexpr int kFormulaHeadingRowRole = Qt::UserRole + 1;

// Takes the font by value, so the widget's own font is copied and keeps its family and size; just
// the weight changes.
QFont formulaEditorBold(QFont font)
{
    font.setBold(true);
    return font;
}

// A type that FieldType does not know is shown by its stored name, so the text read out for a row
// still says what kind of field it is.
QString formulaEditorTypeName(const std::shared_ptr<QVField>& field)
{
    const auto type = FieldType::fieldTypeForType(field->fieldType());
    return type ? type->displayName() : field->fieldType();
}

} // namespace

FormulaEditViewController::FormulaEditViewController(QObject* parent)
    : CodeEditViewController({QStringLiteral("font_size_formula_editor"), QStringLiteral("formula-view-size"),
                              localized("The kind of result could not be saved.")},
                             parent)
{
}

// The token field calls this controller as its delegate. The link is cut first, or a widget that
// is still alive would call into a destroyed object.
FormulaEditViewController::~FormulaEditViewController()
{
    if (m_formulaTokenField)
        m_formulaTokenField->setDelegate(nullptr);
}

// Returns null without a document or field, or when the field is not of type "calc"; a null
// selection is accepted, since the code that reads it checks. The controller is a child of the
// sheet and goes with it, so the caller must not delete it. Document, selection and field have to
// be set before the sheet opens, because viewDidLoad builds the lists and the formula from them.
FormulaEditViewController* FormulaEditViewController::presentAsSheet(
    QWidget* window, const std::shared_ptr<QVDatabaseDocument>& document,
    const std::shared_ptr<QVSelection>& selection, const std::shared_ptr<QVField>& field)
{
    if (!document || !field || field->fieldType() != u"calc")
        return nullptr;
    QDialog* sheet = makeSheet(window, QStringLiteral("FormulaEditView"));
    auto* controller = new FormulaEditViewController(sheet);
    controller->setDatabaseDocument(document);
    controller->setSelection(selection);
    controller->setField(field);
    controller->openInSheet(sheet, kFormulaSheetSize);
    // Set after opening, so that the resize events of the opening itself are not taken for a size
    // the user chose; eventFilter ignores them until now.
    controller->m_sizeObserved = true;
    controller->m_formulaTokenField->setFocus();
    return controller;
}

// Builds the widgets without content and connects the push buttons. viewDidLoad fills them and
// connects the popup, the slider and the text after their first values are in, so loading does not
// look like a change by the user.
QWidget* FormulaEditViewController::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("formulaEditView"));
    root->setMinimumSize(kFormulaSmallestSize);
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(12, 10, 12, 12);
    outer->setSpacing(8);

    auto* top = new QHBoxLayout;
    m_titleText = new QLabel(root);
    m_titleText->setObjectName(QStringLiteral("titleText"));
    m_titleText->setFont(formulaEditorBold(m_titleText->font()));
    top->addWidget(m_titleText, 1);
    auto* resultLabel = new QLabel(localized("Result:"), root);
    top->addWidget(resultLabel);
    m_resultTypePopup = new QComboBox(root);
    m_resultTypePopup->setObjectName(QStringLiteral("resultTypePopup"));
    m_resultTypePopup->setAccessibleName(localized("Kind of Result"));
    // The order is part of the stored data: the index of an entry is the field's
    // formulaReturnType, from 0 for Number to 3 for URL. Inserting or moving an entry would give
    // existing fields another kind.
    m_resultTypePopup->addItems({localized("Number"), localized("Text"), localized("Date"), localized("URL")});
    resultLabel->setBuddy(m_resultTypePopup);
    top->addWidget(m_resultTypePopup);
    top->addSpacing(12);
    auto* sizeLabel = new QLabel(localized("Text Size:"), root);
    top->addWidget(sizeLabel);
    m_fontSizeSlider = new QSlider(Qt::Horizontal, root);
    m_fontSizeSlider->setObjectName(QStringLiteral("fontSizeSlider"));
    m_fontSizeSlider->setAccessibleName(localized("Text Size"));
    m_fontSizeSlider->setRange(kMinimumFontSize, kMaximumFontSize);
    m_fontSizeSlider->setFixedWidth(110);
    sizeLabel->setBuddy(m_fontSizeSlider);
    top->addWidget(m_fontSizeSlider);
    outer->addLayout(top);

    m_formulaTokenField = new QVTokenField(root);
    m_formulaTokenField->setObjectName(QStringLiteral("formulaTokenField"));
    m_formulaTokenField->setAccessibleName(localized("Formula"));
    m_formulaTokenField->setMinimumHeight(90);
    outer->addWidget(m_formulaTokenField, 1);

    // Operator buttons do not take the focus, so the formula's selection stays where it was.
    auto* operators = new QHBoxLayout;
    // Runs parallel to the list of actions below: the button at index 2 shows "×" and calls
    // insertMultiply, also at index 2. A new button needs its action at the same place, or the
    // loop reads past the end. The signs shown are for the eye; the formula itself gets the plain
    // characters "-", "*" and "/".
    const QList<std::pair<QString, QString>> buttons{{QStringLiteral("+"), localized("Add")},
                                                     {QStringLiteral("−"), localized("Subtract")},
                                                     {QStringLiteral("×"), localized("Multiply")},
                                                     {QStringLiteral("÷"), localized("Divide")},
                                                     {QStringLiteral("( )"), localized("Parentheses")}};
    const QList<void (FormulaEditViewController::*)()> actions{
        &FormulaEditViewController::insertAdd, &FormulaEditViewController::insertSubtract,
        &FormulaEditViewController::insertMultiply, &FormulaEditViewController::insertDivide,
        &FormulaEditViewController::insertParentheses};
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = new QToolButton(root);
        button->setObjectName(QStringLiteral("operatorButton%1").arg(i));
        button->setText(buttons[i].first);
        button->setToolTip(buttons[i].second);
        button->setAccessibleName(buttons[i].second);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumSize(36, 26);
        connect(button, &QToolButton::clicked, this, actions[i]);
        operators->addWidget(button);
    }
    operators->addStretch(1);
    outer->addLayout(operators);

    auto* lists = new QSplitter(Qt::Horizontal, root);
    // Neither list can be dragged down to nothing, so both ways of adding to the formula stay in
    // view.
    lists->setChildrenCollapsible(false);
    auto* fieldsPane = new QWidget(lists);
    auto* fieldsLayout = new QVBoxLayout(fieldsPane);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    auto* fieldsCaption = new QLabel(localized("Fields"), fieldsPane);
    fieldsCaption->setFont(formulaEditorBold(fieldsCaption->font()));
    fieldsLayout->addWidget(fieldsCaption);
    m_availableFieldsTable = new QListWidget(fieldsPane);
    m_availableFieldsTable->setObjectName(QStringLiteral("availableFieldsTable"));
    m_availableFieldsTable->setAccessibleName(localized("Fields"));
    m_availableFieldsTable->setToolTip(localized("Double-click a field to add it to the formula"));
    m_availableFieldsTable->setIconSize(QSize(16, 16));
    fieldsLayout->addWidget(m_availableFieldsTable, 1);
    auto* addField = new QPushButton(localized("Add Field"), fieldsPane);
    addField->setObjectName(QStringLiteral("addFieldButton"));
    addField->setFocusPolicy(Qt::NoFocus);
    connect(addField, &QPushButton::clicked, this, &FormulaEditViewController::addFieldToFormula);
    fieldsLayout->addWidget(addField, 0, Qt::AlignLeft);

    auto* functionsPane = new QWidget(lists);
    auto* functionsLayout = new QVBoxLayout(functionsPane);
    functionsLayout->setContentsMargins(0, 0, 0, 0);
    auto* functionsCaption = new QLabel(localized("Functions"), functionsPane);
    functionsCaption->setFont(formulaEditorBold(functionsCaption->font()));
    functionsLayout->addWidget(functionsCaption);
    m_functionsTable = new QListWidget(functionsPane);
    m_functionsTable->setObjectName(QStringLiteral("functionsTable"));
    m_functionsTable->setAccessibleName(localized("Functions"));
    m_functionsTable->setToolTip(localized("Double-click a function to add it to the formula"));
    m_functionsTable->setWordWrap(true);
    functionsLayout->addWidget(m_functionsTable, 1);
    m_descriptionLabel = new QLabel(functionsPane);
    m_descriptionLabel->setObjectName(QStringLiteral("functionDescription"));
    m_descriptionLabel->setWordWrap(true);
    // Holds room for the description while it is still empty, so the list above it moves less when
    // a function is first chosen.
    m_descriptionLabel->setMinimumHeight(34);
    m_descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    functionsLayout->addWidget(m_descriptionLabel);
    m_resultLabel = new QLabel(functionsPane);
    m_resultLabel->setObjectName(QStringLiteral("functionResultType"));
    m_resultLabel->setForegroundRole(QPalette::PlaceholderText);
    functionsLayout->addWidget(m_resultLabel);
    auto* addFunction = new QPushButton(localized("Add Function"), functionsPane);
    addFunction->setObjectName(QStringLiteral("addFunctionButton"));
    addFunction->setFocusPolicy(Qt::NoFocus);
    connect(addFunction, &QPushButton::clicked, this, &FormulaEditViewController::addFunctionToFormula);
    functionsLayout->addWidget(addFunction, 0, Qt::AlignLeft);
    lists->addWidget(fieldsPane);
    lists->addWidget(functionsPane);
    lists->setStretchFactor(0, 2);
    lists->setStretchFactor(1, 3);
    outer->addWidget(lists, 2);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* cancel = new QPushButton(localized("Cancel"), root);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &FormulaEditViewController::cancelFormula);
    bottom->addWidget(cancel);
    auto* save = new QPushButton(localized("Save"), root);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &FormulaEditViewController::saveFormula);
    bottom->addWidget(save);
    outer->addLayout(bottom);
    return root;
}

QWidget* FormulaEditViewController::codeView() const
{
    return m_formulaTokenField;
}

void FormulaEditViewController::viewDidLoad()
{
    // 1. The font size.
    applyStoredFontSize();
    m_titleText->setText(m_field ? localized("Formula for %1").replace(QStringLiteral("%1"), m_field->name())
                                 : localized("Formula"));

    // 2. The fields the formula may name, without the edited one.
    FormulaTokens::FieldList rows;
    if (m_field) {
        // A field inside a table is offered what the table gives. Otherwise the selected form
        // supplies the rows, and the field's own form is asked when there is no selection object
        // at all. A selection without a form leaves the list empty.
        if (const auto table = m_field->tableField())
            rows = table->fieldsForCalculation();
        else if (const auto form = m_selection ? m_selection->selectedForm() : m_field->form())
            rows = form->fieldsForCalculation();
        m_fieldsForCalculation = FormulaTokens::rowsWithout(rows, m_field->documentID());
    }
    fillFieldRows();

    // 3. Typing never makes a token; a double click adds the field.
    m_formulaTokenField->setDelegate(this);
    connect(m_availableFieldsTable, &QListWidget::itemDoubleClicked, this, [this] { addFieldToFormula(); });
    connect(m_functionsTable, &QListWidget::itemDoubleClicked, this, [this] { addFunctionToFormula(); });
    connect(m_functionsTable, &QListWidget::itemSelectionChanged, this, [this] { functionSelectionChanged(); });

    // 4. and 5. The kind of result, and what Cancel puts back.
    if (m_field) {
        // The number is clamped for display alone: a stored 7 shows as URL (3) and a stored -1 as
        // Number (0), while the field keeps its value. The unclamped number is what gets
        // remembered, so Cancel can restore it exactly.
        const QSignalBlocker block(m_resultTypePopup);
        m_resultTypePopup->setCurrentIndex(int(std::clamp<qint64>(m_field->formulaReturnType(), 0, 3)));
        m_previousFormula = m_field->formula();
        m_previousReturnType = m_field->formulaReturnType();
    }
    // QComboBox emits activated when the user picks an entry, not when code sets the index, so
    // showing the stored kind does not write it again.
    connect(m_resultTypePopup, &QComboBox::activated, this, &FormulaEditViewController::updateResultType);
    connect(m_fontSizeSlider, &QSlider::valueChanged, this, &FormulaEditViewController::updateFontSize);

    // 6. The functions, in the user's language when there is a list for it.
    m_mathFunctions = FormulaTokens::readFunctionList(
        FormulaTokens::functionListPath(QLocale::languageToCode(QLocale().language())));
    fillFunctionRows();

    // 7. The decimal separator, which decides whether "," may separate arguments.
    m_decimalSeparator = QLocale().decimalPoint();

    // Comes after setDelegate, because the delegate supplies the names the tokens show, and before
    // textChanged is connected, so that opening the sheet does not write the formula back into the
    // field.
    reloadTokenField();
    connect(m_formulaTokenField, &QTextEdit::textChanged, this, [this] { tokenFieldEdited(); });
    // Remembers the selection for the buttons and lists, which insert there later. While the
    // tokens are being reloaded the caret jumps about as the text is replaced; taking those
    // positions would lose the place the user had chosen.
    connect(m_formulaTokenField, &QTextEdit::cursorPositionChanged, this, [this] {
        if (m_reloading)
            return;
        // Stored as start and length, whichever way the user dragged: selecting from position 7
        // back to 3 gives {3, 4}.
        const QTextCursor cursor = m_formulaTokenField->textCursor();
        m_selectedRange = {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    });
    view()->installEventFilter(this);
}

// Watches the root view for size changes and passes the event on in every case, so the view still
// handles its own resize.
bool FormulaEditViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::Resize && m_sizeObserved)
        viewFrameDidChange();
    return QVBaseViewController::eventFilter(watched, event);
}

// --- Lists ---

void FormulaEditViewController::fillFieldRows()
{
    // Adds one item for each entry, headings included and in the same order. Row numbers are used
    // directly as indexes into m_fieldsForCalculation, so sorting, filtering or skipping rows here
    // would make a double click add the wrong field.
    m_availableFieldsTable->clear();
    const QFontMetrics metrics(m_availableFieldsTable->font());
    // A form has a few kinds of field but may have hundreds of fields: each kind's icon is
    // decoded once, not once a row.
    QHash<QString, QIcon> iconsByName;
    for (int row = 0; row < m_fieldsForCalculation.size(); ++row) {
        const auto& field = m_fieldsForCalculation[row];
        const QString iconName = field->fieldTypeIconName();
        auto icon = iconsByName.find(iconName);
        if (icon == iconsByName.end())
            icon = iconsByName.insert(iconName, QIcon(QPixmap::fromImage(field->fieldTypeIcon())));
        auto* item = new QListWidgetItem(*icon, field->name());
        const bool heading = FormulaTokens::isHeadingRow(field);
        item->setData(kFormulaHeadingRowRole, heading);
        if (heading) {
            item->setFont(formulaEditorBold(m_availableFieldsTable->font()));
            // Enabled but not selectable: the heading keeps its normal colour, yet
            // addFieldToFormula refuses it because its item is not selected.
            item->setFlags(Qt::ItemIsEnabled);
            item->setSizeHint(QSize(0, 32));
            item->setData(Qt::AccessibleTextRole, field->name());
        } else {
            // Grows with the font but not below 28: a font 16 high gives 28, one 24 high gives 34.
            item->setSizeHint(QSize(0, std::max(28, metrics.height() + 10)));
            // The row shows just the field's name, so the text for screen readers adds the table
            // and the type, as in "Lines, Price, Number". Passing the parts to one arg call fills
            // them in a single pass, so a "%2" inside a field's name is not replaced as well.
            const auto parent = field->parentField();
            item->setData(Qt::AccessibleTextRole,
                          parent ? QStringLiteral("%1, %2, %3").arg(parent->name(), field->name(), formulaEditorTypeName(field))
                                 : QStringLiteral("%1, %2").arg(field->name(), formulaEditorTypeName(field)));
        }
        m_availableFieldsTable->addItem(item);
    }
}

void FormulaEditViewController::fillFunctionRows()
{
    // As with the fields, an item's row is its index in m_mathFunctions, so headings get an item
    // too.
    m_functionsTable->clear();
    const QFontMetrics metrics(m_functionsTable->font());
    for (const QStringList& line : m_mathFunctions) {
        auto* item = new QListWidgetItem;
        if (FormulaTokens::isHeadingLine(line)) {
            item->setText(FormulaTokens::headingText(line));
            item->setFont(formulaEditorBold(m_functionsTable->font()));
            item->setFlags(Qt::ItemIsEnabled);
            item->setSizeHint(QSize(0, 26));
            item->setData(kFormulaHeadingRowRole, true);
        } else {
            // The template stands on the first line of the row and the second column below it.
            // value() gives an empty string for a column the line does not have, so a short line
            // leaves a gap rather than failing.
            item->setText(FormulaTokens::displayedTemplate(line) + u'\n' + line.value(1));
            // Room for two lines of text: a line spacing of 15 gives 42 and so the minimum of 43,
            // a spacing of 20 gives 52.
            item->setSizeHint(QSize(0, std::max(43, 2 * metrics.lineSpacing() + 12)));
            item->setToolTip(line.value(2));
        }
        m_functionsTable->addItem(item);
    }
}

void FormulaEditViewController::functionSelectionChanged()
{
    const int row = m_functionsTable->currentRow();
    // With no current row, or with a heading, the last description stays where it is instead of
    // being cleared.
    if (row < 0 || row >= m_mathFunctions.size() || FormulaTokens::isHeadingLine(m_mathFunctions[row]))
        return;
    const QStringList& line = m_mathFunctions[row];
    m_functionDescription = line.value(2);
    // The kind of result is read from the end of the line, not from a fixed column, and is
    // translated by itself before it goes behind the word for "Returns".
    m_functionResultType = QStringLiteral("%1: %2").arg(localized("Returns"), localized(line.last()));
    m_descriptionLabel->setText(m_functionDescription);
    m_resultLabel->setText(m_functionResultType);
}

std::shared_ptr<QVField> FormulaEditViewController::parentFieldForField(int row) const
{
    return FormulaTokens::parentFieldForField(m_fieldsForCalculation, row);
}

// --- The formula ---

void FormulaEditViewController::reloadTokenField()
{
    // Carries the formula from the field to the editor, turning each token into a piece of text or
    // a field proxy. A field without a formula gives an empty list, which clears the editor.
    QVTokenPieces pieces;
    if (m_field)
        for (const auto& token : m_field->formulaWithFieldsForTokenizer().value_or(QVField::FormulaTokenList()))
            pieces.append(std::holds_alternative<QString>(token) ? QVTokenPiece(std::get<QString>(token))
                                                                 : QVTokenPiece(std::get<QVFieldProxy>(token)));
    // Setting the value changes the text and the caret. The flag makes tokenFieldEdited and the
    // caret handler ignore that, so the field is not rewritten from its own content and
    // m_selectedRange survives for a restoreSelection afterwards.
    m_reloading = true;
    m_formulaTokenField->setObjectValue(pieces);
    m_reloading = false;
}

void FormulaEditViewController::tokenFieldEdited()
{
    if (m_reloading || !m_field)
        return;
    // The way back from the editor to the field, run on each change of the text. Because of it the
    // field is up to date whenever addFieldToFormula, updateFormula or saveFormula reads it.
    QVField::FormulaTokenList tokens;
    for (const auto& piece : m_formulaTokenField->objectValue())
        tokens.append(std::holds_alternative<QString>(piece) ? QVField::FormulaToken(std::get<QString>(piece))
                                                             : QVField::FormulaToken(std::get<QVFieldProxy>(piece)));
    m_field->setFormulaWithFieldsForTokenizer(tokens);
}

void FormulaEditViewController::restoreSelection()
{
    m_formulaTokenField->setFocus();
    // The text may have become shorter since the range was noted, and QTextCursor does not accept
    // positions beyond the end. With {8, 5} in a text of length 10, the start stays 8 and the end
    // is cut from 13 to 10, so two characters are selected.
    const int length = m_formulaTokenField->length();
    const int location = std::clamp(m_selectedRange.first, 0, length);
    const int end = std::clamp(location + m_selectedRange.second, location, length);
    QTextCursor cursor = m_formulaTokenField->textCursor();
    cursor.setPosition(location);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    m_formulaTokenField->setTextCursor(cursor);
}

void FormulaEditViewController::insertText(const QString& text)
{
    // The buttons and the function list come through here. The selection has to be back before it
    // is replaced; the change then reaches the field through textChanged, so nothing is written to
    // it here.
    restoreSelection();
    m_formulaTokenField->replaceSelection(text);
}

void FormulaEditViewController::insertAdd()
{
    insertText(QStringLiteral("+"));
}

void FormulaEditViewController::insertSubtract()
{
    insertText(QStringLiteral("-"));
}

void FormulaEditViewController::insertMultiply()
{
    insertText(QStringLiteral("*"));
}

void FormulaEditViewController::insertDivide()
{
    insertText(QStringLiteral("/"));
}

void FormulaEditViewController::insertParentheses()
{
    restoreSelection();
    QTextCursor cursor = m_formulaTokenField->textCursor();
    const int location = cursor.selectionStart();
    const int length = cursor.selectionEnd() - location;
    if (length == 0) {
        cursor.insertText(QStringLiteral("( )"));
        return;
    }
    // Around the selection: the opening one first, then the closing one after what it enclosed.
    cursor.setPosition(location);
    // Moving the cursor without KeepAnchor has dropped its selection, so the parenthesis is added
    // in front of the selected part instead of replacing it. What is enclosed is not touched, and
    // tokens in it stay tokens.
    cursor.insertText(QStringLiteral("("));
    // The extra 1 is the opening parenthesis just inserted. With "a+b" selected at 2, length 3,
    // the closing one goes to 2 + 3 + 1 = 6, right behind the "b".
    cursor.setPosition(location + length + 1);
    cursor.insertText(QStringLiteral(")"));
    m_formulaTokenField->setTextCursor(cursor);
}

void FormulaEditViewController::addFunctionToFormula()
{
    // The row may be -1 when nothing is chosen. canInsertFunction has to refuse that, as the row
    // is used as an index straight after.
    const int row = m_functionsTable->currentRow();
    if (!FormulaTokens::canInsertFunction(m_mathFunctions, row))
        return;
    insertText(FormulaTokens::insertedTemplate(m_mathFunctions[row]));
}

void FormulaEditViewController::addFieldToFormula()
{
    const int row = m_availableFieldsTable->currentRow();
    // A row can be current without being selected, as a heading is after a click, so both are
    // asked for.
    if (!m_field || row < 0 || row >= m_fieldsForCalculation.size() || !m_availableFieldsTable->currentItem()
        || !m_availableFieldsTable->currentItem()->isSelected())
        return;
    m_formulaTokenField->setFocus();
    // Works on the field's pieces, not on the editor's. They match what is on screen because
    // typing is written into the field as it happens.
    FormulaTokens::Pieces pieces = m_field->formulaWithFieldsForTokenizer().value_or(FormulaTokens::Pieces());
    const QVFieldProxy token =
        FormulaTokens::tokenForRow(m_fieldsForCalculation, row, bool(m_field->tableField()));
    const auto insertion =
        FormulaTokens::insertToken(pieces, token, m_selectedRange.first, m_selectedRange.second);
    // When no token was inserted, the field, the editor and the remembered selection stay as they
    // are.
    if (!insertion.inserted)
        return;
    // The order matters: reloadTokenField reads the field, so the field gets the new pieces first.
    // The new range is set after the reload and applied last, when the text it refers to is in
    // place.
    m_field->setFormulaWithFieldsForTokenizer(insertion.pieces);
    reloadTokenField();
    m_selectedRange = {insertion.selectLocation, insertion.selectLength};
    restoreSelection();
}

void FormulaEditViewController::updateFormula(const QVFieldProxy& token, const QString& aggregate)
{
    if (!m_field)
        return;
    // Changes the aggregate of a token by rewriting the formula's text, then rebuilds the editor
    // from it, since the token's label contains the aggregate.
    m_field->setValueForKey(QStringLiteral("formula"),
                            FormulaTokens::formulaWithAggregate(m_field->formula(), token, aggregate));
    reloadTokenField();
}

// --- Saving ---

bool FormulaEditViewController::saveFormula()
{
    // Goes from checking to computing to storing, and stops at the first step that fails with the
    // sheet still open. The result is true just when the formula was stored and the sheet was told
    // to close. Without a field or a database it returns false and shows no message.
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    if (!m_field || !database)
        return false;
    // A formula that cannot be read would only blank the field in every record: it is not
    // stored, and the sheet stays with the caret where the formula stops being readable.
    if (const auto fault = FormulaCheck::formulaFault(*m_field)) {
        presentFault(*fault);
        return false;
    }
    QVError error;
    if (!m_field->updateFieldValuesForFormulaUpdate(database, m_selection ? m_selection->selectedSearch() : nullptr,
                                                    &error)) {
        presentFailure(localized("The formula's values could not be computed."), error);
        return false;
    }
    // Whatever shows the kind of result (the inspector's line) hears of it again.
    m_field->setFormulaReturnType(m_field->formulaReturnType());
    if (!QVBaseModel::saveAllModelsInDatabase(database, &error)) {
        // The formula stays in the sheet, so the user can try again or cancel.
        presentFailure(localized("The formula could not be saved."), error);
        return false;
    }
    // Reached after a successful save, so whoever listens can read the new values. The form is the
    // sender of the notification and is null without a selection. The signal goes out before the
    // sheet closes, while this controller is still there.
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;
    qv::NotificationCenter::defaultCenter().post(ScriptEditorNotifications::formulaValuesUpdated, form.get());
    emit formulaSaved();
    dismiss();
    return true;
}

void FormulaEditViewController::updateResultType(int index)
{
    if (!m_field) {
        CodeEditViewController::updateResultType(index);
        return;
    }
    // Choosing a kind saves the field at once, and a half-typed formula must not be saved with it.
    // The old formula is put in for the length of the call: with "a+b" noted and "a+b*" typed, the
    // save sees "a+b", and the typed text comes back afterwards, whether or not the save worked.
    const QString key = QStringLiteral("formula");
    const QVariant typed = m_field->valueForKey(key);
    // An empty old formula goes back as an invalid QVariant, meaning no value, rather than as an
    // empty string.
    m_field->setValueForKey(key, m_previousFormula.isEmpty() ? QVariant() : QVariant(m_previousFormula));
    CodeEditViewController::updateResultType(index);
    m_field->setValueForKey(key, typed);
}

void FormulaEditViewController::presentFault(const FormulaCheck::Fault& fault)
{
    // A range of length 0 is a bare caret. It is stored as the remembered selection, so the second
    // restoreSelection, after the alert, finds the same place.
    m_selectedRange = {int(fault.position), 0};
    restoreSelection();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = localized("The formula cannot be saved.");
    request.informativeText = fault.message;
    request.sheetParent = alertParent();
    // The answer to the alert may arrive when the sheet is already gone; the QPointer is null by
    // then and the callback does nothing.
    QPointer<FormulaEditViewController> self(this);
    AlertPresenter::shared()->present(request, [self](const AlertResponse&) {
        // The alert took the focus: the caret comes back to the fault.
        if (self)
            self->restoreSelection();
    });
}

void FormulaEditViewController::cancelFormula()
{
    if (m_field) {
        // Has to be compared before the next line overwrites the kind. If just the formula was
        // changed, putting the old one back into the field is enough and nothing is written to the
        // store.
        const bool kindChanged = m_field->formulaReturnType() != m_previousReturnType;
        m_field->setFormulaReturnType(m_previousReturnType);
        m_field->setValueForKey(QStringLiteral("formula"),
                                m_previousFormula.isEmpty() ? QVariant() : QVariant(m_previousFormula));
        // The kind of result was written when it was chosen: the store gets the old one back,
        // or it would keep the new kind beside the old formula.
        if (kindChanged) {
            QVError error;
            if (!m_field->save(&error)) {
                presentFailure(localized("The kind of result could not be restored."), error);
                return;
            }
        }
    }
    dismiss();
}

void FormulaEditViewController::dismiss()
{
    // Saving and cancelling both end here with Accepted, so the dialog's result does not tell them
    // apart; the formulaSaved signal does.
    closeSheet(QDialog::Accepted);
}

// --- Tokens ---

std::shared_ptr<QVField> FormulaEditViewController::fieldForID(const QString& id) const
{
    // Gives null for an empty ID, without a document or its factory, and for a field whose
    // document is deleted. Callers can therefore treat a deleted field like one that was never
    // found.
    const auto document = databaseDocument();
    const auto factory = document ? document->modelFactory() : nullptr;
    if (!factory || id.isEmpty())
        return nullptr;
    auto field = factory->modelForDocumentID<QVField>(id);
    return field && !field->isDocumentDeleted() ? field : nullptr;
}

QString FormulaEditViewController::displayStringForRepresentedObject(QVTokenField*, const QVTokenPiece& piece)
{
    // Builds the label from the current names, so a renamed field shows its new name once the
    // label is built again. A field outside a table shows as "Price", one in the table Lines as
    // "Lines::Price", and with the calculation type "sum" as "sum( Lines::Price )". Without a
    // parent the calculation type is not looked at.
    const auto* proxy = std::get_if<QVFieldProxy>(&piece);
    if (!proxy)
        return std::get<QString>(piece);
    const auto field = fieldForID(proxy->documentID());
    // A token whose field went says so rather than showing nothing.
    if (!field)
        return localized("-Unknown-");
    if (proxy->parentFieldID().isEmpty())
        return field->name();
    const auto parent = fieldForID(proxy->parentFieldID());
    if (!parent)
        return localized("-Unknown-");
    if (!proxy->calculationType().isEmpty())
        return QStringLiteral("%1( %2::%3 )").arg(proxy->calculationType(), parent->name(), field->name());
    return QStringLiteral("%1::%2").arg(parent->name(), field->name());
}

QString FormulaEditViewController::editingStringForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece)
{
    return displayStringForRepresentedObject(field, piece);
}

QVTokenFieldDelegate::TokenStyle FormulaEditViewController::styleForRepresentedObject(QVTokenField*,
                                                                                      const QVTokenPiece& piece)
{
    return std::holds_alternative<QVFieldProxy>(piece) ? RoundedTokenStyle : PlainTextTokenStyle;
}

// The first row with exactly this name wins: if two tables both have a "Price", the upper one is
// taken. Headings are passed over, so text that matches just a heading stays text.
QVTokenPiece FormulaEditViewController::representedObjectForEditingString(QVTokenField*, const QString& text)
{
    // A chosen completion names a row of the list: it becomes that row's token, as a double
    // click would make it. Any other text stays text.
    if (m_field)
        for (int row = 0; row < m_fieldsForCalculation.size(); ++row)
            if (!FormulaTokens::isHeadingRow(m_fieldsForCalculation[row]) && m_fieldsForCalculation[row]->name() == text)
                return FormulaTokens::tokenForRow(m_fieldsForCalculation, row, bool(m_field->tableField()));
    return text;
}

QStringList FormulaEditViewController::completionsForSubstring(QVTokenField*, const QString& substring)
{
    return FormulaTokens::completions(m_fieldsForCalculation, FormulaTokens::completionSubstring(substring));
}

bool FormulaEditViewController::hasMenuForRepresentedObject(const QVTokenPiece& piece)
{
    // The menu changes the aggregate, so a token needs to have one already, and its field must
    // still exist and be numeric.
    const auto* proxy = std::get_if<QVFieldProxy>(&piece);
    if (!proxy || proxy->calculationType().isEmpty())
        return false;
    const auto field = fieldForID(proxy->documentID());
    return field && field->isNumericFieldType();
}

QMenu* FormulaEditViewController::menuForRepresentedObject(QVTokenField*, const QVTokenPiece& piece)
{
    // Returns null when the token has no choice to offer. The menu is created without a parent, so
    // it belongs to the caller.
    if (!hasMenuForRepresentedObject(piece))
        return nullptr;
    // Copied, because the action may fire after the piece passed in is gone.
    const QVFieldProxy token = std::get<QVFieldProxy>(piece);
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("aggregateMenu"));
    for (const QString& aggregate : FormulaTokens::aggregates()) {
        QAction* action = menu->addAction(aggregate);
        action->setCheckable(true);
        action->setChecked(aggregate == token.calculationType());
        QPointer<FormulaEditViewController> self(this);
        connect(action, &QAction::triggered, this, [self, token, aggregate] {
            if (self)
                self->updateFormula(token, aggregate);
        });
    }
    return menu;
}

QVTokenPieces FormulaEditViewController::readFromPasteboard(QVTokenField* field, const QMimeData* data)
{
    // Reduces exactly one text followed by one token. A longer mixture, or text alone, is returned
    // as it was read.
    QVTokenPieces pieces = QVTokenFieldDelegate::readFromPasteboard(field, data);
    // A copied token travels with its text; pasting it gives the token alone.
    if (pieces.size() == 2 && std::holds_alternative<QString>(pieces.first())
        && std::holds_alternative<QVFieldProxy>(pieces.last()))
        return {pieces.last()};
    return pieces;
}
