// The random user's layout steps: a new layout of the contacts made in the designer one field at
// a time, fields of every kind in a seeded order to seeded places, and Tab or Shift+Tab walked through the fields of
// the last one made. Neither changes a record; the first adds only its layout and items to the
// contacts, the second changes no form, field or layout. Tab visits the fields as the page reads.
#include "RandomUser.h"
#include "RandomUserScreen.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/FieldLayoutItem.h"
#include "layoutitems/LayoutItemFactory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"

#include <QtWidgets/QApplication>

#include <algorithm>
#include <iostream>

using namespace randomscreen;

namespace {

// Whether Tab stops at the item: a field the keyboard reaches (a computed number does not).
bool isTabStop(const LayoutItemView* item)
{
    const auto* field = qobject_cast<const FieldLayoutItem*>(item);
    return field && field->field() && field->takesKeyboard();
}

} // namespace

QMap<QString, QVariantMap> RandomUserFixture::designSnapshot() const
{
    QMap<QString, QVariantMap> bodies;
    const auto db = document->currentDatabase();
    const QStringList prefixes{QVForm::staticModelClass().idPrefix(), QVField::staticModelClass().idPrefix(),
                               QVFormLayout::staticModelClass().idPrefix(),
                               QVLayoutItem::staticModelClass().idPrefix()};
    for (const auto& row : db->allDocuments()) {
        if (std::none_of(prefixes.cbegin(), prefixes.cend(),
                         [&](const QString& prefix) { return row.documentID.startsWith(prefix); }))
            continue;
        const auto stored = db->existingDocument(row.documentID);
        if (!stored)
            continue;
        QVariantMap body = stored->properties();
        // The store's own bookkeeping changes with every write, also of the same values.
        body.removeIf([](const auto& it) { return it.key().startsWith(u'_'); });
        bodies.insert(row.documentID, body);
    }
    return bodies;
}

QString RandomUserFixture::designChanges(const QMap<QString, QVariantMap>& before,
                                         const QMap<QString, QVariantMap>& after,
                                         const QString& newLayoutID) const
{
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const bool ours = !newLayoutID.isEmpty() &&
                          (it.key() == newLayoutID ||
                           it.value().value(QStringLiteral("layout")).toString() == newLayoutID ||
                           it.key() == sample.contactsID);
        if (ours || before.value(it.key()) == it.value())
            continue;
        if (!before.contains(it.key())) {
            changed << QStringLiteral("added ") + it.key().left(24);
            continue;
        }
        QStringList keys;
        const QVariantMap& was = before[it.key()];
        QStringList names = was.keys() + it.value().keys();
        names.removeDuplicates();
        for (const QString& key : names) {
            // An item without a name takes its field's when it is first drawn, and the next
            // save of the document writes it: the program's own naming, not a change of layout.
            if (key == u"name" && was.value(key).toString().isEmpty() &&
                it.value().value(QStringLiteral("field")).isValid() && !it.value().value(key).toString().isEmpty())
                continue;
            // A layout added numbers the form's layouts again in the order of their tabs.
            if (key == u"sortOrder" && !newLayoutID.isEmpty() &&
                it.key().startsWith(QVFormLayout::staticModelClass().idPrefix()) &&
                it.value().value(QStringLiteral("form")).toString() == sample.contactsID)
                continue;
            if (was.value(key) != it.value().value(key))
                keys << QStringLiteral("%1 %2 -> %3")
                            .arg(key, was.value(key).toString().left(30), it.value().value(key).toString().left(30));
        }
        if (keys.isEmpty())
            continue;
        changed << QStringLiteral("changed %1 (%2)").arg(it.key().left(24), keys.join(QStringLiteral("; ")));
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            changed << QStringLiteral("removed ") + it.key().left(24);
    return changed.isEmpty() ? QString()
                             : QStringLiteral("forms, fields or layouts the step did not aim at changed: ") +
                                   changed.join(QStringLiteral(", "));
}

