#pragma once

#include <QtCore/QUrl>

class DatabasesListViewController;

// Told by a list of what the user does in it. Every operation is optional.
class DatabaseListViewDelegate
{
public:
    virtual ~DatabaseListViewDelegate() = default;
    // The selection changed; an empty URL when nothing is selected.
    virtual void didSelectDatabaseFile(DatabasesListViewController* list, const QUrl& url)
    {
        Q_UNUSED(list);
        Q_UNUSED(url);
    }
    virtual void didShowInfoForDatabaseFile(DatabasesListViewController* list, const QUrl& url)
    {
        Q_UNUSED(list);
        Q_UNUSED(url);
    }
    // A sub-folder is about to be entered.
    virtual void didDoubleClickDatabaseFile(DatabasesListViewController* list, const QUrl& url)
    {
        Q_UNUSED(list);
        Q_UNUSED(url);
    }
};
