// The contact row's picker over a folder of vCards and the note editor's window, each against
// the plain Qt work of the same size:
// - 5,000 vCard files (1,000 with a photo): a fresh folder store, the picker made over all its
//   contacts and shown, and one keystroke in its search field, against reading the same files
//   with QFile, taking their names and narrowing them with a QSortFilterProxyModel;
// - a lookup of one contact by full name in the loaded store, against reading the folder again;
// - a note window opened on a 2 MB styled note, shown, with one character typed, against a
//   QTextEdit given the same document, shown, with one character typed.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen ./build/bench/note_contact_bench

#include "BenchSupport.h"

#include "contacts/ContactStore.h"
#include "contacts/VCardFolderContactStore.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"
#include "recordeditor/ContactPresenter.h"
#include "recordeditor/KBLinedTextView.h"
#include "recordeditor/NoteFieldEntryWindowController.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <cstdio>

namespace {

// Times three user actions, each next to plain Qt work or a folder rescan of the same size, and
// prints one ratio for each. Every benchmark takes its own QElapsedTimer readings and adds them to
// a global total, which main turns into averages once the benchmarks have run. The two contact
// benchmarks share one generated folder of cards, while the note benchmark keeps a database with a
// single large styled record. Fixtures are built on first use, ahead of the timed loops, so their
// cost stays out of both sides.
constexpr int kNoteContacts = 5000;
constexpr int kNoteContactPhotos = 1000;
// Bytes are counted as UTF-16, two to a character, so the text built below stops at half this
// number: 1,048,576 characters.
constexpr qsizetype kNoteStyledBytes = 2 * 1024 * 1024;

struct NoteTotals
{
    // Both sums grow together, once per completed iteration; an iteration that fails its check
    // adds to neither, so dividing both by runs stays valid.
    qint64 oursNs = 0;
    qint64 baselineNs = 0;
    int runs = 0;
};
NoteTotals g_notePicker, g_noteLookup, g_noteWindow;

// The lengths of these two arrays, 16 and 14, are written as plain numbers in noteContactName;
// adding or removing a name means changing them there too.
const char* const kNoteGivenNames[] = {"Anna", "Bruno", "Clara", "Dieter", "Elena", "Farid", "Greta", "Hugo",
                                       "Ines", "Jonas", "Katja", "Lars", "Mona", "Nils", "Olga", "Pavel"};
const char* const kNoteFamilyNames[] = {"Albers", "Berger", "Castro", "Dahl", "Engel", "Fischer", "Gruber",
                                        "Hansen", "Ivanova", "Jensen", "Keller", "Lindqvist", "Meyer", "Novak"};

// The given name changes with each step and the family name every 16 steps, so the pairs repeat
// after 224 people; the trailing number keeps each full name unique. For 4321, 4321 % 16 = 1 gives
// Bruno and (4321 / 16) % 14 = 270 % 14 = 4 gives Engel, hence "Bruno Engel 4321".
QString noteContactName(int i)
{
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(kNoteGivenNames[i % 16]), QLatin1String(kNoteFamilyNames[(i / 16) % 14]))
        .arg(i);
}

// The folder of vCards, one file per person as folder-syncing address books keep them.
struct NoteContactFolder
{
    // The picture is encoded once and its base64 text reused, so the first 1,000 cards carry the
    // same photo and the other 4,000 none.
    NoteContactFolder()
    {
        QImage picture(96, 96, QImage::Format_RGB32);
        picture.fill(QColor(80, 120, 200));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 85);
        const QByteArray photo = jpeg.toBase64();
        for (int i = 0; i < kNoteContacts; ++i) {
            const QString name = noteContactName(i);
            const QStringList words = name.split(u' ');
            QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
            // N puts the family name first, so the words of the full name are swapped: card 17
            // gets "N:Berger;Bruno;;;" and "FN:Bruno Berger 17". The number goes into FN but not
            // into N.
            card += "N:" + words.at(1).toUtf8() + ';' + words.at(0).toUtf8() + ";;;\r\n";
            card += "FN:" + name.toUtf8() + "\r\n";
            card += "ORG:Company " + QByteArray::number(i % 300) + "\r\n";
            card += "TEL;TYPE=CELL:+49 30 " + QByteArray::number(1000000 + i) + "\r\n";
            card += "EMAIL;TYPE=INTERNET:person" + QByteArray::number(i) + "@example.org\r\n";
            card += "ADR;TYPE=HOME:;;Street " + QByteArray::number(i) + ";Berlin;;10115;Germany\r\n";
            if (i < kNoteContactPhotos)
                card += "PHOTO;ENCODING=b;TYPE=JPEG:" + photo + "\r\n";
            card += "UID:person-" + QByteArray::number(i) + "\r\nEND:VCARD\r\n";
            QFile file(dir.filePath(QStringLiteral("person-%1.vcf").arg(i)));
            // A card that can't be opened for writing is left out without a message; the lookup
            // benchmark compares the number of contacts read with kNoteContacts and reports the
            // difference.
            if (file.open(QIODevice::WriteOnly))
                file.write(card);
        }
    }
    QString path() const { return dir.path(); }

    QTemporaryDir dir;
};

