// The property area: the common pane above the selected field's type pane, the type panes made
// and chosen, the set-up of the simple ones, and the thumbnail size.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "recordeditor/subgrid/TableFieldViewController.h"
#include "formdesigner/lists/PickListsViewController.h"

#include "base/DocumentWindow.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formdesigner/inspector/FieldListModel.h"
#include "formdesigner/inspector/TableFieldSelectorViewController.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "formdesigner/scripts/ScriptEditorNotifications.h"
#include "layoutitems/LayoutNotifications.h"
#include "model/FieldType.h"
#include "model/FormulaCheck.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVPickList.h"
#include "model/QVSearch.h"
#include "recordlist/BackgroundRecalculation.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/DateUtilities.h"
#include "utilities/QVConstants.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVPopover.h"
#include "widgets/QVStarRating.h"
#include "widgets/QVTokenField.h"

#include "docstore/model/ModelFactory.h"
#include "formdesigner/inspector/panes/FieldPropertiesPane.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"
#include "foundation/Scheduler.h"

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

using qv::localized;

namespace {

// Builds the inspector's property area: a common pane with a field's name, type, required box and
// colours, and below it the one pane that suits the field's type. The type is looked up as a pane
// name plus rows to hide; the pane of that name is found or made, given the field, filled and
// shown, and the last one is hidden. A flag is raised during this filling so that handlers which
// check it do not save what the code itself puts into the controls. Choices made by the user are
// written to the field and end in a save.
const QString kPaneText = QStringLiteral("textPropertiesView");
const QString kPaneNumber = QStringLiteral("numberPropertiesView");
const QString kPaneDate = QStringLiteral("datePropertiesView");
const QString kPaneNote = QStringLiteral("notePropertiesView");
const QString kPaneCalculation = QStringLiteral("calculationPropertiesView");
const QString kPaneScript = QStringLiteral("scriptPropertiesView");
const QString kPaneRating = QStringLiteral("ratingPropertiesView");
const QString kPaneCheckmark = QStringLiteral("checkmarkPropertiesView");
const QString kPaneWeb = QStringLiteral("webPropertiesView");
const QString kPanePhoto = QStringLiteral("photoPropertiesView");
const QString kPaneContact = QStringLiteral("contactPropertiesView");
const QString kPaneFromForm = QStringLiteral("fromFormPropertiesView");
const QString kPaneForm = QStringLiteral("formPropertiesView");
const QString kPaneFile = QStringLiteral("filePropertiesView");
const QString kPaneTable = QStringLiteral("tablePropertiesView");

// Words passed in a PaneChoice and matched in showPropertiesViewForField. The first three name
// rows of the date pane, the last two rows of the common pane. A new word has no effect until the
// loop there gets a branch for it.
const QString kHideDefaultValue = QStringLiteral("defaultValue");
const QString kHideTimeFormats = QStringLiteral("timeFormats");
const QString kHideDateFormats = QStringLiteral("dateFormats");
const QString kHideRequired = QStringLiteral("required");
const QString kHideValueColour = QStringLiteral("valueColour");

QList<QVNameValue> panesResultTypes()
{
    // The calculation and script panes share this list. The number travels as the item's value, so
    // it must stay with its name even if the items are put in another order.
    return {QVNameValue::nameValue(localized("Number"), qlonglong(0)),
            QVNameValue::nameValue(localized("Text"), qlonglong(1)),
            QVNameValue::nameValue(localized("Date"), qlonglong(2)),
            QVNameValue::nameValue(localized("URL"), qlonglong(3))};
}

// "Short" and its kin are named in the user's language; a pattern names itself.
QString panesFormatLabel(const QString& pattern)
{
    static const QStringList styles{QStringLiteral("Short"), QStringLiteral("Medium"), QStringLiteral("Long"),
                                    QStringLiteral("Full")};
    return styles.contains(pattern) ? localized(pattern) : pattern;
}

} // namespace

