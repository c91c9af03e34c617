// Builds "Sample Forms.zip": the sample documents a new user finds in the documents folder.
// They are made through the same model classes the application uses, so the packages are
// exactly what the program itself would write, and rebuilt whenever the model changes.
//
//   qv-sample-forms <output.zip>
//
// Runs offscreen in a private home with an in-memory keychain, so building touches nothing
// of the user's.
#include "base/DocumentsFolder.h"
#include "base/QVDatabaseDocument.h"
#include "docstore/model/JSONDate.h"
#include "docstore/model/ModelFactory.h"
#include "formats/ZipPackage.h"
#include "base/MainWindowImages.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QDirIterator>
#include <QtCore/QTimeZone>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace {

struct FieldDefinition
{
    const char* type;
    const char* name;
};

using Row = QVariantList; // one value per field, in the fields' order; invalid = no value

// One package to build: its file name without the extension, the single form in it, that form's
// fields and its records. A row's values are matched to the fields by position alone, so adding or
// moving a field means editing every row.
struct Sample
{
    const char* package;
    const char* form;
    QList<FieldDefinition> fields;
    QList<Row> rows;
};

// Wraps the date as a map with a "date" text. Noon UTC keeps the calendar day the same in zones up
// to twelve hours behind and less than twelve ahead: 17 April 12:00 is 07:00 at UTC-5 and 21:00 at
// UTC+9, both still the 17th.
QVariant dateValue(int year, int month, int day)
{
    const QDateTime when(QDate(year, month, day), QTime(12, 0), QTimeZone::utc());
    return QVariantMap{{QStringLiteral("date"), docstore::JSONDate::toText(when)}};
}

// An empty {} inside a row is an invalid QVariant, which buildSample() skips, so that field is
// left unset in the record.
QList<Sample> samples()
{
    return {
        {"Home Inventory", "Home Inventory",
         {{"text", "Item"}, {"text", "Room"}, {"date", "Purchased"}, {"number", "Price"},
          {"check_mark", "Insured"}, {"note", "Notes"}},
         {
             {"Sofa", "Living Room", dateValue(2021, 4, 17), 899.0, true, "Grey, three seats"},
             {"Television", "Living Room", dateValue(2022, 11, 25), 649.0, true, {}},
             {"Dining Table", "Kitchen", dateValue(2019, 8, 3), 420.0, false, "Oak, seats six"},
             {"Refrigerator", "Kitchen", dateValue(2020, 6, 12), 1150.0, true, {}},
             {"Bicycle", "Garage", dateValue(2023, 3, 9), 560.0, false, "Serial WX-20418"},
             {"Laptop", "Study", dateValue(2024, 1, 22), 1299.0, true, "Receipt in the blue folder"},
         }},
        {"Recipes", "Recipes",
         {{"text", "Name"}, {"text", "Course"}, {"number", "Servings"}, {"rating", "Rating"},
          {"web_site", "Web Site"}, {"note", "Method"}},
         {
             {"Tomato Soup", "Starter", 4, 4, {}, "Roast the tomatoes, then blend with stock."},
             {"Lemon Risotto", "Main", 2, 5, {}, "Stir the stock in slowly; finish with zest."},
             {"Apple Crumble", "Dessert", 6, 4, {}, "Butter, flour and sugar rubbed to crumbs."},
             {"Green Salad", "Starter", 2, 3, {}, {}},
             {"Chickpea Curry", "Main", 4, 5, {}, "Simmer twenty minutes with spinach."},
         }},
    };
}

// The result is false in every case, so that a caller can report and give up in one statement.
bool fail(const QString& what)
{
    std::fprintf(stderr, "qv-sample-forms: %s\n", qPrintable(what));
    return false;
}

// T appears only in the return type, so callers must name it. The document's factory is used
// unchecked here; buildSample() makes sure that it exists before the first call.
template <class T>
std::shared_ptr<T> newModel(const std::shared_ptr<QVDatabaseDocument>& document)
{
    return document->modelFactory()->newModel<T>();
}

