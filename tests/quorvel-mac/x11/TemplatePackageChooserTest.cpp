// Import Bento Template… as a user meets it: the program's own open dialog on the real display,
// not a scripted answer. The template is a package, a folder: typed and confirmed with Return,
// or clicked in the dialog's list and confirmed with the Import button, the folder itself is chosen (not entered)
// and imported.
#include "RealDisplayFixture.h"

#include "base/FileChooser.h"

#include <QtCore/QDir>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QPushButton>

namespace {

// "<folder>/<name>.bentoTemplate" holding a "<name>" library of one field and two records.
QString writeTemplatePackage(const QString& folder, const QString& name)
{
    const QString package = folder + u'/' + name + QStringLiteral(".bentoTemplate");
    const QString resources = package + QStringLiteral("/Contents/Resources");
    EXPECT_TRUE(QDir().mkpath(resources + QStringLiteral("/data")));
    const auto put = [&](const QString& relative, const QByteArray& content) {
        QFile file(resources + u'/' + relative);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    put(QStringLiteral("Template.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bento version=\"4.1\">\n"
        "<library label=\"" + name.toUtf8() + "\"><domain ID=\"5\" name=\"plants\">\n"
        "<field type=\"com.filemaker.bento.field.core.text\" name=\"n\" label=\"Plant\"/>\n"
        "</domain></library>\n</bento>\n");
    put(QStringLiteral("data/plants:5.json"),
        "{\"Fields\":[\"id\",\"n\"],\"Data\":[[\"1\",\"Fern\"],[\"2\",\"Moss\"]]}");
    return package;
}

} // namespace

class TemplatePackageChooser : public RealDisplayFixture
{
protected:
    // Opens the command's dialog, as the program shows it, with its file name box focused.
    QFileDialog* openChooser()
    {
        const QList<QWidget*> before = shownWindows();
        if (!chooseMenuItem(qvWindow(), QStringLiteral("Records"), QStringLiteral("Import Bento Template...")))
            return nullptr;
        auto* dialog = qobject_cast<QFileDialog*>(waitForNewWindow(before));
        if (!dialog)
            return nullptr;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name || !waitFor([&] { return name->hasFocus(); }, 5000))
            return nullptr;
        input().settle(150);
        return dialog;
    }

    int formsNamed(const QString& name)
    {
        document->loadForms();
        int count = 0;
        for (const auto& form : document->forms())
            count += form->name() == name;
        return count;
    }

    bool imported(const QString& name)
    {
        if (!waitFor([&] { return !alerts->messages().isEmpty(); }, 15000))
            return false;
        drain();
        const bool ok = alerts->requests().last().messageText == u"Bento Template Imported" &&
                        formsNamed(name) == 1;
        alerts->clear();
        return ok;
    }
};

TEST_F(TemplatePackageChooser, ThePackageFolderIsChosenAndImported)
{
    ASSERT_TRUE(openSampleWindow());
    ScopedFileChooser real(std::make_shared<DialogFileChooser>());
    const QString folder = temp.filePath(QStringLiteral("Templates"));
    const QString garden = writeTemplatePackage(folder, QStringLiteral("Garden"));
    writeTemplatePackage(folder, QStringLiteral("Orchard"));

    // The whole path typed, then Return.
    QFileDialog* dialog = openChooser();
    ASSERT_TRUE(dialog) << "the command opens its dialog with the name box focused";
    for (const QString& problem : windowProblems(dialog))
        ADD_FAILURE() << "as opened: " << problem.toStdString();
    QPointer<QFileDialog> open = dialog;
    input().type(garden);
    input().key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !open || !open->isVisible(); }, 5000)) << "Return chooses the package";
    EXPECT_TRUE(imported(QStringLiteral("Garden")));

    // The dialog opens where the last template was; the package clicked in its list, then the
    // Import button.
    dialog = openChooser();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
    open = dialog;
    // The list or the detail view, whichever the dialog shows.
    QAbstractItemView* list = nullptr;
    for (const char* name : {"listView", "treeView"})
        if (auto* view = dialog->findChild<QAbstractItemView*>(QLatin1String(name)); view && view->isVisible())
            list = view;
    ASSERT_TRUE(list);
    QModelIndex orchard;
    ASSERT_TRUE(waitFor([&] {
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            if (list->model()->index(row, 0, root).data().toString() == u"Orchard.bentoTemplate")
                orchard = list->model()->index(row, 0, root);
        return orchard.isValid();
    })) << "the folder lists the package";
    input().click(list->viewport(), list->visualRect(orchard).center());
    // The button keeps the command's title for a package, which it chooses, not enters.
    QPushButton* importButton = nullptr;
    ASSERT_TRUE(waitFor([&] {
        importButton = findByText<QPushButton>(dialog, QStringLiteral("Import"));
        return importButton && importButton->isEnabled();
    }));
    input().click(importButton);
    ASSERT_TRUE(waitFor([&] { return !open || !open->isVisible(); }, 5000)) << "Import chooses the package";
    EXPECT_TRUE(imported(QStringLiteral("Orchard")));
}
