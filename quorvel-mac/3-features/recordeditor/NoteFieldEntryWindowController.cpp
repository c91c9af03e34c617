/*
 * Runs the editor window for one note field of one record, from loading the text to saving it and
 * closing. showNoteFieldEditor() keeps a registry by record and field, so a second request raises
 * the window already open. setFormEntry() groups lines and adds breaks to the text for showing,
 * and saveNote() takes them out again before storing. m_loadingText marks changes the code makes
 * itself, so they do not count as edits, and m_isEdited decides whether closing asks first. Long
 * counts and the style copy run off the main thread and return through the main queue, checked
 * against weak pointers and, for counts, a generation number.
 */
#include "recordeditor/NoteFieldEntryWindowController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/ScreenFit.h"
#include "base/WindowsMenu.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/UniformStyledText.h"
#include "base/DocumentWindow.h"
#include "recordeditor/KBLinedTextView.h"
#include "recordeditor/LinesView.h"
#include "recordeditor/NoteTextLayout.h"
#include "recordeditor/NoteWindow.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/StringExtensions.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Progress.h"
#include "foundation/QVError.h"

#include <QtGui/QAction>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextFrameFormat>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// Read by noteFont() and written by changeMyFont(), in the settings of the document.
const QString kNoteFontNameKey = QStringLiteral("font_name_notes");
const QString kNoteFontSizeKey = QStringLiteral("font_size_notes");
constexpr int kNoteDefaultPointSize = 14;
// Up to this length a note is counted as each key is typed; a longer one takes a visible while.
constexpr int kCountedAtOnce = 100000;
// The pause in typing after which a long note is counted.
constexpr std::chrono::milliseconds kCountPause{300};

// A long note always needs its scroll bar: shown from the start, the view's width is set once,
// not again when the bar appears, and the note's paragraphs are measured once for it.
void showsScrollBarAlways(QTextEdit* view, const QTextDocument* text)
{
    // The kind of layout is the sign of a long note, so this has to run after
    // NoteTextLayout::useForLongText() has seen the document.
    view->setVerticalScrollBarPolicy(qobject_cast<const NoteTextLayout*>(text->documentLayout())
                                         ? Qt::ScrollBarAlwaysOn
                                         : Qt::ScrollBarAsNeeded);
}

} // namespace

NoteFieldEntryWindowController::NoteFieldEntryWindowController() = default;

NoteFieldEntryWindowController::~NoteFieldEntryWindowController()
{
    if (m_progress)
        m_progress->cancel();
    // windowWillClose() may have removed the entry already, and a new controller may have been
    // registered under the same key since. Comparing with `this` leaves that one in place.
    if (m_noteWindows && !m_registryKey.isEmpty() && m_noteWindows->value(m_registryKey) == this)
        m_noteWindows->remove(m_registryKey);
}

// The two ids are simply joined: record "r1" and field "f2" give "r1f2". A missing record or field
// adds nothing.
QString NoteFieldEntryWindowController::registryKey(const std::shared_ptr<QVFormEntry>& record,
                                                    const std::shared_ptr<QVField>& field)
{
    return (record ? record->documentID() : QString()) + (field ? field->documentID() : QString());
}

// The record is no part of the key, so note windows of one field share one remembered frame,
// whichever record they show.
QString NoteFieldEntryWindowController::frameKey(const QString& fieldID)
{
    return QStringLiteral("QV-NoteWindow-%1").arg(fieldID);
}

// Creates the registry in the caller's variable when there is none, so the caller has to keep it
// for the next request. Gives null without a record or a field. `openerView` matters just when the
// window is first made; an open window keeps its parent.
NoteFieldEntryWindowController* NoteFieldEntryWindowController::showNoteFieldEditor(
    QWidget* openerView, std::shared_ptr<NoteWindowRegistry>& registry,
    const std::weak_ptr<QVDatabaseDocument>& document, const std::shared_ptr<QVFormEntry>& record,
    const std::shared_ptr<QVField>& field)
{
    if (!record || !field)
        return nullptr;
    if (!registry)
        registry = std::make_shared<NoteWindowRegistry>();
    const QString key = registryKey(record, field);
    NoteFieldEntryWindowController* controller = registry->value(key);
    if (!controller) {
        controller = new NoteFieldEntryWindowController;
        // The field goes first, because setFormEntry() reads the record's value through m_field
        // and would load an empty note without it.
        controller->setField(field);
        controller->setFormEntry(record);
        controller->setNoteWindows(registry);
        controller->setDatabaseDocument(document);
        controller->m_registryKey = key;
        registry->insert(key, controller);
    }
    NoteWindow* window = controller->window(openerView);
    window->show();
    window->raise();
    window->activateWindow();
    return controller;
}

