/*
 * Turns the elements of a Bento template, delivered one at a time to startElement and endElement,
 * into forms, fields, pick lists and table subfields. Flags such as m_isLibraryNode and
 * m_isCollection record the enclosing elements, so what a tag does depends on where it stands. A
 * field is built at its start tag, held in m_field and attached at its end tag; closing a domain
 * converts formulas and reads records. Closing the root element links the forms, groups them and
 * saves the models. loadPickLists has to run before parsing, since choice fields look there for a
 * list to reuse.
 */
#include "importexport/bento/BentoImporter.h"

#include "docstore/Query.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "model/QVCategory.h"
#include "model/QVDocumentViews.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVPickList.h"
#include "model/QVBaseModel.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QXmlStreamReader>

namespace {

const QString kBentoTypePrefix = QStringLiteral("com.filemaker.bento.field.");

// A missing attribute comes back as an empty string, so callers cannot tell it from one that is
// present but empty.
QString bentoTemplateAttribute(const QXmlStreamAttributes& attributes, const char* name)
{
    return attributes.value(QLatin1String(name)).toString();
}

// The `choices` attribute: a property list of texts. Empty when it is not one.
std::optional<QStringList> bentoTemplateChoices(const QString& text)
{
    QXmlStreamReader reader(text.toUtf8());
    QStringList choices;
    bool inArray = false;
    bool sawPlist = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = reader.name();
            if (name == u"plist") {
                sawPlist = true;
            } else if (name == u"array") {
                inArray = true;
            } else if (name == u"string" && inArray) {
                // readElementText moves past the closing tag and raises a reader error on a child
                // element, which the check after the loop turns into nullopt.
                choices.append(reader.readElementText());
            } else if (!inArray) {
                // Until an array has opened, anything but plist is refused, so a plist holding a
                // dict gives nullopt.
                return std::nullopt;
            }
        } else if (token == QXmlStreamReader::EntityReference) {
            return std::nullopt;
        }
    }
    // An empty array passes with an empty list, which still leads to a pick list; a missing
    // attribute ends here as nullopt and leads to none.
    if (reader.hasError() || !sawPlist || !inArray)
        return std::nullopt;
    return choices;
}

} // namespace

// Fills m_pickLists with lists already in the database, so that makePickList can reuse one with
// the same Bento ID. A failed query is not passed to fail(): the import goes on and makes the
// lists it needs.
void BentoImporter::loadPickLists()
{
    QVError error;
    auto query = QVDocumentViews::pickListsQuery(m_database, &error);
    if (!query)
        return;
    query->setMapOnly(true);
    const auto rows = query->run(&error);
    if (!rows)
        return;
    for (const docstore::QueryRow& row : *rows) {
        auto pickList = m_factory->modelForDocumentID<QVPickList>(row.documentID);
        // The stored type is checked as well as the pointer, so a document of another type is left
        // out.
        if (!pickList || pickList->type() != u"QVPickList")
            continue;
        m_pickLists.append(pickList);
    }
}

// Opens the state for an element. The m_isCollection test stands after the library, domain and
// collection branches, so the branches below it are dead inside a collection, while the domain
// branch has to make that test itself.
void BentoImporter::startElement(const QString& name, const QXmlStreamAttributes& attributes)
{
    if (name == u"bento") {
        checkVersion(attributes);
    } else if (name == u"library") {
        startLibrary(attributes);
    } else if (name == u"domain") {
        if (m_isCollection)
            return;
        // Outside a library, a domain is read only if a table field has already entered its ID in
        // m_tableFieldsMap, so that field has to come before the domain in the template.
        if (m_isLibraryNode
            || m_tableFieldsMap.contains(bentoTemplateAttribute(attributes, "ID")))
            startDomain(attributes);
    } else if (name == u"collection") {
        m_isCollection = true;
        m_collectionsMap.insert(bentoTemplateAttribute(attributes, "ID"),
                                bentoTemplateAttribute(attributes, "name"));
    } else if (m_isCollection) {
        return;
    } else if (name == u"views") {
        if (!inDomain())
            return;
        // The outer views element sets only m_isViewsNode; one nested in it finds that flag set
        // and raises m_isSubViewsNode too. Presentations, cells and settings of the nested one are
        // then passed over.
        m_isSubViewsNode = m_isViewsNode;
        m_isViewsNode = true;
    } else if (name == u"presentation") {
        if (m_isViewsNode && !m_isSubViewsNode)
            startPresentation(attributes);
    } else if (name == u"presentationCell") {
        if (m_isPresentationNode && !m_isSubViewsNode)
            startPresentationCell(attributes);
    } else if (name == u"setting") {
        if (!m_isSubViewsNode)
            startSetting(attributes);
    } else if (name == u"field") {
        if (inDomain())
            startField(attributes);
    }
}

