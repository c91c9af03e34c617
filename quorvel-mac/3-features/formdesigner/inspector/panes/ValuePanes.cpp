// The panes of the plain value types: text, number, dates, note, check mark, web, photo,
// contact and file.
#include "formdesigner/inspector/panes/FieldTypePanes.h"

#include "model/QVField.h"

#include "foundation/Localization.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

using qv::localized;

// Makes a pop-up of bare strings without item data, so a choice is known by its index alone and
// the order of `items` matters. It has no parent yet; adding it to a form row gives it one.
static QComboBox* valuePanesPlainPopup(const QStringList& items, const QString& name)
{
    auto* popup = new QComboBox;
    popup->setObjectName(name);
    popup->addItems(items);
    return popup;
}

// The pick list pop-up and its Edit… button, side by side on one row of the pane's form.
static void valuePanesAddPickListRow(QFormLayout* form, QComboBox*& popup, QPushButton*& edit)
{
    // Both pointers are references to the caller's members, so the pane can still reach the two
    // controls after this row is built.
    popup = new QComboBox;
    popup->setObjectName(QStringLiteral("pickListPopupButton"));
    popup->setAccessibleName(localized("Pick List"));
    edit = new QPushButton(localized("Edit…"));
    edit->setObjectName(QStringLiteral("pickListEditButton"));
    edit->setToolTip(localized("Edit Pick Lists"));
    // A form row takes one widget in its field column, so a container holds the pair. The layout
    // makes the pop-up and the button its children, and addRow then hands the container to the
    // form's own widget.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // Without this the layout's default margins would indent the pop-up against the controls in
    // the rows above and below.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The stretch of 1 gives spare width to the pop-up, while the button keeps its natural width.
    layout->addWidget(popup, 1);
    layout->addWidget(edit);
    form->addRow(localized("Pick List:"), row);
}

// --- text ---

TextPropertiesPane::TextPropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("textPropertiesView"), parent)
{
    // The calls run in the order in which the rows appear, so moving a line moves its row. The
    // first argument is the field's key and the second is the text the user reads.
    addLineEdit(QStringLiteral("defaultValue"), localized("Default Value:"));
    // The index carries the meaning here: 0 is None, 1 is Words and 2 is All Characters.
    // Reordering the strings would change what an index stands for.
    m_capitalizations = valuePanesPlainPopup(
        {localized("None"), localized("Words"), localized("All Characters")}, QStringLiteral("capitalizationsPopupButton"));
    m_capitalizations->setAccessibleName(localized("Capitalization"));
    formLayout()->addRow(localized("Capitalization:"), m_capitalizations);
    valuePanesAddPickListRow(formLayout(), m_pickList, m_pickListEdit);
    // Index 0 is Right, 1 Left, 2 Above and 3 Below; these items carry no other value.
    m_labelPositions = valuePanesPlainPopup(
        {localized("Right"), localized("Left"), localized("Above"), localized("Below")},
        QStringLiteral("labelPositionsPopupButton"));
    m_labelPositions->setAccessibleName(localized("Pick List Label Position"));
    formLayout()->addRow(localized("Label Position:"), m_labelPositions);
    addCheckBox(QStringLiteral("isMasked"), localized("Mask Value"));
    addCheckBox(QStringLiteral("autoCorrect"), localized("Auto-Correct"));
    addCheckBox(QStringLiteral("useAutoComplete"), localized("Auto-Complete"));
    addCheckBox(QStringLiteral("showLabelOnListView"), localized("Show Label on List"));
    addBarcodeOptions();
}

// --- number ---

NumberPropertiesPane::NumberPropertiesPane(const QList<QVNameValue>& formats, const QList<QVNameValue>& currencies,
                                           const QList<QVNameValue>& calcTypes, QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("numberPropertiesView"), parent)
{
    // The choices for format, currency and summary are handed in by the caller, so this pane needs
    // no knowledge of where they come from.
    addLineEdit(QStringLiteral("defaultValue"), localized("Default Value:"));
    addPopup(QStringLiteral("numberFormatter"), localized("Format:"), formats);
    addPopup(QStringLiteral("currencyCode"), localized("Currency:"), currencies);
    // The last two arguments are the lowest and highest value, here 0 to 10 places.
    addSpinBox(QStringLiteral("decimalPlaces"), localized("Decimal Places:"), 0, 10);
    valuePanesAddPickListRow(formLayout(), m_pickList, m_pickListEdit);
    addPopup(QStringLiteral("calcType"), localized("Summary:"), calcTypes);
    addCheckBox(QStringLiteral("autoIncrement"), localized("Auto-Increment"));
    // The range starts at 1, so a step of zero, which would give the same number again and again,
    // cannot be entered.
    addSpinBox(QStringLiteral("incrementAmount"), localized("Increment By:"), 1, 1000000);
    addCheckBox(QStringLiteral("highlightNegativeNumbers"), localized("Show Negative Numbers in Red"));
    addCheckBox(QStringLiteral("isMasked"), localized("Mask Value"));
    addBarcodeOptions();
}

