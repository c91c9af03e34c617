#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <memory>

#include "printing/labels/QVLabelPreview.h"

class QVDatabaseDocument;
class QVFormLayout;
class QWidget;

// Told when the user confirms the edited label sheet.
class LabelEditDelegate
{
public:
    virtual ~LabelEditDelegate() = default;
    virtual void didEditLabelLayout(QVFormLayout& layout) = 0;
};

// Edits a layout's label sheet by hand: paper (standard sizes or a custom one), unit, label
// size, margins, gaps, corner radius and the labels across and down, with a live preview.
// Edits go to the layout at once; confirming writes the size description and tells the
// delegate. A layout's unit is kept as "mm" or "inches" only; choosing the other unit converts
// every length so the sheet keeps its size.
class LabelEditViewController : public QObject
{
    Q_OBJECT
public:
    // The paper menu's sizes in points, in menu order; the item after them is "Other".
    static const QStringList& paperSizes();
    static QStringList paperTitles();

    explicit LabelEditViewController(QObject* parent = nullptr);
    ~LabelEditViewController() override;

    void setTheLayout(std::shared_ptr<QVFormLayout> layout) { m_theLayout = std::move(layout); }
    std::shared_ptr<QVFormLayout> theLayout() const { return m_theLayout; }
    void setDatabaseDocument(const std::weak_ptr<QVDatabaseDocument>& document) { m_document = document; }
    void setDelegate(LabelEditDelegate* delegate) { m_delegate = delegate; }

    // Built on first use; the controller owns it.
    QWidget* view();

    // The paper menu's action (index into the menu).
    void switchPaper(int index);
    // The units menu's action: 0 inches, 1 millimetres.
    void switchUnits(int index);
    // The confirm action.
    void saveLabel();

    QComboBox* paperMenu() const { return m_paperMenu; }
    QComboBox* unitsMenu() const { return m_unitsMenu; }
    QDoubleSpinBox* paperWidthField() const { return m_paperWidth; }
    QDoubleSpinBox* paperHeightField() const { return m_paperHeight; }
    QDoubleSpinBox* lengthField(const QString& key) const;
    QSpinBox* countField(const QString& key) const;
    QVLabelPreview* labelPreview() const { return m_labelPreview; }

private:
    void viewDidLoad();
    void syncFields();
    void labelPreviewChanged();

    std::shared_ptr<QVFormLayout> m_theLayout;
    std::weak_ptr<QVDatabaseDocument> m_document;
    LabelEditDelegate* m_delegate = nullptr;
    bool m_syncing = false;

    QPointer<QWidget> m_view;
    QPointer<QComboBox> m_paperMenu;
    QPointer<QComboBox> m_unitsMenu;
    QPointer<QDoubleSpinBox> m_paperWidth;
    QPointer<QDoubleSpinBox> m_paperHeight;
    QList<std::pair<QString, QPointer<QDoubleSpinBox>>> m_lengths;
    QList<std::pair<QString, QPointer<QSpinBox>>> m_counts;
    QPointer<QVLabelPreview> m_labelPreview;
    QPointer<QPushButton> m_saveButton;
    QMetaObject::Connection m_observation;
};