// Answers three things for a type: the name of its pane, the rows to hide, and a number for the
// date pane's default value label, where 0 means leave it alone. For date_created that is the date
// pane, without its default value row and the common required row, and 10. With an empty pane
// name, as for an unknown type, only the common pane shows.
FieldPropertiesTabViewController::PaneChoice FieldPropertiesTabViewController::paneChoiceForFieldType(const QString& type)
{
    if (type == u"text")
        return {kPaneText, {}, 0};
    if (type == u"number")
        return {kPaneNumber, {}, 0};
    // Three types share the date pane: date hides the time formats, time hides the date formats,
    // and date_time keeps both.
    if (type == u"date")
        return {kPaneDate, {kHideTimeFormats}, 56};
    if (type == u"time")
        return {kPaneDate, {kHideDateFormats}, 56};
    if (type == u"date_time")
        return {kPaneDate, {}, 56};
    if (type == u"date_created" || type == u"date_modified")
        return {kPaneDate, {kHideDefaultValue, kHideRequired}, 10};
    if (type == u"note")
        return {kPaneNote, {}, 0};
    if (type == u"calc")
        return {kPaneCalculation, {kHideRequired}, 0};
    if (type == u"script")
        return {kPaneScript, {kHideRequired}, 0};
    if (type == u"rating")
        return {kPaneRating, {kHideValueColour}, 0};
    if (type == u"check_mark")
        return {kPaneCheckmark, {kHideRequired}, 0};
    if (type == u"web_site" || type == u"email" || type == u"phone")
        return {kPaneWeb, {}, 0};
    if (type == u"photo")
        return {kPanePhoto, {kHideValueColour}, 0};
    if (type == u"contact")
        return {kPaneContact, {}, 0};
    if (type == u"from_form")
        return {kPaneFromForm, {kHideRequired}, 0};
    if (type == u"form")
        return {kPaneForm, {kHideRequired, kHideValueColour}, 0};
    if (type == u"file")
        return {kPaneFile, {kHideRequired}, 0};
    // A section has no pane of its own, yet still hides two rows of the common pane.
    if (type == u"section")
        return {QString(), {kHideRequired, kHideValueColour}, 0};
    if (type == u"table")
        return {kPaneTable, {kHideValueColour}, 0};
    return {};
}

// A pane is recognised by its objectName, which makeTypePane does not set, so each pane class has
// to bring a name equal to its constant. Under another name the pane would not be found again, and
// typePane would make a second one.
FieldPropertiesPane* FieldPropertiesTabViewController::existingTypePane(const QString& name) const
{
    for (const auto& pane : m_typePanes)
        if (pane && pane->objectName() == name)
            return pane;
    return nullptr;
}

// Returns the pane made earlier or makes it now. If there is none yet, null comes back while the
// view is not loaded, while makeTypePanes has not set the holder, or for a name makeTypePane does
// not know.
FieldPropertiesPane* FieldPropertiesTabViewController::typePane(const QString& name)
{
    if (FieldPropertiesPane* made = existingTypePane(name))
        return made;
    if (!isViewLoaded() || !m_typePaneHolder)
        return nullptr;
    return makeTypePane(name);
}

// Leads from a pane class to its name; a class that is not in the table gives an empty string. A
// new pane needs an entry here, a constant, a branch in makeTypePane and a line in
// paneChoiceForFieldType.
QString FieldPropertiesTabViewController::typePaneNameOfClass(const char* className)
{
    // QByteArray keys compare the text of the class names, where plain char pointers would compare
    // addresses.
    static const QHash<QByteArray, QString> names{
        {TextPropertiesPane::staticMetaObject.className(), kPaneText},
        {NumberPropertiesPane::staticMetaObject.className(), kPaneNumber},
        {DatePropertiesPane::staticMetaObject.className(), kPaneDate},
        {NotePropertiesPane::staticMetaObject.className(), kPaneNote},
        {CalculationPropertiesPane::staticMetaObject.className(), kPaneCalculation},
        {ScriptPropertiesPane::staticMetaObject.className(), kPaneScript},
        {RatingPropertiesPane::staticMetaObject.className(), kPaneRating},
        {CheckmarkPropertiesPane::staticMetaObject.className(), kPaneCheckmark},
        {WebPropertiesPane::staticMetaObject.className(), kPaneWeb},
        {PhotoPropertiesPane::staticMetaObject.className(), kPanePhoto},
        {ContactPropertiesPane::staticMetaObject.className(), kPaneContact},
        {FromFormPropertiesPane::staticMetaObject.className(), kPaneFromForm},
        {LinkToFormPropertiesPane::staticMetaObject.className(), kPaneForm},
        {FilePropertiesPane::staticMetaObject.className(), kPaneFile},
        {TablePropertiesPane::staticMetaObject.className(), kPaneTable}};
    return names.value(QByteArray(className));
}