// --- dates ---

DatePropertiesPane::DatePropertiesPane(const QList<QVNameValue>& dateFormats, const QList<QVNameValue>& timeFormats,
                                       QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("datePropertiesView"), parent)
{
    // The returned pop-up is kept because dateFormatsLabel() later uses it to find the label of
    // its row.
    m_dateFormats = addPopup(QStringLiteral("dateFormat"), localized("Date Format:"), dateFormats);
    // Set after addPopup, so that this name replaces whatever the helper may have set.
    m_dateFormats->setObjectName(QStringLiteral("dateFormatsPopupButton"));
    m_timeFormats = addPopup(QStringLiteral("timeFormat"), localized("Time Format:"), timeFormats);
    m_timeFormats->setObjectName(QStringLiteral("timeFormatsPopupButton"));
    // The gap above the default value: room for the format rows' own spacing, or a small one
    // when the default value is hidden.
    m_gapWidget = new QWidget;
    // An empty widget on a row of its own works as an adjustable spacer. It starts flat and gets
    // its real height from the last call in this constructor.
    m_gapWidget->setObjectName(QStringLiteral("defaultValueGap"));
    m_gapWidget->setFixedHeight(0);
    formLayout()->addRow(m_gapWidget);
    m_defaultValueLabel = new QLabel(localized("Default Value:"));
    m_defaultValueLabel->setObjectName(QStringLiteral("defaultValueLabel"));
    m_defaultValueCheckbox = new QCheckBox(localized("Current Date"));
    m_defaultValueCheckbox->setObjectName(QStringLiteral("defaultValueCheckbox"));
    formLayout()->addRow(m_defaultValueLabel, m_defaultValueCheckbox);
    // Loads both the check and its wording, since the wording depends on the field's type: "time"
    // gives Current Time, "date_time" gives Current Date and Time, and other types give Current
    // Date. It uses field() unchecked, so it may run only while the pane has a field.
    addBinding(QStringLiteral("defaultValue"), [this] {
        m_defaultValueCheckbox->setChecked(field()->currentDateDefaultValue());
        const QString type = field()->fieldType();
        m_defaultValueCheckbox->setText(type == u"time" ? localized("Current Time")
                                        : type == u"date_time" ? localized("Current Date and Time")
                                                               : localized("Current Date"));
    });
    // Qt emits toggled for setChecked() as well as for a click. The loading test keeps the binding
    // above from writing a value straight back and reporting a change the user did not make.
    connect(m_defaultValueCheckbox, &QCheckBox::toggled, this, [this](bool on) {
        if (isLoading() || !field())
            return;
        // The field is updated before changed() is called, so whoever reacts to the change reads
        // the new value.
        field()->setCurrentDateDefaultValue(on);
        changed();
    });
    addCheckBox(QStringLiteral("showLabelOnListView"), localized("Show Label on List"));
    // Must come after m_gapWidget is made, because the call sets that widget's height; 56 gives 14
    // pixels.
    setDefaultValueLabelVerticalConstraint(56);
}

// The label is looked up through its control, so it need not be stored separately.
QWidget* DatePropertiesPane::dateFormatsLabel() const
{
    return labelForControl(m_dateFormats);
}

QWidget* DatePropertiesPane::timeFormatsLabel() const
{
    return labelForControl(m_timeFormats);
}

// Keeps the full constant in m_gap but shows a quarter of it, by integer division: 56 gives 14,
// and 3 gives 0. A negative constant is raised to 0.
void DatePropertiesPane::setDefaultValueLabelVerticalConstraint(int constant)
{
    m_gap = constant;
    // The form layout's own spacing already separates the rows; the gap adds the rest.
    m_gapWidget->setFixedHeight(std::max(0, constant / 4));
}

// --- note ---

NotePropertiesPane::NotePropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("notePropertiesView"), parent)
{
    addLineEdit(QStringLiteral("defaultValue"), localized("Default Value:"));
    // The lower limit of 1 keeps a note from being shown with no lines at all.
    addSpinBox(QStringLiteral("numberOfLines"), localized("Lines Shown:"), 1, 50);
    addCheckBox(QStringLiteral("isPlainTextNote"), localized("Plain Text Only"));
    addCheckBox(QStringLiteral("autoCorrect"), localized("Auto-Correct"));
    addCheckBox(QStringLiteral("isMasked"), localized("Mask Value"));
}

