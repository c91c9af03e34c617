/*
 * Describes a form layout as a table of named keys and gives typed access to them.
 * layoutProperties() lists the keys with their kinds and dependencies, staticModelClass() hands
 * that table to the document store, and the accessors read and write by key name through the base
 * class, so the text of a key is what ties the parts together. Derived values such as the title
 * are answered by computedValue(). Page sides in label units come from `pageSize`, which is in
 * points, and setting a side rewrites that text, so the unit has to be set before the side.
 */
#include "model/QVFormLayout.h"

#include "model/QVForm.h"
#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"
#include "utilities/AppKitUtilities.h"

#include "foundation/Localization.h"

using docstore::PropertySpec;

namespace {

// The light grey a new layout shows on screen.
const QString kDefaultTheme = QStringLiteral("0xFFF9F9F9");

const QString kNameFormLayout = QStringLiteral("name");
const QString kSortOrderFormLayout = QStringLiteral("sortOrder");
const QString kFormFormLayout = QStringLiteral("form");
const QString kPageSize = QStringLiteral("pageSize");
const QString kLabelUnits = QStringLiteral("labelUnits");
const QString kLabelSizeDescription = QStringLiteral("labelSizeDescription");
const QString kLabelPreview = QStringLiteral("labelPreview");
const QString kLabelSizeWithUnits = QStringLiteral("labelSizeWithUnits");

// Points per label unit: 72 per inch, else 72 / 25.4 per millimetre (as the single-precision
// constant the stored sizes were made with).
constexpr float kPointsPerInch = 72.0f;
constexpr float kPointsPerMillimetre = 2.8346457481384277f;

const QStringList& labelPreviewInputs()
{
    // Built on the first call and shared by layoutProperties() and
    // keyPathsForValuesAffectingLabelPreview(), so the property table and the published list
    // cannot drift apart.
    static const QStringList keys{
        QVLayoutLabelHeightKey,           QVLayoutLabelWidthKey,
        QVLayoutLabelColumnsKey,          QVLayoutLabelRowsKey,
        QVLayoutLabelGutterHorizontalKey, QVLayoutLabelGutterVerticalKey,
        QVLayoutLabelLeftMarginKey,       QVLayoutLabelTopMarginKey,
        QVLayoutLabelCornerRadiusKey,     QVLayoutLabelPageSizeWidth,
        QVLayoutLabelPageSizeHeight,
    };
    return keys;
}

// Runs once, while staticModelClass() builds its static object. Accessors spell many of these keys
// again as literals, so a key has to be renamed in both places; the compiler does not notice a
// mismatch.
QList<PropertySpec> layoutProperties()
{
    using P = PropertySpec;
    QList<PropertySpec> properties;
    for (const char* key : {"name", "layoutTarget", "orientation", "selectedTheme", "printerName",
                            "pageSizeName", "pageSize", "backgroundFilePath", "nextPrintLayoutId",
                            "labelUnits", "labelPrintDirection", "labelCode", "labelBrand",
                            "labelName", "labelShape", "labelSizeDescription", "labelPageSizeName"})
        properties.append(P::text(QString::fromLatin1(key)));
    for (const char* key :
         {"sortOrder", "labelWidth", "labelHeight", "labelColumns", "labelRows", "labelTopMargin",
          "labelLeftMargin", "labelBottomMargin", "labelRightMargin", "labelGutterHorizontal",
          "labelGutterVertical", "labelCornerRadius"})
        properties.append(P::number(QString::fromLatin1(key)));
    // Written with `pageSize` but never read back: the getters derive them from it.
    for (const QString& key : {QVLayoutLabelPageSizeWidth, QVLayoutLabelPageSizeHeight}) {
        PropertySpec side = P::number(key);
        // Both inputs count, because a side changes with the unit even when the page stays the
        // same: "{612, 792}" is 8.5 wide in inches (612 / 72) and about 215.9 wide in millimetres.
        side.dependsOn = {kPageSize, kLabelUnits};
        properties.append(side);
    }
    for (const char* key : {"showAccessoryControls", "hasMultipleRecordsPerPage"})
        properties.append(P::boolean(QString::fromLatin1(key)));
    properties.append(P::toOne(kFormFormLayout, QStringLiteral("QVForm")));
    properties.append(P::toOne(QStringLiteral("nextPrintLayout"), QStringLiteral("QVFormLayout")));

    PropertySpec preview = P::transient(kLabelPreview);
    preview.dependsOn = labelPreviewInputs();
    properties.append(preview);
    properties.append(P::computedFrom(QStringLiteral("title"), {kNameFormLayout}));
    properties.append(P::computedFrom(QStringLiteral("label"), {kNameFormLayout}));
    // No dependencies: the getter returns a constant, so no key can change the answer.
    properties.append(P::computedFrom(QStringLiteral("hasCloseButton"), {}));
    // The cached item list, announced by the list operations.
    properties.append(P::computedFrom(QStringLiteral("layoutItems"), {}));
    properties.append(P::computedFrom(kLabelSizeWithUnits, {kLabelUnits, kLabelSizeDescription}));
    return properties;
}

// The match is exact, so "mm", an empty text and "Inches" with a capital all give the millimetre
// factor.
float pointsPerUnit(const QString& units)
{
    return units == u"inches" ? kPointsPerInch : kPointsPerMillimetre;
}

} // namespace

