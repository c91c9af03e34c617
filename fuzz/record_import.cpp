// Importing records from a delimited text file into a form with a field of each kind that
// reads cells in its own way (numbers, dates, check marks, locations, choices, pictures and
// files named by path).
#include "FuzzStore.h"

#include "formats/QVFormImport.h"
#include "foundation/QVError.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>

namespace {

// Held until exit and never released there (see FuzzStore).
std::shared_ptr<QVForm>& g_form = *new std::shared_ptr<QVForm>;
std::shared_ptr<QVUserDefaults>& g_defaults = *new std::shared_ptr<QVUserDefaults>;

void makeForm(const std::shared_ptr<docstore::Database>& database)
{
    const auto factory = docstore::ModelFactory::forDatabase(database);
    g_form = factory->newModel<QVForm>();
    if (!g_form)
        return;
    g_form->setName(QStringLiteral("People"));
    g_form->setDocumentDefaults(g_defaults);
    const QList<QPair<const char*, const char*>> fields = {
        {"text", "Name"},         {"number", "Count"}, {"date", "Due"},     {"check_mark", "Paid"},
        {"location", "Where"},    {"photo", "Pics"},   {"file", "Docs"},    {"rating", "Stars"},
        {"date_time", "When"},    {"time", "At"},      {"note", "Notes"}};
    int order = 0;
    for (const auto& [type, name] : fields) {
        auto field = factory->newModel<QVField>();
        if (!field)
            continue;
        field->setFieldType(QString::fromLatin1(type));
        field->setName(QString::fromLatin1(name));
        field->setSortOrder(order++);
        field->setForm(g_form);
        g_form->addField(field);
    }
    QVBaseModel::saveAllModelsInDatabase(database);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv, qvfuzz::App::Gui);
    g_defaults = std::make_shared<QVUserDefaults>(
        QUrl::fromLocalFile(qvfuzz::scratchFolder() + QStringLiteral("/DocumentProperties.plist")));
    g_defaults->setObject(QStringLiteral("yyyy-MM-dd"), QStringLiteral("import_date_format"));
    g_defaults->setBool(true, QStringLiteral("add_missing_fields"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never destroyed: see FuzzStore.
    static auto* const store = new qvfuzz::FuzzStore;
    const auto database = store->next(makeForm, [] { g_form.reset(); });
    if (!database || !g_form)
        return 0;
    const QString path = qvfuzz::writeScratchFile(QStringLiteral("in.csv"), qvfuzz::bytes(data, size));
    const QUrl pictures = QUrl::fromLocalFile(qvfuzz::scratchFolder() + QStringLiteral("/photos"));
    QVError error;
    QVFormImport::importFileWithPath(g_form, path, pictures, pictures, nullptr, nullptr, &error);
    // Completions are posted to the main queue.
    QCoreApplication::processEvents();
    return 0;
}