// Undoes what startElement set. The collection test comes before domain and views here, so end
// tags inside a collection cannot close a domain or view opened outside it.
void BentoImporter::endElement(const QString& name)
{
    if (name == u"bento") {
        endBento();
    } else if (name == u"library") {
        m_isLibraryNode = false;
    } else if (name == u"collection") {
        m_isCollection = false;
    } else if (m_isCollection) {
        return;
    } else if (name == u"domain") {
        if (inDomain())
            endDomain();
    } else if (name == u"views") {
        if (!inDomain())
            return;
        // With both flags set, the first closing tag ends the nested level and the next one ends
        // the outer.
        if (m_isSubViewsNode)
            m_isSubViewsNode = false;
        else
            m_isViewsNode = false;
    } else if (name == u"presentation") {
        if (!m_isSubViewsNode)
            m_isPresentationNode = false;
    } else if (name == u"presentationCell") {
        if (!m_isSubViewsNode) {
            // The state of one cell must not carry over into the next.
            m_isMediaBoxNode = false;
            m_isTextNode = false;
            m_lineLayoutItem.reset();
        }
    } else if (name == u"field") {
        // Also reached for fields that startField skipped or never saw; endField then finds
        // m_field null and does nothing.
        endField();
    }
}

void BentoImporter::checkVersion(const QXmlStreamAttributes& attributes)
{
    // Read as an en_US decimal: a missing or unreadable version counts as 0.
    bool ok = false;
    const double version = QLocale::c().toDouble(bentoTemplateAttribute(attributes, "version").trimmed(), &ok);
    if (!ok || version < 3.0)
        m_invalidVersion = true;
}

// Begins a library with empty field maps. m_formsMap, m_tableFieldsMap and m_linkToFormIds are
// kept, because links can name forms of other libraries and a table domain can follow after its
// library has closed.
void BentoImporter::startLibrary(const QXmlStreamAttributes& attributes)
{
    m_isLibraryNode = true;
    m_layout.reset();
    m_formName = bentoTemplateAttribute(attributes, "label");
    // Only the last suffix is dropped: Garden.v2.xml gives the form name Garden.v2.
    if (m_formName.isEmpty())
        m_formName = QFileInfo(m_templateName).completeBaseName();
    m_fieldsMap.clear();
    m_addressFields.clear();
}

// Sets the records file names and the owner of the coming fields: m_form inside a library,
// m_tableField outside one. A domain named Items with ID 7 gives data/Items:7.json and, without
// the ID, data/Items.json.
void BentoImporter::startDomain(const QXmlStreamAttributes& attributes)
{
    const QString id = bentoTemplateAttribute(attributes, "ID");
    const QString domainName = bentoTemplateAttribute(attributes, "name");
    if (id.isEmpty()) {
        fail(qv::localized("A domain of the template has no identifier."));
        return;
    }
    m_isDomainNode = true;
    // Both values go into a single arg call, so a percent sequence in the domain name is not taken
    // for the second placeholder.
    m_recordsFile = QStringLiteral("data/%1:%2.json").arg(domainName, id);
    m_recordsFileWithoutDomainID = QStringLiteral("data/%1.json").arg(domainName);
    if (!m_isLibraryNode) {
        m_isTableDomainNode = true;
        m_tableField = m_tableFieldsMap.value(id);
        return;
    }
    if (const auto existing = m_formsMap.value(id)) {
        // Made earlier for a related-records field: adopted with the library's name.
        m_form = existing;
        m_form->setName(m_formName);
        return;
    }
    // ID 7 gives the key frm-7. The cast yields null both for an unknown key and for a model that
    // is not a form, and a new form is made in either case.
    const QString key = QStringLiteral("frm-") + id;
    auto form = std::dynamic_pointer_cast<QVForm>(m_keyMapper.value(key));
    if (!form) {
        form = newModel<QVForm>();
        if (!form)
            return;
        m_keyMapper.insert(key, form);
    }
    form->setOldPK(id);
    form->setType(QStringLiteral("QVForm"));
    form->setName(m_formName);
    m_form = form;
    // Registered under the domain ID, so that a related-records field read later finds this form
    // instead of making another.
    m_formsMap.insert(id, form);
}

