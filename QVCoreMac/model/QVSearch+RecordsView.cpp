#include "model/QVSearch.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVRecordKeys.h"
#include "model/QVRecordValues.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities+Strings.h"
#include "utilities/Utilities.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Collation.h"
#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "foundation/QVError.h"

#include <QtCore/QHash>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <functional>

// The records view of a saved search: one row per record of the form that its rules might
// select, keyed by the search's group and sort fields. The rules are tested in the map step,
// so the store keeps the index up to date as records change; rules on the current day are
// decided when the list is built (QVSearch+RecordSets.cpp in the record queries).

namespace {

const QString kValuesRecordsView = QStringLiteral("values");
const QString kDateCreatedRecordsView = QStringLiteral("dateCreated");
const QString kDateModifiedRecordsView = QStringLiteral("dateModified");

// A deterministic text of the rules that changes with any group type, operator, constant or
// field (its identifier, name and type as the rule resolves it now).
QString rulesText(const QVPredicate& node, const QVSearchFieldDescriptors& fields)
{
    if (node.isCompound()) {
        QStringList parts;
        for (const QVPredicate& child : node.subpredicates())
            parts.append(rulesText(child, fields));
        return QStringLiteral("(%1:%2)").arg(node.compoundPredicateType()).arg(parts.join(u';'));
    }
    const QVSearchFieldDescriptor* field = QVSearch::descriptorForRule(node, fields);
    const QString resolved =
        field ? QStringLiteral("%1/%2/%3/%4")
                    .arg(field->documentID, field->name, field->fieldType, field->attributeName)
              : QStringLiteral("?");
    // The rule's own name may be older than the field's: the resolved field decides.
    const QVPredicate rule = field ? node.withFieldName(field->name) : node;
    return rule.description() + u'@' + node.fieldID() + u'@' + resolved;
}

// The properties a row is made from: the values of the key fields and of the fields the rules
// name, and the record's own dates. Records may hold many more values (notes, pictures): the
// map step never decodes those.
QStringList decodedKeyPaths(const QVSearch::RecordsViewSettings& settings)
{
    QStringList paths{kDateCreatedRecordsView, kDateModifiedRecordsView};
    const auto addField = [&](const QString& id) {
        const QString path = kValuesRecordsView + u'.' + id;
        if (!id.isEmpty() && !id.contains(u'.') && !paths.contains(path))
            paths.append(path);
    };
    for (const auto& field : settings.keyFields)
        addField(field.documentID);
    bool whole = false;
    std::function<void(const QVPredicate&)> collect = [&](const QVPredicate& node) {
        if (node.isCompound()) {
            for (const QVPredicate& child : node.subpredicates())
                collect(child);
        } else if (const auto* field = QVSearch::descriptorForRule(node, settings.fields)) {
            whole = whole || field->documentID.isEmpty() || field->documentID.contains(u'.');
            addField(field->documentID);
        }
    };
    if (settings.rules)
        collect(*settings.rules);
    // An identifier a key path cannot name: read every value.
    for (const auto& field : settings.keyFields)
        whole = whole || field.documentID.contains(u'.');
    if (whole) {
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [](const QString& p) { return p.startsWith(kValuesRecordsView + u'.'); }),
                    paths.end());
        paths.append(kValuesRecordsView);
    }
    return paths;
}

// The number a stored text holds when it is a JSON number that converts without loss of
// range; none for anything else (a text, a number out of range), left to the full decoding.
std::optional<double> storedNumberRecordsView(QByteArrayView text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const auto digits = [&] {
        const char* start = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        return p > start;
    };
    if (p < end && *p == '-')
        ++p;
    if (p < end && *p == '0')
        ++p;
    else if (!digits())
        return std::nullopt;
    if (p < end && *p == '.' && (++p, !digits()))
        return std::nullopt;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return std::nullopt;
    }
    double value = 0;
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (p != end || stop != end || ec != std::errc())
        return std::nullopt;
    return value;
}

