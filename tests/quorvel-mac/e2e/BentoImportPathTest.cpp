// Importing a template package of the other desktop database through the shipped command: the
// open panel is answered with a package written here, and the form, its records and the
// outcome alert are checked; a broken package gives one alert and leaves no form behind.
#include "ShippedAppFixture.h"

#include "mainwindow/MainWindowCommands.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace C = MainWindowCommands;

class BentoImportPath : public ShippedAppFixture
{
protected:
    // "<name>.bentoTemplate" with a "Plants" library of two fields and two records; `xmlTail`
    // is written after the library (a broken package gets a broken tail).
    QUrl writePackage(const QString& name, const QByteArray& xmlTail = "</bento>\n")
    {
        const QString resources =
            temp.filePath(name + QStringLiteral(".bentoTemplate/Contents/Resources"));
        EXPECT_TRUE(QDir().mkpath(resources + QStringLiteral("/data")));
        const auto put = [&](const QString& relative, const QByteArray& content) {
            QFile file(resources + u'/' + relative);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        };
        put(QStringLiteral("Template.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bento version=\"4.1\">\n"
            "<library label=\"Plants\"><domain ID=\"5\" name=\"plants\">\n"
            "<field type=\"com.filemaker.bento.field.core.text\" name=\"n\" label=\"Plant\"/>\n"
            "<field type=\"com.filemaker.bento.field.core.rating\" name=\"r\" label=\"Stars\" maxValue=\"5\"/>\n"
            "<views><presentation type=\"com.filemaker.bento.presentation.view.core.form\" label=\"Card\" order=\"1\">"
            "<presentationCell name=\"n\" label=\"Plant\" order=\"0\" displayX=\"0\" displayY=\"0\" width=\"200\" height=\"20\"/>"
            "</presentation></views>\n"
            "</domain></library>\n" + xmlTail);
        put(QStringLiteral("data/plants:5.json"),
            "{\"Fields\":[\"id\",\"n\",\"r\"],\"Data\":[[\"1\",\"Fern\",4],[\"2\",\"Moss\",2]]}");
        return QUrl::fromLocalFile(temp.filePath(name + QStringLiteral(".bentoTemplate")));
    }

    QList<std::shared_ptr<QVForm>> formsNamed(const QString& name)
    {
        QList<std::shared_ptr<QVForm>> found;
        document->loadForms();
        for (const auto& form : document->forms())
            if (form->name() == name)
                found.append(form);
        return found;
    }

    qint64 recordCountOf(const std::shared_ptr<QVForm>& form)
    {
        qint64 count = 0;
        for (const auto& row : document->currentDatabase()->allDocuments())
            if (auto stored = document->currentDatabase()->existingDocument(row.documentID))
                count += stored->properties().value(QStringLiteral("type")).toString() ==
                         form->documentID();
        return count;
    }
};

TEST_F(BentoImportPath, TheCommandImportsAPackageAndABrokenOneChangesNothing)
{
    ASSERT_TRUE(openSample());
    ASSERT_TRUE(validate(C::importBentoTemplate).enabled);

    chooser->enqueue({writePackage(QStringLiteral("Garden"))});
    ASSERT_TRUE(perform(C::importBentoTemplate));
    ASSERT_TRUE(waitFor([&] { return !alerts->messages().isEmpty(); }, 15000));
    drain();
    ASSERT_EQ(alerts->messages().size(), 1);
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Bento Template Imported"));
    const auto plants = formsNamed(QStringLiteral("Plants"));
    ASSERT_EQ(plants.size(), 1);
    QStringList fieldNames;
    for (const auto& field : plants.first()->fields())
        fieldNames << field->name();
    EXPECT_EQ(fieldNames, (QStringList{QStringLiteral("Plant"), QStringLiteral("Stars")}));
    EXPECT_EQ(recordCountOf(plants.first()), 2);
    ASSERT_EQ(plants.first()->layouts().size(), 1);
    EXPECT_EQ(plants.first()->layouts().first()->name(), QStringLiteral("Card"));

    // XML that breaks after the records were read: one alert, and nothing of it is kept.
    alerts->clear();
    chooser->enqueue({writePackage(QStringLiteral("Broken"), "<library label=\"Half\">\n</bento>\n")});
    ASSERT_TRUE(perform(C::importBentoTemplate));
    ASSERT_TRUE(waitFor([&] { return !alerts->messages().isEmpty(); }, 15000));
    drain();
    ASSERT_EQ(alerts->messages().size(), 1);
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Bento Template Import Failed"));
    EXPECT_TRUE(alerts->requests().last().informativeText.contains(
        QStringLiteral("Failed to convert template.")));
    EXPECT_EQ(formsNamed(QStringLiteral("Plants")).size(), 1);
}

// A package handed to the program (its command line, or another instance forwarding it) goes
// to the open window's import, as a form template does.
TEST_F(BentoImportPath, APackageGivenAsAnArgumentIsImported)
{
    ASSERT_TRUE(openSample());
    QApplication::setActiveWindow(qvWindow());
    ASSERT_TRUE(waitFor([&] { return QVDocumentController::shared().currentDocument() == document; }));
    const QUrl package = writePackage(QStringLiteral("Argued"));
    app()->delegate()->handleArguments({package.toLocalFile() + u'/'});
    ASSERT_TRUE(waitFor([&] { return !alerts->messages().isEmpty(); }, 15000));
    drain();
    ASSERT_EQ(alerts->messages().size(), 1);
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Bento Template Imported"));
    EXPECT_EQ(formsNamed(QStringLiteral("Plants")).size(), 1);
}