// Creates one package in steps that build on each other: the document is saved to its place, then
// the form, then its fields, the form once more, and last the records, which refer to both. The
// first failure is printed and ends the build with false.
bool buildSample(const Sample& sample, const QString& folder)
{
    const QUrl url = QUrl::fromLocalFile(
        QDir(folder).filePath(QString::fromUtf8(sample.package) + QStringLiteral(".quorvel")));
    QVError error;
    auto document = QVDatabaseDocument::initWithFileURL(url, &error);
    if (!document)
        return fail(error.description());
    // The callback writes into the local error, which the next statement reads, so this relies on
    // the callback having run by the time saveToURL() returns.
    document->saveToURL(url, [&](const QVError& e) { error = e; });
    if (error.isSet() || !document->modelFactory())
        return fail(QStringLiteral("%1: %2").arg(url.toLocalFile(), error.description()));

    auto form = newModel<QVForm>(document);
    if (!form)
        return fail(QStringLiteral("no form model"));
    form->setType(QStringLiteral("QVForm"));
    form->setDocumentDefaults(document->documentDefaults());
    form->setName(QString::fromUtf8(sample.form));
    const QByteArray icon = MainWindowImages::pngData(QStringLiteral("1"), 64);
    form->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), icon);
    form->setIcon(icon);
    if (!form->save(&error))
        return fail(error.description());

    QList<std::shared_ptr<QVField>> fields;
    for (const FieldDefinition& definition : sample.fields) {
        auto field = newModel<QVField>(document);
        field->setType(QStringLiteral("QVField"));
        field->setFieldType(QString::fromUtf8(definition.type));
        field->setName(QString::fromUtf8(definition.name));
        field->setForm(form);
        // The list's size before the append is the field's position: in Home Inventory, Item gets
        // 0, Room 1 and Notes 5.
        field->setSortOrder(double(fields.size()));
        form->addField(field);
        if (!field->save(&error))
            return fail(error.description());
        fields.append(field);
    }
    // Records sort by the first field, Item or Name in these samples. first() needs a non-empty
    // list, so a sample must define at least one field.
    form->setToOne(QStringLiteral("sortField1"), fields.first());
    // The form was saved before it had fields; this second save covers the fields and the sort
    // field set on it since.
    if (!form->save(&error))
        return fail(error.description());

    for (const Row& row : sample.rows) {
        auto record = newModel<QVFormEntry>(document);
        // A record's type is its form's document ID, not a class name as for the form and its
        // fields.
        record->setType(form->documentID());
        record->setForm(form);
        // Stops at the shorter of the two lists, so a short row leaves its last fields unset. The
        // Television row has an invalid sixth value and gets no Notes.
        for (qsizetype i = 0; i < row.size() && i < fields.size(); ++i)
            if (row.at(i).isValid())
                record->setValue(row.at(i), fields.at(i));
        if (!record->save(&error))
            return fail(error.description());
    }
    // A sample opens on its form, showing its records, rather than on an empty window.
    document->documentDefaults()->setObject(form->documentID(),
                                            QStringLiteral("selected-outline-form-id"));
    // The document is closed before main() goes on to zip the folder, so zipFolder() does not read
    // files of a document still open here.
    document->close();
    return true;
}

// Every file below `folder`, named relative to it, in a stable order.
bool zipFolder(const QString& folder, const QString& output)
{
    QStringList names;
    // Hidden files are included, as they may be part of a package. Only files are listed, so an
    // empty folder leaves no entry in the archive.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QDir(folder).relativeFilePath(it.next());
        // The store's lock file belongs to a running process, not to the package.
        if (!name.endsWith(QStringLiteral(".lock")))
            names.append(name);
    }
    // The iterator gives names in no guaranteed order; sorting keeps the order of entries the same
    // from one build to the next.
    names.sort();
    QList<ZipPackage::Entry> entries;
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return fail(file.errorString());
        entries.append({name, file.readAll()});
    }
    QVError error;
    const auto bytes = ZipPackage::build(entries, &error);
    if (!bytes)
        return fail(error.description());
    QSaveFile out(output);
    // The tests run left to right, so commit() is reached only after a complete write. QSaveFile
    // replaces the target on commit, so a failure before that leaves an existing archive as it
    // was.
    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit())
        return fail(out.errorString());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes are 2 for wrong usage, 1 for a failed build and 0 for success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv-sample-forms <output.zip>\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir home;
    // Set before QApplication is constructed, because Qt chooses its platform plugin there, and
    // before any document code can look up the home or the keychain setting.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QV_KEYCHAIN", "memory");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorvelSamples"));

    QTemporaryDir packages;
    // fail() returns false, so this prints the message and exits with 1.
    if (!home.isValid() || !packages.isValid())
        return fail(QStringLiteral("no temporary folder")) ? 0 : 1;
    DocumentsFolder::setOverride(QUrl::fromLocalFile(packages.path()));
    QVKeychainUtils::setPassword(QStringLiteral("00000000-0000-0000-0000-000000000000"),
                                 QVKeychainUtils::appService, QVKeychainUtils::appUUIDAccount);
    for (const Sample& sample : samples())
        if (!buildSample(sample, packages.path()))
            return 1;
    // Zips the common parent folder, so entry names begin with the package, as in
    // "Recipes.quorvel/". It is reached only when all samples were built, so a failed one leaves
    // the output untouched.
    return zipFolder(packages.path(), output) ? 0 : 1;
}