bool NoteFieldEntryWindowController::isPlainTextNote() const
{
    return m_field && m_field->valueForKey(QStringLiteral("isPlainTextNote")).toBool();
}

// Builds the new document completely before the view gets it, and deletes the old one last, when
// the view no longer shows it. If the window is not loaded yet, the document waits in
// m_attributedText for loadWindow().
void NoteFieldEntryWindowController::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    m_formEntry = record;
    auto* text = new QTextDocument(this);
    const QVariant value = record && m_field ? record->valueForField(m_field) : QVariant();
    // A note of very many lines is set from its plain text with its short lines grouped; one
    // read from a styled copy of varying styles keeps its paragraphs as stored.
    bool grouped = false;
    const auto setPlainText = [&grouped](QTextDocument* text, const QString& plain) {
        // As QTextDocument::setPlainText() sets it: nothing to undo, in its own format.
        text->setUndoRedoEnabled(false);
        QTextCursor cursor(text);
        cursor.beginEditBlock();
        grouped = NoteLineGroups::insert(cursor, plain, cursor.charFormat());
        cursor.endEditBlock();
        text->setUndoRedoEnabled(true);
    };
    // A plain note takes whatever text the value converts to. A styled note is read only if its
    // plain value is a string; otherwise the new document stays empty.
    if (isPlainTextNote()) {
        setPlainText(text, value.toString());
    } else if (value.typeId() == QMetaType::QString) {
        // A styled note that cannot be read back opens with its plain text.
        if (auto styled = record->attributedValueForField(m_field, &NoteLineGroups::insert, &grouped)) {
            // Taken as read: a copy of a note of megabytes costs as much as reading it.
            delete text;
            text = styled.release();
            text->setParent(this);
        } else {
            setPlainText(text, value.toString());
        }
    }
    // Told of each loaded document, grouped or not, so that saveNote() asks about the text now
    // shown and not the one before it.
    m_lineGroups.setText(text, grouped);
    // A styled note without its plain value opens empty, whatever archive is stored.
    // Its long paragraphs are split to be shown before any view lays it out.
    m_softBreaks.split(text);
    // Chosen before the view gets the document, so that a long text is not first laid out in the
    // ordinary way. showsScrollBarAlways() below also goes by this choice.
    NoteTextLayout::useForLongText(text);
    QPointer<QTextDocument> previous = m_attributedText;
    m_attributedText = text;
    if (m_textView) {
        // Setting the document can report a text change, which would otherwise mark the freshly
        // loaded note as edited.
        m_loadingText = true;
        showsScrollBarAlways(m_textView, text);
        m_textView->setDocument(text);
        m_loadingText = false;
        viewWillAppear();
        displayWordCount();
    }
    delete previous;
}

// Gives the note as the user sees it, for the word count; saveNote() does its own reading from the
// raw text.
QString NoteFieldEntryWindowController::plainText() const
{
    if (!m_attributedText)
        return {};
    // Qt's plain text has a character for each of the text's, as the breaks' positions count.
    return m_softBreaks.removeFrom(m_attributedText->toPlainText());
}

// Loads the window at the first request and afterwards returns the same one, ignoring `opener`.
NoteWindow* NoteFieldEntryWindowController::window(QWidget* opener)
{
    if (!m_window)
        loadWindow(opener);
    return m_window;
}