const docstore::ModelClass& QVFormLayout::staticModelClass()
{
    // A local static is built on first use, once even if several threads arrive together, so
    // layoutProperties() is not evaluated again on later calls and the returned reference can be
    // kept.
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVFormLayout"), QStringLiteral("lay-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVFormLayout>(), layoutProperties());
    return modelClass;
}

void QVFormLayout::didInitialize()
{
    QVBaseModel::didInitialize();
    // Defaults are for new layouts only; without this return, loading a stored layout would
    // overwrite its name, target and theme.
    if (!isNew())
        return;
    // The translated text itself is stored, so the name stays in the language in use when the
    // layout was made.
    setName(qv::localized("New Layout"));
    // Written as an integer, whereas setSortOrder() would pass a double.
    setValue(kSortOrderFormLayout, qlonglong(0));
    setLayoutTarget(QStringLiteral("screen"));
    setOrientation(QStringLiteral("portrait"));
    // printedBackgroundColour() compares against this same constant. If its value changes, layouts
    // stored with the old grey no longer count as default and print that grey.
    setSelectedTheme(kDefaultTheme);
    setShowAccessoryControls(true);
    // Needed for inches to apply at all: pointsPerUnit() takes an empty unit for millimetres.
    setLabelUnits(QStringLiteral("inches"));
}

// Answers the keys that layoutProperties() declares with computedFrom, and passes other keys to
// the base class. A newly declared computed key needs a branch here too.
QVariant QVFormLayout::computedValue(const QString& key) const
{
    if (key == u"title" || key == u"label")
        return name();
    if (key == u"hasCloseButton")
        return hasCloseButton();
    if (key == kLabelSizeWithUnits)
        return labelSizeWithUnits();
    // Returns a separate list that shares the item objects with the cache, so later insertions or
    // removals in the layout do not alter a list already handed out.
    if (key == u"layoutItems") {
        // Reading the cache may build it; the list is the layout's state, not a stored value.
        docstore::ModelList models;
        for (const auto& item : const_cast<QVFormLayout*>(this)->layoutItems())
            models.append(item);
        return QVariant::fromValue(models);
    }
    return QVBaseModel::computedValue(key);
}

// --- Stored keys ---

