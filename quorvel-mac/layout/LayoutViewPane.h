#pragma once

#include "mainwindow/workspace/WorkspacePanes.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class LayoutDisplayView;
class LayoutRuler;
class QScrollArea;
class QVSelection;

// The record pane while a layout tab is chosen: the canvas on its page in a scroll area with
// rulers, sized page x zoom. It makes the layout's items through the factory, shows the
// selected record through them, and switches between record and design mode with the
// document's "layout-inspector-visible". Registered with WorkspacePanes at launch.
class LayoutViewPane : public QObject, public WorkspaceLayoutPane
{
    Q_OBJECT
public:
    explicit LayoutViewPane(const WorkspacePaneContext& context);
    ~LayoutViewPane() override;

    static void registerPane();

    QWidget* paneView() override;
    QWidget* layoutDisplayView() override;
    LayoutDisplayView* canvas() const { return m_canvas; }

    void setTheLayout(const std::shared_ptr<QVFormLayout>& layout) override;
    void setSelection(const std::shared_ptr<QVSelection>& selection) override;
    void recordSelected(const std::shared_ptr<QVSelection>& selection) override;
    void stopEditing() override;
    void updateLayoutItemsEditState(bool editable) override;
    void cleanupLayoutItems() override;
    void setMagnification(double factor) override;
    void toggleRulers() override;
    void toggleTabOrders() override;
    // The alignment and sizing commands are not built yet: they stay disabled.
    bool canPerformItemCommand(const QString& action) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readDesignMode();
    void readRulers();
    std::shared_ptr<QVDatabaseDocument> document() const;

    std::weak_ptr<QVDatabaseDocument> m_document;
    QPointer<QObject> m_windowController;
    QPointer<QWidget> m_view;
    QScrollArea* m_scrollArea = nullptr;
    LayoutDisplayView* m_canvas = nullptr;
    LayoutRuler* m_horizontalRuler = nullptr;
    LayoutRuler* m_verticalRuler = nullptr;
    std::shared_ptr<QVFormLayout> m_layout;
};
