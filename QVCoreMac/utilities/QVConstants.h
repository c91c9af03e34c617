#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>
#include <QtGui/QColor>

#include <unicode/datefmt.h>
#include <unicode/numfmt.h>

// One entry of the text-encoding table.
struct QVEncodingOption
{
    QString label;     // shown to the user, localised
    quint64 encoding;  // stable encoding number; kQVAutomaticEncoding detects the encoding
    QString iconvName; // the name IcuSupport::decode/encode take
};

inline constexpr quint64 kQVAutomaticEncoding = ~quint64(0);

// The program's fixed vocabulary: folders and file names, option tables of the pop-up
// menus, the date and time formatter tables, colour-well swatches and the script template.
//
// Every table is built once, on first use, and kept for the life of the process (labels keep
// the language of that moment); building is safe under concurrent first use. Keys are what
// the model stores and are never translated; labels are.
class QVConstants
{
public:
    QVConstants() = delete;

    // --- Folders and files -------------------------------------------------------------
    // While the application setting "is-migrating-to-docstore" is on, the documents folder
    // operations point into the caches folder's "quorvel-migrate" (computed on every call);
    // otherwise into the Documents folder, found on the first call made while not migrating
    // and kept.
    static QString documentsFolderPath();
    static QString localDocumentsFolderPath();
    static QString applicationSupportFolderPath();
    static QUrl databaseDocumentsFolderURL(); // always the Documents folder
    static QUrl cachesFolderURL();
    static QString databaseFilePath(); // caches/quorvel-migrate/Quorvel_db.sqlite
    static QString backupsFolderPath();
    static QString encryptedDatabaseFilePath();
    static QString decryptedDatabaseFilePath();
    static QString audioRecordingsFolderPath();
    static QString photosFolderPath();
    static QString drawingsFolderPath();
    static QString shareFolderPath();
    static QString attachmentsFolderPath();
    static QString layoutMediaFolderPath();
    // The application setting that redirects the documents folder during a migration.
    static bool isMigratingToDocstore();

    // --- Option tables -------------------------------------------------------------------
    static const QMap<QString, QString>& localizedDatePeriodsMap(); // "$today" -> "Today"
    static const QStringList& validCheckMarkYesValues();
    static const QStringList& delimiterValues();
    static const QStringList& delimitersForDisplay();
    static const QStringList& lineEndingValues();
    static const QStringList& lineEndingsForDisplay();

    // A new list on every call.
    static QList<QVEncodingOption> allAvailableEncodings();
    // 0 when no label matches.
    static quint64 numberFromLocalizedStringEncodingName(const QString& label);
    // Empty when no label matches.
    static QString iconvEncodingNameFromLocalizedStringEncodingName(const QString& label);

    static const QStringList& alertRepeatOptions();
    static const QStringList& aggregateFunctions();
    static const QStringList& aggregateFunctionNames();
    static const QStringList& autoCapValues();
    static const QMap<QString, QString>& autoCapLabels();
    static const QMap<QString, QString>& autoCapValuesFromLabels();
    static const QStringList& supportedNumberFormatStyles();
    static const QStringList& supportedNumberFormatLabels();
    // The QVNumberFormatterStyle of a stored key; 0 for "none", "bytes", durations, unknown.
    static unsigned numberStyleFromString(const QString& key);
    // Each entry {"name": label, "value": stored key}.
    static const QVariantList& pickListDisplayModes();
    // Keys "(row,column)", 6 by 6.
    static const QMap<QString, QColor>& colourWellColours();
    // The starting text of a new script of an object with this name.
    static QString scriptTemplateForObject(const QString& objectName);

    // --- Date and time formatters ------------------------------------------------------------
    static const QStringList& supportedTimeFormatStrings(); // 15 keys
    static const QStringList& supportedDateFormatStrings(); // 29 keys
    // The 393 keys of the date-and-time table: each date key, a space and each time key,
    // except the three complete patterns, which stand alone.
    static const QStringList& supportedDateTimeFormatKeys();

    // The formatter of a key in the current locale and local time zone; null for a key that
    // is not in the table. Formatters are made lazily, per key, and belong to the calling
    // thread: use them on that thread only and never change them.
    //
    // A date-and-time key that joins a style name with a pattern writes both parts: the
    // locale's pattern for that style, a space, and the pattern ("Short HH:mm" gives the
    // short date followed by the 24-hour time).
    static const icu::DateFormat* supportedTimeFormatter(const QString& key);
    static const icu::DateFormat* supportedDateFormatter(const QString& key);
    static const icu::DateFormat* supportedDateTimeFormatter(const QString& key);

    // The decimal formatter of the formula engine: decimal style, the current locale, at most
    // 50 fraction digits. The calling thread's own; do not change it.
    static const icu::NumberFormat* decimalNumberFormatter();
};
