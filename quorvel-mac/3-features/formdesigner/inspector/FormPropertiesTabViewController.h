#pragma once

#include "base/QVBaseViewController.h"
#include "formdesigner/inspector/InspectorOptionTypes.h"
#include "widgets/FormIconItem.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <QtCore/QPointer>

#include <array>
#include <memory>

class QButtonGroup;
class QLabel;
class QVBaseModel;
class QVCategory;
class QVField;
class QVForm;
class QVSearch;
class QVSelection;

// The Form tab of the form inspector: the selected form's name, icon and category, its three
// sort levels and its grouping (each a field and a direction), and its summary (a field and an
// aggregate). With a saved search selected, sort, group and summary are the search's; name,
// icon and category always belong to the form.
//
// Every change is written at once; sort, group and summary changes then post
// "QVFieldUpdatedNotification", a category change "QVCategoryUdatedNotification". A failed
// save is told in one alert per action. Setting the selection is the only time the tab reads
// the target's settings. The implementation is split: FormPropertiesTabViewController.cpp
// (view, selection, sort, group, summary, category), +Icons.cpp (the icon picker, image files
// and emoji). Main thread only.
class FormPropertiesTabViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    // The three sort levels and the grouping.
    enum Level
    {
        SortLevel1 = 0,
        SortLevel2 = 1,
        SortLevel3 = 2,
        GroupLevel = 3,
    };

    explicit FormPropertiesTabViewController(QObject* parent = nullptr);
    ~FormPropertiesTabViewController() override;

    // The window controller the category notice goes to; without one, the document's.
    void setWindowController(QObject* window) { m_window = window; }
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    // Stores the selection and reads the target's sort, group and summary settings and the
    // form's category.
    void setSelection(const std::shared_ptr<QVSelection>& selection);
    std::shared_ptr<QVForm> selectedForm() const;
    // The saved search when one is selected, else the form.
    std::shared_ptr<QVBaseModel> target() const;

    // "asc" shows segment 0; anything else, nothing included, segment 1.
    static int segmentForDirection(const QString& direction);
    static QString directionForSegment(int segment);

    // --- State as loaded or last written ---
    std::shared_ptr<QVField> chosenField(int level) const { return m_fields[level]; }
    std::shared_ptr<QVField> oldField(int level) const { return m_oldFields[level]; }
    QString direction(int level) const { return m_directions[level]; }
    int selectedSegment(int level) const;
    std::shared_ptr<QVField> calcField() const { return m_calcField; }
    QString calcType() const { return m_calcType; }
    std::shared_ptr<QVCategory> previousCategory() const { return m_previousCategory; }
    const QList<CalcType>& allCalcTypes();

    // --- Actions ---
    // The field chosen for `level` (written by its pop-up, then the action): writes it when it
    // differs from the remembered one.
    void setChosenField(int level, const std::shared_ptr<QVField>& field) { m_fields[level] = field; }
    void sortFieldAction(int level);
    // The direction segment chosen for `level`.
    void directionAction(int level, int segment);
    void calcFieldAction(const std::shared_ptr<QVField>& field);
    void calcTypeAction(const QString& calcType);
    void renameForm(const QString& name);
    // The form's category is already `category`'s; moves it between the sidebar's lists.
    void selectCategoryAction(const std::shared_ptr<QVCategory>& category);
    // Clears the form's list-view fields, saves, posts "QVFieldUpdatedNotification".
    bool saveForm();
    // Saves the saved search (marking the form's records view for rebuilding) and the form.
    bool saveFormNoNotification();
    void handleCategoriesUpdated();

    // --- Icons (+Icons.cpp) ---
    // Picks picture `index` of the picker (0 is "-1"); outside the list nothing changes.
    void selectIconAtIndex(int index);
    void showIconPopover();
    QWidget* iconsPopover() const { return m_iconsPopover; }
    // Asks for a picture file and makes it the icon, fitted into 64 × 64.
    void chooseIconAction();
    // Makes the picture of file `path` the icon; false (and an alert) when it cannot be read.
    bool setIconFromFile(const QString& path);
    // The emoji field changed: its first character (one grapheme) drawn at 32 × 32 becomes
    // the icon, and stays shown in the field.
    void emojiTextChanged(const QString& text);
    void showEmojiPallet();
    QLineEdit* emojiField() const { return m_emojiField; }
    QLineEdit* formNameTextField() const { return m_formNameTextField; }
    QComboBox* categoriesPopupButton() const { return m_categoriesPopupButton; }
    QComboBox* fieldPopup(int level) const { return m_fieldPopups[level]; }
    QComboBox* calcFieldPopup() const { return m_calcFieldPopup; }
    QComboBox* calcTypePopup() const { return m_calcTypePopup; }
    QToolButton* iconButton() const { return m_iconButton; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void reloadControls();
    void reloadFieldPopups();
    void reloadCategories();
    void setIconData(const QByteArray& png, bool closePopover);
    void presentFailure(const QString& message, const QString& detail);
    void postFieldUpdated();
    static QString fieldKey(int level);
    static QString directionKey(int level);

    std::shared_ptr<QVSelection> m_selection;
    QPointer<QObject> m_window;
    std::array<std::shared_ptr<QVField>, 4> m_fields;
    std::array<std::shared_ptr<QVField>, 4> m_oldFields;
    std::array<QString, 4> m_directions;
    std::shared_ptr<QVField> m_calcField;
    QString m_calcType;
    std::shared_ptr<QVCategory> m_previousCategory;
    QList<std::shared_ptr<QVCategory>> m_categories;
    std::optional<QList<CalcType>> m_allCalcTypes;
    bool m_loading = false;

    QPointer<QLineEdit> m_formNameTextField;
    QPointer<QToolButton> m_iconButton;
    QPointer<QLineEdit> m_emojiField;
    QPointer<QComboBox> m_categoriesPopupButton;
    std::array<QPointer<QComboBox>, 4> m_fieldPopups;
    std::array<QButtonGroup*, 4> m_directionControls{};
    QPointer<QComboBox> m_calcFieldPopup;
    QPointer<QComboBox> m_calcTypePopup;
    QPointer<QWidget> m_iconsPopover;
    QList<QPointer<FormIconItem>> m_iconItems;
};
