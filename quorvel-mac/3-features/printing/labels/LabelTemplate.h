#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QVFormLayout;

// One label product of the catalogue: a sheet's paper, label size, margins, pitches, counts and
// shape under the catalogue's own keys ("product_code", "label_width", …), and how those keys
// become a layout's label properties. Widget-free.
class LabelTemplate
{
public:
    // Points per millimetre: 72 / 25.4 in single precision, as stored sizes were made with it.
    static constexpr double kPointsPerMillimetre = 2.8346457481384277;
    static constexpr double kPointsPerInch = 72;

    // The catalogue at `path`: a JSON array of template objects. A missing or malformed file,
    // or one that is no array, gives an empty list; entries that are no objects are left out.
    static QList<QVariantMap> loadCatalogue(const QString& path);
    // The catalogue shipped with the program ("labels_templates.json" among its resources).
    static QList<QVariantMap> bundledCatalogue();

    // The one spelling a layout stores: "mm" for millimetres in any letter case, "inches" for
    // anything else, a missing unit included.
    static QString storedUnits(const QString& units);
    // Points per unit of a layout's or template's lengths: millimetres for "mm" in any case,
    // inches otherwise.
    static double pointsPerUnit(const QString& units);

    // Copies the template's geometry into the layout's label properties (a key the template
    // lacks clears its property) and its paper into `pageSize` in points.
    static void applyToLayout(const QVariantMap& entry, QVFormLayout& layout);

    // Whether the template passes the chooser's filter: `text` (trimmed; empty passes)
    // contained in the description or the code regardless of case and accents, and `paperSize`
    // (empty passes) equal to its paper size.
    static bool matchesFilter(const QVariantMap& entry, const QString& text, const QString& paperSize);
    // The text with case and accents folded away, for containment tests.
    static QString foldedForSearch(const QString& text);
};
