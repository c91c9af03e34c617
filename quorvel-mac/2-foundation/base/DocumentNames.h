#pragma once

#include <QtCore/QString>

// The rules for names the user types for documents and folders in the documents folder: the
// browser's sheets and the migration's new document apply the same ones.
namespace DocumentNames {

// What became of a name the user typed.
struct NameCheck
{
    QString fileName; // the name on disk, without extension; empty when refused or blank
    QString error;    // why it was refused; empty for a blank entry, which does nothing
    bool isBlank() const { return fileName.isEmpty() && error.isEmpty(); }
};
enum class NameKind
{
    Document,
    Duplicate, // a document name less any extension the user typed
    Folder
};
// ':' becomes '-', '/' becomes ':' (shown as a slash again); ".", "..", a leading '.', and a
// folder named like a package are refused, as is a name too long for the file system.
NameCheck checkName(const QString& entered, NameKind kind);

} // namespace DocumentNames