QString QVFormLayout::name() const
{
    return textValue(kNameFormLayout);
}
void QVFormLayout::setName(const QString& name)
{
    setValue(kNameFormLayout, name);
}
double QVFormLayout::sortOrder() const
{
    return doubleValue(kSortOrderFormLayout);
}
void QVFormLayout::setSortOrder(double sortOrder)
{
    setValue(kSortOrderFormLayout, sortOrder);
}
std::shared_ptr<QVForm> QVFormLayout::form() const
{
    // Null when there is no related model, and also when the related model is not a QVForm.
    return std::dynamic_pointer_cast<QVForm>(toOne(kFormFormLayout));
}
void QVFormLayout::setForm(const std::shared_ptr<QVForm>& form)
{
    setToOne(kFormFormLayout, form);
}
QString QVFormLayout::layoutTarget() const
{
    return textValue(QStringLiteral("layoutTarget"));
}
void QVFormLayout::setLayoutTarget(const QString& target)
{
    setValue(QStringLiteral("layoutTarget"), target);
}
QString QVFormLayout::orientation() const
{
    return textValue(QStringLiteral("orientation"));
}
void QVFormLayout::setOrientation(const QString& orientation)
{
    setValue(QStringLiteral("orientation"), orientation);
}
QString QVFormLayout::selectedTheme() const
{
    return textValue(QStringLiteral("selectedTheme"));
}
void QVFormLayout::setSelectedTheme(const QString& colour)
{
    setValue(QStringLiteral("selectedTheme"), colour);
}
// Converts the default grey like any other colour, unlike printedBackgroundColour(), which leaves
// it out.
QColor QVFormLayout::selectedThemeColor() const
{
    return AppKitUtilities::colorFromHex(selectedTheme());
}
QColor QVFormLayout::printedBackgroundColour() const
{
    const QString theme = selectedTheme();
    // The invalid QColor returned here means "no fill", so callers have to test isValid() before
    // painting. Letter case is ignored: "0xfff9f9f9" counts as the default too.
    if (theme.isEmpty() || theme.compare(kDefaultTheme, Qt::CaseInsensitive) == 0)
        return {};
    return selectedThemeColor();
}
bool QVFormLayout::showAccessoryControls() const
{
    return boolValue(QStringLiteral("showAccessoryControls"));
}
void QVFormLayout::setShowAccessoryControls(bool show)
{
    setValue(QStringLiteral("showAccessoryControls"), show);
}
QString QVFormLayout::printerName() const
{
    return textValue(QStringLiteral("printerName"));
}
void QVFormLayout::setPrinterName(const QString& printerName)
{
    setValue(QStringLiteral("printerName"), printerName);
}
QString QVFormLayout::pageSizeName() const
{
    return textValue(QStringLiteral("pageSizeName"));
}
void QVFormLayout::setPageSizeName(const QString& pageSizeName)
{
    setValue(QStringLiteral("pageSizeName"), pageSizeName);
}
QString QVFormLayout::pageSize() const
{
    return textValue(kPageSize);
}
void QVFormLayout::setPageSize(const QString& pageSize)
{
    // An empty size is passed on as an invalid QVariant, not as an empty string, because
    // pageSizeInLabelUnits() goes by the presence of the key and not by its text.
    setValue(kPageSize, pageSize.isEmpty() ? QVariant() : QVariant(pageSize));
}
QString QVFormLayout::backgroundFilePath() const
{
    return textValue(QStringLiteral("backgroundFilePath"));
}
void QVFormLayout::setBackgroundFilePath(const QString& path)
{
    setValue(QStringLiteral("backgroundFilePath"), path);
}
std::shared_ptr<QVFormLayout> QVFormLayout::nextPrintLayout() const
{
    return std::dynamic_pointer_cast<QVFormLayout>(toOne(QStringLiteral("nextPrintLayout")));
}
void QVFormLayout::setNextPrintLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    setToOne(QStringLiteral("nextPrintLayout"), layout);
}
QString QVFormLayout::nextPrintLayoutId() const
{
    // A key of its own, apart from the `nextPrintLayout` relation that setNextPrintLayout()
    // writes.
    return textValue(QStringLiteral("nextPrintLayoutId"));
}