// Builds the field for a start tag and leaves it in m_field for endField. Unmapped types, creation
// and modification dates, nameless fields and calculations with a result other than currency,
// number, duration or text are skipped, which leaves m_field null.
void BentoImporter::startField(const QXmlStreamAttributes& attributes)
{
    m_field.reset();
    const QString bentoType = bentoTemplateAttribute(attributes, "type");
    const QString name = bentoTemplateAttribute(attributes, "name");
    const QString label = bentoTemplateAttribute(attributes, "label");
    const QString key = QVField::bentoFieldTypeMap().value(bentoType);
    if (key.isEmpty() || key == u"date_created" || key == u"date_modified" || name.isEmpty())
        return;
    const QString resultType = bentoTemplateAttribute(attributes, "resultType");
    if (key == u"calc" && resultType != u"currency" && resultType != u"number"
        && resultType != u"duration" && resultType != u"text")
        return;
    if (key == u"address") {
        // Its part fields are made from the records, one set per entry label.
        if (m_isLibraryNode)
            m_addressFields.insert(name, AddressField{label, {}});
        return;
    }
    auto field = newModel<QVField>();
    if (!field)
        return;
    field->setType(QStringLiteral("QVField"));
    field->setName(label);
    // The map goes by the template's name attribute, while the model is named after the label.
    m_fieldsMap.insert(name, field);
    m_field = field;

    const QString core = kBentoTypePrefix + QStringLiteral("core.");
    const auto integerAttribute = [&](const char* attribute) {
        return bentoTemplateAttribute(attributes, attribute).toLongLong();
    };
    // Dates return before setFieldType(key) below, which would overwrite the choice made here.
    if (bentoType == core + QStringLiteral("date")) {
        field->setFieldType(bentoTemplateAttribute(attributes, "timeStyle") == u"1"
                                ? QStringLiteral("date_time")
                                : QStringLiteral("date"));
        return;
    }
    field->setFieldType(key);
    if (key == u"calc") {
        field->setValueForKey(QStringLiteral("formula"), bentoTemplateAttribute(attributes, "expression"));
        field->setDecimalPlaces(integerAttribute("decimalPlaces"));
        // Currency overrides the decimal places just read, so 0 or 4 both become 2. A duration
        // result gets no formatter in this chain.
        if (resultType == u"currency") {
            field->setNumberFormatter(QStringLiteral("currency"));
            field->setDecimalPlaces(2);
        } else if (resultType == u"number") {
            field->setNumberFormatter(QStringLiteral("decimal"));
        } else if (resultType == u"text") {
            field->setFormulaReturnType(1);
        }
    } else if (bentoType == core + QStringLiteral("duration")) {
        field->setNumberFormatter(QStringLiteral("hour-min"));
    } else if (bentoType == core + QStringLiteral("currency")) {
        field->setNumberFormatter(QStringLiteral("currency"));
        field->setDecimalPlaces(2);
    } else if (key == u"number") {
        field->setDecimalPlaces(integerAttribute("decimalPlaces"));
        field->setNumberFormatter(QStringLiteral("decimal"));
    } else if (key == u"rating") {
        // The maximum is at least 5: a maxValue of 3, or a missing one read as 0, gives 5, while
        // 10 stays 10.
        field->setValueForKey(QStringLiteral("maximumValue"),
                              std::max<qlonglong>(5, integerAttribute("maxValue")));
    } else if (key == u"form") {
        const QString sourceID = bentoTemplateAttribute(attributes, "sourceID");
        // Only the source ID is noted now; endBento turns it into a relation. The key is the
        // address of the field object, so the entry is good only while that object lives.
        m_linkToFormIds.insert(field.get(), sourceID);
        if (!sourceID.isEmpty() && !m_formsMap.contains(sourceID)
            && !m_collectionsMap.contains(sourceID)) {
            // The related library can come later in the template, so its form is made ahead and
            // startDomain adopts it. A second field with the same source finds it in m_formsMap,
            // and a source already known as a collection gets no form.
            auto target = newModel<QVForm>();
            if (!target)
                return;
            target->setType(QStringLiteral("QVForm"));
            target->setName(bentoTemplateAttribute(attributes, "source"));
            target->setOldPK(sourceID);
            m_formsMap.insert(sourceID, target);
        }
        field->setLinkToFormType(QStringLiteral("manyToMany"));
    } else if (key == u"file") {
        field->setValueForKey(QStringLiteral("multiEnabled"), true);
        // Each file-list field keeps the list its own attributes name.
        m_fileListPaths.insert(field.get(),
                               QStringLiteral("data/%1:%2.json")
                                   .arg(bentoTemplateAttribute(attributes, "domain"),
                                        bentoTemplateAttribute(attributes, "domainID")));
    } else if (key == u"table") {
        const QString domainID = bentoTemplateAttribute(attributes, "domainID");
        // startElement lets the domain with this ID in because of this entry, and startDomain then
        // takes the field as m_tableField.
        if (!domainID.isEmpty())
            m_tableFieldsMap.insert(domainID, field);
    } else if (bentoType == core + QStringLiteral("choice")) {
        makePickList(field, attributes);
    }
}