bool RandomUserFixture::dropLayoutOneByOne(std::mt19937& rng, Target& target)
{
    const auto form = selection() ? selection()->selectedForm() : nullptr;
    if (!form || form->documentID() != sample.contactsID)
        return false;
    const auto designBefore = designSnapshot();
    const auto layout = newLayoutInDesigner();
    if (!layout)
        return false;
    QList<QList<QPointF>> grid = dropPlaces(2, 4);
    if (grid.isEmpty())
        grid = dropPlaces(1, 6);
    // Fields of every kind: those the keyboard reaches, a computed one and a table that it
    // passes over. Items a row high take the seeded places; taller ones (a note, a photo, a
    // grid of boxes, a table) go down the page below them, each under the one before, the view
    // scrolled to them.
    QStringList fields;
    for (const auto& field : form->fields())
        if (field->fieldType() != u"section")
            fields << field->documentID();
    std::shuffle(fields.begin(), fields.end(), rng);
    // The last row of places is where the tall ones begin: the page reaches it already.
    QList<std::pair<int, int>> places;
    for (int row = 0; row + 1 < grid.size(); ++row)
        for (int column = 0; column < grid[row].size(); ++column)
            places.append({row, column});
    std::shuffle(places.begin(), places.end(), rng);
    const int count = grid.isEmpty() ? 0 : between(rng, 3, 6);
    double below = grid.isEmpty() ? 0 : grid.last().first().y();
    int tall = 0;
    QList<FieldDrop> drops;
    QList<std::pair<std::pair<int, int>, QString>> placed;
    QStringList told;
    for (int k = 0, small = 0; k < count && k < fields.size(); ++k) {
        const auto field = form->fieldWithId(fields[k]);
        const auto described = LayoutItemFactory::describeNewItem(field.get(), {});
        const double height = described ? described->defaultSize.height() : 31;
        std::pair<int, int> place;
        QPointF page;
        if (height > 40) {
            place = {int(grid.size()) - 1 + tall++, 0};
            page = QPointF(grid.first().first().x(), below);
            below += height + 20;
        } else if (small < places.size()) {
            place = places[small++];
            page = grid[place.first][place.second];
        } else {
            continue;
        }
        drops.append({fields[k], page});
        placed.append({place, fields[k]});
        told << QStringLiteral("%1 %2,%3").arg(fieldName(fields[k])).arg(place.first).arg(place.second);
    }
    if (qEnvironmentVariableIsSet("QV_RANDOM_USER_VERBOSE"))
        std::cout << "[ DROPS    ] " << told.join(QStringLiteral(", ")).toStdString() << std::endl;
    // Where the canvas shows no room for the places, the new layout stays empty.
    const bool dropped = !drops.isEmpty() && dropFieldsOneByOne(drops);
    leaveDesigner();
    quiet();
    target.seenWhileActing = designChanges(designBefore, designSnapshot(), layout->documentID());
    if (!dropped) {
        // A drop that did not come up leaves a layout of some of the fields; no walk uses it.
        return true;
    }
    std::sort(placed.begin(), placed.end());
    m_oneByOne = {layout->documentID(), {}};
    for (const auto& [place, id] : placed)
        m_oneByOne.readingOrder << id;
    return true;
}

bool RandomUserFixture::tabThroughOneByOneLayout(std::mt19937& rng, Target& target)
{
    if (m_oneByOne.layoutID.isEmpty() || !showLayout(m_oneByOne.layoutID))
        return false;
    LayoutDisplayView* canvas = layoutPane()->canvas();
    const QList<LayoutItemView*> items = canvas->layoutItemViews()->rawItems();
    const auto itemOf = [&](const QString& id) -> LayoutItemView* {
        for (LayoutItemView* item : items)
            if (fieldOf(item) && fieldOf(item)->documentID() == id)
                return item;
        return nullptr;
    };
    QStringList stops;
    for (const QString& id : m_oneByOne.readingOrder)
        if (isTabStop(itemOf(id)))
            stops << id;
    // The walk starts with a click into a typed field the canvas shows.
    QStringList starts;
    for (const QString& id : stops) {
        LayoutItemView* item = itemOf(id);
        const QPointF page(item->bounds().left() + 8, item->bounds().center().y());
        const QPoint at = canvas->canvasTransform().pageToWidget(page).toPoint();
        if (takesTypedValue(fieldOf(item)) && visibleRect(canvas, qvWindow()).contains(at))
            starts << id;
    }
    if (starts.isEmpty())
        return false;
    const auto designBefore = designSnapshot();
    const QString start = starts[between(rng, 0, int(starts.size()) - 1)];
    LayoutItemView* first = itemOf(start);
    clickAt(canvas->mapToGlobal(
        canvas->canvasTransform().pageToWidget(QPointF(first->bounds().left() + 8, first->bounds().center().y())).toPoint()));
    const auto focused = [&]() -> QString {
        QWidget* focus = QApplication::focusWidget();
        for (LayoutItemView* item : items) {
            QWidget* control = item->primaryControl();
            if (control && focus && (control == focus || control->isAncestorOf(focus)) && fieldOf(item))
                return fieldOf(item)->documentID();
        }
        return {};
    };
    const bool back = between(rng, 0, 1) == 1;
    const int tabs = between(rng, 1, int(stops.size()) + 1);
    if (qEnvironmentVariableIsSet("QV_RANDOM_USER_VERBOSE"))
        std::cout << "[ TABS     ] " << tabs << (back ? " Shift+Tab" : " Tab") << " from "
                  << fieldName(start).toStdString() << std::endl;
    qsizetype at = stops.indexOf(start);
    QString seen = focused() == start ? QString()
                                      : QStringLiteral("a click into %1 left the focus in %2")
                                            .arg(fieldName(start), fieldName(focused()));
    for (int k = 0; k < tabs && seen.isEmpty(); ++k) {
        press(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        at = ((at + (back ? -1 : 1)) % stops.size() + stops.size()) % stops.size();
        if (focused() != stops[at])
            seen = QStringLiteral("%1 %2 went to %3, not to %4 as the page reads")
                       .arg(back ? u"Shift+Tab" : u"Tab")
                       .arg(k + 1)
                       .arg(focused().isEmpty() ? QStringLiteral("no field") : fieldName(focused()),
                            fieldName(stops[at]));
    }
    quiet();
    if (seen.isEmpty())
        seen = designChanges(designBefore, designSnapshot(), QString());
    target.seenWhileActing = seen;
    return true;
}
