#pragma once

// A layout shown on a real display, and the canvas's page geometry on the screen.
#include "RealDisplayFixture.h"

#include "docstore/Document.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/FieldLayoutItem.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "widgets/QVTabBar.h"

#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

class LayoutRows : public RealDisplayFixture
{
protected:
    // A stored item of `objectType` showing `field` (none for a drawing object) at `bounds`,
    // put at `position` of the layout's items (0 is the front).
    std::shared_ptr<QVLayoutItem> addItem(const std::shared_ptr<QVFormLayout>& layout,
                                          const QString& objectType,
                                          const std::shared_ptr<QVField>& field,
                                          const QRectF& bounds, qsizetype position = -1)
    {
        auto item = document->modelFactory()->newModel<QVLayoutItem>();
        item->setObjectType(objectType);
        if (field) {
            item->setField(field);
            item->setName(field->name());
        } else {
            item->setName(objectType);
        }
        item->setBounds(bounds);
        item->setLayout(layout);
        const qsizetype at = position < 0 ? layout->layoutItems().size() : position;
        layout->insertObject(item, at);
        for (qsizetype i = 0; i < layout->layoutItems().size(); ++i)
            layout->layoutItems().at(i)->setSortOrder(double(i));
        return item;
    }

    // Stores `layout` as the contacts' last one and shows it as a user does, in record mode.
    bool showNewLayout(const std::shared_ptr<QVFormLayout>& layout)
    {
        return storeAndShowContactsLayout(layout);
    }

    LayoutDisplayView* canvas() const { return layoutPane() ? layoutPane()->canvas() : nullptr; }

    // The on-screen point of the page point `page` of the canvas.
    QPoint globalOfPage(const QPointF& page) const
    {
        return canvas()->mapToGlobal(canvas()->canvasTransform().pageToWidget(page).toPoint());
    }
    QRect globalRectOfPage(const QRectF& page) const
    {
        const QRect local = canvas()->canvasTransform().widgetRectForPage(page);
        return QRect(canvas()->mapToGlobal(local.topLeft()), local.size());
    }

    // Clicks the layout inspector's toolbar button until the canvas is in design mode or not.
    bool setDesigning(bool designing)
    {
        if (canvas()->isDesignMode() == designing)
            return true;
        input().click(window()->layoutInspectorButton());
        if (!waitFor([&] { return canvas() && canvas()->isDesignMode() == designing; }))
            return false;
        // The inspector opening or closing beside the canvas moves the page a moment later; a
        // user clicks an item where it is drawn once it stays put.
        QPoint was(-1, -1);
        return waitFor([&] {
            const QPoint corner = globalOfPage(QPointF(0, 0));
            const bool still = corner == was;
            was = corner;
            if (!still)
                input().settle(150);
            return still;
        });
    }

    // The record's stored value of a field.
    QVariant storedValue(const QString& recordID, const QString& fieldID) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap().value(fieldID);
    }

    // What the screen shows now in `global`.
    static QImage screenAt(const QRect& global)
    {
        QCoreApplication::processEvents();
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // The canvas's shown child widgets (live controls).
    QList<QWidget*> shownControls() const
    {
        QList<QWidget*> shown;
        for (QWidget* w : canvas()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                shown.append(w);
        return shown;
    }
};
