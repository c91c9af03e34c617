#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

class QFileInfo;

// The widget-free decisions of the photo, file, audio and drawing rows of the record
// editor: row heights, what the audio row says, the file entries written, and which
// attached files may be handed to the desktop.
namespace MediaRowLogic {

// 320 with at least one photo, 65 without.
double photoRowHeight(int photoCount);

// A field of several files: 50 per file or alias plus 40, kept within 100 … 300. A field of
// one file: `singleHeight`.
double fileRowHeight(bool multiEnabled, int files, int aliases, double singleHeight);

// The drawing row: 285 for a drawing and 105 for a signature that has its picture, 45 for
// either without one.
double drawRowHeight(const QString& fieldType, bool hasImage);

struct AudioValue
{
    QString name;
    QString note;
    qint64 duration = 0;
    bool isDictionary = false;
};
// An audio value: a dictionary {"filename", "note", "duration"} or a bare name.
AudioValue audioValue(const QVariant& value);
// "duration: 2:05", with ", <note>" when the note is not blank.
QString audioText(const AudioValue& value);

// The entry of an attached file: "filename", "mimetype", "filesize", and "creationdate" and
// "modifieddate" (store date texts) when the file system gives them.
QVariantMap fileEntry(const QFileInfo& file);
// The list after attaching `entry`: in a field of one file it takes the place of the shown
// (first) entry; in a field of several it refreshes the entry of the same name, or is
// appended. `replaced` gets the name of the entry it took the place of, when another.
QVariantList listWithFileEntry(const QVariantList& list, const QVariantMap& entry,
                               bool multiEnabled, QString* replaced = nullptr);
// Whether an entry after the first of `entries` names the attachment `name`: the file an
// attached entry took the place of stays while one does.
bool namedAfterFirstEntry(const QVariantList& entries, const QString& name);

// The attachment name of a file `fileName` attached to a field whose value is `fieldEntries`:
// its own name, unless the record already holds an attachment of that name that no copy entry
// of this field names (another field's file or picture, which it would overwrite); then the
// first free name with "-1", "-2", … before the extension.
QString attachmentNameForFile(const QString& fileName, const QVariantList& fieldEntries,
                              const QStringList& attachmentNames);

// The plain name an attachment is written under outside the store: its last path component
// without folders, control characters or leading dots; "file" when nothing is left.
QString plainFileName(const QString& attachmentName);
// Whether a file of this name, stored type and content must not be handed to the desktop's
// default handler: programs, scripts, launchers and installers would run rather than open.
bool isRefusedForOpening(const QString& fileName, const QString& mimeType,
                         const QByteArray& content);

} // namespace MediaRowLogic