// Links a choice field to a pick list, preferring one whose Bento ID matches. A reused list keeps
// its stored name and values; the template's choices go only into a new list. Choices that cannot
// be read leave the field without a list.
void BentoImporter::makePickList(const FieldPtr& field, const QXmlStreamAttributes& attributes)
{
    const auto choices = bentoTemplateChoices(bentoTemplateAttribute(attributes, "choices"));
    if (!choices)
        return;
    const QString bentoId = bentoTemplateAttribute(attributes, "ID");
    std::shared_ptr<QVPickList> pickList;
    for (const auto& existing : std::as_const(m_pickLists)) {
        if (existing->bentoId() == bentoId) {
            pickList = existing;
            break;
        }
    }
    if (!pickList) {
        pickList = newModel<QVPickList>();
        if (!pickList)
            return;
        pickList->setType(QStringLiteral("QVPickList"));
        pickList->setName(bentoTemplateAttribute(attributes, "label"));
        pickList->setBentoId(bentoId);
        QVariantList values;
        for (const QString& choice : *choices)
            values.append(QVariantMap{{QStringLiteral("value"), choice}});
        pickList->setValues(values);
        // A list that cannot be saved fails the import rather than leave a field pointing at
        // nothing.
        if (!saveModel(pickList))
            return;
    }
    field->setToOne(QStringLiteral("pickList"), pickList);
}

// Attaches the field from startField to its form or table field and saves it. Emptying m_field in
// the same step means a field is attached only once.
void BentoImporter::endField()
{
    const FieldPtr field = std::exchange(m_field, nullptr);
    if (!field || stopped())
        return;
    if (m_isLibraryNode) {
        if (!m_form)
            return;
        // The count alone: a copy of the list held over the insertion would make the form
        // copy its whole list for every field.
        const qsizetype count = m_form->fields().size();
        m_form->insertObjectInFieldsAtIndex(field, count);
        field->setForm(m_form);
    } else if (m_isTableDomainNode) {
        // The table field must not become a subfield of itself.
        if (field != m_tableField && m_tableField) {
            m_tableField->insertObjectInTableFieldsAtIndex(field,
                                                           m_tableField->tableFields().size());
            field->setToOne(QStringLiteral("tableField"), m_tableField);
            field->setParentField(m_tableField);
        }
    }
    saveModel(field);
}

