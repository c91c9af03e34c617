#pragma once

#include <QtCore/QString>

#include <optional>

class QVFormEntry;

// Hands an attached file to the desktop's application for it, from a private copy: a fresh
// folder of this run per open, the file under its plain base name, read-only and never
// executable. Programs, scripts and launchers are refused. Used by the file row and the
// layout's file item.
namespace AttachmentCopyOpener {

struct Failure
{
    QString title;
    QString details;
};

// None when the file was handed over; otherwise what to tell the user.
std::optional<Failure> openAttachment(QVFormEntry& record, const QString& name);

} // namespace AttachmentCopyOpener
