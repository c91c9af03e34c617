#pragma once

#include "base/QVBaseViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QRect;
class QSlider;
class QVError;
class QVField;
class QVSelection;

// What the formula and script editors share: each edits the code of a field (the script editor
// also a form's script) in a window-modal sheet, with a font size for the code and the field's
// kind of result, and keeps the font size and the sheet's size in the document's defaults under
// keys of its own. Main thread only.
class CodeEditViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    // Where an editor keeps its font size and sheet size, and what it says when the kind of
    // result could not be written.
    struct Settings
    {
        QString fontSizeKey;
        QString viewSizeKey;
        QString resultTypeNotSaved;
    };
    CodeEditViewController(Settings settings, QObject* parent);
    ~CodeEditViewController() override;

    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    void setSelection(const std::shared_ptr<QVSelection>& selection) { m_selection = selection; }
    std::shared_ptr<QVField> field() const { return m_field; }
    void setField(const std::shared_ptr<QVField>& field) { m_field = field; }

    QLabel* titleText() const { return m_titleText; }
    QComboBox* resultTypePopup() const { return m_resultTypePopup; }
    QSlider* fontSizeSlider() const { return m_fontSizeSlider; }
    QDialog* sheet() const { return m_sheet; }

    void updateFontSize(int size);
    // Writes the kind of result at once.
    virtual void updateResultType(int index);
    // Closing the sheet any way but through the editor (Escape, the window's close button)
    // comes here too.
    virtual void cancelFormula() = 0;

    // A stored sheet size text, read leniently: none when it is missing, unreadable, smaller
    // than the editor can be used at, or no longer fits on `available`.
    static std::optional<QSize> storedViewSize(const QVariant& stored, const QRect& available);

    static inline constexpr int kMinimumFontSize = 12;
    static inline constexpr int kMaximumFontSize = 36;

protected:
    // The smallest sheet the code can be worked in.
    static constexpr QSize kSmallestUsefulSize{480, 320};

    // The view the code is typed in: its font follows the size slider.
    virtual QWidget* codeView() const = 0;

    // A sheet on `window` (application-modal without one) that deletes itself, and the editor
    // with it, when it closes.
    static QDialog* makeSheet(QWidget* window, const QString& objectName);
    // Shows the editor's view in `sheet`, at the size last used when there is one.
    void openInSheet(QDialog* sheet, const QSize& defaultSize);
    // Closes the sheet without going through cancelFormula.
    void closeSheet(int result);
    // Sets the slider and the code's font to the stored font size.
    void applyStoredFontSize();
    void applyStoredViewSize();
    // The view was resized: its size is kept for the next sheet.
    void viewFrameDidChange();
    void presentFailure(const QString& message, const QVError& error);
    QWidget* alertParent();

    std::shared_ptr<QVSelection> m_selection;
    std::shared_ptr<QVField> m_field;
    // Set once the sheet shows; earlier sizes are the layout's, not the user's.
    bool m_sizeObserved = false;

    QLabel* m_titleText = nullptr;
    QComboBox* m_resultTypePopup = nullptr;
    QSlider* m_fontSizeSlider = nullptr;

private:
    Settings m_settings;
    QPointer<QDialog> m_sheet;
};
