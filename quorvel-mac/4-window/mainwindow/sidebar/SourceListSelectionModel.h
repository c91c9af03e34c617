#pragma once

#include "mainwindow/sidebar/SourceListItem.h"

#include <QtCore/QItemSelectionModel>

#include <functional>

// The sidebar's selection: categories are never selected, and a selection of several rows
// holds saved searches or folders of one form, or one form alone. Before every change of the
// selection, by the user or by code, `aboutToChange` runs once; a call that changes nothing
// does not count.
class SourceListSelectionModel : public QItemSelectionModel
{
    Q_OBJECT
public:
    explicit SourceListSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    std::function<void()> aboutToChange;

    // Whether `proposed` may join `selected` (extending) or replace it.
    static bool canSelect(const QList<const SourceListItem*>& selected,
                          const SourceListItem& proposed, bool extending);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
};