// The label is found through the form layout by the colour well it stands beside. The result is
// null if there is no common pane, if its layout is not a form layout, or if the row's label is
// not a QLabel.
QLabel* FieldPropertiesTabViewController::valueColourLabel() const
{
    auto* form = m_defaultFieldPropertiesView ? qobject_cast<QFormLayout*>(m_defaultFieldPropertiesView->layout()) : nullptr;
    return form ? qobject_cast<QLabel*>(form->labelForField(m_valueColourWell)) : nullptr;
}

// Built once and then reused. Each label pairs a format with a sample of the moment of the first
// call, while the pattern itself is the item's value. The returned reference holds only as long as
// m_dateFormats is not reset.
const QList<QVNameValue>& FieldPropertiesTabViewController::dateFormats()
{
    if (!m_dateFormats) {
        const QDateTime now = qv::Scheduler::current().now().toLocalTime();
        QList<QVNameValue> list;
        for (const QString& pattern : QVConstants::supportedDateFormatStrings())
            list.append(QVNameValue::nameValue(
                QStringLiteral("%1 - %2").arg(panesFormatLabel(pattern), DateUtilities::stringFromDate(now, pattern)),
                pattern));
        m_dateFormats = list;
    }
    return *m_dateFormats;
}

// Works as dateFormats does, with the samples written by stringFromTime.
const QList<QVNameValue>& FieldPropertiesTabViewController::timeFormats()
{
    if (!m_timeFormats) {
        const QDateTime now = qv::Scheduler::current().now().toLocalTime();
        QList<QVNameValue> list;
        for (const QString& pattern : QVConstants::supportedTimeFormatStrings())
            list.append(QVNameValue::nameValue(
                QStringLiteral("%1 - %2").arg(panesFormatLabel(pattern), DateUtilities::stringFromTime(now, pattern)),
                pattern));
        m_timeFormats = list;
    }
    return *m_timeFormats;
}

void FieldPropertiesTabViewController::makeTypePanes()
{
    // One content for the area's life: the common pane above the type panes, of which only the
    // selected field's shows. Stepping through fields swaps which pane is visible and refills
    // it, rather than moving widgets between parents (each move walks the focus chain). The
    // panes themselves are made when first shown (typePane).
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("Flipped Document View"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_defaultFieldPropertiesView);
    // Hidden panes take no room: the content is as tall as the common and the shown pane.
    layout->addStretch(1);
    // The scroll area takes ownership of the content, and so of the common pane and the type panes
    // later made in it.
    m_propertiesScrollView->setWidget(content);
    m_flippedDocumentView = content;
    // From here on typePane can make panes; without a holder it cannot.
    m_typePaneHolder = content;
}