// Builds the window from top to bottom: title, font row, text, then counts and buttons. The three
// calls at the end work on these widgets, so they have to stay last.
void NoteFieldEntryWindowController::loadWindow(QWidget* opener)
{
    auto* window = new NoteWindow(opener);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(520, 600);
    window->setMinimumSize(360, 280);
    m_window = window;
    // The window owns its controller: both go when it closes (or its opener's window goes).
    setParent(window);
    // The first callback may refuse the close; the second does the clean-up once the window really
    // goes.
    window->setShouldClose([this] { return windowShouldClose(); });
    window->setWillClose([this] { windowWillClose(); });

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_titleBarView = new LinesView(window);
    m_titleBarView->setObjectName(QStringLiteral("NoteTitleBar"));
    m_titleBarView->setFixedHeight(40);
    auto* titleRow = new QHBoxLayout(m_titleBarView);
    titleRow->setContentsMargins(12, 6, 12, 6);
    m_titleLabel = new QLabel(m_titleBarView);
    QFont titleFont = m_titleLabel->font();
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    // The label fills its own background, so the ruled lines of the view behind it do not run
    // through the title.
    m_titleLabel->setAutoFillBackground(true);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    titleRow->addStretch();
    titleRow->addWidget(m_titleLabel);
    titleRow->addStretch();
    m_titleBarView->setLinesViewFont(titleFont);
    column->addWidget(m_titleBarView);

    m_fontButtonBox = new QWidget(window);
    m_fontButtonBox->setObjectName(QStringLiteral("NoteFontBox"));
    auto* fontRow = new QHBoxLayout(m_fontButtonBox);
    fontRow->setContentsMargins(12, 4, 12, 4);
    auto* fontButton = new QPushButton(qv::localized("Note Font…"), m_fontButtonBox);
    fontButton->setToolTip(qv::localized("The font new notes of this database start in"));
    connect(fontButton, &QPushButton::clicked, this, [this] { changeFont(); });
    auto* copyButton = new QPushButton(qv::localized("Copy Style to All Records…"), m_fontButtonBox);
    copyButton->setObjectName(QStringLiteral("CopyFontStyle"));
    connect(copyButton, &QPushButton::clicked, this, [this] { copyFontStyleToAllRecords(); });
    m_progressIndicator = new QProgressBar(m_fontButtonBox);
    m_progressIndicator->setMaximumWidth(140);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->hide();
    fontRow->addWidget(fontButton);
    fontRow->addWidget(copyButton);
    fontRow->addStretch();
    fontRow->addWidget(m_progressIndicator);
    column->addWidget(m_fontButtonBox);

    m_textView = new KBLinedTextView(window);
    m_textView->setObjectName(QStringLiteral("NoteTextView"));
    // The view gets a pointer to the controller's own breaks, the same ones that plainText() and
    // saveNote() take out of the text.
    m_textView->setSoftBreaks(&m_softBreaks);
    m_textView->setAccessibleName(qv::localized("Note"));
    // A controller that was given no record still gets an empty document to show.
    if (!m_attributedText)
        m_attributedText = new QTextDocument(this);
    m_loadingText = true;
    showsScrollBarAlways(m_textView, m_attributedText);
    m_textView->setDocument(m_attributedText);
    m_loadingText = false;
    // textChanged comes for changes made by code as well as by typing, so the flag has to be up
    // around each change that is part of loading or saving.
    connect(m_textView, &QTextEdit::textChanged, this, [this] {
        if (m_loadingText)
            return;
        textDidBeginEditing();
        displayWordCount();
    });
    column->addWidget(m_textView, 1);

    auto* bottom = new QWidget(window);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(12, 6, 12, 8);
    m_wordCountLabel = new QLabel(bottom);
    m_wordCountLabel->setObjectName(QStringLiteral("WordCount"));
    m_characterCountLabel = new QLabel(bottom);
    m_characterCountLabel->hide();
    auto* insert = new QToolButton(bottom);
    insert->setText(qv::localized("Insert"));
    insert->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(insert);
    const auto addAction = [&](const QString& title, const QKeySequence& keys, auto slot) {
        auto* action = new QAction(title, window);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        // Adding the action to the window as well makes its shortcut work while the menu is
        // closed; Save has no menu entry and depends on this.
        window->addAction(action);
        return action;
    };
    menu->addAction(addAction(qv::localized("Date"), QKeySequence(), [this] { insertDate(); }));
    menu->addAction(addAction(qv::localized("Time"), QKeySequence(), [this] { insertTime(); }));
    menu->addAction(addAction(qv::localized("Date and Time"), QKeySequence(), [this] { insertDateTime(); }));
    menu->addSeparator();
    menu->addAction(addAction(qv::localized("Paste as Plain Text"),
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_V),
                              [this] { pasteAsPlainText(); }));
    addAction(qv::localized("Save"), QKeySequence::Save, [this] { saveNote(); });
    insert->setMenu(menu);
    m_cancelButton = new QPushButton(qv::localized("Cancel"), bottom);
    // Cancel takes the ordinary way of closing, so windowShouldClose() still asks when the note
    // was edited.
    connect(m_cancelButton, &QPushButton::clicked, window, &QWidget::close);
    m_saveButton = new QPushButton(qv::localized("Save"), bottom);
    m_saveButton->setDefault(true);
    // A successful save clears m_isEdited, so the close that follows asks nothing. After a failed
    // one the window stays open.
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        if (saveNote() && m_window)
            m_window->close();
    });
    // The count takes the room the buttons leave: it is never cut short.
    bottomRow->addWidget(m_wordCountLabel, 1);
    bottomRow->addWidget(m_characterCountLabel);
    bottomRow->addWidget(insert);
    bottomRow->addWidget(m_cancelButton);
    bottomRow->addWidget(m_saveButton);
    column->addWidget(bottom);

    restoreFrame();
    viewWillAppear();
    windowDidLoad();
}

