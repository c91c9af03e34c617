#pragma once

#include "model/QVBaseModel.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <memory>
#include <optional>

class QVEntityKeyMapper;
class QVForm;
class QVLayoutItem;

namespace docstore {
class Query;
class View;
} // namespace docstore

// A custom layout of a form: a screen view of a record, a printed page or a sheet of labels.
// It holds the layout's name, purpose, page and label-sheet settings; the objects placed on it
// are QVLayoutItem documents that name it in their `layout` key. Identifiers "lay-…", type
// "QVFormLayout".
//
// The layout keeps its items as an ordered list built from the view "layoutItems" on first use
// and changed in memory by the list operations below; those write nothing. A caller that adds
// an item both sets the item's `layout` (and saves) and inserts it into the list.
//
// Label lengths and `pageSizeWidth`/`pageSizeHeight` are in `labelUnits` ("inches" or "mm");
// `pageSize` is in points. Stored keys without an accessor here are read and written by name
// (valueForKey / setValueForKey). Key names other parts observe are in QVLayoutConstants.h.
class QVFormLayout : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // --- Stored keys ---
    QString name() const;
    void setName(const QString& name);
    // Aliases of `name` (the title and the label of the tab that shows the layout).
    QString title() const { return name(); }
    void setTitle(const QString& title) { setName(title); }
    QString label() const { return name(); }
    // Position among the form's layouts; absent counts as 0.
    double sortOrder() const;
    void setSortOrder(double sortOrder);
    std::shared_ptr<QVForm> form() const;
    void setForm(const std::shared_ptr<QVForm>& form);
    // "screen", "printer" or "labels".
    QString layoutTarget() const;
    void setLayoutTarget(const QString& target);
    // "portrait" or "landscape".
    QString orientation() const;
    void setOrientation(const QString& orientation);
    // The background colour as colour text.
    QString selectedTheme() const;
    void setSelectedTheme(const QString& colour);
    QColor selectedThemeColor() const;
    // The colour a print fills the paper (or each label) with: none for a layout that keeps
    // the screen's light grey every new layout starts with, so paper stays white unless the
    // user chose a colour.
    QColor printedBackgroundColour() const;
    bool showAccessoryControls() const;
    void setShowAccessoryControls(bool show);
    QString printerName() const;
    void setPrinterName(const QString& printerName);
    QString pageSizeName() const;
    void setPageSizeName(const QString& pageSizeName);
    // Size text in points ("{612, 792}").
    QString pageSize() const;
    void setPageSize(const QString& pageSize);
    QString backgroundFilePath() const;
    void setBackgroundFilePath(const QString& path);
    std::shared_ptr<QVFormLayout> nextPrintLayout() const;
    void setNextPrintLayout(const std::shared_ptr<QVFormLayout>& layout);
    // A follow-on layout's identifier carried over from the previous version; not interpreted.
    QString nextPrintLayoutId() const;

    // "inches" or "mm".
    QString labelUnits() const;
    void setLabelUnits(const QString& units);
    double labelWidth() const;
    void setLabelWidth(double width);
    double labelHeight() const;
    void setLabelHeight(double height);
    double labelColumns() const;
    void setLabelColumns(double columns);
    double labelRows() const;
    void setLabelRows(double rows);
    double labelTopMargin() const;
    double labelLeftMargin() const;
    double labelBottomMargin() const;
    double labelRightMargin() const;
    double labelGutterHorizontal() const;
    double labelGutterVertical() const;
    double labelCornerRadius() const;
    // "horiz" (across first) or "vert" (down first).
    QString labelPrintDirection() const;
    bool hasMultipleRecordsPerPage() const;
    void setHasMultipleRecordsPerPage(bool multiple);
    QString labelSizeDescription() const;
    void setLabelSizeDescription(const QString& description);

    // --- Page and label computations ---
    // `pageSize` in label units (points / 72 for "inches", points / (72 / 25.4) for anything
    // else), in single precision; none without a page size.
    std::optional<double> pageSizeWidth() const;
    std::optional<double> pageSizeHeight() const;
    // Stores the value under its own key and rewrites `pageSize` from it and the other side's
    // current value (0 without a page size).
    void setPageSizeWidth(double width);
    void setPageSizeHeight(double height);
    // The label size description and the unit ("in" for inches), trimmed: "2 x 4 in".
    QString labelSizeWithUnits() const;

    // --- Transient state ---
    // Kept by the designer; observers of "labelPreview" are also told of every change of the
    // label-sheet geometry (keyPathsForValuesAffectingLabelPreview).
    QString labelPreview() const;
    void setLabelPreview(const QString& preview);
    static QStringList keyPathsForValuesAffectingLabelPreview();
    bool hasCloseButton() const { return true; }

    // --- Items ---
    // The items ordered by their `sortOrder` (absent as 0), read once from the view and then
    // served from memory. A failed query counts as no items. The reference is valid until the
    // list is changed or cleared; copy it to keep it across such calls.
    const QList<std::shared_ptr<QVLayoutItem>>& layoutItems();
    void setLayoutItems(const QList<std::shared_ptr<QVLayoutItem>>& items);
    // Forgets the list; the next layoutItems() queries again.
    void clearLayoutItems();
    // A query over "layoutItems", not yet restricted to this layout; null when the database is
    // closed.
    std::unique_ptr<docstore::Query> layoutItemsQuery() const;
    // The view "layoutItems" of `database`: every item document with a `layout`, keyed
    // [layout, sortOrder], counted by its reduce. Defined when it has no map function yet.
    static std::shared_ptr<docstore::View>
    layoutItemsView(const std::shared_ptr<docstore::Database>& database);

    // Inserts the item unless the list holds it already; false (nothing changed) for a null
    // item or an index beyond the end.
    bool insertObject(const std::shared_ptr<QVLayoutItem>& item, qsizetype index);
    // Inserts each item at the index of the same rank (indexes of the resulting list, taken in
    // ascending order). False, with nothing changed, unless there are as many distinct indexes
    // as items and each lands inside the list.
    bool insertLayoutItems(const QList<std::shared_ptr<QVLayoutItem>>& items,
                           QList<qsizetype> indexes);
    // False, with nothing changed, for an index outside the list.
    bool removeObjectFromLayoutItemsAtIndex(qsizetype index);
    bool removeLayoutItemsAtIndexes(QList<qsizetype> indexes);

    // --- Copies and deletion ---
    // A saved layout holding every stored key of this one, named "<name> copy" and placed one
    // after it; without items. Null, with the error, when it cannot be written.
    std::shared_ptr<QVFormLayout> copy(QVError* error = nullptr) const;
    // The copy with copies of all items (each with its own copy of its picture), in list
    // order, all written in one transaction straight under the new layout and saved together
    // with every other unsaved model of the database. Null, with the error and nothing
    // written, when any write fails.
    std::shared_ptr<QVFormLayout> duplicateLayout(QVError* error = nullptr);
    // Deletes the items, then the layout, in one transaction: a failure rolls everything back.
    // Items already deleted elsewhere are passed over.
    bool deleteFromDatabase(QVError* error = nullptr) override;

    // --- Entity dictionary (QVFormLayout+Entity.cpp) ---
    // The base dictionary with "layoutItems", the items' dictionaries in list order.
    QVariantMap serializedEntity() override;
    void deserializeEntityFromDictionary(const QVariantMap& entity) override;
    // Items whose identifier is stored already are updated where they are; the others are
    // made on this layout and appended to it. Fields, scripts and the next print layout
    // through `mapper` (the form's).
    void deserializeEntityFromDictionary(const QVariantMap& entity, QVEntityKeyMapper* mapper);
    void deserializeBasicPropertiesFromDictionary(const QVariantMap& entity,
                                                  QVEntityKeyMapper* mapper = nullptr);

protected:
    void didInitialize() override;
    QVariant computedValue(const QString& key) const override;

private:
    std::optional<double> pageSizeInLabelUnits(bool width) const;
    void setPageSizeSide(bool width, double value);
    void itemsChanged();

    std::optional<QList<std::shared_ptr<QVLayoutItem>>> m_layoutItems;
};

using QVFormLayoutPtr = std::shared_ptr<QVFormLayout>;
