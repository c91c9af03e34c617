/*
 * Builds and runs the editor for a label sheet: paper, units, label measures and a preview. The
 * layout object holds the values, in its own unit, and the fields only show them. An edit goes
 * from a field straight into the layout, while syncFields() carries values the other way with
 * `m_syncing` set, so that filling a field is not taken for an edit. The widgets are created on
 * the first view() call, which is why the actions call view() before they touch a menu or field.
 * saveLabel() finishes pending input and informs the delegate.
 */
#include "printing/labels/LabelEditViewController.h"

#include "printing/labels/LabelTemplate.h"
#include "printing/labels/QVLabelPreview.h"

#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/NumberFormatter.h"
#include "utilities/NumberFormatting.h"

#include "foundation/Localization.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// Points in one millimetre, 72 / 25.4 in single precision; switchPaper divides by it.
constexpr double kLabelEditMillimetre = 2.8346457481384277;

// The converted lengths, in the order they are converted.
const char* const kLabelEditLengthKeys[] = {"labelWidth",      "labelHeight",    "labelGutterHorizontal",
                                           "labelGutterVertical", "labelLeftMargin", "labelTopMargin",
                                           "labelCornerRadius"};

// Reads a measure at single precision, the same precision the edits are stored with. A missing
// value reads as 0, and so does one that is infinite or not a number, so the fields get a finite
// number.
double labelEditStored(const QVFormLayout& layout, const QString& key)
{
    const float value = float(layout.valueForKey(key).toDouble());
    return std::isfinite(value) ? double(value) : 0.0;
}

QDoubleSpinBox* labelEditLengthBox(QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    // Four decimals keep sixteenths of an inch exact, matching the step of 0.0625.
    box->setDecimals(4);
    box->setRange(0, 10000);
    box->setSingleStep(0.0625);
    // Without keyboard tracking a value is reported when the entry is finished, so typing 2.625
    // does not store 2 and 2.6 on the way.
    box->setKeyboardTracking(false);
    box->setMinimumWidth(90);
    return box;
}

} // namespace

// Width and height in points, upright, in the order of paperTitles(). The titles have one more
// entry, the last, for a custom size; an index past the end of this list therefore means custom.
const QStringList& LabelEditViewController::paperSizes()
{
    static const QStringList sizes{
        QStringLiteral("{841.8888, 1190.5488}"), QStringLiteral("{595.2744, 841.8888}"),
        QStringLiteral("{419.5296, 595.2744}"),  QStringLiteral("{612, 792}"),
        QStringLiteral("{612, 1008}"),           QStringLiteral("{792, 1224}"),
        QStringLiteral("{288, 432}")};
    return sizes;
}

// The chosen title itself is stored in the layout as the paper's name and looked up here again, so
// the order must match paperSizes() and the custom entry must stay last.
QStringList LabelEditViewController::paperTitles()
{
    return {qv::localized("A3"),      qv::localized("A4"),       qv::localized("A5"),
            qv::localized("US Letter"), qv::localized("US Legal"), qv::localized("Tabloid"),
            qv::localized("4 × 6 in"), qv::localized("Other")};
}

LabelEditViewController::LabelEditViewController(QObject* parent) : QObject(parent) {}

// view() creates the widget without a parent, so the controller deletes it, and the fields go with
// it as its children.
LabelEditViewController::~LabelEditViewController()
{
    disconnect(m_observation);
    delete m_view.data();
}

// Null for an unknown key, and also before view() has filled the list.
QDoubleSpinBox* LabelEditViewController::lengthField(const QString& key) const
{
    for (const auto& [name, box] : m_lengths)
        if (name == key)
            return box;
    return nullptr;
}

QSpinBox* LabelEditViewController::countField(const QString& key) const
{
    for (const auto& [name, box] : m_counts)
        if (name == key)
            return box;
    return nullptr;
}