// Prepares the shown document: font, margins and, for an empty note, the line height. It needs
// both the view and the document and does nothing before both exist, so loadWindow() calls it for
// the first document and setFormEntry() for later ones.
void NoteFieldEntryWindowController::viewWillAppear()
{
    if (!m_textView || !m_attributedText)
        return;
    m_loadingText = true;
    // Setting the view up is part of the loading, which nothing undoes.
    m_attributedText->setUndoRedoEnabled(false);
    const bool plain = isPlainTextNote();
    m_textView->setAcceptRichText(!plain);
    // Three cases: a plain note with text uses the system font, a styled note with text keeps the
    // default font of its document, and an empty note starts in the font chosen for this database.
    QFont font;
    if (!m_attributedText->isEmpty()) {
        if (plain) {
            font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            m_attributedText->setDefaultFont(font);
        } else {
            font = m_attributedText->defaultFont();
        }
    } else {
        const auto document = m_databaseDocument.lock();
        font = noteFont(document ? document->documentDefaults() : nullptr);
        m_attributedText->setDefaultFont(font);
        // An empty document has no characters to carry a font, so the view is told what typing
        // starts with. lineHeight() below reads this font, so it has to be set first.
        m_textView->setCurrentFont(font);
    }
    // The inset: the text starts clear of the window's edges, below the first ruled line.
    const qreal inset = std::abs(QFontMetricsF(font).descent()) + 14;
    // The margins of the root frame do the insetting, so the document's own margin is taken away.
    // A font with a descent of 3 gives 17 at the top and bottom, beside the fixed 20 at the sides.
    m_attributedText->setDocumentMargin(0);
    QTextFrameFormat frame = m_attributedText->rootFrame()->frameFormat();
    frame.setLeftMargin(20);
    frame.setRightMargin(20);
    frame.setTopMargin(inset);
    frame.setBottomMargin(inset);
    m_attributedText->rootFrame()->setFrameFormat(frame);
    // The ruled line height is what typing starts with: a note with text keeps the paragraph
    // styles it was stored with (one paragraph set apart from the rest would also keep a
    // long note from being stored in its compact form).
    if (m_attributedText->isEmpty()) {
        QTextBlockFormat lines = m_textView->textCursor().blockFormat();
        // A minimum height, not a fixed one, lets a line with larger text grow instead of being
        // cut.
        lines.setLineHeight(lineHeight(), QTextBlockFormat::MinimumHeight);
        QTextCursor cursor = m_textView->textCursor();
        cursor.mergeBlockFormat(lines);
    }
    // Recording starts again with an empty history, so the first undo takes back the user's own
    // edit and not the margins or font.
    m_attributedText->setUndoRedoEnabled(true);
    m_loadingText = false;
}

