#pragma once

// Helpers shared by the spreadsheet readers and writers; not part of the library's interface.

#include "formats/ZipPackage.h"

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include <optional>
#include <pugixml.hpp>

namespace spreadsheet {

extern const QString kDomain;

// Sets the error of a sheet that would expand past SpreadsheetWriter::kMaxCells; false.
bool tooManyCells(QVError* error);

// The whole file, refused above `limit` bytes.
std::optional<QByteArray> readFile(const QUrl& url, qint64 limit, QVError* error);
// Replaces the destination atomically; on failure nothing is left behind.
bool saveAtomically(const QUrl& url, const QByteArray& data, QVError* error);
// The entries of a template package of the application's resources ("Template", "xlsx").
std::optional<QList<ZipPackage::Entry>> templatePackageEntries(const QString& name,
                                                               const QString& extension,
                                                               QVError* error);

// A document starting with <?xml version="1.0" encoding="UTF-8" standalone="yes"?>.
void addDeclaration(pugi::xml_document& document);
// Pretty-printed UTF-8.
QByteArray serialize(const pugi::xml_document& document);
// Pretty-printed UTF-8 with `content` in place of the comment <!--content--> (rows written by
// hand, so that no indentation ever lands inside a text).
QByteArray serializeWith(const pugi::xml_document& document, const QByteArray& content);
// A value as the text the text-only writers write: dates as ISO 8601, anything else as its
// string form, unescaped.
QString plainText(const QVariant& value);
// A date cell as spreadsheet files keep it, in local time and without a zone: the calendar
// date of a QDate ("1990-03-15"), the local date and time of a QDateTime
// ("1990-03-15T13:45:00", with ".zzz" only when it has milliseconds). None for any other
// value and for dates outside the years 1 to 9999, which those files cannot hold.
struct LocalDate
{
    QString iso;
    bool hasTime = false;
};
std::optional<LocalDate> localDateOf(const QVariant& value);
// Parses without expanding entities (pugixml never reads a DTD); text kept as written.
bool parse(pugi::xml_document& document, const QByteArray& data, QVError* error,
           const QString& partName);

// The text of a cell value: dates as ISO 8601, everything else as its string form, with
// characters XML cannot carry replaced by U+FFFD.
QString cellText(const QVariant& value);
QString xmlSafe(const QString& text);
std::string utf8(const QString& text);
QString fromUtf8(const char* text);

// How element text is escaped beyond XML's markup characters. Both write a carriage return
// as "&#13;", which a parser keeps (a raw one would read back as a line feed).
enum class TextEscape {
    // XLSX: characters XML 1.0 cannot carry (controls, lone surrogates, U+FFFE, U+FFFF) as
    // "_xHHHH_", and a literal "_xHHHH_" text with its underscore escaped so it stays literal.
    Xlsx,
    // Plain XML 1.0: such characters become U+FFFD and are counted.
    Xml10,
};
// Appends `text` as UTF-8 element content; `replaced` counts what Xml10 could not carry.
void appendEscaped(QByteArray& out, QStringView text, TextEscape mode, qint64* replaced = nullptr);
// Undoes the XLSX escapes ("_x000D_" → CR, "_x005F_" → "_").
QString unescapeXlsx(const QString& text);
// True for a character XML 1.0 cannot carry at index i (a pair counts as one character).
bool xmlCannotCarry(QStringView text, qsizetype i);

// The name without its namespace prefix ("x:row" → "row").
const char* localName(const pugi::xml_node& node);
pugi::xml_node child(const pugi::xml_node& node, const char* local);
pugi::xml_attribute attribute(const pugi::xml_node& node, const char* local);

} // namespace spreadsheet