// Makes one pane and connects its special controls in the branch for its name; what all panes need
// follows after the branches. It does not look for an existing pane, so callers go through
// typePane, which does. An unknown name gives null.
FieldPropertiesPane* FieldPropertiesTabViewController::makeTypePane(const QString& name)
{
    QWidget* holder = m_typePaneHolder;
    FieldPropertiesPane* made = nullptr;
    if (name == kPaneText) {
        auto* text = new TextPropertiesPane(holder);
        made = text;
        // The text pane's pop-ups are written by saveField while the pane shows the field.
        for (QComboBox* popup : {text->capitalizationsPopupButton(), text->labelPositionsPopupButton()})
            connect(popup, &QComboBox::activated, this, [this] {
                if (!m_showingField)
                    saveField();
            });
        connectPickListControls(text->pickListPopupButton(), text->pickListEditButton());
    } else if (name == kPaneNumber) {
        // This list and the calculation list below start with an entry for no special choice; the
        // others show a name and carry the code or function as value.
        QList<QVNameValue> currencyOptions{QVNameValue::nameValue(localized("Local Currency"), QString())};
        for (const QVariantMap& currency : currencies())
            currencyOptions.append(QVNameValue::nameValue(currency.value(QStringLiteral("name")).toString(),
                                                          currency.value(QStringLiteral("code"))));
        QList<QVNameValue> calcOptions{QVNameValue::nameValue(localized("None"), QString())};
        for (const CalcType& type : allCalcTypes())
            calcOptions.append(QVNameValue::nameValue(type.name, type.function));
        auto* number = new NumberPropertiesPane(numberFormats(), currencyOptions, calcOptions, holder);
        made = number;
        connectPickListControls(number->pickListPopupButton(), number->pickListEditButton());
    } else if (name == kPaneDate) {
        made = new DatePropertiesPane(dateFormats(), timeFormats(), holder);
    } else if (name == kPaneNote) {
        made = new NotePropertiesPane(holder);
    } else if (name == kPaneCalculation) {
        auto* calculation = new CalculationPropertiesPane(panesResultTypes(), numberFormats(), holder);
        made = calculation;
        // The delegate is a member handed over by address, so it has to live as long as the token
        // field uses it. The formula is saved through saveFormula when editing ends.
        QVTokenField* formula = calculation->formulaTokenField();
        formula->setDelegate(&m_formulaTokenDelegate);
        connect(formula, &QVTokenField::editingFinished, this, [this] { saveFormula(); });
    } else if (name == kPaneScript) {
        made = new ScriptPropertiesPane(panesResultTypes(), holder);
    } else if (name == kPaneRating) {
        auto* rating = new RatingPropertiesPane(holder);
        made = rating;
        // Both controls report to starsSelectionChanged, which tells them apart by sender.
        for (QVStarRating* control : {rating->maximumValueRatingControl(), rating->defaultValueRatingControl()}) {
            control->setDelegate(this);
            // setUpRatingPane relies on this limit of ten: it replaces a stored maximum of 11 or
            // more.
            control->setMaxRating(10);
            control->setStarHighlightedImage(QVStarRating::standardImage(QStringLiteral("rating-on")));
            control->setStarImage(QVStarRating::standardImage(QStringLiteral("rating-off")));
            control->setStarRequiredImage(QVStarRating::standardImage(QStringLiteral("rating-required")));
            control->setEditable(true);
        }
    } else if (name == kPaneCheckmark) {
        made = new CheckmarkPropertiesPane(holder);
    } else if (name == kPaneWeb) {
        made = new WebPropertiesPane(holder);
    } else if (name == kPanePhoto) {
        auto* photo = new PhotoPropertiesPane(holder);
        made = photo;
        // The items carry the width as their data, and that is what switchThumbnailSize gets, not
        // the index.
        connect(photo->thumbnailSizePopupButton(), &QComboBox::activated, this, [this, photo](int index) {
            if (!m_showingField)
                switchThumbnailSize(photo->thumbnailSizePopupButton()->itemData(index).toInt());
        });
    } else if (name == kPaneContact) {
        made = new ContactPropertiesPane(holder);
    } else if (name == kPaneFromForm) {
        made = new FromFormPropertiesPane(holder);
    } else if (name == kPaneForm) {
        auto* link = new LinkToFormPropertiesPane(holder);
        made = link;
        connectLinkPane(link);
    } else if (name == kPaneFile) {
        made = new FilePropertiesPane(holder);
    } else if (name == kPaneTable) {
        auto* table = new TablePropertiesPane(holder);
        made = table;
        connectTablePane(table);
    }
    if (!made)
        return nullptr;
    // Made hidden, in the content just above the stretch that takes the rest of the height.
    made->hide();
    // The stretch has to stay last. With the common pane and the stretch the count is 2, so the
    // first pane goes in at 1; the next finds a count of 3 and goes in at 2.
    if (auto* layout = qobject_cast<QVBoxLayout*>(holder->layout()))
        layout->insertWidget(layout->count() - 1, made);
    made->setSaveHandler([this] { saveField(); });
    m_typePanes.append(made);
    connectPaneEditorCommands(made);
    return made;
}

