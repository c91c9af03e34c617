#pragma once

#include "model/QVBaseModel.h"
#include "model/UniformStyledText.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

class QImageReader;
class QTextDocument;
class QVField;
class QVForm;
class QVFormEntry;
class QVLinkRecord;

namespace qv {
class DispatchQueue;
} // namespace qv

// Releases an image source of QVFormEntry together with the buffer it reads.
struct QVImageSourceDeleter
{
    void operator()(QImageReader* reader) const;
};
using QVImageSource = std::unique_ptr<QImageReader, QVImageSourceDeleter>;

// A record of a form, or a sub-record of a table field. Identifiers "rec-…"; its "type" is the
// owning form's identifier (a table field's for a sub-record), so records are never resolved
// through the factory's type map: readers ask this class for the model. The creator sets
// "type" and "form" (and "tableField", "parentRecord" for a sub-record) before the first save.
//
// The field values live in one stored dictionary, `values`, keyed by field identifier; a note
// field may carry its styled text beside the plain text under "<field identifier>-attr". Writes
// change the record in memory only and post nothing: callers recompute dependent calculations
// and save.
//
// The implementation is split by concern: QVFormEntry.cpp (keys, stamping, save, description),
// QVFormEntry+Values.cpp (reading and writing values), QVFormEntry+StyledText.cpp (styled notes),
// QVFormEntry+Calculation.cpp (recomputing formula results), QVFormEntry+Links.cpp (linked
// records).
class QVFormEntry : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // The record stored under `documentID` in the factory's database; null when there is none.
    // The link that opens a record in the program: "quorvelz://record/view/<document>/<form>/
    // <record>". Scripts hand it out, the Copy Record Link command copies it, and calendar
    // events and reminders carry it.
    static QString recordViewLink(const QString& documentID, const QString& formID,
                                  const QString& recordID);
    static std::shared_ptr<QVFormEntry> recordForDocumentID(docstore::ModelFactory& factory,
                                                            const QString& documentID);

    // --- Stored keys ---
    QString id() const { return documentID(); }
    std::shared_ptr<QVForm> form() const;
    void setForm(const std::shared_ptr<QVForm>& form);
    // A record listed by `form` names it (setForm) when it does not already; for a record not
    // read yet (a fault) that waits until its body is read.
    void nameListingForm(const std::shared_ptr<QVForm>& form);
    std::shared_ptr<QVField> tableField() const;
    void setTableField(const std::shared_ptr<QVField>& field);
    std::shared_ptr<QVFormEntry> parentRecord() const;
    void setParentRecord(const std::shared_ptr<QVFormEntry>& record);
    QVariantMap values() const;
    // Replaces the stored values and drops the working copy.
    void setValues(const QVariantMap& values);
    QDateTime dateCreated() const;
    void setDateCreated(const QDateTime& date);
    // The creation date of a record made now: later than any given before in this record's
    // database, so that records made within one tick of the clock (the rows of a paste, rows
    // made in a loop) keep the order they were made in, which is the order of their dates.
    QDateTime nextCreationDate() const;
    QDateTime dateModified() const;
    void setDateModified(const QDateTime& date);
    QDateTime dateLastViewed() const;
    void setDateLastViewed(const QDateTime& date);
    bool isFavourite() const;
    void setIsFavourite(bool favourite);
    qint64 alertCount() const;
    void setAlertCount(qint64 count);
    QDateTime datePosted() const;
    void setDatePosted(const QDateTime& date);
    QString postResponseMessage() const;
    void setPostResponseMessage(const QString& message);
    QString recordColourHex() const;
    void setRecordColourHex(const QString& colour);
    std::shared_ptr<QVFormEntry> linkFromFormEntry() const;
    void setLinkFromFormEntry(const std::shared_ptr<QVFormEntry>& record);
    std::shared_ptr<QVField> linkFromField() const;
    void setLinkFromField(const std::shared_ptr<QVField>& field);

    // --- Transient state ---
    // When false, the next save leaves `dateModified` alone; every save sets it back to true.
    bool updateModificationDate() const { return m_updateModificationDate; }
    void setUpdateModificationDate(bool update) { m_updateModificationDate = update; }
    // The section the record fell into when a list last grouped it; cleared at every save and
    // when the value of the form's group field or sort field 1 (or all values) changes.
    QString sectionTitle() const;
    void setSectionTitle(const QString& title);
    // The record's section (0 for the first) and its row in that section (0 for the first),
    // as the last list that numbered it left them; -1 before any list did.
    qint64 sectionNumber() const { return m_sectionNumber; }
    void setSectionNumber(qint64 number) { m_sectionNumber = number; }
    qint64 rowNumber() const { return m_rowNumber; }
    void setRowNumber(qint64 number) { m_rowNumber = number; }
    // Between these, setValue gathers its changes in the working copy and `values` is written
    // once, when the outermost hold ends (or at a save): an import sets a whole row of values
    // on one record, and each write of `values` costs a comparison and a change signal.
    // `values()` answers from the working copy meanwhile. Holds nest.
    void beginValueChanges() { ++m_valueChangeHolds; }
    void endValueChanges();
    // Made or updated by an import that is running; kept for the model object's life.
    bool isImporting() const { return m_isImporting; }
    void setIsImporting(bool importing) { m_isImporting = importing; }
    QImage gridPreviewImage() const { return m_gridPreviewImage; }
    void setGridPreviewImage(const QImage& image) { m_gridPreviewImage = image; }
    // The records last found through a link field, by the field's identifier. The lists are
    // held weakly: an entry lasts while its list is held elsewhere (normally as this record's
    // recordsWithoutSections).
    using RecordList = QList<std::shared_ptr<QVFormEntry>>;
    RecordList linkedRecordsForFieldID(const QString& fieldID) const;
    void setLinkedRecordsForFieldID(const QString& fieldID,
                                    const std::shared_ptr<const RecordList>& records);
    void removeLinkedRecordsForFieldID(const QString& fieldID);
    void clearLinkedRecordsByFieldMap() { m_linkedRecordsByFieldMap.clear(); }
    // The records found through the last link field asked, flat and grouped. Held weakly:
    // the list lives while whoever shows it holds it, so records that list each other never
    // keep each other alive.
    std::shared_ptr<const RecordList> recordsWithoutSections() const
    {
        return m_recordsWithoutSections.lock();
    }
    void setRecordsWithoutSections(const std::shared_ptr<const RecordList>& records)
    {
        m_recordsWithoutSections = records;
    }
    QStringList recordSectionTitles() const { return m_recordSectionTitles; }
    void setRecordSectionTitles(const QStringList& titles) { m_recordSectionTitles = titles; }
    QStringList recordSectionSideIndexes() const { return m_recordSectionSideIndexes; }
    void setRecordSectionSideIndexes(const QStringList& indexes)
    {
        m_recordSectionSideIndexes = indexes;
    }

    // --- Derived ---
    // The size of the stored document as display text (its properties as text, in UTF-8).
    QString recordSize() const;
    // The bytes of `properties` as indented JSON text in UTF-8, as QJsonDocument writes them,
    // counted without writing out the long texts among them.
    static qint64 describedSize(const QVariantMap& properties);
    // One "label: value" line each for the form, the two dates and every value except the
    // styled-text entries. Scripts see it as the record's description.
    QString description() const;

    // --- Values (QVFormEntry+Values.cpp) ---
    // The value of `field`: `dateCreated` / `dateModified` for those field types, otherwise the
    // entry under the field's identifier; a check mark without a meaningful entry reads false.
    // A stored field that names neither a form nor a table field is first given this record's
    // form and saved.
    QVariant valueForField(const std::shared_ptr<QVField>& field);
    // Writes the value of `field` in the shape of its type. Only an invalid or null value
    // removes the entry; an empty text or list is stored as given. Text for a number field is
    // read as a number in the user's locale (text that reads as none leaves the old number).
    // Values of a kind the field cannot hold are ignored.
    void setValue(const QVariant& value, const std::shared_ptr<QVField>& field);
    // The working copy of `values`, made on first use. Setting a dictionary also replaces
    // `values`; setting none only drops the copy.
    QVariantMap mutableValues();
    void setMutableValues(const std::optional<QVariantMap>& values);
    // Reads a dotted path over the record (QVFormEntry+KeyPaths.cpp): "values.<field>…" over the
    // working copy, "dateCreated" and "dateModified" as stored date text, other first steps by
    // key; later steps as QVRecordKeys::valueAtKeyPath.
    QVariant valueForKeyPath(const QString& path);

    // --- Styled notes (QVFormEntry+StyledText.cpp) ---
    // Stores the archive under "<field identifier>-attr" and the plain text (without object
    // replacement characters) under the field's identifier, and stamps `dateModified`. Nothing
    // happens when the text equals the stored one. `plainText` and `uniformHtml`, when given,
    // are that plain text (storedPlainText) and the text's UniformStyledText::html as the caller
    // has already made them (a note of megabytes takes a while to read out).
    void setAttributedText(const QTextDocument* text, const std::shared_ptr<QVField>& field,
                           const QString* plainText = nullptr,
                           const std::optional<QString>* uniformHtml = nullptr);
    // The plain text stored beside a styled text, made of its toRawText(): toPlainText()'s
    // text without object replacement characters. Made in place when `rawText` is the only
    // copy of its characters (moved in).
    static QString storedPlainText(QString rawText);
    // The styled text of `field`; the plain value without styles when the archive is missing
    // or cannot be read; null when there is neither. A text of one style throughout, and the
    // plain value, are set from the plain value by `shown` (when given, as
    // UniformStyledText::read says); `*fromShownText` tells whether it showed it otherwise.
    std::unique_ptr<QTextDocument> attributedValueForField(const std::shared_ptr<QVField>& field,
                                                           const UniformStyledText::ShownText& shown = {},
                                                           bool* fromShownText = nullptr);
    // The same, of the first `length` characters only, read without reading the rest (what a
    // view shows of a note of megabytes); `cut` tells whether text was left out.
    std::unique_ptr<QTextDocument> attributedValueStartForField(const std::shared_ptr<QVField>& field,
                                                                qsizetype length, bool* cut = nullptr);
    // "<field identifier>-attr".
    static QString attributedValueKey(const QString& fieldID);

    // --- Links (QVFormEntry+Links.cpp) ---
    // The link lookup key of `field` for this record: for a reverse field ("from_form")
    // [its linkToForm, this record, its linkToField]; for a link field ("form") [this record's
    // form (else the field's), this record, the field]. None when a part is missing.
    std::optional<QVariantList> linkKeyForField(const std::shared_ptr<QVField>& field) const;
    // The link documents found with the key; none when there is no key.
    std::optional<QList<std::shared_ptr<QVLinkRecord>>>
    linksForField(const std::shared_ptr<QVField>& field);
    // The records linked through `field`, cached per field while the list is held (as
    // recordsWithoutSections). Records without a form and links to missing records are
    // skipped; a failed query gives an empty list and changes nothing. None without a key.
    // The caller holds the list while it shows it; that keeps the cache.
    std::shared_ptr<const RecordList> linkedRecordsForField(const std::shared_ptr<QVField>& field);
    // Above 0 when anything is linked through `field`; 0 otherwise.
    qint64 linkedRecordsCountForField(const std::shared_ptr<QVField>& field);
    // Takes this record out of `linkedFormEntry`'s list of `linkedField` by deleting the link
    // documents that put it there (at once; the records stay). The form is not used. False at
    // the first deletion that fails.
    bool removeFromLinkedForm(const std::shared_ptr<QVForm>& form,
                              const std::shared_ptr<QVFormEntry>& linkedFormEntry,
                              const std::shared_ptr<QVField>& linkedField,
                              QVError* error = nullptr);

    // --- Calculations (QVFormEntry+Calculation.cpp) ---
    // Computes the value of calculation field `field` for this record and stores it by the
    // field's result type (number, text, date, URL); nothing is saved and nothing posted. Does
    // nothing for a field without a formula or not of type "calc", and when the field's
    // `dontRecalculate` is set and the record holds a value that is not blank. References name
    // fields of this record, of the record a to-one link leads to, or an aggregate ("total",
    // "avg", "min", "max", "count", any case; a sum without a word) over linked records, table
    // sub-records or joined records. Referenced calculations are computed first; a calculation
    // met again while it is being computed (a cycle, also across linked records) reads as
    // empty. Values reach the parser as variables, never as formula text. A formula the parser
    // rejects, or one naming a field that is not stored, removes the value and is logged.
    // Runs on the record's thread; uses that thread's shared parser.
    void updateCalculationField(const std::shared_ptr<QVField>& field);
    // Recomputes what depends on `field` once its value has changed and writes the results
    // with setValue; nothing is saved. Without an installed calculator, the calculations that
    // depend on the field (QVField::calculationFields; the field itself when it is a
    // calculation nobody refers to) are computed with updateCalculationField, then the script
    // fields (QVFormEntry+Recalculation.cpp).
    void updateCalculationResultForField(const std::shared_ptr<QVField>& field);
    using Calculator = std::function<void(QVFormEntry& record, const std::shared_ptr<QVField>&)>;
    // Replaces the built-in recomputation (the script engine, tests); an empty function
    // restores it.
    static void setCalculator(Calculator calculator);

    // --- Recalculation and script fields (QVFormEntry+Recalculation.cpp) ---
    // Re-runs, once each, the script fields (of the table field for a sub-field) whose
    // referenced fields hold `field` or one of `recomputed`, in field order.
    void updateScriptResultsForField(const std::shared_ptr<QVField>& field,
                                     const QList<std::shared_ptr<QVField>>& recomputed = {});
    // Works out every calculation and script field of `form` for this record, in the form's
    // field order, as typing the record's values would have left them: what an import, a
    // paste, a duplicate or the user's Recalculate brings in. Scripts run only where the form
    // has a script context. Saves nothing.
    void updateFormulaFields(const std::shared_ptr<QVForm>& form);
    // Runs one script field for this record, whatever it references; a blank script, a form
    // without a script context, a thrown error or an undefined result change nothing.
    void updateScriptField(const std::shared_ptr<QVField>& field);

    // --- Persistence ---
    // Saves the record. Like every save path, the save first recomputes the calculations that
    // show the record's dates (willSave) and writes them with the record.
    bool save(QVError* error = nullptr) override;

    // --- Defaults and alerts (QVFormEntry+Defaults.cpp) ---
    // Gives a new record the default value of every field (a table sub-record those of its
    // table field's sub-fields) in memory; auto-increment number fields hand out their next
    // number and save the advanced default with the field. Runs in one database transaction.
    void setupDefaultValues();
    // A missing count starts at 0. The count never goes below 0.
    void increaseAlertCountBy(qint64 amount);
    void decreaseAlertCountBy(qint64 amount);
    // Switches off the one-time alerts of date-and-time values whose date has come, counts
    // them off `alertCount` and saves the record when anything changed. Repeating alerts stay.
    void updateAlertStatusIfNeeded();

