// The panes of computed and rated values: calculation, script and rating.
#include "formdesigner/inspector/panes/FieldTypePanes.h"

#include "model/FormulaCheck.h"
#include "model/QVField.h"
#include "model/QVFieldProxy.h"
#include "model/QVPasteboardTypes.h"
#include "widgets/QVStarRating.h"
#include "widgets/QVTokenField.h"

#include "foundation/Localization.h"

#include <QtCore/QMimeData>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using qv::localized;

namespace {

// The fields a formula may use; a dragged row carries its field token.
class CalculationAvailableFieldsList : public QListWidget
{
protected:
    // Advertises the one type that a drop target can look for; mimeData() below must go on filling
    // that same type.
    QStringList mimeTypes() const override { return {QVFieldProxyPasteboardType}; }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        // With a null result Qt starts no drag at all.
        if (items.isEmpty())
            return nullptr;
        // Ownership passes to the caller, which hands it to the drag.
        auto* data = new QMimeData;
        // The row holds the field's and its table's identifiers; the token is archived only
        // when a row is dragged, not for every row each time a calculation field is shown.
        const QStringList ids = items.first()->data(Qt::UserRole).toStringList();
        // Just the first row is carried, even if several were passed in. value() yields an empty
        // string for an index past the end, so a row whose list holds a single identifier still
        // gives a token, with an empty second part.
        data->setData(QVFieldProxyPasteboardType, QVFieldProxy(ids.value(0), ids.value(1)).archivedData());
        // Plain text goes along as well, so a target that takes only text receives the row's
        // title.
        data->setText(items.first()->text());
        return data;
    }
};

} // namespace

// Lays out the rows in the order they are added, which is the order on screen. The formula box,
// its button and the field list are only created here: their contents and actions come from
// whoever uses the accessors. The result type, format, decimal places and barcode rows load and
// save themselves through the base class.
CalculationPropertiesPane::CalculationPropertiesPane(const QList<QVNameValue>& resultTypes,
                                                     const QList<QVNameValue>& formats, QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("calculationPropertiesView"), parent)
{
    m_formula = new QVTokenField;
    m_formula->setObjectName(QStringLiteral("formulaTokenField"));
    m_formula->setAccessibleName(localized("Formula"));
    formLayout()->addRow(localized("Formula:"), m_formula);
    m_formulaProblem = new QLabel;
    m_formulaProblem->setObjectName(QStringLiteral("formulaProblemLabel"));
    m_formulaProblem->setWordWrap(true);
    m_formulaProblem->setStyleSheet(QStringLiteral("color: #c0392b;"));
    // Stays hidden until the binding below reports a problem.
    m_formulaProblem->hide();
    formLayout()->addRow(QString(), m_formulaProblem);
    // Checks the formula without filling the token field. It runs on refresh() and when the field
    // reports a change of "formula". Dereferencing field() relies on bindings being run only while
    // a field is set.
    addBinding(QStringLiteral("formula"),
               [this] { showFormulaProblem(FormulaCheck::formulaProblem(*field())); });
    m_editFormula = new QPushButton(localized("Edit Formula…"));
    m_editFormula->setObjectName(QStringLiteral("editFormulaButton"));
    formLayout()->addRow(QString(), m_editFormula);
    // Starts empty. Each row added to it must keep its identifiers as a string list under
    // Qt::UserRole, since mimeData() reads them from there.
    m_availableFields = new CalculationAvailableFieldsList;
    m_availableFields->setObjectName(QStringLiteral("availableFieldsTable"));
    m_availableFields->setAccessibleName(localized("Fields"));
    m_availableFields->setToolTip(localized("Drag a field into the formula"));
    m_availableFields->setDragEnabled(true);
    m_availableFields->setDragDropMode(QAbstractItemView::DragOnly);
    m_availableFields->setFixedHeight(110);
    formLayout()->addRow(localized("Fields:"), m_availableFields);
    addPopup(QStringLiteral("formulaReturnType"), localized("Result Type:"), resultTypes);
    addPopup(QStringLiteral("numberFormatter"), localized("Format:"), formats);
    addSpinBox(QStringLiteral("decimalPlaces"), localized("Decimal Places:"), 0, 10);
    addBarcodeOptions();
}

// Visibility follows the optional and not the text: no value clears and hides the label, a value
// shows it.
void CalculationPropertiesPane::showFormulaProblem(const std::optional<QString>& problem)
{
    m_formulaProblem->setText(problem.value_or(QString()));
    m_formulaProblem->setVisible(problem.has_value());
    // The form's row does not grow by itself for a wrapped text: it is given the height the
    // text takes at the width of the box above it.
    const int width = m_formula->width() > 0 ? m_formula->width() : m_formula->sizeHint().width();
    // Going back to 0 gives up the height reserved for an earlier, longer message.
    m_formulaProblem->setMinimumHeight(problem ? m_formulaProblem->heightForWidth(width) : 0);
}

// The preview is read-only and filled by the "script" binding alone, so this pane has no path that
// writes the script back.
ScriptPropertiesPane::ScriptPropertiesPane(const QList<QVNameValue>& resultTypes, QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("scriptPropertiesView"), parent)
{
    m_script = new QPlainTextEdit;
    m_script->setObjectName(QStringLiteral("scriptPreview"));
    m_script->setAccessibleName(localized("Script"));
    m_script->setReadOnly(true);
    m_script->setFixedHeight(90);
    formLayout()->addRow(localized("Script:"), m_script);
    m_editScript = new QPushButton(localized("Edit Script…"));
    m_editScript->setObjectName(QStringLiteral("editScriptButton"));
    formLayout()->addRow(QString(), m_editScript);
    addBinding(QStringLiteral("script"), [this] { m_script->setPlainText(field()->script()); });
    addPopup(QStringLiteral("formulaReturnType"), localized("Result Type:"), resultTypes);
    addCheckBox(QStringLiteral("hideField"), localized("Hide Field"));
    addBarcodeOptions();
}

// The two star controls are loaded here but not written back: addBinding() covers one direction
// only, so storing a new rating and calling for a save is left to handlers connected through the
// accessors.
RatingPropertiesPane::RatingPropertiesPane(QWidget* parent)
    : FieldPropertiesPane(QStringLiteral("ratingPropertiesView"), parent)
{
    m_maximum = new QVStarRating;
    m_maximum->setObjectName(QStringLiteral("maximumValueRatingControl"));
    m_maximum->setFieldName(localized("Maximum"));
    m_maximum->setFocusPolicy(Qt::StrongFocus);
    formLayout()->addRow(localized("Maximum:"), m_maximum);
    m_default = new QVStarRating;
    m_default->setObjectName(QStringLiteral("defaultValueRatingControl"));
    m_default->setFieldName(localized("Default Value"));
    m_default->setFocusPolicy(Qt::StrongFocus);
    formLayout()->addRow(localized("Default Value:"), m_default);
    // A missing or non-numeric value converts to 0 and shows as a rating of 0.
    addBinding(QStringLiteral("maximumValue"),
               [this] { m_maximum->setRating(float(field()->valueForKey(QStringLiteral("maximumValue")).toDouble())); });
    // Bound to its own key, so a change of the maximum alone does not reload this control.
    addBinding(QStringLiteral("defaultValue"), [this] { m_default->setRating(field()->defaultValue().toFloat()); });
}
