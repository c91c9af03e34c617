#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>

// Field types as the previous major version knew them. Its stores have 23 field types: no
// script, signature or table fields, which came later.
class Field
{
public:
    Field() = delete;

    // Type key to display name, localized once and kept for the process.
    static const QMap<QString, QString>& fieldTypeNames();
};