// Creates the widgets once and returns the same view afterwards. The signals are connected before
// viewDidLoad() fills the fields, so the filling depends on `m_syncing` to keep it from writing to
// the layout.
QWidget* LabelEditViewController::view()
{
    if (m_view)
        return m_view;
    auto* view = new QWidget;
    m_view = view;
    view->setObjectName(QStringLiteral("LabelEditView"));
    view->setWindowTitle(qv::localized("Edit Label Sheet"));
    auto* outer = new QHBoxLayout(view);
    auto* left = new QVBoxLayout;

    auto* paperBox = new QGroupBox(qv::localized("Paper"), view);
    auto* paperForm = new QGridLayout(paperBox);
    m_paperMenu = new QComboBox(paperBox);
    m_paperMenu->setObjectName(QStringLiteral("labelPaperMenu"));
    m_paperMenu->addItems(paperTitles());
    m_unitsMenu = new QComboBox(paperBox);
    m_unitsMenu->setObjectName(QStringLiteral("labelUnitsMenu"));
    m_unitsMenu->addItems({qv::localized("Inches"), qv::localized("Millimetres")});
    m_paperWidth = labelEditLengthBox(paperBox);
    m_paperHeight = labelEditLengthBox(paperBox);
    paperForm->addWidget(new QLabel(qv::localized("Size:"), paperBox), 0, 0);
    paperForm->addWidget(m_paperMenu, 0, 1);
    paperForm->addWidget(new QLabel(qv::localized("Units:"), paperBox), 0, 2);
    paperForm->addWidget(m_unitsMenu, 0, 3);
    paperForm->addWidget(new QLabel(qv::localized("Width:"), paperBox), 1, 0);
    paperForm->addWidget(m_paperWidth, 1, 1);
    paperForm->addWidget(new QLabel(qv::localized("Height:"), paperBox), 1, 2);
    paperForm->addWidget(m_paperHeight, 1, 3);
    left->addWidget(paperBox);

    auto* labelBox = new QGroupBox(qv::localized("Labels"), view);
    auto* grid = new QGridLayout(labelBox);
    // Each key serves three times: as the layout's value key, as the box's object name and as the
    // name lengthField() looks for.
    const std::pair<const char*, const char*> lengths[] = {
        {"labelWidth", "Label width:"},       {"labelHeight", "Label height:"},
        {"labelLeftMargin", "Left margin:"},  {"labelTopMargin", "Top margin:"},
        {"labelGutterHorizontal", "Gap across:"}, {"labelGutterVertical", "Gap down:"},
        {"labelCornerRadius", "Corner radius:"}};
    // Counts on through both loops, two fields to a grid row. The corner radius is number 6 and
    // lands in row 3, columns 0 and 1; "Across" is number 7 and takes columns 2 and 3 of the same
    // row.
    int index = 0;
    for (const auto& [key, title] : lengths) {
        auto* box = labelEditLengthBox(labelBox);
        box->setObjectName(QString::fromLatin1(key));
        m_lengths.append({QString::fromLatin1(key), box});
        grid->addWidget(new QLabel(qv::localized(title), labelBox), index / 2, (index % 2) * 2);
        grid->addWidget(box, index / 2, (index % 2) * 2 + 1);
        ++index;
    }
    const std::pair<const char*, const char*> counts[] = {{"labelColumns", "Across:"}, {"labelRows", "Down:"}};
    for (const auto& [key, title] : counts) {
        auto* box = new QSpinBox(labelBox);
        box->setObjectName(QString::fromLatin1(key));
        box->setRange(1, 100);
        box->setKeyboardTracking(false);
        m_counts.append({QString::fromLatin1(key), box});
        grid->addWidget(new QLabel(qv::localized(title), labelBox), index / 2, (index % 2) * 2);
        grid->addWidget(box, index / 2, (index % 2) * 2 + 1);
        ++index;
    }
    left->addWidget(labelBox);
    left->addStretch(1);
    outer->addLayout(left);

    auto* right = new QVBoxLayout;
    m_labelPreview = new QVLabelPreview(view);
    m_labelPreview->setObjectName(QStringLiteral("labelPreview"));
    right->addWidget(m_labelPreview, 1);
    m_saveButton = new QPushButton(qv::localized("Done"), view);
    m_saveButton->setObjectName(QStringLiteral("saveLabelButton"));
    m_saveButton->setDefault(true);
    right->addWidget(m_saveButton);
    outer->addLayout(right, 1);
    view->resize(720, 360);

    // `activated` is emitted for a user's choice only, so setting the menus from code does not
    // start another switch.
    connect(m_paperMenu, &QComboBox::activated, this, [this](int i) { switchPaper(i); });
    connect(m_unitsMenu, &QComboBox::activated, this, [this](int i) { switchUnits(i); });
    for (const auto& [key, box] : m_lengths) {
        const QString name = key;
        // valueChanged also fires when syncFields() sets the box, hence the check. The number is
        // stored as typed, since the box already shows the layout's unit.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, name](double value) {
            if (!m_syncing && m_theLayout)
                m_theLayout->setValueForKey(name, double(float(value)));
        });
    }
    for (const auto& [key, box] : m_counts) {
        const QString name = key;
        connect(box, &QSpinBox::valueChanged, this, [this, name](int value) {
            if (!m_syncing && m_theLayout)
                m_theLayout->setValueForKey(name, double(value));
        });
    }
    connect(m_paperWidth, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (!m_syncing && m_theLayout)
            m_theLayout->setPageSizeWidth(float(value));
    });
    connect(m_paperHeight, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (!m_syncing && m_theLayout)
            m_theLayout->setPageSizeHeight(float(value));
    });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveLabel(); });
    viewDidLoad();
    return view;
}