// Fills in what depends on the field, form and document, once the widgets exist. The progress
// object made here also serves the style copy, which does not start without it.
void NoteFieldEntryWindowController::windowDidLoad()
{
    m_progress = std::make_shared<qv::Progress>(0);
    QPointer<QProgressBar> bar = m_progressIndicator;
    connect(m_progress.get(), &qv::Progress::changed, this,
            [bar](double fraction, qint64 completed, qint64) {
                if (!bar)
                    return;
                bar->setRange(0, 1000);
                // The bar counts in thousandths: a fraction of 0.25 sets 250. It shows only while
                // some units are done, so resetting the completed count to 0 hides it again.
                bar->setValue(int(fraction * 1000));
                bar->setVisible(completed > 0);
            });
    const auto form = m_formEntry ? m_formEntry->form() : nullptr;
    const QString title = QStringLiteral("%1 - %2").arg(m_field ? m_field->name() : QString(),
                                                       form ? form->name() : QString());
    // Qt puts its mark for unsaved changes in the place of "[*]" when setWindowModified(true) is
    // called. The title in the Windows menu and on the label goes without it.
    m_window->setWindowTitle(title + QStringLiteral("[*]"));
    // Listed under the field and form, not as a file, like the document windows.
    WindowsMenu::addWindow(m_window, title);
    m_titleLabel->setText(title);
    m_textView->setDatabaseDocument(m_databaseDocument);
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Link, Qt::blue);
    m_textView->setPalette(palette);
    displayWordCount();
    m_fontButtonBox->setVisible(!isPlainTextNote());
    m_textView->setFocus();
}

// The view's current font comes first, then the document's default font, then the application's,
// so a height can be given even before the window is loaded.
qreal NoteFieldEntryWindowController::lineHeight() const
{
    const QFont font = m_textView ? m_textView->currentFont()
                                  : (m_attributedText ? m_attributedText->defaultFont() : QFont());
    return LinesView::lineHeightForFont(font);
}

// Without settings the result is Helvetica Neue at 14 points. A stored family that is not
// installed gives the same, and the stored size is then ignored too. An installed family with no
// size, or one of 0 or less, is used at 14 points.
QFont NoteFieldEntryWindowController::noteFont(const std::shared_ptr<QVUserDefaults>& defaults)
{
    const QString name = defaults ? defaults->objectForKey(kNoteFontNameKey).toString() : QString();
    qint64 size = defaults ? defaults->integerForKey(kNoteFontSizeKey) : 0;
    if (size <= 0)
        size = kNoteDefaultPointSize;
    if (name.isEmpty() || !QFontDatabase::families().contains(name, Qt::CaseInsensitive))
        return QFont(QStringLiteral("Helvetica Neue"), kNoteDefaultPointSize);
    return QFont(name, int(size));
}

// The singular is chosen for each number in turn: 1 and 1 give "1 Word, 1 Character", 1 and 5 give
// "1 Word, 5 Characters". "%L" writes the numbers in the style of the locale, with its group
// separators. With no words the text is fixed, whatever `characters` is.
QString NoteFieldEntryWindowController::wordCountText(qsizetype words, qsizetype characters)
{
    if (words == 0)
        return qv::localized("0 Words, 0 Characters");
    QString format;
    if (words == 1)
        format = characters == 1 ? qv::localized("%L1 Word, %L2 Character")
                                 : qv::localized("%L1 Word, %L2 Characters");
    else
        format = qv::localized("%L1 Words, %L2 Characters");
    return format.arg(qlonglong(words)).arg(qlonglong(characters));
}

void NoteFieldEntryWindowController::displayWordCount()
{
    if (!m_wordCountLabel || !m_textView)
        return;
    if (m_textView->document()->characterCount() > kCountedAtOnce) {
        countWordsLater();
        return;
    }
    // Raising the generation and cancelling the task keeps a count begun earlier, when the note
    // was longer, from overwriting this newer one.
    ++m_countGeneration;
    m_countTask.cancel();
    const QString text = plainText();
    m_wordCountLabel->setText(
        wordCountText(StringExtensions::wordCount(text), StringExtensions::characterCount(text)));
}

