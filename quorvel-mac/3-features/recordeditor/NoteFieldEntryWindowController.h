#pragma once

#include "recordeditor/KBLinedTextView.h"
#include "recordeditor/LinesView.h"
#include "recordeditor/NoteLineGroups.h"
#include "recordeditor/NoteSoftBreaks.h"
#include "recordeditor/NoteWindow.h"

#include "foundation/Scheduler.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextDocument>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <memory>

class NoteFieldEntryWindowController;
class QVDatabaseDocument;
class QVField;
class QVFormEntry;
class QVUserDefaults;
class QWidget;

namespace qv {
class Progress;
}

// An opener's open note windows, by record and field identifier (the two run together). The
// windows own their controllers; an entry goes when its window closes.
using NoteWindowRegistry = QHash<QString, QPointer<NoteFieldEntryWindowController>>;

// The note editor: one window per record and note field, kept above the window it was opened
// from. It edits the note as plain or styled text (as the field says) on ruled lines, counts
// words and characters as they are typed, inserts the date and time, pastes without styles,
// chooses the document's note font, and copies the typing style to the same note of every
// record of the form in the background. Save writes the note; closing with unsaved changes
// asks first. Main thread only.
class NoteFieldEntryWindowController : public QObject
{
    Q_OBJECT
public:
    NoteFieldEntryWindowController();
    ~NoteFieldEntryWindowController() override;

    // Opens (or brings to the front) the note window of `record`'s `field`, above the window of
    // `openerView`; `registry` is made when null and keeps the open windows.
    static NoteFieldEntryWindowController* showNoteFieldEditor(
        QWidget* openerView, std::shared_ptr<NoteWindowRegistry>& registry,
        const std::weak_ptr<QVDatabaseDocument>& document, const std::shared_ptr<QVFormEntry>& record,
        const std::shared_ptr<QVField>& field);
    // The registry key of a record and field.
    static QString registryKey(const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field);

    // The field first: loading the record reads it.
    void setField(const std::shared_ptr<QVField>& field) { m_field = field; }
    std::shared_ptr<QVField> field() const { return m_field; }
    // Keeps the record and loads its note.
    void setFormEntry(const std::shared_ptr<QVFormEntry>& record);
    std::shared_ptr<QVFormEntry> formEntry() const { return m_formEntry; }
    void setNoteWindows(const std::shared_ptr<NoteWindowRegistry>& registry) { m_noteWindows = registry; }
    void setDatabaseDocument(const std::weak_ptr<QVDatabaseDocument>& document) { m_databaseDocument = document; }

    // The window, made on first use above `opener`'s window.
    NoteWindow* window(QWidget* opener = nullptr);
    bool isWindowLoaded() const { return m_window; }
    KBLinedTextView* textView() const { return m_textView; }
    // The note being edited; the text view shows and edits this very document.
    QTextDocument* attributedText() const { return m_attributedText; }
    // The breaks the note is shown with but does not hold (its long paragraphs split).
    const NoteSoftBreaks& softBreaks() const { return m_softBreaks; }
    // Whether the note's many short lines are shown grouped, line breaks standing for its
    // paragraph breaks.
    const NoteLineGroups& lineGroups() const { return m_lineGroups; }
    // The note as it is stored: the text view's text without the breaks put in to show it.
    QString plainText() const;
    bool isEdited() const { return m_isEdited; }
    QLabel* wordCountLabel() const { return m_wordCountLabel; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QWidget* fontButtonBox() const { return m_fontButtonBox; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    std::shared_ptr<qv::Progress> progress() const { return m_progress; }
    QFontDialog* fontDialog() const { return m_fontDialog; }

    // Writes the note into the record and saves it. A failed save is reported on the window
    // and the note stays edited; false then.
    bool saveNote();
    void insertDate();
    void insertTime();
    void insertDateTime();
    // The clipboard's plain text, trimmed, in place of the selection; nothing without one.
    void pasteAsPlainText();
    // Opens the font panel for the document's note font.
    void changeFont();
    // The font panel's choice: stored as the note font; the open note stays as it is.
    void changeMyFont(const QFont& font);
    // Asks, then copies the typing style to this note of every record of the form.
    void copyFontStyleToAllRecords();
    // "%li Words, %li Characters" and its singular forms for the text view's text. A long note
    // is counted on a worker once typing pauses, so no key waits for it: the label follows a
    // moment later.
    void displayWordCount();
    static QString wordCountText(qsizetype words, qsizetype characters);
    // The minimum line height of the text view's font (ruled-paper rounding).
    qreal lineHeight() const;
    // The font an empty note starts in: the document's note font ("font_name_notes" at
    // "font_size_notes", 14 for 0 or less); "Helvetica Neue" 14 when none is stored or no font
    // has the stored name.
    static QFont noteFont(const std::shared_ptr<QVUserDefaults>& defaults);
    // Whether a close may go ahead now; with unsaved changes it asks and answers false.
    bool windowShouldClose();
    // The settings key of the window's frame for `fieldID`.
    static QString frameKey(const QString& fieldID);

private:
    void loadWindow(QWidget* opener);
    void viewWillAppear();
    void windowDidLoad();
    void windowWillClose();
    void textDidBeginEditing();
    void replaceSelection(const QString& text);
    void runFontStyleCopy(const QTextCharFormat& format);
    void countWordsLater();
    void reportFailure(const QString& message, const QString& details) const;
    void restoreFrame();
    void storeFrame() const;
    bool isPlainTextNote() const;

    bool m_isEdited = false;
    bool m_loadingText = false;
    // The count asked for last: a count of an earlier text that arrives late is dropped.
    quint64 m_countGeneration = 0;
    qv::ScheduledTask m_countTask;
    QPointer<QTextDocument> m_attributedText;
    NoteSoftBreaks m_softBreaks;
    NoteLineGroups m_lineGroups;
    std::shared_ptr<qv::Progress> m_progress;
    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    std::shared_ptr<QVFormEntry> m_formEntry;
    std::shared_ptr<QVField> m_field;
    std::shared_ptr<NoteWindowRegistry> m_noteWindows;
    QString m_registryKey;
    QPointer<NoteWindow> m_window;
    QPointer<KBLinedTextView> m_textView;
    QPointer<LinesView> m_titleBarView;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_wordCountLabel;
    QPointer<QLabel> m_characterCountLabel;
    QPointer<QWidget> m_fontButtonBox;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QPushButton> m_saveButton;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QFontDialog> m_fontDialog;
};
