#pragma once

#include <optional>

#include "foundation/Progress.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <functional>
#include <memory>

class ProgressPanelWindowController;
class QButtonGroup;
class QVDatabaseDocument;
class QVField;
class QVForm;
class QVFormEntry;
class QVSearch;
class QWidget;

// The find-and-replace sheet of a record list: which field of which records, what to find,
// how to match and what to put in its place. Its choices are kept in the document's settings.
// Replace runs the form's find and replace on the document's background connection under a
// progress sheet; a run that ends well closes both sheets and posts
// "QVFieldUpdatedNotification", a cancelled one changes nothing, and a failed one is reported
// with the sheet left open. Main thread only (the run itself excepted).
class FindAndReplaceWindowController : public QObject
{
    Q_OBJECT
public:
    explicit FindAndReplaceWindowController(QWidget* parentWindow = nullptr);
    ~FindAndReplaceWindowController() override;

    // Set before the window is first asked for.
    void setDatabaseDocument(const std::shared_ptr<QVDatabaseDocument>& document)
    {
        m_databaseDocument = document;
    }
    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_databaseDocument.lock(); }
    void setSelectedForm(const std::shared_ptr<QVForm>& form) { m_selectedForm = form; }
    std::shared_ptr<QVForm> selectedForm() const { return m_selectedForm; }
    void setSelectedSearch(const std::shared_ptr<QVSearch>& search) { m_selectedSearch = search; }
    std::shared_ptr<QVSearch> selectedSearch() const { return m_selectedSearch; }
    void setSelectedRecords(const QList<std::shared_ptr<QVFormEntry>>& records);
    QStringList selectedRecordIDs() const { return m_selectedRecordIDs; }
    // The records the list shows for a saved search: "all records" of a saved search.
    // The records "all records" means when the list is narrowed (a saved search, rules, a term):
    // the records it lists. Unset, all records of the form.
    void setSearchRecordIDs(const std::optional<QStringList>& ids) { m_searchRecordIDs = ids; }

    // The sheet, built and loaded on first use.
    QDialog* window();
    // Shows the sheet, modal to its parent window; `ended` runs when it closes.
    void beginSheet(std::function<void()> ended = {});
    void endSheet();

    // Options as stored and shown.
    int matchType() const { return m_matchType; }
    int replaceType() const { return m_replaceType; }
    int replaceWithType() const { return m_replaceWithType; }
    int searchAcrossType() const { return m_searchAcrossType; }
    std::shared_ptr<QVField> searchField() const { return m_searchField; }
    std::shared_ptr<QVField> replaceField() const { return m_replaceField; }
    QList<std::shared_ptr<QVField>> searchFields() const { return m_searchFields; }
    QList<std::shared_ptr<QVField>> replaceFields() const { return m_replaceFields; }
    // The typed texts, read as numbers for a numeric search field (an empty text: nothing).
    QVariant searchTerm() const;
    QVariant replaceValue() const;
    // Whether the value fields read numbers (the search field holds number values).
    bool valuesAreNumbers() const { return m_valuesAreNumbers; }

    // The controls' actions.
    void selectMatchType();
    void selectReplaceType();
    void selectReplaceWithType();
    void selectSearchAcrossType();
    void selectSearchField();
    void selectReplaceField();
    void updateReplaceFields();
    void replaceAction();
    void cancelWindow();

    // The controls, for tests and for the layout.
    QLabel* formNameLabel() const { return m_formNameLabel; }
    QCheckBox* matchTypeIgnoreCaseButton() const { return m_ignoreCase; }
    QCheckBox* matchTypeWholeWordsButton() const { return m_wholeWords; }
    QRadioButton* replaceTypeEntireValue() const { return m_entireValue; }
    QRadioButton* replaceTypeOnlyFoundTerm() const { return m_onlyFoundTerm; }
    QRadioButton* replaceWithTypeValueButton() const { return m_withValue; }
    QRadioButton* replaceWithTypeFieldValueButton() const { return m_withFieldValue; }
    QRadioButton* searchAcrossAllRecordsButton() const { return m_allRecords; }
    QRadioButton* searchAcrossSelectedRecordsButton() const { return m_selectedRecords; }
    QLineEdit* searchValueTextField() const { return m_searchValue; }
    QLineEdit* replaceWithValueTextField() const { return m_replaceValue; }
    QComboBox* searchFieldsPopupButton() const { return m_searchFieldsPopup; }
    QComboBox* replaceFieldsPopupButton() const { return m_replaceFieldsPopup; }
    QPushButton* replaceButton() const { return m_replaceButton; }
    ProgressPanelWindowController* progressPanel() const { return m_progressPanel.get(); }
    bool isRunning() const { return m_running; }

private:
    void windowDidLoad();
    void buildWindow();
    void setValueFormatters();
    void updateReplaceButton();
    void finishRun(bool ok, bool cancelled, const QString& errorText);
    QString formSettingKey(const QString& prefix) const;

    QPointer<QWidget> m_parentWindow;
    QPointer<QDialog> m_window;
    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    std::shared_ptr<QVForm> m_selectedForm;
    std::shared_ptr<QVSearch> m_selectedSearch;
    QStringList m_selectedRecordIDs;
    std::optional<QStringList> m_searchRecordIDs;
    std::shared_ptr<QVField> m_searchField;
    std::shared_ptr<QVField> m_replaceField;
    QList<std::shared_ptr<QVField>> m_searchFields;
    QList<std::shared_ptr<QVField>> m_replaceFields;
    int m_matchType = 0;
    int m_replaceType = 0;
    int m_replaceWithType = 0;
    int m_searchAcrossType = 0;
    bool m_valuesAreNumbers = false;
    bool m_running = false;
    std::function<void()> m_ended;
    std::unique_ptr<ProgressPanelWindowController> m_progressPanel;
    std::shared_ptr<qv::Progress> m_progress;

    QPointer<QLabel> m_formNameLabel;
    QPointer<QCheckBox> m_ignoreCase;
    QPointer<QCheckBox> m_wholeWords;
    QPointer<QRadioButton> m_entireValue;
    QPointer<QRadioButton> m_onlyFoundTerm;
    QPointer<QRadioButton> m_withValue;
    QPointer<QRadioButton> m_withFieldValue;
    QPointer<QRadioButton> m_allRecords;
    QPointer<QRadioButton> m_selectedRecords;
    QPointer<QLineEdit> m_searchValue;
    QPointer<QLineEdit> m_replaceValue;
    QPointer<QComboBox> m_searchFieldsPopup;
    QPointer<QComboBox> m_replaceFieldsPopup;
    QPointer<QPushButton> m_replaceButton;
};
