// The inspector's editor commands: the formula and script editors, the barcode options
// popover and what follows its closing, the two colour wells, and the bulk photo resize.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "formdesigner/barcode/BarcodeEditViewController.h"
#include "formdesigner/formula/FormulaEditViewController.h"
#include "formdesigner/inspector/FieldListModel.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "formdesigner/scripts/ScriptEditViewController.h"

#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "layoutitems/LayoutNotifications.h"
#include "base/DocumentWindow.h"
#include "model/AppKitUtilities+PhotoResize.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "scripting/QVScriptContext.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVConstants.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Progress.h"
#include "foundation/QVError.h"
#include "formdesigner/inspector/panes/FieldPropertiesPane.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVPopover.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QPushButton>

using qv::localized;

namespace {

// A double click on a calculation or script row opens its editor instead of renaming the row.
class InspectorEditorsDoubleClickFilter : public QObject
{
public:
    // The list is also this filter's parent, so Qt deletes the filter along with it and the raw
    // m_list pointer cannot outlive the view it points to.
    InspectorEditorsDoubleClickFilter(QAbstractItemView* list, std::function<bool(int)> open)
        : QObject(list), m_list(list), m_open(std::move(open))
    {}

protected:
    // Returning true consumes the double click, so the view never gets to start its own edit.
    // Every other event, and a double click the callback declines, returns false and goes on to
    // the view as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        const QModelIndex index = m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // The row test comes first because indexAt gives an invalid index, with row -1, for a
        // click below the last row. The callback must say true only if an editor really opened.
        return index.isValid() && m_open(index.row());
    }

private:
    QAbstractItemView* m_list;
    std::function<bool(int)> m_open;
};

} // namespace

void FieldPropertiesTabViewController::connectEditorCommands()
{
    // The filter sits on the viewport, not on the table itself: an item view receives its mouse
    // events there, and indexAt expects positions in viewport coordinates.
    m_fieldsTableView->viewport()->installEventFilter(
        new InspectorEditorsDoubleClickFilter(m_fieldsTableView, [this](int row) { return doubleAction(row); }));
}

// Each cast yields null for a pane of another kind and for a null pane, so typePane may be either.
// The connections are plain lambdas that Qt cannot recognise as duplicates: calling this twice for
// one pane would run every command twice per click.
void FieldPropertiesTabViewController::connectPaneEditorCommands(FieldPropertiesPane* typePane)
{
    if (auto* calculation = qobject_cast<CalculationPropertiesPane*>(typePane))
        connect(calculation->editFormulaButton(), &QPushButton::clicked, this, [this] { editFormulaAction(); });
    if (auto* script = qobject_cast<ScriptPropertiesPane*>(typePane))
        connect(script->editScriptButton(), &QPushButton::clicked, this, [this] { editScriptAction(); });
    if (auto* photo = qobject_cast<PhotoPropertiesPane*>(typePane))
        connect(photo->resizePhotosButton(), &QPushButton::clicked, this, [this] { resizeAllPhotos(); });
    // Asked of whatever pane is given, independently of the casts above. The button is captured as
    // well, because the popover is placed against it.
    if (QPushButton* button = typePane ? typePane->barcodeOptionsButton() : nullptr)
        connect(button, &QPushButton::clicked, this, [this, button] { configureBarcodeAction(button); });
}

// --- Editors ---

bool FieldPropertiesTabViewController::doubleAction(int row)
{
    // A row without a field reports false, which leaves the double click to the table.
    const auto field = m_fieldsArrayController->fieldAtRow(row);
    if (!field)
        return false;
    const QString type = field->fieldType();
    if (type != u"calc" && type != u"script")
        return false;
    // The editor commands take no row; they work on selectedField(). The clicked row is therefore
    // selected first, unless it already belongs to the selection, which is then left as it is.
    if (!selectedRows().contains(row))
        selectRows({row});
    if (type == u"calc") {
        editFormulaAction();
        // The command itself returns nothing, so success is read from the editor it stored. If no
        // sheet came up this is false and the double click falls through to the table.
        return bool(formulaEditor());
    }
    if (type == u"script") {
        editScriptAction();
        return bool(scriptEditor());
    }
    return false;
}