void LabelEditViewController::viewDidLoad()
{
    if (!m_theLayout)
        return;
    // The layout keeps one spelling of its unit; one without a unit takes the inches shown,
    // so the paper and the lengths are read in the unit the menu says.
    const QString stored = m_theLayout->labelUnits();
    const QString units = LabelTemplate::storedUnits(stored);
    if (stored != units)
        m_theLayout->setLabelUnits(units);
    // Other property changes are ignored; only the "labelPreview" key refreshes the fields and the
    // preview.
    m_observation = connect(m_theLayout.get(), &QVFormLayout::propertyChanged, this, [this](const QString& key) {
        if (key == u"labelPreview")
            labelPreviewChanged();
    });
    m_syncing = true;
    m_unitsMenu->setCurrentIndex(units == u"mm" ? 1 : 0);
    const QString name = m_theLayout->valueForKey(QStringLiteral("labelPageSizeName")).toString();
    const QStringList titles = paperTitles();
    // A name that is not among the titles selects the last entry.
    const int paper = titles.indexOf(name);
    m_paperMenu->setCurrentIndex(paper < 0 ? int(titles.size()) - 1 : paper);
    const bool custom = name == titles.last();
    m_paperWidth->setEnabled(custom);
    m_paperHeight->setEnabled(custom);
    m_syncing = false;
    syncFields();
    m_labelPreview->setLabelLayout(m_theLayout);
    m_labelPreview->update();
}

void LabelEditViewController::syncFields()
{
    if (!m_theLayout || !m_view)
        return;
    // The flag is a plain switch, not a counter, and this method clears it at the end. Callers
    // must therefore not be inside a guarded stretch of their own, and those here clear the flag
    // first.
    m_syncing = true;
    const QString suffix = m_theLayout->labelUnits() == u"mm" ? qv::localized(" mm") : qv::localized(" in");
    for (const auto& [key, box] : m_lengths) {
        box->setSuffix(suffix);
        // The box rounds to four decimals and limits the range. Because of the guard the layout
        // keeps its own value: 0.33333 is shown as 0.3333 but not overwritten by it.
        box->setValue(labelEditStored(*m_theLayout, key));
    }
    for (const auto& [key, box] : m_counts)
        box->setValue(int(labelEditStored(*m_theLayout, key)));
    m_paperWidth->setSuffix(suffix);
    m_paperHeight->setSuffix(suffix);
    m_paperWidth->setValue(m_theLayout->pageSizeWidth().value_or(0));
    m_paperHeight->setValue(m_theLayout->pageSizeHeight().value_or(0));
    m_syncing = false;
}

void LabelEditViewController::labelPreviewChanged()
{
    syncFields();
    if (m_labelPreview) {
        m_labelPreview->setLabelLayout(m_theLayout);
        m_labelPreview->update();
    }
}