// Each call cancels the waiting count and starts the pause again, so a long note is counted once
// typing rests and not at each key.
void NoteFieldEntryWindowController::countWordsLater()
{
    m_countTask.cancel();
    // The number is checked when the pause ends and again when the result arrives. If count 7 is
    // still running when a key starts count 8, the result of 7 is dropped.
    const quint64 generation = ++m_countGeneration;
    m_countTask = qv::after(kCountPause, this, [this, generation] {
        if (generation != m_countGeneration || !m_textView)
            return;
        // The text is read here, on the main thread that owns it; only the counting moves.
        const QString text = plainText();
        QPointer<NoteFieldEntryWindowController> self(this);
        // The task gets its own QString and does not touch the controller on the other thread;
        // `self` is looked at only after the return to the main queue.
        qv::DispatchQueue::global().async([self, generation, text] {
            const qsizetype words = StringExtensions::wordCount(text);
            const qsizetype characters = StringExtensions::characterCount(text);
            qv::DispatchQueue::main().async([self, generation, words, characters] {
                if (self && self->m_wordCountLabel && generation == self->m_countGeneration)
                    self->m_wordCountLabel->setText(wordCountText(words, characters));
            });
        });
    });
}

// Called for text changes made by the user. The first one since loading or saving sets the flag
// and the window's mark, and later ones return at once.
void NoteFieldEntryWindowController::textDidBeginEditing()
{
    if (m_isEdited)
        return;
    m_isEdited = true;
    if (m_window)
        m_window->setWindowModified(true);
}

// The alert is a sheet on the note window, and nothing follows its answer, hence the empty
// callback.
void NoteFieldEntryWindowController::reportFailure(const QString& message, const QString& details) const
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = details;
    request.sheetParent = m_window.data();
    AlertPresenter::shared()->present(request, {});
}

// Turns the shown text back into the note, sets the plain and styled values, updates calculations
// and saves the record. True means the record was saved; callers close the window only then.
// Without a record, field or document nothing is stored.
bool NoteFieldEntryWindowController::saveNote()
{
    if (!m_formEntry || !m_field || !m_attributedText)
        return false;
    // Ends editing in the text view: its last edits are in the document it shows.
    if (m_window)
        m_window->setFocus();
    // The text is read out of the document once, for the styled copy, and then made into the
    // plain text in place: a note of megabytes is not copied out again. The breaks put in to
    // show it are no part of it, and the lines shown grouped are paragraphs of it.
    QString raw = m_attributedText->toRawText();
    // The groups are restored while `raw` still has one character for each of the document's.
    // Taking the breaks out shortens it and shifts the positions behind them.
    m_lineGroups.restoreIn(raw);
    raw = m_softBreaks.removeFrom(std::move(raw));
    // Gives html only for a text whose styles are uniform; an empty result means the document
    // itself has to be written, which the next step prepares for.
    std::optional<QString> uniform = UniformStyledText::html(*m_attributedText, raw);
    if (!uniform && (!m_softBreaks.isEmpty() || m_lineGroups.isGrouped())) {
        // Styles that differ are written as Qt's html of the text itself, which would hold the
        // breaks and the grouped lines: the text is made the note's own paragraphs first.
        m_loadingText = true;
        m_lineGroups.split();
        m_softBreaks.join();
        m_loadingText = false;
        // Read again, because the document now holds the note's own paragraphs and the earlier
        // text was made from the shown form.
        raw = m_attributedText->toRawText();
    }
    const QString plain = QVFormEntry::storedPlainText(std::move(raw));
    // Both values are set before the one save, as setFormEntry() reads the styled copy only when
    // the plain value is a string. The plain text and the html are passed along so that they need
    // not be made from the document again.
    m_formEntry->setValue(plain, m_field);
    m_formEntry->setAttributedText(m_attributedText, m_field, &plain, &uniform);
    m_formEntry->updateCalculationResultForField(m_field);
    QVError error;
    if (!m_formEntry->save(&error)) {
        // The note stays marked as edited: closing still asks, and nothing is lost.
        reportFailure(qv::localized("The note could not be saved."), error.description());
        return false;
    }
    m_isEdited = false;
    if (m_window)
        m_window->setWindowModified(false);
    // The notifications go out in a later turn of the main queue, when the window may have closed
    // already, so the task holds the document weakly and needs nothing of this controller.
    const std::weak_ptr<QVDatabaseDocument> weakDocument = m_databaseDocument;
    qv::DispatchQueue::main().async([weakDocument] {
        const auto document = weakDocument.lock();
        if (!document)
            return;
        auto& center = qv::NotificationCenter::defaultCenter();
        center.post(RecordListNotifications::layoutViewNeedsDisplay,
                    static_cast<QObject*>(document->mainWindowController()));
        // Sent with the document as the sender, which is what the note rows listen for to show the
        // saved text.
        center.post(RecordListNotifications::numberValueChanged, document.get());
    });
    return true;
}