QString QVFormLayout::labelUnits() const
{
    return textValue(kLabelUnits);
}
void QVFormLayout::setLabelUnits(const QString& units)
{
    // Converts nothing. After a switch from "inches" to "mm" a stored labelWidth of 2 is still 2
    // and now means millimetres, while pageSizeWidth() of a 612 point page goes from 8.5 to about
    // 215.9, since `pageSize` stays in points.
    setValue(kLabelUnits, units);
}
double QVFormLayout::labelWidth() const
{
    return doubleValue(QVLayoutLabelWidthKey);
}
void QVFormLayout::setLabelWidth(double width)
{
    setValue(QVLayoutLabelWidthKey, width);
}
double QVFormLayout::labelHeight() const
{
    return doubleValue(QVLayoutLabelHeightKey);
}
void QVFormLayout::setLabelHeight(double height)
{
    setValue(QVLayoutLabelHeightKey, height);
}
double QVFormLayout::labelColumns() const
{
    return doubleValue(QVLayoutLabelColumnsKey);
}
void QVFormLayout::setLabelColumns(double columns)
{
    setValue(QVLayoutLabelColumnsKey, columns);
}
double QVFormLayout::labelRows() const
{
    return doubleValue(QVLayoutLabelRowsKey);
}
void QVFormLayout::setLabelRows(double rows)
{
    setValue(QVLayoutLabelRowsKey, rows);
}
double QVFormLayout::labelTopMargin() const
{
    return doubleValue(QVLayoutLabelTopMarginKey);
}
double QVFormLayout::labelLeftMargin() const
{
    return doubleValue(QVLayoutLabelLeftMarginKey);
}
double QVFormLayout::labelBottomMargin() const
{
    return doubleValue(QStringLiteral("labelBottomMargin"));
}
double QVFormLayout::labelRightMargin() const
{
    return doubleValue(QStringLiteral("labelRightMargin"));
}
double QVFormLayout::labelGutterHorizontal() const
{
    return doubleValue(QVLayoutLabelGutterHorizontalKey);
}
double QVFormLayout::labelGutterVertical() const
{
    return doubleValue(QVLayoutLabelGutterVerticalKey);
}
double QVFormLayout::labelCornerRadius() const
{
    return doubleValue(QVLayoutLabelCornerRadiusKey);
}
QString QVFormLayout::labelPrintDirection() const
{
    return textValue(QStringLiteral("labelPrintDirection"));
}
bool QVFormLayout::hasMultipleRecordsPerPage() const
{
    return boolValue(QStringLiteral("hasMultipleRecordsPerPage"));
}
void QVFormLayout::setHasMultipleRecordsPerPage(bool multiple)
{
    setValue(QStringLiteral("hasMultipleRecordsPerPage"), multiple);
}
QString QVFormLayout::labelSizeDescription() const
{
    return textValue(kLabelSizeDescription);
}
void QVFormLayout::setLabelSizeDescription(const QString& description)
{
    setValue(kLabelSizeDescription, description);
}

// --- Page and label computations ---

std::optional<double> QVFormLayout::pageSizeInLabelUnits(bool width) const
{
    // Keeps "no page size" apart from a side of 0; setPageSizeSide() is the place that turns the
    // former into 0.
    if (!storedProperties().contains(kPageSize))
        return std::nullopt;
    const QSizeF points = QVLayoutItem::sizeFromString(pageSize());
    // Narrowed to float before the division so the result has the same rounding as sizes made in
    // single precision. Dividing in double would change the last digits in millimetres.
    const float side = float(width ? points.width() : points.height());
    return double(side / pointsPerUnit(labelUnits()));
}

std::optional<double> QVFormLayout::pageSizeWidth() const
{
    return pageSizeInLabelUnits(true);
}

std::optional<double> QVFormLayout::pageSizeHeight() const
{
    return pageSizeInLabelUnits(false);
}

// Takes the value in the current label unit, converts it to points and rewrites `pageSize` with
// the other side kept. For "{612, 792}" in inches, a width of 4 gives 4 * 72 = 288 points, the
// height is read as 11 and returns to 792, and the new size is 288 by 792.
void QVFormLayout::setPageSizeSide(bool width, double value)
{
    setValue(width ? QVLayoutLabelPageSizeWidth : QVLayoutLabelPageSizeHeight, value);
    const float k = pointsPerUnit(labelUnits());
    const float given = float(value) * k;
    // Read from `pageSize`, not from the other side's own stored key, and before the text is
    // replaced below. Without a page size it is 0, so a first call leaves the other side at 0
    // until that one is set as well.
    const float other = float(pageSizeInLabelUnits(!width).value_or(0)) * k;
    setPageSize(QVLayoutItem::stringFromSize(width ? QSizeF(given, other) : QSizeF(other, given)));
}

void QVFormLayout::setPageSizeWidth(double width)
{
    setPageSizeSide(true, width);
}

void QVFormLayout::setPageSizeHeight(double height)
{
    setPageSizeSide(false, height);
}

QString QVFormLayout::labelSizeWithUnits() const
{
    const QString units = labelUnits();
    // Only inches get a translated abbreviation; other units are shown as stored.
    const QString unitText = units == u"inches" ? qv::localized("in") : units;
    // Passing both texts to one arg() call fills them in together, so a "%2" inside the
    // description is left alone. Trimming removes the stray space when either part is empty: no
    // description gives "in", not " in".
    return QStringLiteral("%1 %2").arg(labelSizeDescription(), unitText).trimmed();
}

// --- Transient state ---

QString QVFormLayout::labelPreview() const
{
    return valueForKey(kLabelPreview).toString();
}

void QVFormLayout::setLabelPreview(const QString& preview)
{
    setValue(kLabelPreview, preview);
}

QStringList QVFormLayout::keyPathsForValuesAffectingLabelPreview()
{
    return labelPreviewInputs();
}