// --- check mark ---

CheckmarkPropertiesPane::CheckmarkPropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("checkmarkPropertiesView"), parent)
{
    // The box can stay a local variable: the form row gives it a parent in the pane, and the
    // binding below holds the pointer.
    auto* box = new QCheckBox(localized("Checked for New Records"));
    box->setObjectName(QStringLiteral("defaultValueCheckbox"));
    formLayout()->addRow(localized("Default Value:"), box);
    addBinding(QStringLiteral("defaultValue"), [this, box] { box->setChecked(field()->booleanDefaultValue()); });
    // The same guard as in the date pane: a check set while loading is not an edit and must not
    // reach the field.
    connect(box, &QCheckBox::toggled, this, [this](bool on) {
        if (isLoading() || !field())
            return;
        field()->setBooleanDefaultValue(on);
        changed();
    });
    addCheckBox(QStringLiteral("showLabelOnListView"), localized("Show Label on List"));
}

// --- web site, email, phone ---

WebPropertiesPane::WebPropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("webPropertiesView"), parent)
{
    // These rows are described by key and label alone, so the pane needs no members or handlers of
    // its own.
    addLineEdit(QStringLiteral("defaultValue"), localized("Default Value:"));
    addCheckBox(QStringLiteral("isMasked"), localized("Mask Value"));
    addCheckBox(QStringLiteral("showLabelOnListView"), localized("Show Label on List"));
    addBarcodeOptions();
}

// --- photo ---

PhotoPropertiesPane::PhotoPropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("photoPropertiesView"), parent)
{
    m_thumbnailSize = new QComboBox;
    m_thumbnailSize->setObjectName(QStringLiteral("thumbnailSizePopupButton"));
    m_thumbnailSize->setAccessibleName(localized("Thumbnail Size"));
    // Each item carries its width as item data, so the binding below can find it by number
    // whatever the language of its label.
    for (const auto& [label, width] : QList<std::pair<QString, int>>{
             {localized("Small"), 42}, {localized("Medium"), 64}, {localized("Large"), 96}})
        m_thumbnailSize->addItem(label, width);
    formLayout()->addRow(localized("Thumbnail Size:"), m_thumbnailSize);
    // Turns the stored width into an index: 64 finds Medium at index 1, while 50 matches nothing,
    // findData returns -1 and Small is shown. A value that does not convert counts as 0 and also
    // shows Small. The binding itself does not write that fallback to the field.
    addBinding(QStringLiteral("iconWidth"), [this] {
        const int stored = int(field()->valueForKey(QStringLiteral("iconWidth")).toLongLong());
        const int index = m_thumbnailSize->findData(stored);
        m_thumbnailSize->setCurrentIndex(index < 0 ? 0 : index);
    });
    // Original has the value 0, and the other items use the number in their label. The casts give
    // the five values the same integer type.
    addPopup(QStringLiteral("photoWidth"), localized("Photo Size:"),
             {QVNameValue::nameValue(localized("Original"), qlonglong(0)),
              QVNameValue::nameValue(QStringLiteral("640"), qlonglong(640)),
              QVNameValue::nameValue(QStringLiteral("1024"), qlonglong(1024)),
              QVNameValue::nameValue(QStringLiteral("1600"), qlonglong(1600)),
              QVNameValue::nameValue(QStringLiteral("2048"), qlonglong(2048))});
    m_resizePhotos = new QPushButton(localized("Resize All Photos…"));
    m_resizePhotos->setObjectName(QStringLiteral("resizePhotosButton"));
    // The empty label text keeps the button in the field column, in line with the pop-ups above
    // it.
    formLayout()->addRow(QString(), m_resizePhotos);
    addCheckBox(QStringLiteral("shouldEmail"), localized("Include in Emails"));
}

// --- contact ---

ContactPropertiesPane::ContactPropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("contactPropertiesView"), parent)
{
    // This pane has no row for a default value, unlike the text and web panes.
    addCheckBox(QStringLiteral("isMasked"), localized("Mask Value"));
    addCheckBox(QStringLiteral("showLabelOnListView"), localized("Show Label on List"));
}

// --- file ---

FilePropertiesPane::FilePropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("filePropertiesView"), parent)
{
    // The two settings have separate keys, and neither check box enables or disables the other
    // here.
    addCheckBox(QStringLiteral("multiEnabled"), localized("Allow Several Files"));
    addCheckBox(QStringLiteral("showFileName"), localized("Show File Names"));
}
