// The random user's steps on the forms list: a click on the chosen form followed at once by
// New Record and typing, and left and right clicks on category rows; and the check after every
// step that no form was renamed, added or removed, and that the row a step had to keep chosen
// still is.
#include "RandomUser.h"
#include "RandomUserHands.h"
#include "RandomUserScreen.h"

#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SourceListModel.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

using namespace randomscreen;

namespace {

// The rows of `kind` the outline shows on screen.
QList<QModelIndex> shownRows(const QVOutlineView* outline, SourceListItem::Kind kind)
{
    QList<QModelIndex> rows;
    const QAbstractItemModel* model = outline->model();
    QList<QModelIndex> pending{QModelIndex()};
    const QRect viewport = outline->viewport()->rect();
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeFirst();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            const QRect rect = outline->visualRect(index);
            if (index.data(SourceListModel::KindRole).toInt() == int(kind) && !rect.isEmpty() &&
                viewport.contains(rect.center()))
                rows << index;
            if (outline->isExpanded(index))
                pending << index;
        }
    }
    return rows;
}

bool renameOpenIn(const QVOutlineView* outline)
{
    for (const QLineEdit* edit : outline->viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible())
            return true;
    return false;
}

} // namespace

QString RandomUserFixture::chosenSidebarRow() const
{
    QVOutlineView* outline = sidebar() ? sidebar()->oOutlineView() : nullptr;
    const QModelIndexList rows =
        outline && outline->selectionModel() ? outline->selectionModel()->selectedRows()
                                             : QModelIndexList();
    return rows.size() == 1 ? rows.first().data(SourceListModel::IdRole).toString() : QString();
}

bool RandomUserFixture::clickChosenFormThenNewRecord(std::mt19937& rng, Target& target)
{
    QVOutlineView* outline = sidebar() ? sidebar()->oOutlineView() : nullptr;
    const QString chosen = chosenSidebarRow();
    if (!outline || !onScreen(outline, qvWindow()) || chosen.isEmpty())
        return false;
    const QModelIndex row = sidebar()->model()->indexForId(chosen);
    if (row.data(SourceListModel::KindRole).toInt() != int(SourceListItem::Kind::Form) ||
        row.data(SourceListModel::IsPseudoRole).toBool())
        return false;
    // New Record types into the record editor; a layout or the grid takes the keys elsewhere.
    if (!showRecordEditor())
        return false;
    const QRect rect = outline->visualRect(row);
    if (rect.isEmpty() || !outline->viewport()->rect().contains(rect.center()))
        return false;
    target.kind = Target::NewRecord;
    target.keepsChosen = chosen;
    target.typed = randomWord(rng);
    clickAt(outline->viewport()->mapToGlobal(rect.center()));
    // At once, and at a person's pace, so the keys go on past the double-click interval.
    randomhands::key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    for (const QChar c : target.typed) {
        randomhands::type(QString(c));
        QTest::qWait(40);
    }
    randomhands::key(Qt::Key_Tab);
    quiet(QApplication::doubleClickInterval() + 200);
    return true;
}

bool RandomUserFixture::clickCategoryRow(std::mt19937& rng, Target& target)
{
    QVOutlineView* outline = sidebar() ? sidebar()->oOutlineView() : nullptr;
    if (!outline || !onScreen(outline, qvWindow()))
        return false;
    const QList<QModelIndex> categories = shownRows(outline, SourceListItem::Kind::Category);
    if (categories.isEmpty())
        return false;
    const QModelIndex row = categories[between(rng, 0, int(categories.size()) - 1)];
    const QRect rect = outline->visualRect(row);
    // Clear of the disclosure triangle, which opens or closes the category.
    const QPoint at = outline->viewport()->mapToGlobal(
        QPoint(std::max(rect.center().x(), outline->disclosureRect(row).right() + 12),
               rect.center().y()));
    target.keepsChosen = chosenSidebarRow();
    if (between(rng, 0, 1) == 0) {
        clickAt(at);
    } else {
        // No menu is expected; should one open, it is closed and reported.
        input().clickThen(
            at,
            [&] {
                quiet();
                if (QWidget* popup = QApplication::activePopupWidget()) {
                    target.seenWhileActing =
                        QStringLiteral("a right click on the category row %1 opened a %2")
                            .arg(row.data().toString(),
                                 QLatin1String(popup->metaObject()->className()));
                    press(Qt::Key_Escape);
                }
            },
            Qt::RightButton);
    }
    quiet(QApplication::doubleClickInterval() + 100);
    return true;
}

QMap<QString, QString> RandomUserFixture::formNames() const
{
    QMap<QString, QString> names;
    const QString prefix = QVForm::staticModelClass().idPrefix();
    for (const auto& row : document->currentDatabase()->allDocuments())
        if (row.documentID.startsWith(prefix))
            names.insert(row.documentID,
                         storedBody(row.documentID).value(QStringLiteral("name")).toString());
    return names;
}

QString RandomUserFixture::checkForms(const Target& target, const QMap<QString, QString>& before) const
{
    QStringList wrong;
    const QMap<QString, QString> after = formNames();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            wrong << QStringLiteral("form \"%1\" was removed").arg(it.value());
        else if (after[it.key()] != it.value())
            wrong << QStringLiteral("form \"%1\" was renamed \"%2\"").arg(it.value(), after[it.key()]);
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            wrong << QStringLiteral("form \"%1\" was added").arg(it.value());
    QVOutlineView* outline = sidebar() ? sidebar()->oOutlineView() : nullptr;
    if (outline && renameOpenIn(outline))
        wrong << QStringLiteral("a rename is open in the forms list");
    if (!target.keepsChosen.isEmpty() && chosenSidebarRow() != target.keepsChosen)
        wrong << QStringLiteral("the forms list chose %1 instead of %2")
                     .arg(chosenSidebarRow().isEmpty() ? QStringLiteral("nothing")
                                                       : chosenSidebarRow().right(6),
                          target.keepsChosen.right(6));
    return wrong.join(QStringLiteral("; "));
}