// Shared by the text and number panes. A choice is written to the shown field and saved at once,
// while the button hands itself and the pop-up to showPickListEditor.
void FieldPropertiesTabViewController::connectPickListControls(QComboBox* popup, QPushButton* editButton)
{
    connect(popup, &QComboBox::activated, this, [this, popup](int index) {
        const auto field = m_shownField;
        if (m_showingField || !field)
            return;
        // The item carries a document id, so the list is looked up at the moment of the choice. An
        // item that matches no list, such as None, leaves chosen null, and that null is what the
        // field gets.
        const QString id = popup->itemData(index).toString();
        std::shared_ptr<QVPickList> chosen;
        for (const auto& list : pickLists())
            if (list->documentID() == id)
                chosen = list;
        field->setToOne(QStringLiteral("pickList"), chosen);
        saveField();
    });
    connect(editButton, &QPushButton::clicked, this, [this, editButton, popup] { showPickListEditor(editButton, popup); });
}

// Connects the target form, the link type, the two join fields and the inverse box. The pop-ups
// find their object again by id, and the change itself is left to the methods they call.
void FieldPropertiesTabViewController::connectLinkPane(LinkToFormPropertiesPane* link)
{
    connect(link->linkToFormPopupButton(), &QComboBox::activated, this, [this, link](int index) {
        if (m_showingField)
            return;
        const QString id = link->linkToFormPopupButton()->itemData(index).toString();
        std::shared_ptr<QVForm> chosen;
        for (const auto& form : allForms())
            if (form->documentID() == id)
                chosen = form;
        // There are three outcomes: a form that is found is linked, one whose id is no longer in
        // allForms is refused by the name the item shows, and an item without an id does nothing.
        if (chosen)
            selectLinkToFormAction(chosen);
        else if (!id.isEmpty())
            refuseVanishedForm(link->linkToFormPopupButton()->itemText(index));
    });
    // clicked comes from the user's press and not from setChecked, so marking a button from code
    // does not change the link type.
    connect(link->linkTypeOneToMany(), &QRadioButton::clicked, this, [this] { selectLinkType(QStringLiteral("toMany")); });
    connect(link->linkTypeManyToMany(), &QRadioButton::clicked, this,
            [this] { selectLinkType(QStringLiteral("manyToMany")); });
    connect(link->linkTypeJoin(), &QRadioButton::clicked, this, [this] { selectLinkType(QStringLiteral("join")); });
    connect(link->joinFromFieldPopupButton(), &QComboBox::activated, this, [this, link](int index) {
        if (m_showingField)
            return;
        const QString id = link->joinFromFieldPopupButton()->itemData(index).toString();
        std::shared_ptr<QVField> chosen;
        for (const auto& field : joinableFromFields())
            if (field->documentID() == id)
                chosen = field;
        switchJoinFromField(chosen);
    });
    connect(link->joinToFieldPopupButton(), &QComboBox::activated, this, [this, link](int index) {
        if (m_showingField)
            return;
        const QString id = link->joinToFieldPopupButton()->itemData(index).toString();
        std::shared_ptr<QVField> chosen;
        // Unlike joinableFromFields, this list is not fetched on demand: fieldSelectionChanged
        // fills it from the linked form.
        for (const auto& field : m_joinableToFields)
            if (field->documentID() == id)
                chosen = field;
        switchJoinToField(chosen);
    });
    connect(link->showInverseRelationshipButton(), &QCheckBox::clicked, this,
            [this](bool on) { showInverseRelationship(on); });
}

