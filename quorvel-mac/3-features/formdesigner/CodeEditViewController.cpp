/*
 * Hosts a code editor's view in a modal sheet and keeps its font size and sheet size in the
 * document's defaults. A sheet from makeSheet goes to openInSheet, which ties it to the
 * controller, puts the view in it and applies the stored size; closeSheet ends it. A dismissal by
 * the user is routed to cancelFormula instead of closing the sheet directly. Sizes and fonts go
 * through the document's defaults under the keys in m_settings, and without a document or defaults
 * nothing is stored.
 */
#include "formdesigner/CodeEditViewController.h"

#include "formdesigner/scripts/ScriptTextOperations.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/QVError.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

namespace {

// The sheet: closing it any way but through the editor (Escape, the window's close button)
// goes through the editor's cancel, which puts back what it must or asks first.
class CodeEditorSheet : public QDialog
{
public:
    explicit CodeEditorSheet(QWidget* parent)
        : QDialog(parent, parent ? Qt::Sheet : Qt::Dialog)
    {}
    QPointer<CodeEditViewController> controller;
    // Set by closeSheet before it ends the dialog, so that a reject during that close is not taken
    // for a cancel by the user.
    bool closing = false;

    void reject() override
    {
        // Without a living controller there is nobody to ask, so the dialog closes in the ordinary
        // way.
        if (closing || !controller)
            QDialog::reject();
        else
            controller->cancelFormula();
    }
};

} // namespace

CodeEditViewController::CodeEditViewController(Settings settings, QObject* parent)
    : QVBaseViewController(parent), m_settings(std::move(settings))
{
}

CodeEditViewController::~CodeEditViewController() = default;

// openInSheet and closeSheet cast the dialog down to CodeEditorSheet without a check, so a sheet
// given to them must come from here.
QDialog* CodeEditViewController::makeSheet(QWidget* window, const QString& objectName)
{
    auto* sheet = new CodeEditorSheet(window);
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose, true);
    sheet->setObjectName(objectName);
    return sheet;
}

void CodeEditViewController::openInSheet(QDialog* sheet, const QSize& defaultSize)
{
    m_sheet = sheet;
    // From here on Escape leads to cancelFormula.
    static_cast<CodeEditorSheet*>(sheet)->controller = this;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view());
    sheet->setWindowTitle(m_titleText->text());
    sheet->resize(defaultSize);
    // Comes after the default size so that a usable stored size wins; it needs m_sheet, set above.
    applyStoredViewSize();
    sheet->open();
}

void CodeEditViewController::closeSheet(int result)
{
    if (auto* sheet = static_cast<CodeEditorSheet*>(m_sheet.data())) {
        // Must precede done, or a reject while closing would start cancelFormula again.
        sheet->closing = true;
        sheet->done(result);
    }
}

// --- Size and font ---

std::optional<QSize> CodeEditViewController::storedViewSize(const QVariant& stored, const QRect& available)
{
    // The minimum is tested before the cut to the screen: 479 by 900 gives none, while 1600 by
    // 1000 on a 1440 by 900 screen gives 1440 by 900.
    const auto rect = ScriptTextOperations::rectFromString(stored.toString());
    if (!rect || rect->width() < kSmallestUsefulSize.width() || rect->height() < kSmallestUsefulSize.height())
        return std::nullopt;
    // Only the size is used: a sheet sits on its window, and a size made on a larger screen
    // is cut to this one so the sheet stays whole on screen.
    QSize size = rect->size().toSize();
    // An invalid rectangle means the screen is unknown, and the stored size is then used uncut.
    if (available.isValid())
        size = size.boundedTo(available.size());
    return size;
}

void CodeEditViewController::applyStoredViewSize()
{
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults || !m_sheet)
        return;
    // A sheet with a parent is measured against the parent's screen; the primary screen serves one
    // without.
    const QScreen* screen = m_sheet->parentWidget() ? m_sheet->parentWidget()->screen()
                                                    : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (const auto size = storedViewSize(defaults->objectForKey(m_settings.viewSizeKey), available))
        m_sheet->resize(*size);
}

void CodeEditViewController::viewFrameDidChange()
{
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (!defaults)
        return;
    const QSize size = view()->size();
    // The view fills the sheet without margins, so its size can be given back to the sheet as it
    // is. The origin is always 0,0 because the reader uses the size alone.
    defaults->setObject(ScriptTextOperations::stringFromRect(QRectF(0, 0, size.width(), size.height())),
                        m_settings.viewSizeKey);
}

void CodeEditViewController::applyStoredFontSize()
{
    const auto document = databaseDocument();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    // Anything below the smallest readable size reads as that size.
    const int size = int(std::clamp<qint64>(defaults ? defaults->integerForKey(m_settings.fontSizeKey) : 0,
                                            kMinimumFontSize, kMaximumFontSize));
    {
        // Moving the slider would otherwise announce a change and could write the clamped value
        // back merely because the editor was opened.
        const QSignalBlocker block(m_fontSizeSlider);
        m_fontSizeSlider->setValue(size);
    }
    QFont font = codeView()->font();
    font.setPointSize(size);
    codeView()->setFont(font);
}

// Applies and stores the clamped size, so 50 is kept as 36. The slider is not moved here.
void CodeEditViewController::updateFontSize(int size)
{
    size = std::clamp(size, kMinimumFontSize, kMaximumFontSize);
    QFont font = codeView()->font();
    font.setPointSize(size);
    codeView()->setFont(font);
    if (const auto document = databaseDocument())
        if (const auto defaults = document->documentDefaults())
            defaults->setInteger(size, m_settings.fontSizeKey);
}

// --- The kind of result ---

void CodeEditViewController::updateResultType(int index)
{
    // A popup with nothing chosen has index -1, which is no kind of result. Other indexes are
    // stored as the return type itself, so the order of the popup's entries must match those
    // values.
    if (!m_field || index < 0)
        return;
    m_field->setFormulaReturnType(index);
    QVError error;
    if (!m_field->save(&error))
        presentFailure(m_settings.resultTypeNotSaved, error);
}

void CodeEditViewController::presentFailure(const QString& message, const QVError& error)
{
    AlertRequest request;
    request.style = AlertRequest::Critical;
    request.messageText = message;
    request.informativeText = error.description();
    request.sheetParent = alertParent();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

QWidget* CodeEditViewController::alertParent()
{
    // m_sheet becomes null by itself once the dialog is deleted, and alerts then attach to the
    // view.
    return m_sheet ? static_cast<QWidget*>(m_sheet) : view();
}
