#pragma once

// The City of the first sample contact holding a long text (an imported file in one cell),
// written as an import writes it and reached by a user's click, in the record editor or on a
// layout made by the designer's drops.

#include "RealDisplayFixture.h"

#include "Watchdog.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "model/QVLayoutItem.h"
#include "widgets/QVTextField.h"

#include <QtWidgets/QApplication>

enum class CityPane { Editor, Layout };

class CityValueFixture : public RealDisplayFixture
{
protected:
    // `words` again and again, cut at `length` characters.
    static QString wordsOfLength(qsizetype length,
                                 const QString& words = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit "))
    {
        QString text;
        text.reserve(length);
        while (text.size() < length)
            text += words;
        text.truncate(length);
        return text;
    }

    // Writes `value` as the City of the first contact the way an import does: on the store's
    // own connection, outside the window, whose record changes under it.
    bool storeCity(const QString& value)
    {
        qvtest::WatchdogAllowance storing(240);
        auto stored = document->currentDatabase()->document(sample.contactIDs[0]);
        QVariantMap properties = stored->properties();
        QVariantMap values = properties.value(QStringLiteral("values")).toMap();
        values.insert(sample.cityID, value);
        properties.insert(QStringLiteral("values"), values);
        return stored->putProperties(properties) != nullptr;
    }

    // The City field of the first contact in `pane`, clicked by the user; null when it did not
    // take the focus.
    QVTextField* clickCity(CityPane pane)
    {
        if (pane == CityPane::Editor) {
            QLineEdit* edit = editorField(QStringLiteral("City"));
            if (!edit)
                return nullptr;
            input().click(edit);
        } else {
            LayoutDisplayView* canvas = layoutPane() ? layoutPane()->canvas() : nullptr;
            TextFieldLayoutItem* city = nullptr;
            for (LayoutItemView* item : canvas ? canvas->layoutItemViews()->rawItems() : QList<LayoutItemView*>())
                if (auto* text = dynamic_cast<TextFieldLayoutItem*>(item);
                    text && text->layoutItem() && text->layoutItem()->field() &&
                    text->layoutItem()->field()->documentID() == sample.cityID)
                    city = text;
            if (!city)
                return nullptr;
            const QRect local = canvas->canvasTransform().widgetRectForPage(city->bounds());
            if (!canvas->visibleRegion().contains(local.center()))
                return nullptr;
            input().click(canvas->mapToGlobal(local.center()));
        }
        input().settle(300);
        return qobject_cast<QVTextField*>(QApplication::focusWidget());
    }
};