// Inserting replaces the selected text, if any. textCursor() returns a copy, so it is set back to
// put the caret behind the new text. The change counts as the user's edit and marks the note.
void NoteFieldEntryWindowController::replaceSelection(const QString& text)
{
    if (!m_textView)
        return;
    QTextCursor cursor = m_textView->textCursor();
    cursor.insertText(text);
    m_textView->setTextCursor(cursor);
}

void NoteFieldEntryWindowController::insertDate()
{
    replaceSelection(DateUtilities::formatShortDate(IcuSupport::now()));
}

void NoteFieldEntryWindowController::insertTime()
{
    replaceSelection(DateUtilities::formatShortTime(IcuSupport::now()));
}

void NoteFieldEntryWindowController::insertDateTime()
{
    replaceSelection(DateUtilities::formatShortDateTime(IcuSupport::now()));
}

// Pastes nothing when the clipboard holds no text. Blanks and line ends are cut at both ends but
// kept inside: "  a b " is pasted as "a b".
void NoteFieldEntryWindowController::pasteAsPlainText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasText())
        return;
    replaceSelection(data->text().trimmed());
}

// The dialog is made once, belongs to the window and does not block it. Each time it opens it
// starts from the font at the caret. A chosen font goes to changeMyFont(), which leaves the open
// note as it is.
void NoteFieldEntryWindowController::changeFont()
{
    if (!m_window || !m_textView)
        return;
    if (!m_fontDialog) {
        m_fontDialog = new QFontDialog(m_window);
        m_fontDialog->setWindowTitle(qv::localized("Note Font"));
        m_fontDialog->setOption(QFontDialog::NoButtons, false);
        connect(m_fontDialog, &QFontDialog::fontSelected, this, [this](const QFont& font) { changeMyFont(font); });
    }
    m_fontDialog->setCurrentFont(m_textView->currentFont());
    m_fontDialog->show();
    m_fontDialog->raise();
    m_fontDialog->activateWindow();
}

// The choice is stored for the whole document and takes effect when viewWillAppear() next sets up
// an empty note. A font sized in pixels reports -1 as its point size, which noteFont() turns into
// 14.
void NoteFieldEntryWindowController::changeMyFont(const QFont& font)
{
    const auto document = m_databaseDocument.lock();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    defaults->setObject(font.family(), kNoteFontNameKey);
    defaults->setFloat(font.pointSizeF(), kNoteFontSizeKey);
}

void NoteFieldEntryWindowController::copyFontStyleToAllRecords()
{
    if (!m_textView)
        return;
    // The style is taken before the question appears, so moving the caret while the alert is open
    // does not change what is copied.
    const QTextCharFormat format = m_textView->currentCharFormat();
    AlertRequest request;
    request.style = AlertRequest::Informational;
    request.messageText = qv::localized("Copy the currently selected font style to all records for this field?");
    request.informativeText = qv::localized("There is no undo for this operation.");
    request.buttons = {qv::localized("OK"), qv::localized("Cancel")};
    request.sheetParent = m_window.data();
    QPointer<NoteFieldEntryWindowController> self(this);
    AlertPresenter::shared()->present(request, [self, format](const AlertResponse& response) {
        if (self && response.response == kAlertFirstButtonReturn)
            self->runFontStyleCopy(format);
    });
}