// Connects the two buttons and the pop-up of forms. The pop-up writes to the shown field itself,
// while the buttons hand over to editTableField and selectFieldsFromForm.
void FieldPropertiesTabViewController::connectTablePane(TablePropertiesPane* table)
{
    connect(table->editTableFieldsButton(), &QPushButton::clicked, this,
            [this, table] { editTableField(table->editTableFieldsButton()); });
    connect(table->selectFieldsFromFormButton(), &QPushButton::clicked, this,
            [this, table] { selectFieldsFromForm(table->selectFieldsFromFormButton()); });
    connect(table->selectRecordsFromFormPopupButton(), &QComboBox::activated, this, [this, table](int index) {
        const auto field = m_shownField;
        if (m_showingField || !field)
            return;
        const QString id = table->selectRecordsFromFormPopupButton()->itemData(index).toString();
        std::shared_ptr<QVForm> chosen;
        for (const auto& form : allForms())
            if (form->documentID() == id)
                chosen = form;
        // A form that has gone is refused and nothing is saved. An item without an id gets past
        // this test with chosen null, and that null is written below.
        if (!id.isEmpty() && !chosen) {
            refuseVanishedForm(table->selectRecordsFromFormPopupButton()->itemText(index));
            return;
        }
        field->setToOne(QStringLiteral("selectRecordsFromForm"), chosen);
        // Fields can be taken from a form only while one is chosen.
        table->selectFieldsFromFormButton()->setEnabled(bool(chosen));
        saveField();
    });
    // A nested inspector edits sub-fields, which hold no tables.
    if (isNested())
        table->hide();
}

