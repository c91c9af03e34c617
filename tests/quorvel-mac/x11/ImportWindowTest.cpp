// Import Records as a user meets it on the laptop screen: the window a menu click opens, a
// spreadsheet LibreOffice saved (text, whole and decimal numbers, date cells), the Import
// button clicked; the new form holds the sheet's records with numbers as numbers and dates as
// dates.
#include "RealDisplayFixture.h"

#include "docstore/Document.h"

#include <QtWidgets/QPushButton>

TEST_F(RealDisplayFixture, ImportRecordsReadsASpreadsheetLibreOfficeSaved)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    const QString sheet = qvtest::sourceDir() + QStringLiteral("/tests/data/spreadsheets/members-libreoffice.xlsx");
    ASSERT_TRUE(QFileInfo::exists(sheet));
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
    ASSERT_TRUE(waitFor([&] { return import->isEnabled(); })) << "the chosen sheet can be imported";
    for (const QString& problem : windowProblems(importer))
        ADD_FAILURE() << "with the sheet shown: " << problem.toStdString();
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
    for (const auto& row : document->currentDatabase()->allDocuments()) {
        const auto stored = document->currentDatabase()->existingDocument(row.documentID);
        const QVariantMap body = stored ? stored->properties() : QVariantMap();
        if (body.value(QStringLiteral("type")).toString() != members->documentID())
            continue;
        const QVariantMap values = body.value(QStringLiteral("values")).toMap();
        byName.insert(values.value(idOf.value(QStringLiteral("Name"))).toString(), values);
    }
    ASSERT_EQ(byName.keys(), (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy, Jr.")}));
    const QVariant age = byName[QStringLiteral("Bob")].value(idOf.value(QStringLiteral("Age")));
    EXPECT_TRUE(age.typeId() == QMetaType::Double || age.typeId() == QMetaType::LongLong || age.typeId() == QMetaType::Int)
        << age.typeName();
    EXPECT_EQ(age.toDouble(), 34.0);
    EXPECT_EQ(byName[QStringLiteral("Cy, Jr.")].value(idOf.value(QStringLiteral("Spent"))).toDouble(), -3.25);
    const QVariant joined = byName[QStringLiteral("Cy, Jr.")].value(idOf.value(QStringLiteral("Joined")));
    EXPECT_TRUE(joined.toMap().value(QStringLiteral("date")).toString().startsWith(u"2022-01-31"))
        << joined.toMap().value(QStringLiteral("date")).toString().toStdString() << " / " << joined.toString().toStdString();
}
