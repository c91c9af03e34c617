/*
 * Gives a form its list of scripts and its named export and print configurations. Scripts come
 * from the "scripts" view, become models sorted by name, and stay in m_formScripts until
 * setFormScripts replaces or drops the list; the insert and remove methods load the list, change a
 * copy and hand it back through that setter. Configurations live on the form as one dictionary per
 * kind, keyed by name. A change reads the dictionary, edits it and passes it to
 * storeConfigurations, which writes it back and saves the form.
 */
#include "model/QVForm.h"

#include "model/QVScript.h"
#include "utilities/StringExtensions.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "docstore/View.h"

#include <algorithm>

namespace {

const QString kExportConfigurations = QStringLiteral("exportConfigurations");
const QString kPrintConfigurations = QStringLiteral("printConfigurations");

// The names announced with each stored configuration dictionary.
QString sortedNamesKey(const QString& configurationsKey)
{
    // Gives "exportConfigurationsSortedByName" for "exportConfigurations", which matches the name
    // of the public getter, so the two must be renamed together.
    return configurationsKey + QStringLiteral("SortedByName");
}

} // namespace

// --- Scripts ---

std::unique_ptr<docstore::Query> QVForm::scriptsQuery()
{
    const auto db = database();
    const auto view = db ? db->view(QStringLiteral("scripts")) : nullptr;
    // Without a database or view there is no query, and formScripts() then treats the form as
    // having no scripts.
    if (!view)
        return nullptr;
    view->setDocumentType(QStringLiteral("QVScript"));
    view->setMapReduce(
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            // The form comes first in the key so that ownedRows can select one form's scripts. A
            // script without a form or a name gets no row and is therefore not listed.
            const QVariant form = document.value(QStringLiteral("form"));
            const QVariant name = document.value(QStringLiteral("name"));
            if (form.isValid() && !form.isNull() && name.isValid() && !name.isNull())
                emitRow(QVariantList{form, name}, {});
        },
        docstore::View::countReduce(), QStringLiteral("1"));
    return view->createQuery();
}

QVForm::ScriptList QVForm::formScripts()
{
    // An unset optional means not loaded yet, while an empty list means loaded and none found, so
    // a form without scripts is not queried again.
    if (m_formScripts)
        return *m_formScripts;
    ScriptList loaded;
    const auto query = scriptsQuery();
    // One open member, because the key holds just the name after the form.
    const auto rows = query ? ownedRows(*query, documentID(), 1) : std::nullopt;
    const auto factory = this->factory();
    for (const docstore::QueryRow& row : rows.value_or(QList<docstore::QueryRow>())) {
        if (!row.hasDocumentProperties ||
            row.documentProperties.value(QStringLiteral("type")).toString() != u"QVScript")
            continue;
        if (auto script = factory->modelForDocumentID<QVScript>(row.documentID)) {
            script->setType(QStringLiteral("QVScript"));
            loaded.append(script);
        }
    }
    // Plain text order, as the view's key order would be only for stored names.
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const auto& a, const auto& b) { return a->name() < b->name(); });
    m_formScripts = loaded;
    return loaded;
}

void QVForm::setFormScripts(const std::optional<ScriptList>& scripts)
{
    // Passing nullopt drops the cached list, and the next formScripts() reads the view again.
    m_formScripts = scripts;
    notifyChanged(QStringLiteral("formScripts"));
}

void QVForm::insertObjectInFormScriptsAtIndex(const std::shared_ptr<QVScript>& script,
                                              qsizetype index)
{
    // An index equal to the size appends; one outside the range is ignored, whereas the list of
    // searches clamps it.
    ScriptList scripts = formScripts();
    if (!script || index < 0 || index > scripts.size())
        return;
    scripts.insert(index, script);
    setFormScripts(scripts);
}

void QVForm::removeObjectFromFormScriptsAtIndex(qsizetype index)
{
    ScriptList scripts = formScripts();
    if (index < 0 || index >= scripts.size())
        return;
    scripts.removeAt(index);
    setFormScripts(scripts);
}