// Switches the area to a field, in an order that matters: end the open edit, change m_shownField,
// detach the old pane, fill the new one, then show it. Null brings up the label for no selection
// instead. Before the view is loaded only the field is remembered.
void FieldPropertiesTabViewController::showPropertiesViewForField(const std::shared_ptr<QVField>& field)
{
    // What was typed for the field shown so far (its name, a pane's text) is that field's.
    // Adding or duplicating a field through buttons that take no keyboard focus leaves the
    // box focused: its edit ends here, while it still writes to the field it was typed for.
    if (field != m_shownField && !m_showingField && isViewLoaded())
        if (QWidget* focused = QApplication::focusWidget(); focused && m_bottomPane->isAncestorOf(focused))
            focused->clearFocus();
    // Has to be taken before the next line makes both sides equal.
    const bool anotherField = field != m_shownField;
    m_shownField = field;
    // From here until setUpTextPane has filled the pop-ups again, saveField must not copy them
    // into a field.
    m_textPaneField.reset();
    if (!isViewLoaded())
        return;
    // Each way out below has to lower this again, or the handlers that check it would go on
    // ignoring the user.
    m_showingField = true;
    // 1. The pane of the last field stops following it.
    for (const auto& pane : m_typePanes)
        if (pane && pane->field())
            pane->setField(nullptr);
    // Kept so that the old pane can be hidden once the new one is ready; the guarded pointer turns
    // null if the pane is deleted in between.
    QPointer<FieldPropertiesPane> previousPane = m_shownTypePane;
    m_shownTypePane = nullptr;
    if (!field) {
        if (previousPane)
            previousPane->hide();
        m_fieldNameTextField->clear();
        m_bottomPane->setCurrentWidget(m_noSelectedFieldLabel);
        m_showingField = false;
        return;
    }

    // The common pane.
    m_fieldNameTextField->setText(field->name());
    const int typeIndex = m_fieldTypePopupButton->findData(field->fieldType());
    if (typeIndex >= 0)
        m_fieldTypePopupButton->setCurrentIndex(typeIndex);
    m_requiredFieldButton->setChecked(field->isRequired());

    // 2. Everything a type may hide shows again. The type's pane is made first if it never
    // showed; the date pane's rows matter only once it exists.
    const PaneChoice choice = paneChoiceForFieldType(field->fieldType());
    FieldPropertiesPane* typePaneShown = choice.pane.isEmpty() ? nullptr : typePane(choice.pane);
    auto* date = existingPane<DatePropertiesPane>();
    auto* common = qobject_cast<QFormLayout*>(m_defaultFieldPropertiesView->layout());
    if (date) {
        // Rows hidden for an earlier type would stay hidden otherwise: after a time field, a date
        // field needs its date formats back.
        date->setRowVisible(date->defaultValueCheckbox(), true);
        date->setRowVisible(date->timeFormatsPopupButton(), true);
        date->setRowVisible(date->dateFormatsPopupButton(), true);
    }
    common->setRowVisible(m_requiredFieldButton, true);
    common->setRowVisible(m_valueColourWell, true);

    // 3. The type's pane, hidden controls and set-up.
    for (const QString& hidden : choice.hidden) {
        if (hidden == kHideDefaultValue) {
            if (date)
                date->setRowVisible(date->defaultValueCheckbox(), false);
        } else if (hidden == kHideTimeFormats) {
            if (date)
                date->setRowVisible(date->timeFormatsPopupButton(), false);
        } else if (hidden == kHideDateFormats) {
            if (date)
                date->setRowVisible(date->dateFormatsPopupButton(), false);
        } else if (hidden == kHideRequired) {
            common->setRowVisible(m_requiredFieldButton, false);
        } else if (hidden == kHideValueColour) {
            common->setRowVisible(m_valueColourWell, false);
        }
    }
    // Only the types that use the date pane carry a number here, 56 or 10; the 0 of the others
    // leaves the label alone.
    if (choice.dateConstant && date)
        date->setDefaultValueLabelVerticalConstraint(choice.dateConstant);
    // A nested inspector edits sub-fields, which hold no tables.
    if (isNested() && choice.pane == kPaneTable)
        typePaneShown = nullptr;
    if (typePaneShown)
        typePaneShown->setField(field);
    setUpTypePane(choice, field);

    // 4. The colour wells start from the field's colours.
    m_labelColourWell->setInitialColour(AppKitUtilities::colorFromHex(field->labelColour()));
    m_valueColourWell->setInitialColour(AppKitUtilities::colorFromHex(field->valueColour()));

    // 5-8. The common pane above the field's type pane; the content follows their heights.
    if (previousPane && previousPane != typePaneShown)
        previousPane->hide();
    // If the last field used the same pane, it was not hidden above and has only been refilled.
    if (typePaneShown)
        typePaneShown->show();
    // Another field's properties read from the top, as they did in a fresh area.
    if (anotherField)
        m_propertiesScrollView->verticalScrollBar()->setValue(0);
    m_shownTypePane = typePaneShown;
    m_bottomPane->setCurrentWidget(m_propertiesScrollView);
    m_showingField = false;
}

// Chooses by pane name, so types that share a pane share its set-up. Panes not named here get no
// step beyond setField. The pane has to exist already, since what pane() returns is used without a
// test.
void FieldPropertiesTabViewController::setUpTypePane(const PaneChoice& choice, const std::shared_ptr<QVField>& field)
{
    const QString type = field->fieldType();
    if (choice.pane == kPaneText)
        setUpTextPane(field);
    else if (choice.pane == kPaneNumber)
        setUpPickListPopup(pane<NumberPropertiesPane>()->pickListPopupButton(), field);
    else if (choice.pane == kPaneRating)
        setUpRatingPane(field);
    else if (choice.pane == kPaneFromForm)
        setUpFromFormPane(field);
    else if (choice.pane == kPaneForm)
        setUpLinkPane(field);
    else if (choice.pane == kPaneCalculation)
        setUpCalculationPane(field);
    else if (choice.pane == kPaneTable)
        setUpTablePane(field);
    else if (choice.pane == kPaneScript) {
        // Copies the script as it stands each time the field is shown, so this key follows the
        // last display, not the last save.
        field->setValueForKey(QStringLiteral("previousScript"), field->script());
    }
    (void)type;
}