// The rules every record of the view must pass (the rules' only rule or the members of their
// top AND group) whose test reads nothing but their field's stored value, and those fields:
// the stored text of a record can decide them before it is decoded.
struct StoredValueRules
{
    struct Rule
    {
        QVPredicate rule;
        QVSearchFieldDescriptor field;
        qsizetype member; // of `names`
        // The constant of a comparison of stored numbers: a stored number is tested as it is
        // read from the text, with nothing decoded or remembered.
        std::optional<double> numberConstant;
        // The rule's answer by stored text, for fields whose values repeat (pick lists, check
        // marks, short texts): a record whose value was seen before is not decoded or tested
        // again. The answer follows from the text alone: rules on the day never come here.
        mutable QHash<QByteArray, bool> answers;
        mutable std::optional<bool> answerWhenAbsent;
    };
    // Texts longer than this, or more distinct texts than that, are tested each time.
    static constexpr qsizetype kRememberedTextSize = 48;
    static constexpr qsizetype kRememberedTexts = 512;
    QList<Rule> rules;
    QList<QByteArray> names; // the fields' identifiers, each once
    QList<QByteArray> valuesPath{kValuesRecordsView.toUtf8()};

    explicit StoredValueRules(const QVSearch::RecordsViewSettings& settings)
    {
        if (!settings.rules)
            return;
        const auto consider = [&](const QVPredicate& rule) {
            const QVSearchFieldDescriptor* field =
                rule.isComparison() ? QVSearch::descriptorForRule(rule, settings.fields) : nullptr;
            if (!field || field->documentID.isEmpty() ||
                !QVSearch::storedValueDecidesRule(rule, *field))
                return;
            const QByteArray name = field->documentID.toUtf8();
            qsizetype member = names.indexOf(name);
            if (member < 0) {
                member = names.size();
                names.append(name);
            }
            rules.append({rule, *field, member, QVSearch::storedNumberRuleConstant(rule, *field), {}, {}});
        };
        if (settings.rules->isComparison())
            consider(*settings.rules);
        else if (settings.rules->compoundPredicateType() == QVPredicate::AndPredicateType)
            for (const QVPredicate& child : settings.rules->subpredicates())
                consider(child);
    }

    // False when one of the rules fails on the record's stored text: its rules then leave it
    // out. A value the text cannot give exactly (malformed, a name written with escapes)
    // decides nothing.
    bool mayPass(const QByteArray& json) const
    {
        QVarLengthArray<docstore::CanonicalJSON::RawValue, 8> raw(names.size());
        docstore::CanonicalJSON::rawMembersAt(json, valuesPath, names, raw.data());
        return mayPassStored(raw.constData());
    }

    // The same, given the stored texts of the fields' values, raw[i] that of names[i].
    bool mayPassStored(const docstore::CanonicalJSON::RawValue* raw) const
    {
        QVarLengthArray<std::optional<QVariant>, 8> values(names.size());
        for (const Rule& rule : rules)
            if (!mayPassRule(rule, raw[rule.member], values[rule.member]))
                return false;
        return true;
    }

    // False when one of the rules on names[member] fails on `stored`, that member's text.
    bool mayPassMember(qsizetype member, const docstore::CanonicalJSON::RawValue& stored) const
    {
        std::optional<QVariant> value;
        for (const Rule& rule : rules)
            if (rule.member == member && !mayPassRule(rule, stored, value))
                return false;
        return true;
    }

