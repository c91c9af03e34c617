/*
 * Reads label products from a JSON catalogue, filters them for the chooser and writes a chosen one
 * into a form layout. Each template stays a plain map under its JSON keys from loading to
 * applying, so a missing key shows up as an invalid value. The two helpers at the top turn map
 * entries into such values, and applyToLayout passes them on to the layout's properties. The class
 * holds no state, so its functions can be called in any order.
 */
#include "printing/labels/LabelTemplate.h"

#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"

#include "foundation/Bundle.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

namespace {

// A template's number as the single-precision value the sheet is made with; none when absent
// or no number.
QVariant labelTemplateNumber(const QVariantMap& entry, const char* key)
{
    // QVariant also converts numeric text, so "2.5" in quotes is accepted like 2.5, while a word
    // fails and counts as absent.
    const QVariant value = entry.value(QString::fromLatin1(key));
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!value.isValid() || value.isNull() || !ok || !std::isfinite(number))
        return {};
    // Going through float rounds to single precision: 0.1 comes back as about 0.100000001, not as
    // 0.1.
    return double(float(number));
}

// An absent key and a JSON null both give an invalid value, which clears the layout property. An
// empty string in the catalogue is kept as an empty string, and a number becomes its text.
QVariant labelTemplateText(const QVariantMap& entry, const char* key)
{
    const QVariant value = entry.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

} // namespace

QList<QVariantMap> LabelTemplate::loadCatalogue(const QString& path)
{
    QList<QVariantMap> templates;
    if (path.isEmpty())
        return templates;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return templates;
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &error);
    // An empty file also ends here, since no bytes are not valid JSON.
    if (error.error != QJsonParseError::NoError || !json.isArray())
        return templates;
    for (const QJsonValue& value : json.array())
        if (value.isObject())
            templates.append(value.toObject().toVariantMap());
    return templates;
}

QList<QVariantMap> LabelTemplate::bundledCatalogue()
{
    return loadCatalogue(qv::Bundle::pathForResource(QStringLiteral("labels_templates"), QStringLiteral("json")));
}

QString LabelTemplate::storedUnits(const QString& units)
{
    return units.compare(u"mm", Qt::CaseInsensitive) == 0 ? QStringLiteral("mm") : QStringLiteral("inches");
}

double LabelTemplate::pointsPerUnit(const QString& units)
{
    return units.compare(u"mm", Qt::CaseInsensitive) == 0 ? kPointsPerMillimetre : kPointsPerInch;
}

void LabelTemplate::applyToLayout(const QVariantMap& entry, QVFormLayout& layout)
{
    const auto set = [&layout](const char* key, const QVariant& value) {
        layout.setValueForKey(QString::fromLatin1(key), value);
    };
    set("labelWidth", labelTemplateNumber(entry, "label_width"));
    set("labelHeight", labelTemplateNumber(entry, "label_height"));
    set("labelColumns", labelTemplateNumber(entry, "number_across"));
    set("labelRows", labelTemplateNumber(entry, "number_down"));
    // The catalogue's pitches are the gaps between labels; printing adds the label size.
    set("labelGutterHorizontal", labelTemplateNumber(entry, "horizontal_pitch"));
    set("labelGutterVertical", labelTemplateNumber(entry, "vertical_pitch"));
    set("labelCornerRadius", labelTemplateNumber(entry, "corner_radius"));
    set("labelLeftMargin", labelTemplateNumber(entry, "page_margin_left"));
    set("labelTopMargin", labelTemplateNumber(entry, "page_margin_top"));
    // The test comes before lower-casing because toString on an invalid value gives an empty
    // string, and that would be stored instead of clearing the property.
    const QVariant orientation = labelTemplateText(entry, "page_orientation");
    set("orientation", orientation.isValid() ? QVariant(orientation.toString().toLower()) : QVariant());
    set("labelName", labelTemplateText(entry, "product_description"));
    const QVariant units = labelTemplateText(entry, "unit_of_measure");
    // A missing unit reads as empty text and becomes "inches", so labelUnits gets a value for
    // every template. The page size below uses the same spelling for its factor, which keeps the
    // two in step.
    const QString stored = storedUnits(units.toString());
    set("labelUnits", stored);
    set("labelSizeDescription", labelTemplateText(entry, "size_description"));
    set("labelCode", labelTemplateText(entry, "product_code"));
    set("labelBrand", labelTemplateText(entry, "brand"));
    set("labelShape", labelTemplateText(entry, "label_shape"));
    const QVariant width = labelTemplateNumber(entry, "page_width");
    const QVariant height = labelTemplateNumber(entry, "page_height");
    if (width.isValid() && height.isValid()) {
        const double factor = pointsPerUnit(stored);
        // The page size is stored in points while the label lengths above stay in the template's
        // own unit. A page of 8.5 by 11 inches becomes 612 by 792.
        layout.setPageSize(QVLayoutItem::stringFromSize(QSizeF(width.toDouble() * factor, height.toDouble() * factor)));
    } else {
        // With either side missing the size is emptied, so the paper of a previously applied
        // template does not stay behind.
        layout.setPageSize(QString());
    }
    set("labelPageSizeName", labelTemplateText(entry, "paper_size"));
}

QString LabelTemplate::foldedForSearch(const QString& text)
{
    // Compatibility decomposition splits an accented letter into its base letter and a combining
    // mark, so the loop can drop the mark: "Étiquette" ends up as "etiquette".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    return folded.toCaseFolded();
}

bool LabelTemplate::matchesFilter(const QVariantMap& entry, const QString& text, const QString& paperSize)
{
    // Paper sizes are compared exactly, case included. A template without one reads as empty and
    // fails any chosen size.
    if (!paperSize.isEmpty() && entry.value(QStringLiteral("paper_size")).toString() != paperSize)
        return false;
    // The emptiness test is made on the folded text, so a search of nothing but combining marks
    // passes like an empty one.
    const QString wanted = foldedForSearch(text.trimmed());
    if (wanted.isEmpty())
        return true;
    return foldedForSearch(entry.value(QStringLiteral("product_description")).toString()).contains(wanted) ||
           foldedForSearch(entry.value(QStringLiteral("product_code")).toString()).contains(wanted);
}