// Refilling from scratch picks up lists added, renamed or removed since the last time. None
// becomes current as the first item of an empty pop-up and stays so unless a list matches the
// field's.
void FieldPropertiesTabViewController::setUpPickListPopup(QComboBox* popup, const std::shared_ptr<QVField>& field)
{
    popup->clear();
    popup->addItem(localized("None"), QString());
    const auto current = field->pickList();
    for (const auto& list : pickLists()) {
        popup->addItem(list->name(), list->documentID());
        // The item just added is the last, so its index is the count minus 1: with None and two
        // lists in place, that is 2.
        if (current && current->documentID() == list->documentID())
            popup->setCurrentIndex(popup->count() - 1);
    }
}

void FieldPropertiesTabViewController::setUpTextPane(const std::shared_ptr<QVField>& field)
{
    auto* text = pane<TextPropertiesPane>();
    const QString caps = field->autoCaps();
    text->capitalizationsPopupButton()->setCurrentIndex(caps == u"words" ? 1 : caps == u"all" ? 2 : 0);
    const QString position = field->valueForKey(QStringLiteral("pickListLabelPosition")).toString();
    // Starts at "below", which then also covers a position not listed here; an empty one counts as
    // "right".
    int positionIndex = 3;
    if (position == u"left")
        positionIndex = 1;
    else if (position.isEmpty() || position == u"right")
        positionIndex = 0;
    else if (position == u"above")
        positionIndex = 2;
    text->labelPositionsPopupButton()->setCurrentIndex(positionIndex);
    setUpPickListPopup(text->pickListPopupButton(), field);
    // Set last: only now do the pop-ups describe this field, so that saveField may copy them into
    // it.
    m_textPaneField = field;
}

void FieldPropertiesTabViewController::setUpRatingPane(const std::shared_ptr<QVField>& field)
{
    // A maximum outside 1 to 10 cannot be shown by ten stars: five is the usual scale.
    const qint64 maximum = field->valueForKey(QStringLiteral("maximumValue")).toLongLong();
    if (maximum == 0 || maximum >= 11) {
        field->setValueForKey(QStringLiteral("maximumValue"), qlonglong(5));
        // Calls saveAllModels directly, so that merely showing a field does not run the rest of
        // saveField, which drops the cached lists and asks for a redraw.
        if (field->needsSave())
            saveAllModels(localized("The field could not be saved."));
    }
    auto* rating = pane<RatingPropertiesPane>();
    rating->maximumValueRatingControl()->setRating(float(field->valueForKey(QStringLiteral("maximumValue")).toDouble()));
    rating->defaultValueRatingControl()->setRating(field->defaultValue().toFloat());
}

// Both rating controls report here. The maximum is stored as a number and the default value as
// text: three stars give 3.0 for the one and "3" for the other. A sender that is neither ends
// without a save.
void FieldPropertiesTabViewController::starsSelectionChanged(QVStarRating* sender, float rating)
{
    const auto field = selectedField();
    auto* pane = this->pane<RatingPropertiesPane>();
    if (!field || !pane)
        return;
    if (sender == pane->maximumValueRatingControl())
        field->setValueForKey(QStringLiteral("maximumValue"), double(rating));
    else if (sender == pane->defaultValueRatingControl())
        field->setDefaultValue(QString::number(double(rating)));
    else
        return;
    saveField();
}

// --- Photos ---

void FieldPropertiesTabViewController::switchThumbnailSize(int width)
{
    // Without a shown field this ends before the thumbnails are deleted.
    const auto field = m_shownField;
    if (!field)
        return;
    field->setValueForKey(QStringLiteral("iconWidth"), qlonglong(width));
    // Thumbnails of every document were made at the old size; they are made again on demand.
    QDir(QVDatabaseDocument::thumbnailsFolderPath()).removeRecursively();
    saveField();
    // Announced after the save has been tried, so that listeners read the field with its new
    // width.
    postFieldUpdated();
}