    // False when `rule` fails on its field's stored text; `value` keeps the text's decoded
    // value for the next rule on the same field.
    bool mayPassRule(const Rule& rule, const docstore::CanonicalJSON::RawValue& stored,
                     std::optional<QVariant>& value) const
    {
        using Raw = docstore::CanonicalJSON::RawValue;
        if (stored.status == Raw::Undecided)
            return true;
        if (rule.numberConstant && stored.status == Raw::Found)
            if (const auto number = storedNumberRecordsView(stored.text))
                return QVSearch::testStoredNumber(rule.rule, *number, *rule.numberConstant);
        const bool absent = stored.status == Raw::Absent;
        const bool rememberable = absent || stored.text.size() <= kRememberedTextSize;
        if (absent && rule.answerWhenAbsent)
            return *rule.answerWhenAbsent;
        if (!absent && rememberable && !rule.answers.isEmpty()) {
            const auto known = rule.answers.constFind(
                QByteArray::fromRawData(stored.text.data(), stored.text.size()));
            if (known != rule.answers.cend())
                return *known;
        }
        if (!value) {
            const QByteArrayView text = stored.text;
            bool ok = true;
            QVariant decoded;
            if (stored.status == Raw::Found && text.size() >= 2 && text.front() == '"' &&
                text.back() == '"' && !text.contains('\\')) {
                // Most stored values are texts without escapes: their bytes are the text.
                decoded = QString::fromUtf8(text.sliced(1, text.size() - 2));
            } else if (stored.status == Raw::Found) {
                decoded = docstore::CanonicalJSON::decode(
                    QByteArray::fromRawData(text.data(), text.size()), &ok);
            }
            if (!ok)
                return true;
            value = decoded;
        }
        const bool holds = QVSearch::testRuleOnStoredValue(rule.rule, rule.field, *value);
        if (absent)
            rule.answerWhenAbsent = holds;
        else if (rememberable && rule.answers.size() < kRememberedTexts)
            rule.answers.insert(QByteArray(stored.text.data(), stored.text.size()), holds);
        return holds;
    }
};

} // namespace

QString QVSearch::recordsViewName() const
{
    return QStringLiteral("records-") + documentID();
}

QString QVSearch::RecordsViewSettings::version() const
{
    QStringList keyNames;
    for (const KeyField& field : keyFields) {
        if (field.fieldType == u"date_created")
            keyNames.append(kDateCreatedRecordsView);
        else if (field.fieldType == u"date_modified")
            keyNames.append(kDateModifiedRecordsView);
        else
            keyNames.append(field.documentID);
    }
    QString text = keyNames.join(u',');
    // The shape of a row; another shape is another index.
    text += QStringLiteral("\x1frow:3");
    text += QStringLiteral("\x1fday:") + dayKeyPath;
    if (rules)
        text += rulesText(*rules, fields);
    text += QStringLiteral("\x1f"
                           "form:") +
            formID;
    text += QStringLiteral("\x1fgrouping:") + (grouping ? u'1' : u'0');
    text += QStringLiteral("\x1ftitle:") + QString::number(titleFieldPosition);
    for (const KeyField& field : keyFields)
        text += QStringLiteral("\x1fkey:%1/%2/%3")
                    .arg(field.fieldType)
                    .arg(field.title.numberStyle)
                    .arg(field.title.returnsDate ? 1 : 0);
    text += QStringLiteral("\x1flocale:") + QString::fromLatin1(locale.getName());
    text += QStringLiteral("\x1fzone:") + timeZoneID;
    text += QStringLiteral("\x1fpatterns:") + titleDatePattern + u'|' + sideIndexDatePattern;
    for (const auto& member : order)
        text += QStringLiteral("\x1f" "order:%1%2")
                    .arg(int(member.comparison))
                    .arg(member.ascending ? u'+' : u'-');
    if (!order.isEmpty())
        text += QStringLiteral("\x1f" "collation:") + collation;
    return Utilities::stringToSHA1(text);
}

QVSearch::RecordsViewSettings QVSearch::recordsViewSettings() const
{
    RecordsViewSettings settings;
    settings.locale = IcuSupport::currentLocale();
    settings.timeZoneID = IcuSupport::currentTimeZoneID();
    settings.titleDatePattern = QVSectionTitles::titleDatePattern(settings.locale);
    settings.sideIndexDatePattern = QVSectionTitles::sideIndexDatePattern(settings.locale);
    settings.rules = searchPredicate();
    settings.fields = fieldDescriptors();
    if (const auto dayRule = requiredDayRule(settings.rules, settings.fields))
        if (const auto condition = parseIndividualComparisonPredicate(*dayRule, settings.fields,
                                                                      IcuSupport::now()))
            settings.dayKeyPath = condition->keyPath;
    const auto owner = form();
    if (!owner)
        return settings;
    settings.formID = owner->documentID();
    const auto formFields = owner->fields();
    const auto fieldOfForm = [&](const char* key) -> std::shared_ptr<QVField> {
        const QString id = storedProperties().value(QString::fromLatin1(key)).toString();
        if (id.isEmpty())
            return nullptr;
        for (const auto& field : formFields)
            if (field && field->documentID() == id)
                return field;
        return nullptr;
    };
    const auto group = fieldOfForm("groupField");
    const auto sort1 = fieldOfForm("sortField1");
    const std::pair<std::shared_ptr<QVField>, const char*> directed[] = {
        {group, "groupFieldDirection"},
        {sort1, "sortField1Direction"},
        {fieldOfForm("sortField2"), "sortField2Direction"},
        {fieldOfForm("sortField3"), "sortField3Direction"}};
    for (const auto& [field, directionKey] : directed) {
        if (!field)
            continue;
        settings.keyFields.append({field->documentID(), field->fieldType(),
                                   QVSectionTitles::TitleField::fromField(*field)});
        if (settings.dayKeyPath.isEmpty())
            // Only "asc" sorts ascending, as for the search's sort descriptors.
            settings.order.append(
                {QVSortValue::rowKeyComparison(field->fieldType()),
                 storedProperties().value(QString::fromLatin1(directionKey)).toString() ==
                     QLatin1String("asc")});
    }
    if (!settings.order.isEmpty())
        settings.collation = QVSortContext::current().versionText();
    settings.grouping = bool(group);
    settings.titleFieldPosition = group || sort1 ? 0 : -1;
    return settings;
}