// Stores the paper's name and, for a listed paper, its size converted to the current unit.
// Choosing the custom entry leaves the size as it was and opens the width and height for editing.
// Also works when called from code, as it sets the menu itself.
void LabelEditViewController::switchPaper(int index)
{
    view();
    if (!m_theLayout || index < 0)
        return;
    const QStringList titles = paperTitles();
    if (index < titles.size()) {
        m_theLayout->setValueForKey(QStringLiteral("labelPageSizeName"), titles.at(index));
        m_syncing = true;
        m_paperMenu->setCurrentIndex(index);
        m_syncing = false;
    }
    if (index >= paperSizes().size()) {
        m_paperWidth->setEnabled(true);
        m_paperHeight->setEnabled(true);
        return;
    }
    const QSizeF points = QVLayoutItem::sizeFromString(paperSizes().at(index));
    // The menu stands for the layout's unit here. US Letter, 612 by 792 points, becomes 8.5 by 11
    // with inches chosen.
    const double divisor = m_unitsMenu->currentIndex() != 0 ? kLabelEditMillimetre : 72.0;
    m_theLayout->setPageSizeHeight(float(points.height() / divisor));
    m_theLayout->setPageSizeWidth(float(points.width() / divisor));
    m_paperWidth->setEnabled(false);
    m_paperHeight->setEnabled(false);
    syncFields();
}

// Rewrites the stored numbers so the sheet keeps its physical size in the new unit. The numbers of
// labels across and down are not lengths and stay as they are.
void LabelEditViewController::switchUnits(int index)
{
    view();
    if (!m_theLayout)
        return;
    const QString units = index == 1 ? QStringLiteral("mm") : QStringLiteral("inches");
    // The lengths are already in the chosen unit: converting them again would scale the sheet.
    if (m_theLayout->labelUnits() == units)
        return;
    // Inches to millimetres or back, the second being 1 / 25.4 rounded. A label 2.625 inches wide
    // becomes 66.675 mm.
    const double factor = index == 1 ? 25.4 : 0.0393701;
    for (const char* name : kLabelEditLengthKeys) {
        const QString key = QString::fromLatin1(name);
        // A length that was never stored stays that way instead of gaining a converted value.
        if (!m_theLayout->storedValue(key).isValid())
            continue;
        m_theLayout->setValueForKey(key, double(float(labelEditStored(*m_theLayout, key) * factor)));
    }
    // Taken while the layout still has the old unit, then written back after the change. The paper
    // is converted only when both sides are set: 8.5 by 11 inches gives 215.9 by 279.4 mm.
    const auto width = m_theLayout->pageSizeWidth();
    const auto height = m_theLayout->pageSizeHeight();
    m_theLayout->setLabelUnits(units);
    if (width && height) {
        m_theLayout->setPageSizeWidth(float(float(*width) * factor));
        m_theLayout->setPageSizeHeight(float(float(*height) * factor));
    }
    m_syncing = true;
    m_unitsMenu->setCurrentIndex(index == 1 ? 1 : 0);
    m_syncing = false;
    // Shows the converted numbers with their new suffix and redraws the preview.
    labelPreviewChanged();
}

// Edits are already in the layout by now, so saving means finishing open input, renewing the size
// description and telling the delegate, in that order.
void LabelEditViewController::saveLabel()
{
    view();
    if (!m_theLayout)
        return;
    // Ends the editing of the focused field so its value counts.
    for (const auto& [key, box] : m_lengths)
        box->interpretText();
    for (const auto& [key, box] : m_counts)
        box->interpretText();
    // The paper's width and height are not in the two lists above; taking the focus away makes
    // such a box accept its typed text as well.
    if (m_saveButton)
        m_saveButton->setFocus();
    NumberFormatter formatter;
    formatter.numberStyle = QVNumberFormatterDecimalStyle;
    // Read only after the input is finished, or the description would show the size from before
    // the last entry.
    const QString height = formatter.stringFromNumber(double(float(m_theLayout->labelHeight())));
    const QString width = formatter.stringFromNumber(double(float(m_theLayout->labelWidth())));
    // Height comes first: a label 4 wide and 2 high is described as "2 x 4" in the untranslated
    // text.
    m_theLayout->setLabelSizeDescription(qv::localized("%1 x %2").arg(height, width));
    if (m_delegate)
        m_delegate->didEditLabelLayout(*m_theLayout);
}
