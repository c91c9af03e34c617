#pragma once

#include "foundation/QVError.h"
#include "base/TemplateImport.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtGui/QFont>

#include <memory>
#include <optional>

class QVCategory;
class QVField;
class QVForm;
class QVFormEntry;
class QVFormLayout;
class QVLayoutItem;
class QVPickList;
class QXmlStreamAttributes;
namespace docstore {
class Model;
class ModelFactory;
}

// Turns a template package of the other desktop database ("Contents/Resources/Template.xml"
// with its "data" and "media" folders) into forms, fields, pick lists, layouts, icons and
// records of the open document. One object performs one import, synchronously, on the thread
// that owns `database`; every write happens inside one transaction that commits only when the
// whole template was read, every save succeeded and nobody cancelled.
//
// The template is read as a stream of start and end tags (BentoImporter+Template.cpp, the
// form views in BentoImporter+Layouts.cpp); at the end of each domain its records file is
// read (BentoImporter+Records.cpp) and the media it names are copied (BentoImporter+Media.cpp).
// Every name the package gives is resolved inside its resources folder: a name that leads out
// of it (through "..", an absolute path or a symbolic link) fails the import.
class BentoImporter : public BentoTemplateImporter
{
public:
    // Errors of this importer.
    static inline const QString errorDomain = QStringLiteral("com.quorvel.bento.import.error");
    static constexpr int errorCode = 262;

    BentoImporter();
    ~BentoImporter() override;

    QString importBentoFileAtURL(const QUrl& templateXML, const QString& templateName,
                                 const std::shared_ptr<docstore::Database>& database,
                                 const std::shared_ptr<qv::Progress>& progress,
                                 QVError* error) override;

    // The progress step for a records file of `rows` rows: 1, 10, 50 or 100.
    static int progressStepForRowCount(qsizetype rows);

private:
    using FieldPtr = std::shared_ptr<QVField>;
    using FormPtr = std::shared_ptr<QVForm>;
    using RecordPtr = std::shared_ptr<QVFormEntry>;

    // Related-records cells, linked once every records file has been read: a target that
    // no records file lists is not made, and its links are dropped.
    struct PendingLinks
    {
        RecordPtr record;
        FieldPtr field;
        FormPtr form;
        QStringList targets;
    };

    // Where a name from the package leads.
    enum class Resolution
    {
        Found,   // an existing regular file inside the resources folder
        Missing, // nothing readable there
        Outside, // out of the resources folder: the import fails
    };

    // --- Driver (BentoImporter.cpp) ---
    bool runParse();
    // Stops the parse with "Failed to convert template." and `reason` (the first one wins).
    void fail(const QString& reason = {});
    bool stopped() const { return m_failed || m_invalidVersion || cancelImport; }
    template <class T>
    std::shared_ptr<T> newModel();
    bool saveModel(const std::shared_ptr<docstore::Model>& model);
    void discardImportedModels();

    // --- Template (BentoImporter+Template.cpp) ---
    void startElement(const QString& name, const QXmlStreamAttributes& attributes);
    void endElement(const QString& name);
    void checkVersion(const QXmlStreamAttributes& attributes);
    void startLibrary(const QXmlStreamAttributes& attributes);
    void startDomain(const QXmlStreamAttributes& attributes);
    void endDomain();
    void startField(const QXmlStreamAttributes& attributes);
    void endField();
    void makePickList(const FieldPtr& field, const QXmlStreamAttributes& attributes);
    void endBento();
    void loadPickLists();
    QString convertedFormula(const FieldPtr& field) const;
    bool inDomain() const { return m_isDomainNode || m_isTableDomainNode; }

    // --- Layouts (BentoImporter+Layouts.cpp) ---
    void startPresentation(const QXmlStreamAttributes& attributes);
    void startPresentationCell(const QXmlStreamAttributes& attributes);
    void startSetting(const QXmlStreamAttributes& attributes);
    void appendLayoutItem(const std::shared_ptr<QVLayoutItem>& item);
    // The font of field labels: "Helvetica-Bold" at the regular control size, else the bold
    // system font of that size.
    static QFont defaultLabelFont();