protected:
    void didInitialize() override;
    void propertyWillSignalChange(const QString& key) override;
    void didFireFault() override;
    QString typeForNewDocument() const override { return {}; }
    void willSave() override;
    // The form's totals and the grid's preview may have counted the dropped values.
    void didDiscardRefusedChanges() override;
    using QVBaseModel::setValue;

private:
    // While one lives on this thread (the outermost of nested ones), a calculation computed for
    // a record is not computed again for it: the values it reads do not change meanwhile.
    // Without it, a calculation read by several others was recomputed once per path that
    // reaches it, which grows exponentially with the depth of calculations on calculations.
    class CalculationPass
    {
    public:
        CalculationPass();
        ~CalculationPass();
        CalculationPass(const CalculationPass&) = delete;
        CalculationPass& operator=(const CalculationPass&) = delete;
    };

    // The recomputation of updateCalculationResultForField without an installed calculator:
    // the dependent calculations (QVField::calculationFields) in order, then the scripts that
    // name the field or a recomputed calculation.
    void recalculateDependentsOfField(const std::shared_ptr<QVField>& field, bool runScripts);
    // Replaces the stored `values` with the working copy.
    void commitMutableValues();
    // commitMutableValues, or marks the write pending while a hold lasts.
    void commitOrDeferMutableValues();
    // valueForField with the field's type already read.
    QVariant valueForField(const std::shared_ptr<QVField>& field, const QString& type);
    // The form's cached aggregate results no longer hold once `field` changed.
    void invalidateAggregateResults(const std::shared_ptr<QVField>& field);

    std::optional<QVariantMap> m_mutableValues;
    bool m_committingValues = false;
    // The form last resolved, and the identifier it was resolved from (see form()).
    mutable std::weak_ptr<QVForm> m_formCache;
    mutable QString m_formCacheID;
    // The form that listed the record while it was a fault (nameListingForm).
    std::weak_ptr<QVForm> m_listingForm;
    int m_valueChangeHolds = 0;
    bool m_valueCommitPending = false;
    QImage m_gridPreviewImage;
    bool m_isImporting = false;
    // A plain member rather than a transient property: a recompute over thousands of records
    // clears it on each and every save sets it back, and nothing observes it.
    bool m_updateModificationDate = true;
    qint64 m_sectionNumber = -1;
    qint64 m_rowNumber = -1;
    QHash<QString, std::weak_ptr<const RecordList>> m_linkedRecordsByFieldMap;
    std::weak_ptr<const RecordList> m_recordsWithoutSections;
    QStringList m_recordSectionTitles;
    QStringList m_recordSectionSideIndexes;

