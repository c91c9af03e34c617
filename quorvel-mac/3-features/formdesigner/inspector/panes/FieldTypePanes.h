#pragma once

#include "formdesigner/inspector/panes/FieldPropertiesPane.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVStarRating;
class QVTokenField;

// The type panes of the field inspector, one class per pane. Each lays out its controls in
// code and binds the plain ones to the field; the controls whose set-up or action needs the
// inspector (pop-ups of forms and pick lists, link buttons, star ratings, the formula) are
// exposed for it to set up and connect.

// text
class TextPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit TextPropertiesPane(QWidget* parent = nullptr);
    QComboBox* capitalizationsPopupButton() const { return m_capitalizations; }
    QComboBox* labelPositionsPopupButton() const { return m_labelPositions; }
    QComboBox* pickListPopupButton() const { return m_pickList; }
    // Opens the pick-list editor on the chosen list.
    QPushButton* pickListEditButton() const { return m_pickListEdit; }

private:
    QComboBox* m_capitalizations = nullptr;
    QComboBox* m_labelPositions = nullptr;
    QComboBox* m_pickList = nullptr;
    QPushButton* m_pickListEdit = nullptr;
};

// number
class NumberPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    NumberPropertiesPane(const QList<QVNameValue>& formats, const QList<QVNameValue>& currencies,
                         const QList<QVNameValue>& calcTypes, QWidget* parent = nullptr);
    QComboBox* pickListPopupButton() const { return m_pickList; }
    QPushButton* pickListEditButton() const { return m_pickListEdit; }

private:
    QComboBox* m_pickList = nullptr;
    QPushButton* m_pickListEdit = nullptr;
};

// date, time, date_time, date_created, date_modified
class DatePropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    DatePropertiesPane(const QList<QVNameValue>& dateFormats, const QList<QVNameValue>& timeFormats,
                       QWidget* parent = nullptr);
    QWidget* dateFormatsLabel() const;
    QComboBox* dateFormatsPopupButton() const { return m_dateFormats; }
    QWidget* timeFormatsLabel() const;
    QComboBox* timeFormatsPopupButton() const { return m_timeFormats; }
    QWidget* defaultValueLabel() const { return m_defaultValueLabel; }
    QCheckBox* defaultValueCheckbox() const { return m_defaultValueCheckbox; }
    // The gap above the default-value row.
    int defaultValueLabelVerticalConstraint() const { return m_gap; }
    void setDefaultValueLabelVerticalConstraint(int constant);

private:
    QComboBox* m_dateFormats = nullptr;
    QComboBox* m_timeFormats = nullptr;
    QLabel* m_defaultValueLabel = nullptr;
    QCheckBox* m_defaultValueCheckbox = nullptr;
    QWidget* m_gapWidget = nullptr;
    int m_gap = 56;
};

// note
class NotePropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit NotePropertiesPane(QWidget* parent = nullptr);
};

// calc
class CalculationPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    CalculationPropertiesPane(const QList<QVNameValue>& resultTypes, const QList<QVNameValue>& formats,
                              QWidget* parent = nullptr);
    QVTokenField* formulaTokenField() const { return m_formula; }
    QListWidget* availableFieldsTable() const { return m_availableFields; }
    QPushButton* editFormulaButton() const { return m_editFormula; }
    // Says, under the formula, why it cannot be computed; hidden while it can.
    QLabel* formulaProblemLabel() const { return m_formulaProblem; }
    void showFormulaProblem(const std::optional<QString>& problem);

private:
    QPushButton* m_editFormula = nullptr;
    QVTokenField* m_formula = nullptr;
    QLabel* m_formulaProblem = nullptr;
    QListWidget* m_availableFields = nullptr;
};

// script
class ScriptPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    ScriptPropertiesPane(const QList<QVNameValue>& resultTypes, QWidget* parent = nullptr);
    QPlainTextEdit* scriptPreview() const { return m_script; }
    QPushButton* editScriptButton() const { return m_editScript; }

private:
    QPushButton* m_editScript = nullptr;
    QPlainTextEdit* m_script = nullptr;
};

// rating
class RatingPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit RatingPropertiesPane(QWidget* parent = nullptr);
    QVStarRating* maximumValueRatingControl() const { return m_maximum; }
    QVStarRating* defaultValueRatingControl() const { return m_default; }

private:
    QVStarRating* m_maximum = nullptr;
    QVStarRating* m_default = nullptr;
};

// check_mark
class CheckmarkPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit CheckmarkPropertiesPane(QWidget* parent = nullptr);
};

// web_site, email, phone
class WebPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit WebPropertiesPane(QWidget* parent = nullptr);
};

// photo
class PhotoPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit PhotoPropertiesPane(QWidget* parent = nullptr);
    // The thumbnail size ("iconWidth"); its change goes through the inspector, which drops the
    // cached thumbnails.
    QComboBox* thumbnailSizePopupButton() const { return m_thumbnailSize; }
    QPushButton* resizePhotosButton() const { return m_resizePhotos; }

private:
    QPushButton* m_resizePhotos = nullptr;
    QComboBox* m_thumbnailSize = nullptr;
};

// contact
class ContactPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit ContactPropertiesPane(QWidget* parent = nullptr);
};

// from_form: the reverse side of a link.
class FromFormPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit FromFormPropertiesPane(QWidget* parent = nullptr);
    QLabel* linkFromFormField() const { return m_fromForm; }
    QLabel* linkFromField() const { return m_fromField; }

private:
    QLabel* m_fromForm = nullptr;
    QLabel* m_fromField = nullptr;
};

// form: a link to another form.
class LinkToFormPropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit LinkToFormPropertiesPane(QWidget* parent = nullptr);
    QComboBox* linkToFormPopupButton() const { return m_linkToForm; }
    QRadioButton* linkTypeOneToMany() const { return m_oneToMany; }
    QRadioButton* linkTypeManyToMany() const { return m_manyToMany; }
    QRadioButton* linkTypeJoin() const { return m_join; }
    QComboBox* joinFromFieldPopupButton() const { return m_joinFrom; }
    QComboBox* joinToFieldPopupButton() const { return m_joinTo; }
    QCheckBox* showInverseRelationshipButton() const { return m_inverse; }
    // Shows the join pop-ups only for a join link.
    void setJoinControlsVisible(bool visible);

private:
    QComboBox* m_linkToForm = nullptr;
    QButtonGroup* m_linkTypes = nullptr;
    QRadioButton* m_oneToMany = nullptr;
    QRadioButton* m_manyToMany = nullptr;
    QRadioButton* m_join = nullptr;
    QComboBox* m_joinFrom = nullptr;
    QComboBox* m_joinTo = nullptr;
    QCheckBox* m_inverse = nullptr;
};

// file
class FilePropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit FilePropertiesPane(QWidget* parent = nullptr);
};

// table
class TablePropertiesPane : public FieldPropertiesPane
{
    Q_OBJECT
public:
    explicit TablePropertiesPane(QWidget* parent = nullptr);
    QComboBox* selectRecordsFromFormPopupButton() const { return m_sourceForm; }
    QLabel* tableFieldsCountLabel() const { return m_count; }
    QPushButton* editTableFieldsButton() const { return m_edit; }
    QPushButton* selectFieldsFromFormButton() const { return m_copy; }

private:
    QComboBox* m_sourceForm = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_copy = nullptr;
};
