#pragma once

#include <QtCore/QString>

#include <optional>

class QVFormEntry;

// Hands an attached file to the desktop's application for it, from a private copy: a fresh
// folder of this run per open, the file under its plain base name, writable by its owner
// only (so its edits can be brought back) and never executable. Programs, scripts and launchers are refused. Used by the file row and the
// layout's file item.
namespace AttachmentCopyOpener {

struct Failure
{
    QString title;
    QString details;
};

// None when the file was handed over (its private copy's path in `openedPath`); otherwise
// what to tell the user.
std::optional<Failure> openAttachment(QVFormEntry& record, const QString& name,
                                      QString* openedPath = nullptr);

} // namespace AttachmentCopyOpener