    // --- Records (BentoImporter+Records.cpp) ---
    void readRecordsFile();
    bool parseBentoRecord(const QJsonArray& cells, const RecordPtr& record,
                          const QStringList& bentoFieldNames);
    void setCellValue(const QJsonValue& cell, const RecordPtr& record, const FieldPtr& field);
    bool importAddressCell(const QJsonValue& cell, const QString& addressName,
                           const RecordPtr& record);
    bool importLinks(const PendingLinks& links);
    RecordPtr recordForBentoIdentifier(const QString& identifier);

    // --- Media (BentoImporter+Media.cpp) ---
    Resolution resolveInResources(const QString& relativePath, QString* path);
    // A package file attached to a record: the name it got and its type.
    struct AttachedFile
    {
        QString name;
        QString mimeType;
    };
    // Attaches the file at `path` under the first name the record does not hold yet; fails
    // the import and gives none when the record refuses it.
    std::optional<AttachedFile> attachPackageFile(const RecordPtr& record, const QString& path);
    bool copyBentoPhotoAtPath(const QJsonValue& cell, const RecordPtr& record,
                              const FieldPtr& field);
    bool copyFileAttachments(const QJsonArray& identifiers, const FieldPtr& field,
                             const RecordPtr& record);
    // The rows of a file list by entry identifier, read once per import.
    const QHash<QString, QJsonArray>* fileListRows(const QString& relativePath);
    void setFormIcon(const FormPtr& form);

    // --- State of one import ---
    std::shared_ptr<docstore::Database> m_database;
    std::shared_ptr<docstore::ModelFactory> m_factory;
    std::shared_ptr<qv::Progress> m_progress;
    QString m_templateName;
    QString m_resourcesRoot; // canonical path of the folder holding Template.xml
    // Every model the import made: after a rollback their changes are dropped, so that no
    // later save of this connection writes them.
    QList<std::shared_ptr<docstore::Model>> m_created;
    bool m_invalidVersion = false;
    bool m_failed = false;
    bool m_saveSuccess = false;
    QString m_failureReason;
    QFont m_labelFont;

    QList<std::shared_ptr<QVPickList>> m_pickLists;
    QHash<QString, FormPtr> m_formsMap;         // domain ID -> form
    QHash<QString, QString> m_collectionsMap;   // collection ID -> name
    QHash<QString, FieldPtr> m_fieldsMap;       // field name -> field (one library)
    // Address field name -> "title" and, per entry label, its part fields (one library).
    struct AddressField
    {
        QString title;
        QHash<QString, FieldPtr> parts; // "<entry label>\n<part key>" -> field
    };
    QHash<QString, AddressField> m_addressFields;
    QHash<QString, FieldPtr> m_tableFieldsMap;  // row domain ID -> table field
    QHash<QString, std::shared_ptr<docstore::Model>> m_keyMapper;
    QHash<QString, QString> m_recordKeyMapper;  // record identifier -> document identifier
    QHash<QString, RecordPtr> m_parentRecordKeyMapper;
    QHash<const QVField*, QString> m_linkToFormIds;
    QHash<const QVField*, QString> m_fileListPaths; // file-list field -> its list's path
    QHash<QString, QHash<QString, QJsonArray>> m_fileLists;
    QList<PendingLinks> m_pendingLinks;
    QSet<QString> m_listedRecords; // record identifiers read as rows

    FormPtr m_form;
    QString m_formName;
    FieldPtr m_field;
    FieldPtr m_tableField;
    std::shared_ptr<QVFormLayout> m_layout;
    std::shared_ptr<QVLayoutItem> m_imageLayoutItem;
    std::shared_ptr<QVLayoutItem> m_textLayoutItem;
    std::shared_ptr<QVLayoutItem> m_lineLayoutItem;
    RecordPtr m_record;
    QString m_recordsFile;
    QString m_recordsFileWithoutDomainID;

    bool m_isLibraryNode = false;
    bool m_isDomainNode = false;
    bool m_isTableDomainNode = false;
    bool m_isCollection = false;
    bool m_isViewsNode = false;
    bool m_isSubViewsNode = false;
    bool m_isPresentationNode = false;
    bool m_isMediaBoxNode = false;
    bool m_isTextNode = false;
};