std::optional<std::pair<QVariantList, QVariantMap>>
QVSearch::recordsViewRow(const RecordsViewSettings& settings, const QVariantMap& document)
{
    std::optional<QVariantMap> dayInputs;
    if (!checkInclusionWithDayRuleInputs(settings.rules, document, settings.fields, &dayInputs))
        return std::nullopt;
    const QVariantMap values = document.value(kValuesRecordsView).toMap();
    const QVariant created = document.value(kDateCreatedRecordsView);
    const QVariant modified = document.value(kDateModifiedRecordsView);
    QVariantList key;
    key.reserve(settings.keyFields.size());
    for (const RecordsViewSettings::KeyField& field : settings.keyFields) {
        const QVariant value = QVRecordKeys::keyValue(
            field.fieldType, values.value(field.documentID), created, modified);
        key.append(value.isValid() && !value.isNull() ? value : QVariant(QString()));
    }
    QVariantMap entry;
    if (settings.titleFieldPosition >= 0) {
        const auto& titleField = settings.keyFields[settings.titleFieldPosition];
        const QVariant value = key[settings.titleFieldPosition];
        const auto title = QVSectionTitles::titleAndIndex(
            titleField.title, settings.grouping,
            value.typeId() == QMetaType::QString && value.toString().isEmpty() ? QVariant() : value,
            settings.titleDatePattern, settings.sideIndexDatePattern, settings.locale);
        entry.insert(QStringLiteral("st"), title.title);
        entry.insert(QStringLiteral("iv"), title.index);
    }
    // A record kept only because a rule on the current day might hold carries what deciding
    // that later needs, so listing reads no record document.
    if (dayInputs)
        entry.insert(QStringLiteral("p"), *dayInputs);
    return std::make_pair(key, entry);
}

QVariantList QVSearch::dayOrderKey(const QVariant& storedDate)
{
    // "yyyy-MM-ddTHH:mm:ss.zzzZ": texts of this one shape order by their digits, read as one
    // number (at most 17 digits, exact in a key).
    static const QString shape = QStringLiteral("dddd-dd-ddTdd:dd:dd.dddZ");
    if (storedDate.typeId() == QMetaType::QString) {
        const QString text = storedDate.toString();
        bool fits = text.size() == shape.size();
        qlonglong digits = 0;
        for (qsizetype i = 0; fits && i < text.size(); ++i) {
            if (shape[i] != u'd') {
                fits = text[i] == shape[i];
            } else {
                fits = text[i] >= u'0' && text[i] <= u'9';
                digits = digits * 10 + (text[i].unicode() - u'0');
            }
        }
        if (fits)
            return {digits};
    }
    return {QVariant::fromValue(nullptr)};
}