NoteContactFolder& noteContactFolder()
{
    // A function-local static: the folder is written on the first call and lasts until the program
    // exits, so a run filtered to the note window never creates it.
    static NoteContactFolder folder;
    return folder;
}

// The baseline: every file read with QFile, its FN taken, the names narrowed to "a".
qint64 noteReadAndFilter(const QString& folder, qsizetype* shown)
{
    QElapsedTimer timer;
    timer.start();
    QStringList names;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = file.readAll();
        // The leading newline ties the match to the start of a line. In card 0 it is found at 43,
        // the name starts four bytes later at 47 and the carriage return is at 60, so mid takes
        // the 13 bytes of "Anna Albers 0". Cards without such a line are passed over.
        const qsizetype at = data.indexOf("\nFN:");
        if (at < 0)
            continue;
        const qsizetype end = data.indexOf('\r', at + 4);
        names.append(QString::fromUtf8(data.mid(at + 4, end - at - 4)));
    }
    QStringListModel model(names);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The pattern wants a word that begins with "a", so Anna and Albers match but Clara does not.
    // Of the 5,000 names 313 have the given name and 368 the family name, 23 of them both, which
    // leaves 658 rows. Asking for rowCount makes the proxy do its filtering before the clock is
    // read.
    proxy.setFilterRegularExpression(
        QRegularExpression(QStringLiteral("\\ba"), QRegularExpression::CaseInsensitiveOption));
    *shown = proxy.rowCount();
    return timer.nsecsElapsed();
}

// Store and picker are made anew in each iteration, so reading the folder is part of the measured
// time, as it is in the baseline. The library's own figure spans both sides; the ratio comes from
// the two timer readings instead.
void BM_ContactPickerOpenAndSearchAgainstFileReadAndProxy(benchmark::State& state)
{
    const QString folder = noteContactFolder().path();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto store = std::make_unique<qv::VCardFolderContactStore>(folder);
        auto picker = std::make_unique<ContactPickerView>(store->allContacts());
        picker->resize(320, 400);
        picker->show();
        // Showing a widget only queues much of its work; handling the events here brings layout
        // and painting into the measured time. The second call does the same for the search.
        QCoreApplication::processEvents();
        picker->searchField()->setText(QStringLiteral("a"));
        QCoreApplication::processEvents();
        const int shown = picker->model()->rowCount();
        const qint64 oursNs = timer.nsecsElapsed();
        // Tearing down the view and then the store happens after the reading was taken, so it
        // counts for neither side.
        state.PauseTiming();
        picker.reset();
        store.reset();
        state.ResumeTiming();
        qsizetype baselineShown = 0;
        const qint64 baselineNs = noteReadAndFilter(folder, &baselineShown);
        // A search that finds nothing could be quick for the wrong reason, so an empty result on
        // either side stops the benchmark before its times are added.
        if (shown == 0 || baselineShown == 0) {
            state.SkipWithError("the search found no contacts");
            return;
        }
        g_notePicker.oursNs += oursNs;
        g_notePicker.baselineNs += baselineNs;
        ++g_notePicker.runs;
    }
}
BENCHMARK(BM_ContactPickerOpenAndSearchAgainstFileReadAndProxy)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ContactLookupByNameAgainstRescan(benchmark::State& state)
{
    qv::VCardFolderContactStore store(noteContactFolder().path());
    // Loads the contacts before the loop, so that the first lookup is measured against a filled
    // store like the later ones.
    store.allContacts();
    const QString wanted = noteContactName(4321);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QList<qv::Contact> found = store.contactsWithFullName(wanted);
        const qint64 oursNs = timer.nsecsElapsed();
        // Starting the same timer again resets it, so the rescan's time does not include the
        // lookup.
        timer.start();
        const QList<qv::Contact> everything = store.enumerateContacts(nullptr);
        const qint64 baselineNs = timer.nsecsElapsed();
        // The number in the wanted name makes it unique, so exactly one hit is right; a full
        // rescan must return as many contacts as cards were written.
        if (found.size() != 1 || everything.size() != kNoteContacts) {
            state.SkipWithError("the lookup or the rescan went wrong");
            return;
        }
        g_noteLookup.oursNs += oursNs;
        g_noteLookup.baselineNs += baselineNs;
        ++g_noteLookup.runs;
    }
}
BENCHMARK(BM_ContactLookupByNameAgainstRescan)->Unit(benchmark::kMillisecond)->Iterations(5);

// A record of a form with one styled note field holding about 2 MB of text, every few words in
// another style.
struct NoteStore
{
    // Classes are registered before the first newModel call, and form, field and record are linked
    // before the one save at the end, which stores them together.
    NoteStore()
    {
        manager = std::make_unique<docstore::Manager>(dir.path() + QStringLiteral("/Bench.quorvel"));
        database = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {});
        factory = docstore::ModelFactory::forDatabase(database);
        registerModelClasses(*factory);
        auto form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Journal"));
        field = factory->newModel<QVField>();
        field->setFieldType(QStringLiteral("note"));
        field->setName(QStringLiteral("Story"));
        field->setValueForKey(QStringLiteral("isPlainTextNote"), false);
        field->setForm(form);
        form->addField(field);

