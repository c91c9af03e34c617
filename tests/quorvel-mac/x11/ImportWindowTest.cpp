// Import Records as a user meets it on the laptop screen: the window a menu click opens, a
// spreadsheet LibreOffice saved (text, whole and decimal numbers, date cells), the Import
// button clicked; the new form holds the sheet's records with numbers as numbers and dates as
// dates.
#include "RealDisplayFixture.h"

#include "docstore/Document.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

// Drives the import window with real clicks and checks what reaches the store and what stays on
// screen. Both tests list the shown windows, open the importer from the menu, queue a path in the
// chooser and then click its button. The first imports a workbook, then finds the new form and
// looks up each record's values through the form's field IDs. The second sends two refused files
// and a good one through the same window, so each step starts from what the last one left, and
// ends by cancelling.
TEST_F(RealDisplayFixture, ImportRecordsReadsASpreadsheetLibreOfficeSaved)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    const QString sheet = qvtest::sourceDir() + QStringLiteral("/tests/data/spreadsheets/members-libreoffice.xlsx");
    ASSERT_TRUE(QFileInfo::exists(sheet));
    // The form is looked up below as "Members", so the copy needs that base name; the source
    // file's own name would not match.
    const QString copy = temp.filePath(QStringLiteral("Members.xlsx"));
    ASSERT_TRUE(QFile::copy(sheet, copy));

    const QList<QWidget*> before = shownWindows();
    ASSERT_TRUE(chooseMenuItem(qvWindow(), QStringLiteral("File"), QStringLiteral("Import Records...")));
    QWidget* importer = waitForNewWindow(before);
    ASSERT_TRUE(importer) << "Import Records opens its window";
    for (const QString& problem : windowProblems(importer))
        ADD_FAILURE() << "as opened: " << problem.toStdString();

    chooser->enqueue({QUrl::fromLocalFile(copy)});
    auto* choose = findByText<QPushButton>(importer, QStringLiteral("Choose…"));
    ASSERT_TRUE(choose);
    input().click(choose);
    auto* import = findByText<QPushButton>(importer, QStringLiteral("Import"));
    ASSERT_TRUE(import);
    // A disabled button ignores clicks, so the click on Import has to wait for this.
    ASSERT_TRUE(waitFor([&] { return import->isEnabled(); })) << "the chosen sheet can be imported";
    for (const QString& problem : windowProblems(importer))
        ADD_FAILURE() << "with the sheet shown: " << problem.toStdString();
    // The pointer turns null if the window is deleted, so the wait below ends whether closing
    // deletes the window or only hides it.
    QPointer<QWidget> open = importer;
    input().click(import);
    ASSERT_TRUE(waitFor([&] { return !open || !open->isVisible(); }, 10000)) << "the import ends";
    drain();

    document->loadForms();
    std::shared_ptr<QVForm> members;
    for (const auto& form : document->forms())
        if (form->name() == u"Members")
            members = form;
    ASSERT_TRUE(members) << "the import makes a form named for the file";
    // Record values are keyed by field ID, not by name, so the second map turns a column's name
    // into the key for its value.
    QMap<QString, QString> typeOf;
    QMap<QString, QString> idOf;
    for (const auto& field : members->fields()) {
        typeOf.insert(field->name(), field->fieldType());
        idOf.insert(field->name(), field->documentID());
    }
    EXPECT_EQ(typeOf.value(QStringLiteral("Age")), u"number");
    EXPECT_EQ(typeOf.value(QStringLiteral("Spent")), u"number");
    EXPECT_EQ(typeOf.value(QStringLiteral("Joined")), u"date");

    QMap<QString, QVariantMap> byName;
    // This walks the whole database. A document that cannot be read gives an empty map, whose
    // empty type fails the comparison just as another form's record does.
    for (const auto& row : document->currentDatabase()->allDocuments()) {
        const auto stored = document->currentDatabase()->existingDocument(row.documentID);
        const QVariantMap body = stored ? stored->properties() : QVariantMap();
        if (body.value(QStringLiteral("type")).toString() != members->documentID())
            continue;
        const QVariantMap values = body.value(QStringLiteral("values")).toMap();
        byName.insert(values.value(idOf.value(QStringLiteral("Name"))).toString(), values);
    }
    // The map sorts its keys, so the order the store lists records in does not matter. The check
    // stops the test on a mismatch because byName[...] below would quietly add an empty record for
    // a missing name.
    ASSERT_EQ(byName.keys(), (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy, Jr.")}));
    const QVariant age = byName[QStringLiteral("Bob")].value(idOf.value(QStringLiteral("Age")));
    EXPECT_TRUE(age.typeId() == QMetaType::Double || age.typeId() == QMetaType::LongLong || age.typeId() == QMetaType::Int)
        << age.typeName();
    EXPECT_EQ(age.toDouble(), 34.0);
    EXPECT_EQ(byName[QStringLiteral("Cy, Jr.")].value(idOf.value(QStringLiteral("Spent"))).toDouble(), -3.25);
    const QVariant joined = byName[QStringLiteral("Cy, Jr.")].value(idOf.value(QStringLiteral("Joined")));
    // Only the day is compared; whatever follows it in the stored text is left open.
    EXPECT_TRUE(joined.toMap().value(QStringLiteral("date")).toString().startsWith(u"2022-01-31"))
        << joined.toMap().value(QStringLiteral("date")).toString().toStdString() << " / " << joined.toString().toStdString();
}

// Files no form could come from, chosen in the window on the real display: a 2 GB sparse file
// (one first line of zeros) and a header of 30,000 commas. The window stays open and usable,
// the file is refused with a message that says why (not drawn, not a freeze, not a crash),
// and a good file chosen next still previews.
TEST_F(RealDisplayFixture, ImportRecordsRefusesAnOverlongFirstLineAndAWideHeader)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    const QString sparse = temp.filePath(QStringLiteral("Huge.csv"));
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The cast comes before the shift because 2 << 30 is 2,147,483,648, one more than a 32-bit
        // int holds.
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    const QString commas = temp.filePath(QStringLiteral("Commas.csv"));
    {
        QFile file(commas);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 30,000 commas separate 30,001 columns. Leaving the block closes the file, which flushes
        // the buffered bytes before the importer reads it.
        file.write(QByteArray(30000, ',') + "\n1\n");
    }
    const QString good = temp.filePath(QStringLiteral("Good.csv"));
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Client,Spent\nAnn,12\n");
    }

    const QList<QWidget*> before = shownWindows();
    ASSERT_TRUE(chooseMenuItem(qvWindow(), QStringLiteral("File"), QStringLiteral("Import Records...")));
    QWidget* importer = waitForNewWindow(before);
    ASSERT_TRUE(importer) << "Import Records opens its window";
    QPointer<QWidget> open = importer;
    auto* chooseButton = findByText<QPushButton>(importer, QStringLiteral("Choose…"));
    ASSERT_TRUE(chooseButton);
    auto* table = importer->findChild<QTableWidget*>(QStringLiteral("aTableView"));
    ASSERT_TRUE(table);

    // Both files get the same main message, so each carries a fragment of the detail text that
    // tells its refusal from the other's.
    const struct
    {
        QString path;
        const char* reason;
    } refused[] = {{sparse, "longer than"}, {commas, "columns"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.reason);
        // Without this the second pass would find the first file's alert and stop waiting at once.
        alerts->clear();
        chooser->enqueue({QUrl::fromLocalFile(c.path)});
        input().click(chooseButton);
        ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }, 10000))
            << "the file is refused with a message";
        EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The file cannot be previewed."));
        EXPECT_TRUE(alerts->requests().last().informativeText.contains(QLatin1String(c.reason)))
            << alerts->requests().last().informativeText.toStdString();
        // The table belongs to this window, so the checks below may only touch it while the window
        // exists.
        ASSERT_TRUE(open && open->isVisible()) << "the window stays open";
        EXPECT_EQ(table->rowCount(), 0);
        EXPECT_TRUE(table->findChildren<QComboBox*>().isEmpty());
    }

    chooser->enqueue({QUrl::fromLocalFile(good)});
    input().click(chooseButton);
    // The table was empty after each refusal, so two rows can only come from the good file.
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 2; })) << "a good file still previews";
    for (const QString& problem : windowProblems(importer))
        ADD_FAILURE() << "after the refusals: " << problem.toStdString();
    auto* cancel = findByText<QPushButton>(importer, QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel);
    input().click(cancel);
    EXPECT_TRUE(waitFor([&] { return !open || !open->isVisible(); }));
}