std::unique_ptr<docstore::Query> QVSearch::createRecordsViewForSearch(QVError* error)
{
    const auto db = database();
    const auto owner = form();
    if (!db || !owner) {
        QVError::set(error, QStringLiteral("QVSearch"), 404,
                     QStringLiteral("The saved search has no form or no database."));
        return nullptr;
    }
    const auto view = db->view(recordsViewName());
    if (!view) {
        QVError::set(error, QStringLiteral("QVSearch"), 500,
                     QStringLiteral("The saved search's records view cannot be opened."));
        return nullptr;
    }
    view->setDocumentType(owner->documentID());
    RecordsViewSettings settings = recordsViewSettings();
    const auto readPaths = decodedKeyPaths(settings);
    view->setDecodedKeyPaths(readPaths);
    // An index built from scratch reads the form's compact table of values rather than every
    // record's body; the rules that read one stored value turn records away before the map.
    // Those rules are tested on the row's stored texts, so a record they turn away is never
    // decoded; one they leave undecided still meets them in the map.
    {
        auto rules = std::make_shared<const StoredValueRules>(settings);
        QVRecordValues::StoredValuesTest storedTest;
        if (!rules->rules.isEmpty()) {
            for (const QByteArray& name : std::as_const(rules->names))
                storedTest.fieldIDs.append(QString::fromUtf8(name));
            storedTest.valueTest = [rules](qsizetype field,
                                           const docstore::CanonicalJSON::RawValue& value) {
                return rules->mayPassMember(field, value);
            };
            storedTest.test = [rules = std::move(rules)](
                                  const docstore::CanonicalJSON::RawValue* values) {
                return rules->mayPassStored(values);
            };
        }
        QVRecordValues::attach(*view, *owner, readPaths, {}, std::move(storedTest));
    }
    const QString version = settings.version();
    if (version != m_previousSearchViewVersionNumber || !view->hasMapFunction()) {
        m_previousSearchViewVersionNumber = version;
        // Most records a search leaves out fail one rule on one stored value: reading that
        // value from the stored text spares decoding them.
        if (auto rules = std::make_shared<const StoredValueRules>(settings);
            !rules->rules.isEmpty())
            view->setStoredTextFilter([rules = std::move(rules)](const QByteArray& json) {
                return rules->mayPass(json);
            });
        else
            view->setStoredTextFilter({});
        view->setMapReduce(
            [settings = std::move(settings)](const QVariantMap& document,
                                             const docstore::EmitFunction& emitRow) {
                auto row = recordsViewRow(settings, document);
                if (!row)
                    return;
                if (settings.dayKeyPath.isEmpty()) {
                    // The collators of the thread the index is built on, set up as the
                    // version names them.
                    QByteArray order = QVSortValue::orderKey(row->first, settings.order,
                                                             QVSortContext::current());
                    emitRow(QVariant::fromValue(
                                docstore::OrderedKey{row->first, std::move(order)}),
                            row->second);
                    return;
                }
                const QVariant date = QVRecordKeys::valueAtKeyPath(document, settings.dayKeyPath);
                emitRow(QVariant::fromValue(docstore::OrderedKey{
                            row->first, docstore::Collation::encodeKey(dayOrderKey(date))}),
                        row->second);
            },
            docstore::View::countReduce(), version);
    }
    auto query = view->createQuery();
    query->setMapOnly(true);
    return query;
}

std::optional<QStringList> QVSearch::recordIDsMatchingRules(QVError* error)
{
    const auto rules = searchPredicate();
    if (!rules && !QVRecordKeys::isBlank(searchTerm())) {
        QVError::set(error, QStringLiteral("QVSearch"), 501,
                     QStringLiteral("The records of a search by text are listed by the "
                                    "full-text search."));
        return std::nullopt;
    }
    auto query = createRecordsViewForSearch(error);
    if (!query)
        return std::nullopt;
    const auto rows = query->run(error);
    if (!rows)
        return std::nullopt;
    const auto periodFilter =
        extractDynamicDatesFromPredicate(rules, fieldDescriptors(), IcuSupport::now());
    QStringList ids;
    ids.reserve(rows->size());
    for (const docstore::QueryRow& row : *rows) {
        if (periodFilter) {
            const QVariant inputs = row.value.toMap().value(QStringLiteral("p"));
            if (inputs.isValid() && !periodFilter->matchesInputs(inputs.toMap()))
                continue;
        }
        ids.append(row.documentID);
    }
    return ids;
}