public:
    // --- Copies and deletion (QVFormEntry+Copying.cpp) ---
    // A copy of the record in the same database: its stored properties and the attachments
    // whose content is here, the next numbers of auto-increment fields (the fields' advanced
    // defaults are left for the caller's save), copies of its table sub-records (recursively,
    // pointing to the copy) and of its many-to-many links and its one parent link. New
    // creation and modification dates. Nothing is written: the caller saves all changed
    // models, so a failed save leaves no partial copy. Null without a database.
    std::shared_ptr<QVFormEntry> duplicateFormEntry();
    // Deletes, in one transaction, the link documents of the record's own form that name it
    // on either side, its table sub-records (with theirs) and the record. Any failure rolls
    // all of it back and returns false with the error.
    bool deleteFromDatabase(QVError* error = nullptr) override;
    // The same for many records at once, all or nothing: what goes with them is found first,
    // while the link view needs one update, and every deletion is then written in one
    // transaction (ModelFactory::deleteModels), without a savepoint or view update per record.
    // The records share one database.
    static bool deleteRecordsFromDatabase(const QList<std::shared_ptr<QVFormEntry>>& records,
                                          QVError* error = nullptr);

    // --- Photos and colour (QVFormEntry+Photos.cpp) ---
    // A reader over the attachment's content; null when the attachment is missing, its
    // content is not here, or it is not a readable image.
    QVImageSource createImageSourceForPhotoNamed(const QString& name) const;
    static QVImageSource createImageSourceForAttachmentContent(const QByteArray& data);
    // Calls back on the main thread with a preview of the photo (longest side at most 200
    // pixels, orientation applied) and the attachment's digest. A preview kept for the same
    // digest, or the placeholder when the content is not here, is given at once (still on
    // the calling thread); otherwise the picture is decoded on previewLoadingOperationQueue()
    // and kept as gridPreviewImage when the record still lives. The placeholder is never
    // kept as the preview of a digest: a later request tries again.
    using PreviewCallback = std::function<void(const QImage& image, const QString& digest)>;
    void requestPreviewImageForPhotoNamed(const QString& name, PreviewCallback callback);
    // The concurrent queue shared by every record's preview work.
    static qv::DispatchQueue& previewLoadingOperationQueue();
    // Two or more entries of the form's photo fields name the photo. `field` is not used.
    bool hasPhotoWithSameName(const QString& name, const std::shared_ptr<QVField>& field);
    // Whether a value of the record other than `field`'s names the attachment `name`: a list
    // entry's "filename" or the entry itself, a dictionary's "filename", or a text value (a
    // drawing's or signature's). Attachments belong to the record: one goes only when no other
    // field still names it.
    bool isAttachmentNamedByOtherFields(const QString& name, const std::shared_ptr<QVField>& field) const;
    // The colour of recordColourHex; transparent when the record has none.
    QColor recordColour() const;
    void setRecordColour(const QColor& colour);
    // The pick-list colour of the record's value of the form's record-colour field; none
    // for a missing or empty value; transparent for a value the list gives no colour.
    std::optional<QColor> markerColor();

    // --- Entity dictionary (QVFormEntry+Entity.cpp) ---
    // A wrapper: "Form", the form's dictionary, and "FormEntry", the record's base
    // dictionary; either left out when absent.
    QVariantMap serializedEntity() override;
    // Sets every key of the wrapper's "FormEntry" (lists included, no cut at "Id") except
    // "primaryKey", "formId" and "type": the record keeps the form and type its reader gave it.
    // Values stay keyed by the field identifiers of the dictionary.
    void deserializeEntityFromDictionary(const QVariantMap& entity) override;
    void deserializeBasicPropertiesFromDictionary(const QVariantMap& entity);
    // "<record>/<field>" to true while a script's change of that value recomputes what depends
    // on it. One per thread; callers clear their own marks.
    static QVariantMap& visitedRecordFieldIds();

    // --- Display text (QVForm+DisplayText.cpp) ---
    // The text of the form's first field, without label.
    QString firstFieldValue();

private:
    // The digest of the attachment gridPreviewImage was made from; empty for none (nothing
    // made yet, or the placeholder).
    QString m_gridPreviewDigest;
};

using QVFormEntryPtr = std::shared_ptr<QVFormEntry>;