void FieldPropertiesTabViewController::editFormulaAction()
{
    const auto field = selectedField();
    // The type is checked again here because the pane's button reaches this method directly,
    // without the check in doubleAction. The view must be loaded since the sheet is attached to
    // its window.
    if (!field || field->fieldType() != u"calc" || !isViewLoaded())
        return;
    auto* editor = FormulaEditViewController::presentAsSheet(view()->window(), databaseDocument(), m_selection, field);
    m_formulaEditor = editor;
    // The lambda holds the field by shared pointer, so the field stays alive as long as the
    // connection does, even if the selection moves on while the sheet is open.
    if (editor)
        connect(editor, &FormulaEditViewController::formulaSaved, this, [this, field] {
            // The pane is redrawn only while it still shows the edited field; otherwise the tokens
            // of one field would appear in the pane of another.
            if (field == m_shownField && isViewLoaded())
                if (auto* calculation = existingPane<CalculationPropertiesPane>())
                    showFormulaTokens(calculation, field);
        });
}

void FieldPropertiesTabViewController::editScriptAction()
{
    const auto field = selectedField();
    // The same guards as for formulas: the button and the double click both arrive here, and a
    // missing field, another field type or an unloaded view ends the command without a message.
    if (!field || field->fieldType() != u"script" || !isViewLoaded())
        return;
    m_scriptEditor = ScriptEditViewController::presentAsSheet(view()->window(), databaseDocument(), m_selection, field, nullptr);
}

FormulaEditViewController* FieldPropertiesTabViewController::formulaEditor() const
{
    // The stored pointer is of a more general type, so it is cast back on each call. The result is
    // null if no editor was opened, and callers such as doubleAction rely on that.
    return qobject_cast<FormulaEditViewController*>(m_formulaEditor.data());
}

ScriptEditViewController* FieldPropertiesTabViewController::scriptEditor() const
{
    return qobject_cast<ScriptEditViewController*>(m_scriptEditor.data());
}

// --- Barcode options ---

void FieldPropertiesTabViewController::configureBarcodeAction(QWidget* sender)
{
    // The button works as a toggle: a click while the popover is visible only hides it and builds
    // nothing new.
    if (m_barcodePopover && m_barcodePopover->isVisible()) {
        m_barcodePopover->hide();
        return;
    }
    const auto field = selectedField();
    if (!field || !sender)
        return;
    // A popover left from an earlier click is replaced, not reused, since its editor was set up
    // for the field selected then. deleteLater postpones the deletion to the event loop, so a
    // popover still handling an event is not destroyed under its own code.
    if (m_barcodePopover)
        m_barcodePopover->deleteLater();
    auto* popover = new QVPopover(sender->window());
    popover->setObjectName(QStringLiteral("barcodePopover"));
    // The popover is the editor's parent. That ties their lifetimes together, and it is also how
    // barcodeEditController finds the editor again, as no separate pointer to it is kept.
    auto* editor = new BarcodeEditViewController(popover);
    editor->setDatabaseDocument(databaseDocument());
    editor->setField(field);
    popover->setContentWidget(editor->view());
    popover->setContentSize(editor->view()->sizeHint());
    // Stored before the closed handler is connected, because the handler compares against this
    // member.
    m_barcodePopover = popover;
    connect(popover, &QVPopover::closed, this, [this, popover] {
        // Only the current popover's closing counts. When a second popover has taken over, a late
        // closed signal from the first no longer matches and is ignored.
        if (popover == m_barcodePopover)
            popoverDidClose();
    });
    popover->showRelativeToRect(QRect(), sender, Qt::BottomEdge);
}

BarcodeEditViewController* FieldPropertiesTabViewController::barcodeEditController() const
{
    return m_barcodePopover ? m_barcodePopover->findChild<BarcodeEditViewController*>() : nullptr;
}