// Rewrites a Bento formula for the field model. {Price}*(1+{Tax}) first becomes [Price]* ( 1+[Tax]
// ) with a space at the end; then formulaWithFieldIdsForText works on it, and last each space
// becomes a bar. The bars go in last so that a name such as Unit Price reaches that call with its
// space intact.
QString BentoImporter::convertedFormula(const FieldPtr& field) const
{
    QString text = field->formula();
    text.replace(u'{', u'[').replace(u'}', u']');
    text.replace(QStringLiteral("("), QStringLiteral(" ( ")).replace(QStringLiteral(")"), QStringLiteral(" ) "));
    text = field->formulaWithFieldIdsForText(text);
    text.replace(u' ', u'|');
    return text;
}

// Completes a domain when its end tag arrives. Formulas wait until here because the fields are all
// attached by now, so a formula can refer to a field declared after it.
void BentoImporter::endDomain()
{
    QList<FieldPtr> fields;
    if (m_isLibraryNode && m_isDomainNode && !m_isTableDomainNode) {
        if (m_form) {
            setFormIcon(m_form);
            const auto sortable = m_form->sortableFields();
            if (!sortable.isEmpty())
                m_form->setToOne(QStringLiteral("sortField1"), sortable.first());
            fields = m_form->fields();
        }
    } else if (m_tableField) {
        fields = m_tableField->tableFields();
    }
    for (const FieldPtr& field : std::as_const(fields)) {
        if (field->fieldType() == u"calc")
            field->setValueForKey(QStringLiteral("formula"), convertedFormula(field));
    }
    // The domain flags drop only after this call, so the records are read with the domain's state
    // still in place.
    if (!stopped())
        readRecordsFile();
    m_isDomainNode = false;
    m_isTableDomainNode = false;
}

// Runs at the closing root tag, still inside the transaction of importBentoFileAtURL, so a failure
// here also undoes what was saved earlier in the import.
void BentoImporter::endBento()
{
    if (stopped())
        return;
    // Links wait until every records file is read, so each target is known to exist.
    for (const PendingLinks& links : std::as_const(m_pendingLinks)) {
        if (!importLinks(links))
            return;
    }
    std::shared_ptr<QVCategory> category;
    // A single form goes to the uncategorized ones; two or more share a new category named after
    // the template. Forms made ahead for a link count too.
    if (m_formsMap.size() >= 2) {
        category = newModel<QVCategory>();
        if (!category)
            return;
        category->setType(QStringLiteral("QVCategory"));
        category->setName(QFileInfo(m_templateName).completeBaseName());
        if (!saveModel(category))
            return;
    }
    const auto uncategorized = category ? nullptr : QVCategory::uncategorizedCategory(m_factory);
    for (auto it = m_formsMap.cbegin(); it != m_formsMap.cend(); ++it) {
        const FormPtr& form = it.value();
        for (const FieldPtr& field : form->fields()) {
            if (field->fieldType() != u"form")
                continue;
            // A source that is not among the forms, such as a collection, gives null here and the
            // field stays without a link.
            const auto target = m_formsMap.value(m_linkToFormIds.value(field.get()));
            if (!target)
                continue;
            field->setToOne(QStringLiteral("linkToForm"), target);
            if (!saveModel(field))
                return;
        }
        if (category) {
            form->setFormCategory(category);
        } else if (uncategorized) {
            uncategorized->addForm(form);
            uncategorized->addFormsWithEntriesObject(form);
        }
    }
    QVError error;
    // Picks up changes not saved one by one, such as converted formulas and form categories. The
    // transaction tests m_saveSuccess before it commits.
    m_saveSuccess = QVBaseModel::saveAllModelsInDatabase(m_database, &error);
    if (!m_saveSuccess)
        fail(error.message());
}
