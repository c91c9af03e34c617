// The panes of fields that reach other records: link to a form, its reverse side, and table.
#include "formdesigner/inspector/panes/FieldTypePanes.h"

#include "model/QVField.h"

#include "foundation/Localization.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

using qv::localized;

// Two read-only labels with no bindings: neither refresh() nor a change of the field fills them,
// so their text has to be set through the accessors. Both wrap, so a long name takes more lines
// instead of widening the pane.
FromFormPropertiesPane::FromFormPropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("fromFormPropertiesView"), parent)
{
    m_fromForm = new QLabel;
    m_fromForm->setObjectName(QStringLiteral("linkFromFormField"));
    m_fromForm->setWordWrap(true);
    formLayout()->addRow(localized("Linked From:"), m_fromForm);
    m_fromField = new QLabel;
    m_fromField->setObjectName(QStringLiteral("linkFromField"));
    m_fromField->setWordWrap(true);
    formLayout()->addRow(localized("Through Field:"), m_fromField);
}

// Builds the controls without binding any of them. Filling the pop-ups, choosing the radio button
// that matches the field and storing the user's choices are all up to the code that uses the
// accessors; setField() alone changes nothing visible here.
LinkToFormPropertiesPane::LinkToFormPropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("formPropertiesView"), parent)
{
    m_linkToForm = new QComboBox;
    m_linkToForm->setObjectName(QStringLiteral("linkToFormPopupButton"));
    m_linkToForm->setAccessibleName(localized("Link to Form"));
    formLayout()->addRow(localized("Link to Form:"), m_linkToForm);

    auto* types = new QWidget;
    auto* typesLayout = new QVBoxLayout(types);
    typesLayout->setContentsMargins(0, 0, 0, 0);
    typesLayout->setSpacing(2);
    // Makes the three kinds mutually exclusive. No ids are given, so Qt assigns negative ones (-2,
    // -3, -4 in the order added); tell the buttons apart by pointer, not by id.
    m_linkTypes = new QButtonGroup(this);
    m_oneToMany = new QRadioButton(localized("One to Many"));
    m_oneToMany->setObjectName(QStringLiteral("linkTypeOneToMany"));
    m_manyToMany = new QRadioButton(localized("Many to Many"));
    m_manyToMany->setObjectName(QStringLiteral("linkTypeManyToMany"));
    m_join = new QRadioButton(localized("Join on Matching Values"));
    m_join->setObjectName(QStringLiteral("linkTypeJoin"));
    // The order in this list is the order on screen.
    for (QRadioButton* button : {m_oneToMany, m_manyToMany, m_join}) {
        m_linkTypes->addButton(button);
        typesLayout->addWidget(button);
    }
    // The kinds read as sentences: they get the whole width, below their heading.
    typesLayout->setContentsMargins(12, 0, 0, 0);
    auto* heading = new QLabel(localized("Link Type:"));
    heading->setObjectName(QStringLiteral("linkTypeLabel"));
    // Heading and buttons are two spanning rows, so labelForControl() finds no label for the
    // buttons, and setRowVisible() on them would leave the heading in place.
    formLayout()->addRow(heading);
    formLayout()->addRow(types);

    m_joinFrom = new QComboBox;
    m_joinFrom->setObjectName(QStringLiteral("joinFromFieldPopupButton"));
    m_joinFrom->setAccessibleName(localized("Match Field"));
    formLayout()->addRow(localized("Match Field:"), m_joinFrom);
    m_joinTo = new QComboBox;
    m_joinTo->setObjectName(QStringLiteral("joinToFieldPopupButton"));
    m_joinTo->setAccessibleName(localized("With Field"));
    formLayout()->addRow(localized("With Field:"), m_joinTo);

    // Made directly and not with addCheckBox(), so toggling it writes nothing to the field by
    // itself.
    m_inverse = new QCheckBox(localized("Show Link in Linked Form"));
    m_inverse->setObjectName(QStringLiteral("showInverseRelationshipButton"));
    formLayout()->addRow(QString(), m_inverse);
    // Has to follow the addRow() calls above, since the row labels are looked up in the form. The
    // join rows stay hidden until a caller asks for them.
    setJoinControlsVisible(false);
}

// Goes through setRowVisible() so that the labels disappear together with the pop-ups.
void LinkToFormPropertiesPane::setJoinControlsVisible(bool visible)
{
    setRowVisible(m_joinFrom, visible);
    setRowVisible(m_joinTo, visible);
}

// As in the link pane, nothing is bound: the column count, the list of source forms and both
// button actions are supplied through the accessors, and the count must be set again when the
// columns change.
TablePropertiesPane::TablePropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("tablePropertiesView"), parent)
{
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("tableFieldsCountLabel"));
    formLayout()->addRow(localized("Columns:"), m_count);
    m_edit = new QPushButton(localized("Edit Table Fields…"));
    m_edit->setObjectName(QStringLiteral("editTableFieldsButton"));
    formLayout()->addRow(QString(), m_edit);
    m_sourceForm = new QComboBox;
    m_sourceForm->setObjectName(QStringLiteral("selectRecordsFromFormPopupButton"));
    m_sourceForm->setAccessibleName(localized("Copy Records From"));
    formLayout()->addRow(localized("Copy From:"), m_sourceForm);
    m_copy = new QPushButton(localized("Copy Fields from Form…"));
    m_copy->setObjectName(QStringLiteral("selectFieldsFromFormButton"));
    // The empty label puts the button in the control column, under the pop-up.
    formLayout()->addRow(QString(), m_copy);
}