// Recomputes where the type calls for it, then saves, then asks for a redraw. A field of another
// type skips the first step but is still saved and redrawn. Without a selected field or an open
// database nothing happens.
void FieldPropertiesTabViewController::recomputeSelectedField()
{
    const auto field = selectedField();
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    // A database implies a document, so the code below may use document without testing it again.
    if (!field || !database)
        return;
    // Only computed fields have values to recompute; a script runs in its form's context,
    // which the form may have lost when a run replaced the document's.
    const QString type = field->fieldType();
    if (type == u"calc" || type == u"script") {
        if (type == u"script") {
            const auto table = field->tableField();
            // A column of a table field reaches its form through the table; an ordinary field asks
            // for its form directly. The context has to be set on that form before the values are
            // computed.
            const auto form = table ? table->form() : field->form();
            if (form && !form->javascriptContext())
                form->setJavascriptContext(QVScriptContext::contextForDocument(document.get()));
        }
        QVError error;
        // A failure here is reported but does not end the method: the field's own settings are
        // still saved below, even if its values could not be computed.
        if (!field->updateFieldValuesForFormulaUpdate(database, m_selection ? m_selection->selectedSearch() : nullptr,
                                                      &error))
            presentFailure(localized("The field's values could not be computed."), error.description());
    }
    // A failed save stops here, so the layout is not told to redraw.
    if (!saveAllModels(localized("The field could not be saved.")))
        return;
    // The window is held weakly because the block runs later. Should the window be destroyed in
    // between, data() gives null instead of a dangling pointer.
    QPointer<DocumentWindow> window = document->mainWindowController();
    // Queued on the main queue, so the notification goes out after the current call instead of
    // from inside it.
    qv::DispatchQueue::main().async([window] {
        qv::NotificationCenter::defaultCenter().post(QVLayoutNotifications::layoutViewNeedsDisplay, window.data());
    });
}

// --- Colours ---

unsigned FieldPropertiesTabViewController::numberOfRowsInColorWell(CWColorWell*)
{
    return 6;
}

unsigned FieldPropertiesTabViewController::numberOfColumnsInColorWell(CWColorWell*)
{
    return 6;
}

QColor FieldPropertiesTabViewController::colorAtColumn(CWColorWell*, unsigned column, unsigned row)
{
    // The table is keyed by text with the column first: column 2, row 5 looks up "(2,5)". Swapping
    // the two would mirror the palette across its diagonal.
    return QVConstants::colourWellColours().value(QStringLiteral("(%1,%2)").arg(column).arg(row));
}

namespace {

// The clear swatch (every component 0) stands for no colour.
std::optional<QColor> inspectorEditorsWellColour(const QColor& colour)
{
    // Converted first so that the components can be compared whatever colour model the well used.
    // Alpha decides the case: opaque black is 0, 0, 0 with alpha 255 and stays a colour, while 0,
    // 0, 0, 0 becomes nullopt.
    const QColor rgb = colour.toRgb();
    if (rgb.red() == 0 && rgb.green() == 0 && rgb.blue() == 0 && rgb.alpha() == 0)
        return std::nullopt;
    return rgb;
}

} // namespace

void FieldPropertiesTabViewController::labelColourWellAction(const QColor& colour)
{
    // An invalid QColor is no choice at all and changes nothing. The clear swatch is a valid
    // colour, so it passes this test and removes the stored one.
    if (colour.isValid())
        setFieldNameColor(inspectorEditorsWellColour(colour));
}

void FieldPropertiesTabViewController::valueColourWellAction(const QColor& colour)
{
    if (colour.isValid())
        setFieldValueColor(inspectorEditorsWellColour(colour));
}

void FieldPropertiesTabViewController::setFieldNameColor(const std::optional<QColor>& colour)
{
    setFieldsColour(true, colour);
}

void FieldPropertiesTabViewController::setFieldValueColor(const std::optional<QColor>& colour)
{
    setFieldsColour(false, colour);
}

// Both wells end here; label only picks the key that is written. The colour goes to every selected
// row, and one failing field does not stop the rest.
void FieldPropertiesTabViewController::setFieldsColour(bool label, const std::optional<QColor>& colour)
{
    // No colour is written as an invalid QVariant rather than as an empty text or a black value.
    const QVariant text = colour ? QVariant(AppKitUtilities::hexFromColor(*colour)) : QVariant();
    const QString key = label ? QStringLiteral("labelColour") : QStringLiteral("valueColour");
    QStringList failed;
    QString detail;
    for (const int row : selectedRows()) {
        const auto field = m_fieldsArrayController->fieldAtRow(row);
        if (!field)
            continue;
        field->setValueForKey(key, text);
        QVError error;
        if (!field->save(&error)) {
            // All failing names are collected, but only the first error's description is kept, so
            // a selection of many fields gives one message instead of one per field.
            failed.append(field->name());
            if (detail.isEmpty())
                detail = error.description();
        }
    }
    if (!failed.isEmpty())
        presentFailure(localized("The colour could not be saved for %1.").arg(failed.join(QStringLiteral(", "))), detail);
    // Posted once after the loop, also when some fields failed, since others may have changed.
    postFieldUpdated();
}