        QTextCursor cursor(&text);
        QTextCharFormat plain;
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        QTextCharFormat coloured;
        coloured.setForeground(QColor(180, 40, 40));
        coloured.setFontItalic(true);
        const QString words = QStringLiteral("The orchard walk took longer than planned, ");
        int paragraph = 0;
        // Each pass adds 20 phrases of 43 characters and a paragraph break, 861 in total, so the
        // loop ends after 1,218 paragraphs with 1,048,699 characters. Among the 20 phrases, 1, 6,
        // 11 and 16 are bold, 3, 10 and 17 coloured italic, and the other 13 plain, counting from
        // 0.
        while (text.characterCount() < kNoteStyledBytes / 2) {
            for (int i = 0; i < 20; ++i)
                cursor.insertText(words, i % 5 == 1 ? bold : i % 7 == 3 ? coloured : plain);
            cursor.insertBlock();
            ++paragraph;
        }
        record = factory->newModel<QVFormEntry>();
        record->setType(form->documentID());
        record->setForm(form);
        record->setAttributedText(&text, field);
        QVBaseModel::saveAllModelsInDatabase(database);
    }

    // Declared first and so destroyed last: the folder is removed after the models, the database
    // and the manager that use it are let go.
    QTemporaryDir dir;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> database;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVField> field;
    std::shared_ptr<QVFormEntry> record;
    QTextDocument text;
};

void noteTypeAtEnd(QTextEdit* edit)
{
    // textCursor returns a copy, so moving it changes nothing in the editor until it is set back;
    // without that the character would go in wherever the cursor stood before.
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    edit->insertPlainText(QStringLiteral("x"));
}

void BM_NoteWindowOpenAndTypeAgainstTextEdit(benchmark::State& state)
{
    static NoteStore store;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto* controller = new NoteFieldEntryWindowController;
        controller->setField(store.field);
        controller->setFormEntry(store.record);
        NoteWindow* window = controller->window();
        window->show();
        QCoreApplication::processEvents();
        noteTypeAtEnd(controller->textView());
        QCoreApplication::processEvents();
        const qint64 oursNs = timer.nsecsElapsed();
        state.PauseTiming();
        // Read while the window still exists, since closing it also deletes the controller. Either
        // sign of the typed character is enough: the edited flag or a text ending in "x".
        const bool typed = controller->isEdited() || controller->attributedText()->toPlainText().endsWith(u'x');
        // No prompt for the unsaved character: the window just goes.
        window->setShouldClose([] { return true; });
        // No event loop is running here, so processEvents alone would leave the deferred deletion
        // pending; it is sent explicitly below, and the old window is gone before the baseline
        // starts.
        window->close();
        // The window deletes itself on close, and its controller with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        timer.start();
        {
            QTextEdit edit;
            edit.resize(520, 600);
            // The editor types into a copy, so store.text stays the same for the next iteration.
            // The copy has the editor as its parent and is deleted with it.
            edit.setDocument(store.text.clone(&edit));
            edit.show();
            QCoreApplication::processEvents();
            noteTypeAtEnd(&edit);
            QCoreApplication::processEvents();
        }
        const qint64 baselineNs = timer.nsecsElapsed();
        if (!typed) {
            state.SkipWithError("the note window took no typing");
            return;
        }
        g_noteWindow.oursNs += oursNs;
        g_noteWindow.baselineNs += baselineNs;
        ++g_noteWindow.runs;
    }
}
BENCHMARK(BM_NoteWindowOpenAndTypeAgainstTextEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints the mean times in milliseconds and their ratio. With 5 runs, 600,000,000 ns against
// 500,000,000 ns becomes 120.000 ms / 100.000 ms and 1.200. The goal is printed for the reader and
// not compared; a benchmark left out by a filter has no runs and shows as not measured.
void notePrintRatio(const char* what, const NoteTotals& totals, double goal)
{
    if (totals.runs == 0 || totals.baselineNs <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    const double ours = double(totals.oursNs) / totals.runs / 1e6;
    const double baseline = double(totals.baselineNs) / totals.runs / 1e6;
    std::printf("%s: %.3f ms / %.3f ms, ours / baseline = %.3f (goal <= %g)\n", what, ours, baseline,
                ours / baseline, goal);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the QApplication, because Qt chooses its platform plugin while that object is
    // constructed.
    bench::useOffscreenDefaults();
    QApplication app(argc, argv);
    bench::runBenchmarks(argc, argv);
    notePrintRatio("picker over 5,000 vCards opened and searched / QFile read and proxy filter", g_notePicker, 1.5);
    notePrintRatio("contact lookup by full name / rescan of the folder", g_noteLookup, 0.01);
    notePrintRatio("note window on a 2 MB styled note opened and typed in / QTextEdit of the same document",
                   g_noteWindow, 1.3);
    std::fflush(stdout);
    return 0;
}