// Needs an open document, the form, the field and the progress object. The records are changed on
// the document's background queue, and the outcome is reported on the main one.
void NoteFieldEntryWindowController::runFontStyleCopy(const QTextCharFormat& format)
{
    const auto document = m_databaseDocument.lock();
    const auto form = m_formEntry ? m_formEntry->form() : nullptr;
    if (!document || !form || !m_field || !m_progress)
        return;
    const auto database = document->backgroundDatabase();
    const auto queue = document->docstoreQueue();
    if (!database || !queue) {
        reportFailure(qv::localized("The font style could not be copied."),
                      qv::localized("The document is not open."));
        return;
    }
    // Ids are handed over instead of the models: the background queue loads its own form and field
    // from its own database and leaves those of the main thread alone.
    const QString formID = form->documentID();
    const QString fieldID = m_field->documentID();
    // The shared pointer keeps the progress object alive for the running copy after the window is
    // gone. Closing the window cancels it through the same object.
    const auto progress = m_progress;
    const std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    QPointer<NoteFieldEntryWindowController> self(this);
    queue->async([database, formID, fieldID, format, progress, weakDocument, self] {
        const auto factory = docstore::ModelFactory::forDatabase(database);
        const auto form = factory ? factory->modelForDocumentID<QVForm>(formID) : nullptr;
        const auto field = factory ? factory->modelForDocumentID<QVField>(fieldID) : nullptr;
        // Zero means success, a positive number counts the records not written, and -1 stands for
        // a form or field that could not be loaded.
        const qint64 failed = form && field ? form->setAttributes(format, field, progress.get()) : -1;
        qv::DispatchQueue::main().async([progress, weakDocument, self, failed] {
            progress->setCompletedUnitCount(0);
            if (self && self->m_progressIndicator)
                self->m_progressIndicator->hide();
            // Posted after a failure too, since some records may have been changed by then, and
            // also when the note window has closed meanwhile. A failure is reported only while the
            // controller still exists.
            if (const auto document = weakDocument.lock())
                qv::NotificationCenter::defaultCenter().post(RecordListNotifications::customizedForm,
                                                             document.get());
            if (self && failed != 0)
                self->reportFailure(qv::localized("The font style could not be copied to every record."),
                                    failed < 0 ? qv::localized("The records could not be read.")
                                               : qv::localized("%L1 records could not be written.")
                                                     .arg(qlonglong(failed)));
        });
    });
}

// An edited note refuses this close and asks; the answer arrives later and, for Save or Don't
// Save, closes the window by a second call. Cancel matches neither branch, so the window stays as
// it is.
bool NoteFieldEntryWindowController::windowShouldClose()
{
    if (!m_isEdited)
        return true;
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Do you want to save the changes to your note?");
    request.informativeText = qv::localized("If you don't save, your changes will be lost.");
    request.buttons = {qv::localized("Save"), qv::localized("Cancel"), qv::localized("Don't Save")};
    request.sheetParent = m_window.data();
    QPointer<NoteFieldEntryWindowController> self(this);
    AlertPresenter::shared()->present(request, [self](const AlertResponse& response) {
        if (!self)
            return;
        if (response.response == kAlertFirstButtonReturn) {
            // Closes only once the note is stored; a failed save keeps the window and the note.
            qv::DispatchQueue::main().async([self] {
                if (self && self->saveNote() && self->m_window)
                    self->m_window->close();
            });
        } else if (response.response == kAlertFirstButtonReturn + 2) {
            // Has to be cleared before the window closes, or the second close would ask the same
            // question again.
            self->m_isEdited = false;
            qv::DispatchQueue::main().async([self] {
                if (self && self->m_window)
                    self->m_window->close();
            });
        }
    });
    return false;
}

// Stops a style copy still running and stores the frame while the window still has one. Removing
// the registry entry lets the next request for this note build a new window instead of raising one
// that is going away.
void NoteFieldEntryWindowController::windowWillClose()
{
    if (m_progress)
        m_progress->cancel();
    storeFrame();
    WindowsMenu::removeWindow(m_window);
    if (m_noteWindows && m_noteWindows->value(m_registryKey) == this)
        m_noteWindows->remove(m_registryKey);
}

// Without a stored frame the size set in loadWindow() stays.
void NoteFieldEntryWindowController::restoreFrame()
{
    if (!m_field || !m_window)
        return;
    const QString saved =
        qv::ApplicationDefaults::standardUserDefaults().objectForKey(frameKey(m_field->documentID())).toString();
    if (!saved.isEmpty())
        ScreenFit::restoreGeometry(m_window, QByteArray::fromBase64(saved.toLatin1()));
}

// The geometry is binary, so it is stored as base64 text, which restoreFrame() decodes; the two
// have to change together.
void NoteFieldEntryWindowController::storeFrame() const
{
    if (!m_field || !m_window)
        return;
    qv::ApplicationDefaults::standardUserDefaults().setObject(
        QString::fromLatin1(m_window->saveGeometry().toBase64()), frameKey(m_field->documentID()));
}