// --- Photos ---

void FieldPropertiesTabViewController::resizeAllPhotos()
{
    const auto field = selectedField();
    const auto form = selectedForm();
    const auto document = databaseDocument();
    if (!field || field->fieldType() != u"photo" || !document)
        return;
    // A column of a table field gets an empty ID on purpose, as does a field without a selected
    // form, and the command then ends before asking anything. Only photo fields placed directly in
    // a form can be resized in bulk.
    const QString formID = field->tableField() ? QString() : (form ? form->documentID() : QString());
    const QString fieldID = field->documentID();
    if (formID.isEmpty())
        return;
    AlertRequest request;
    request.style = AlertRequest::Critical;
    request.messageText = localized("Resize all photos for this field?");
    request.informativeText =
        localized("All the photos in this form for the selected field will be resized according to the Photo Size "
                  "and Quality settings.\n\nWarning: this is a permanent change to your photos so please make sure "
                  "you have a backup before you continue.");
    request.buttons = {localized("Resize Photos"), localized("Cancel")};
    // The answer may come long after this method has returned. The controller and the document are
    // held weakly and tested again then, so an open question keeps neither of them alive.
    QPointer<FieldPropertiesTabViewController> self(this);
    std::weak_ptr<QVDatabaseDocument> weakDocument = document;
    confirm(request, [self, weakDocument, formID, fieldID](bool resize) {
        const auto document = weakDocument.lock();
        if (!self || !resize || !document)
            return;
        // Shared because the panel shows it on the main thread while the queued work uses it; the
        // capture below keeps it alive until the work ends.
        auto progress = std::make_shared<qv::Progress>(-1);
        self->m_progressPanel = std::make_unique<ProgressPanelWindowController>(self->view()->window());
        auto* panel = self->m_progressPanel.get();
        panel->setCanCancelProgress(true);
        panel->setMainProgress(progress);
        panel->beginSheet();
        panel->progressLabel()->setText(localized("Resizing Photos…"));
        const auto database = document->backgroundDatabase();
        const auto queue = document->docstoreQueue();
        const auto defaults = document->documentDefaults();
        // The single way out for every outcome: it closes the sheet and reports a failure. It
        // tests self again, as the inspector can go away during a long resize.
        auto finish = [self](bool ok, const QString& reason) {
            if (!self)
                return;
            if (self->m_progressPanel)
                self->m_progressPanel->endSheet();
            if (!ok)
                self->presentFailure(localized("Some photos could not be resized."), reason);
        };
        // The sheet is already up at this point, so even this early exit must go through finish to
        // take it down.
        if (!database || !queue) {
            finish(false, localized("The document is not open."));
            return;
        }
        // Only IDs are handed over, not the inspector's models. The work loads its own form and
        // field from the background database, so the objects shown in the inspector are not
        // touched from this queue.
        queue->async([database, defaults, formID, fieldID, progress, finish] {
            const auto factory = docstore::ModelFactory::forDatabase(database);
            const auto form = factory ? factory->modelForDocumentID<QVForm>(formID) : nullptr;
            const auto photoField = factory ? factory->modelForDocumentID<QVField>(fieldID) : nullptr;
            bool ok = false;
            // Stands as the reason unless both models load; after that the resize's own error
            // replaces it.
            QString reason = localized("The form or the field is gone.");
            if (form && photoField) {
                form->setDocumentDefaults(defaults);
                QVError error;
                ok = AppKitUtilitiesPhotoResize::resizeAllPhotosForForm(form, photoField, progress.get(), database, &error);
                reason = error.description();
            }
            // finish touches widgets, so it has to run on the main queue. ok and reason are copied
            // into the block because the locals are gone by then.
            qv::DispatchQueue::main().async([finish, ok, reason] { finish(ok, reason); });
        });
    });
}
