/*
 * Carries one legacy form's saved searches and layouts over to new objects attached to the form
 * already made for it. Each old row gets a new model under its old primary key, then its plain
 * values, then its references. Content that cannot be decoded, has no place in the new model or
 * lacks its file goes into the migration report and the copying continues; a new object that
 * cannot be made ends it with false. Layouts bring their items along as they are reached, and
 * items find their fields through the manager's shared key mapper. Nothing is saved here.
 */
#include "legacystore/migration/CouchMigrationManager.h"

#include "legacystore/model/Form.h"
#include "legacystore/model/FormSearch.h"
#include "legacystore/model/LayoutItem.h"
#include "legacystore/model/QVLayout.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVSearch.h"
#include "utilities/LegacyKeyedArchive.h"
#include "utilities/QVConstants.h"
#include "utilities/QVPredicate.h"
#include "utilities/SQLiteDatabase.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QTextDocument>

namespace {

// The rules the present searches can express. The previous version's rule editor could
// compare a date with the moment of the search ("$now"); the present rules only know "is
// today" for that, so any other such rule is left out and named in `dropped`. Groups keep
// their kind; a group whose every rule was left out goes too.
std::optional<QVPredicate> searchesStepKeptRules(const QVPredicate& node, QStringList& dropped)
{
    // Comparisons are the leaves of the recursion. For a group of `name = "x"` and `date < $now`,
    // the second rule lands in `dropped` and the group comes back holding only the first.
    if (node.isComparison()) {
        const QVariant value = node.constantValue();
        // Only a string constant can be the marker, with surrounding blanks ignored; a comparison
        // with a real date value passes through unchanged.
        if (value.typeId() == QMetaType::QString && value.toString().trimmed() == u"$now") {
            // "Is today" needs no operand, so the rule survives with its constant cleared.
            if (node.predicateOperatorType() == QVPredicate::IsToday)
                return node.withConstantValue(QVariant());
            dropped.append(node.description());
            return std::nullopt;
        }
        return node;
    }
    QList<QVPredicate> kept;
    for (const QVPredicate& child : node.subpredicates())
        if (auto rule = searchesStepKeptRules(child, dropped))
            kept.append(std::move(*rule));
    // A group that was already empty is kept; only one emptied by the filtering vanishes, and its
    // parent then leaves it out the same way.
    if (kept.isEmpty() && !node.subpredicates().isEmpty())
        return std::nullopt;
    return QVPredicate::compound(node.compoundPredicateType(), std::move(kept));
}

// The legacy path's last component, as the file name under "Layout Media".
QString searchesStepPictureName(QString path)
{
    // Without this, "/Media/plan.png/" would give an empty name instead of "plan.png". The size
    // test leaves a lone "/" in place, which then yields the empty name.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // A path without a slash comes back whole, because lastIndexOf gives -1 and the cut starts at
    // 0.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The picture file of `name`: a regular file directly inside "Layout Media", reached without
// a symbolic link. Nothing for ".", "..", the empty name, folders, links and missing files.
QString searchesStepPictureFile(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return {};
    // The folder is resolved first, so that a media folder that is itself reached through a link
    // still equals the resolved parent compared below. A folder that does not exist resolves to an
    // empty path.
    const QString folder = QFileInfo(QVConstants::layoutMediaFolderPath()).canonicalFilePath();
    if (folder.isEmpty())
        return {};
    const QFileInfo info(QDir(folder).filePath(name));
    // The link test is needed beside isFile(), which follows a link and would accept one that
    // points to a regular file.
    if (info.isSymLink() || !info.isFile())
        return {};
    const QString file = info.canonicalFilePath();
    // Compares the resolved file's parent with the resolved folder, so a file that really lives
    // elsewhere is refused whatever its name looked like.
    if (file.isEmpty() || QFileInfo(file).absolutePath() != folder)
        return {};
    return file;
}

// Keys that carry the same name in the old and new layout. migrateLayouts walks them in this
// order, so labelUnits is settled before the page's height and width are set; keep it ahead of
// them.
const char* const kLayoutsStepLayoutKeys[] = {
    "sortOrder",         "hasMultipleRecordsPerPage", "labelBottomMargin",  "labelBrand",
    "labelCode",         "labelColumns",              "labelCornerRadius",  "labelGutterHorizontal",
    "labelGutterVertical", "labelHeight",             "labelLeftMargin",    "labelName",
    "labelPageSizeName", "labelRightMargin",          "labelRows",          "labelShape",
    "labelSizeDescription", "labelTopMargin",         "labelUnits",         "labelWidth",
    "layoutTarget",      "name",                      "nextPrintLayoutId",  "orientation",
    "pageSize",          "pageSizeHeight",            "pageSizeName",       "pageSizeWidth",
    "printerName",       "selectedTheme",
};

// Item keys copied as plain values. The field reference, styled text, picture and position lock
// need conversion or a report and are handled one by one in migrateLayoutItems.
const char* const kLayoutsStepItemKeys[] = {
    "cornerRadius",   "fillColour",     "isDrawingFill",  "isDrawingStroke", "isVisible",
    "labelAlignment", "labelColour",    "labelFont",      "labelFontStyle",  "labelPosition",
    "name",           "objectType",     "originX",        "originY",         "showLabel",
    "sizeHeight",     "sizeWidth",      "strokeColour",   "strokeWidth",     "tabOrder",
    "valueAlignment", "valueColour",    "valueFont",      "valueFontSize",   "valueFontStyle",
};

} // namespace

// Expects `newForm` to hold its sort and group settings already, since each search takes them from
// there and not from the old row. False means a new search could not be made; unreadable rules do
// not fail the form.
bool CouchMigrationManager::migrateFormSearches(legacy::Form& form,
                                                const std::shared_ptr<QVForm>& newForm,
                                                qv::SQLiteDatabase& connection)
{
    for (const auto& search : form.formSearchesInDatabase(connection)) {
        auto newSearch = makeModel<QVSearch>(search->primaryKey());
        if (!newSearch)
            return false;
        // A null term leaves the new search's own value alone, while an empty but non-null term is
        // still copied.
        newSearch->setName(search->name());
        if (!search->searchTerm().isNull())
            newSearch->setSearchTerm(search->searchTerm());
        newSearch->setForm(newForm);

        // The stored rules are the previous version's keyed archive (or, for a store this
        // program wrote, our own); the present search reads only ours, so they are decoded and
        // stored again, with the form's fields known so that each rule gets its field.
        const QByteArray data = search->searchPredicateData();
        const QString context = QStringLiteral("form %1, search %2").arg(form.name(), search->name());
        // No stored bytes means a search without rules, which is neither decoded nor reported.
        if (!data.isEmpty()) {
            QVError error;
            const std::optional<QVPredicate> rules =
                qv::LegacyKeyedArchive::looksLikeKeyedArchive(data)
                    ? qv::LegacyKeyedArchive::decodePredicate(data, &error)
                    : QVPredicate::fromArchivedData(data, &error);
            // The search itself is kept with its name, term and sorting; only its rules are
            // missing.
            if (!rules) {
                report().add(MigrationReport::Kind::UnreadableArchive, context);
            } else {
                QStringList dropped;
                const auto kept = searchesStepKeptRules(*rules, dropped);
                for (const QString& rule : dropped)
                    report().add(MigrationReport::Kind::ItemNotCarried,
                                 QStringLiteral("%1: %2").arg(context, rule));
                // When filtering removed the whole tree, the predicate stays unset instead of
                // becoming an empty group; the lines added above tell which rules went.
                if (kept)
                    newSearch->setSearchPredicate(kept);
            }
        }

        // Every migrated search sorts and groups like its form.
        for (const char* name : {"sortField1", "sortField2", "sortField3", "groupField"})
            newSearch->setToOne(QString::fromLatin1(name), newForm->toOne(QString::fromLatin1(name)));
        // Directions are plain values and go by key, whereas the fields above are references and
        // need setToOne.
        for (const char* name : {"sortField1Direction", "sortField2Direction", "sortField3Direction",
                                 "groupFieldDirection"}) {
            const QString key = QString::fromLatin1(name);
            newSearch->setValueForKey(key, newForm->valueForKey(key));
        }
    }
    return true;
}

bool CouchMigrationManager::migrateLayouts(legacy::Form& form, const std::shared_ptr<QVForm>& newForm,
                                           qv::SQLiteDatabase& connection)
{
    for (const auto& layout : form.layoutsInDatabase(connection)) {
        auto newLayout = makeModel<QVFormLayout>(layout->primaryKey());
        if (!newLayout)
            return false;
        newLayout->setForm(newForm);
        for (const char* name : kLayoutsStepLayoutKeys) {
            const QString key = QString::fromLatin1(name);
            // The page sides come from typed accessors and not from the raw row value that the
            // last branch uses.
            if (key == u"pageSizeWidth" || key == u"pageSizeHeight") {
                // In the layout's units; the new layout writes its page size back from them.
                const auto side =
                    key == u"pageSizeWidth" ? layout->pageSizeWidth() : layout->pageSizeHeight();
                // An absent side keeps the new layout's default.
                if (!side)
                    continue;
                if (key == u"pageSizeWidth")
                    newLayout->setPageSizeWidth(*side);
                else
                    newLayout->setPageSizeHeight(*side);
            } else if (key == u"labelUnits" && layout->labelUnits().isEmpty()) {
                // A layout saved without units measured its page and labels in millimetres and
                // reads them so with the units unset. The new layout starts in inches, which
                // would turn every measure 25.4 times too large: the units stay unset.
                newLayout->setValueForKey(key, QVariant());
            } else if (key == u"selectedTheme") {
                copyValue(*newLayout, key, layout->selectedTheme());
            } else if (key == u"hasMultipleRecordsPerPage") {
                // The null test comes first because toBool() turns a missing flag into false,
                // which would overwrite the new layout's default.
                const QVariant flag = layout->value(key);
                if (flag.isValid() && !flag.isNull())
                    newLayout->setHasMultipleRecordsPerPage(flag.toBool());
            } else {
                // Null values are skipped inside copyValue, and a key the new layout does not
                // store is reported there.
                copyValue(*newLayout, key, layout->value(key));
            }
        }
        newLayout->setShowAccessoryControls(true);
        if (!layout->value(QStringLiteral("backgroundFilePath")).toString().isEmpty())
            report().add(MigrationReport::Kind::ItemNotCarried,
                         QStringLiteral("form %1, layout %2: background picture").arg(form.name(), layout->name()));
        // Items are copied only after the layout has its form and settings. A failure here also
        // ends the remaining layouts of the form.
        if (!migrateLayoutItems(*layout, form.name(), newLayout, connection))
            return false;
    }
    return true;
}

// Copies the items of one old layout into `newLayout`, which must be a QVFormLayout for the items
// to get their layout. Missing fields, unreadable text and missing pictures are reported and the
// item is kept without them.
bool CouchMigrationManager::migrateLayoutItems(legacy::QVLayout& layout, const QString& formName,
                                               const std::shared_ptr<QVBaseModel>& newLayout,
                                               qv::SQLiteDatabase& connection)
{
    const auto layoutModel = std::dynamic_pointer_cast<QVFormLayout>(newLayout);
    for (const auto& item : layout.layoutItemsInDatabase(connection)) {
        auto newItem = makeModel<QVLayoutItem>(item->primaryKey());
        if (!newItem)
            return false;
        const QString context =
            QStringLiteral("form %1, layout %2, item %3").arg(formName, layout.name(), item->name());
        for (const char* name : kLayoutsStepItemKeys) {
            const QString key = QString::fromLatin1(name);
            copyValue(*newItem, key, item->value(key));
        }
        if (!item->fieldId().isEmpty()) {
            // Field key "12" is looked up as "fld-12". A field this run has yet to migrate comes
            // back as a placeholder, so the item can point to it now and the field's own turn
            // fills it.
            const auto field = referencedModel(QStringLiteral("fld-"), item->fieldId(),
                                               context + QStringLiteral(", field"));
            // Null has two meanings: the key names no live field, which is already reported and
            // leaves the item without one, or a placeholder could not be made, which leaves an
            // error and must stop the step.
            if (!field && !m_result.error.message().isEmpty())
                return false;
            if (field)
                newItem->setToOne(QStringLiteral("field"), field);
        }
        newItem->setLayout(layoutModel);
        if (item->isPositionLocked())
            report().add(MigrationReport::Kind::ItemNotCarried, context + QStringLiteral(": position lock"));

        // Styled text can arrive in three shapes: an archive with its text perhaps already
        // decoded, a ready attributed string, or raw bytes still to be decoded.
        const QVariant styled = item->value(QStringLiteral("attributedTextValue"));
        if (styled.isValid() && !styled.isNull()) {
            std::optional<qv::LegacyAttributedString> text;
            // Separates "nothing stored" from "stored but unreadable". Empty bytes without a text
            // clear it and pass silently; bytes that give no text leave it true and end in the
            // report.
            bool present = true;
            if (styled.typeId() == qMetaTypeId<qv::LegacyArchivedText>()) {
                const auto archived = styled.value<qv::LegacyArchivedText>();
                present = !archived.bytes.isEmpty() || archived.text.has_value();
                text = archived.text;
            } else if (styled.typeId() == qMetaTypeId<qv::LegacyAttributedString>()) {
                text = styled.value<qv::LegacyAttributedString>();
            } else {
                const QByteArray bytes = styled.toByteArray();
                present = !bytes.isEmpty();
                if (present)
                    text = qv::LegacyKeyedArchive::decodeAttributedString(bytes);
            }
            if (text) {
                // The local variable holds the document while the setter reads it through a bare
                // pointer.
                const auto document = text->toTextDocument();
                newItem->setAttributedTextValue(document.get());
            } else if (present) {
                report().add(MigrationReport::Kind::UnreadableArchive,
                             context + QStringLiteral(", styled text"));
            }
        }

        const QString imagePath = item->value(QStringLiteral("imagePath")).toString();
        if (!imagePath.isEmpty()) {
            const QString name = searchesStepPictureName(imagePath);
            // The name is stored before the file is looked for, so the item still says which
            // picture it had when the file is missing.
            newItem->setImagePath(name);
            const QString file = searchesStepPictureFile(name);
            QVError error;
            // The empty test must stand first: it keeps an unresolved path from being attached. A
            // failed attachment is reported like a missing file, and the item stays.
            if (file.isEmpty() ||
                !newItem->setAttachmentFromFile(
                    name, Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(file)), file, &error))
                report().add(MigrationReport::Kind::MissingFile,
                             QStringLiteral("%1 (%2)").arg(context, name));
        }
    }
    return true;
}