std::shared_ptr<QVScript> QVForm::addNewScriptWithTitle(const QString& name, const QString& code,
                                                        QVError* error)
{
    const auto script = factory() ? factory()->newModel<QVScript>(error) : nullptr;
    if (!script)
        return nullptr;
    // The type and form are set before the script joins the list, so observers of "formScripts"
    // find it complete.
    script->setType(QStringLiteral("QVScript"));
    script->setForm(self());
    script->setName(name);
    script->setCode(code);
    const ScriptList scripts = formScripts();
    // The size is taken before the insertion: with three scripts present, the new one gets
    // sortOrder 3 and index 3. It stays last until the list is loaded again and sorted by name.
    script->setValueForKey(QStringLiteral("sortOrder"), qlonglong(scripts.size()));
    insertObjectInFormScriptsAtIndex(script, scripts.size());
    return script;
}

bool QVForm::hasMoreThanOneScript()
{
    return formScripts().size() > 1;
}

// --- Saved export and print configurations ---

bool QVForm::storeConfigurations(const QString& key, const QVariantMap& configurations,
                                 QVError* error)
{
    // An empty dictionary is written as a null value, so removing the last configuration makes
    // configurationNames answer nullopt again.
    setValueForKey(key, configurations.isEmpty() ? QVariant() : QVariant(configurations));
    // The sorted names are derived from the dictionary, so their own key has to be announced as
    // well.
    notifyChanged(sortedNamesKey(key));
    // Kept in memory when the save fails; the form's next save writes it.
    return QVBaseModel::save(error);
}

bool QVForm::saveConfiguration(const QString& key, const QVariantMap& configuration,
                               const QString& name, QVError* error)
{
    // A missing value converts to an empty map, so the first configuration needs no special case.
    // Inserting under an existing name replaces that configuration.
    QVariantMap configurations = valueForKey(key).toMap();
    configurations.insert(name, configuration);
    return storeConfigurations(key, configurations, error);
}

bool QVForm::deleteConfiguration(const QString& key, const QString& name, QVError* error)
{
    // Removing an unknown name leaves the dictionary as it was, but the form is still announced
    // and saved.
    QVariantMap configurations = valueForKey(key).toMap();
    configurations.remove(name);
    return storeConfigurations(key, configurations, error);
}

// Answers nullopt rather than an empty list when nothing is stored, so callers test the optional
// and not the size.
std::optional<QStringList> QVForm::configurationNames(const QString& key) const
{
    const QVariantMap configurations = valueForKey(key).toMap();
    if (configurations.isEmpty())
        return std::nullopt;
    QStringList names = configurations.keys();
    // QVariantMap orders its keys by character code, which puts "Zebra" before "apple"; this
    // comparison puts "apple" first.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return StringExtensions::localizedCaseInsensitiveCompare(a, b) < 0;
    });
    return names;
}

bool QVForm::saveExportConfiguration(const QVariantMap& configuration, const QString& name,
                                     QVError* error)
{
    return saveConfiguration(kExportConfigurations, configuration, name, error);
}

bool QVForm::deleteExportConfigurationWithName(const QString& name, QVError* error)
{
    return deleteConfiguration(kExportConfigurations, name, error);
}

std::optional<QStringList> QVForm::exportConfigurationsSortedByName() const
{
    return configurationNames(kExportConfigurations);
}

bool QVForm::savePrintConfiguration(const QVariantMap& configuration, const QString& name,
                                    QVError* error)
{
    return saveConfiguration(kPrintConfigurations, configuration, name, error);
}

bool QVForm::deletePrintConfigurationWithName(const QString& name, QVError* error)
{
    return deleteConfiguration(kPrintConfigurations, name, error);
}

std::optional<QStringList> QVForm::printConfigurationsSortedByName() const
{
    return configurationNames(kPrintConfigurations);
}
