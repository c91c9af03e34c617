#pragma once

#include <QtCore/QVariantMap>

class QFileInfo;

// Adds what the entry of an attached file tells of the file itself: "filesize", and
// "creationdate" and "modifieddate" as stored date texts when the file system gives them.
void insertFileEntryAttributes(QVariantMap& entry, const QFileInfo& file);
