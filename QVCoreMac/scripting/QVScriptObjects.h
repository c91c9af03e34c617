#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtQml/QJSValue>

#include <memory>

class QVField;
class QVForm;
class QVFormEntry;
class QVScriptContext;
class QVSearch;

// The objects scripts see. Each holds its model object's shared pointer and its context; the
// engine never owns them (QVScriptContext). Only the members listed here are visible besides
// QObject's own ("objectName", "destroyed", "deleteLater", "objectNameChanged"). Arguments are
// taken as script values and checked: an argument of the wrong kind gives null, false or no
// effect, never a crash.

// A form: global constructor "QVForm".
class QVFormScriptObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
public:
    QVFormScriptObject(std::shared_ptr<QVForm> form, QVScriptContext* context);
    const std::shared_ptr<QVForm>& model() const { return m_form; }

    Q_INVOKABLE QJSValue addNewRecord();
    Q_INVOKABLE bool saveAllChanges();
    Q_INVOKABLE QJSValue getRecords();
    Q_INVOKABLE QJSValue deleteRecord(const QJSValue& record);
    Q_INVOKABLE QStringList getFieldIds();
    Q_INVOKABLE QJSValue getTotalOfField(const QJSValue& fieldId);
    Q_INVOKABLE QJSValue getMinOfField(const QJSValue& fieldId);
    Q_INVOKABLE QJSValue getMaxOfField(const QJSValue& fieldId);
    Q_INVOKABLE QJSValue getAvgOfField(const QJSValue& fieldId);
    Q_INVOKABLE QString getID();
    Q_INVOKABLE QJSValue getSearchNamed(const QJSValue& name);
    Q_INVOKABLE bool selectRecord(const QJSValue& record);
    Q_INVOKABLE QJSValue getFields();
    Q_INVOKABLE QJSValue getFieldsForType(const QJSValue& type);
    Q_INVOKABLE QJSValue getFieldNamed(const QJSValue& name);
    Q_INVOKABLE QJSValue getFieldWithId(const QJSValue& fieldId);
    Q_INVOKABLE void runScriptNamed(const QJSValue& name);

    QString name() const;
    void setName(const QString& name);

    // The form's records afresh, records only, in the form's order.
    QVariantList freshRecords();

private:
    QJSValue aggregate(const QJSValue& fieldId, const QString& type);

    std::shared_ptr<QVForm> m_form;
    QPointer<QVScriptContext> m_context;
};

// A saved search: global constructor "QVSearch".
class QVSearchScriptObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
public:
    QVSearchScriptObject(std::shared_ptr<QVSearch> search, QVScriptContext* context);
    const std::shared_ptr<QVSearch>& model() const { return m_search; }

    Q_INVOKABLE QJSValue addRecord();
    Q_INVOKABLE bool saveAllChanges();
    Q_INVOKABLE QJSValue getRecords();
    Q_INVOKABLE QString getID();

    QString name() const;
    void setName(const QString& name);

private:
    std::shared_ptr<QVSearch> m_search;
    QPointer<QVScriptContext> m_context;
};

// A field: global constructor "QVField". Read-only.
class QVFieldScriptObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString fieldType READ fieldType CONSTANT)
    Q_PROPERTY(QString labelFont READ labelFont CONSTANT)
    Q_PROPERTY(QString labelColour READ labelColour CONSTANT)
    Q_PROPERTY(QString valueFont READ valueFont CONSTANT)
    Q_PROPERTY(QString valueColour READ valueColour CONSTANT)
    Q_PROPERTY(QString fieldDescription READ fieldDescription CONSTANT)
public:
    QVFieldScriptObject(std::shared_ptr<QVField> field, QVScriptContext* context);
    const std::shared_ptr<QVField>& model() const { return m_field; }

    Q_INVOKABLE QString getID();
    QString name() const;
    QString fieldType() const;
    QString labelFont() const;
    QString labelColour() const;
    QString valueFont() const;
    QString valueColour() const;
    QString fieldDescription() const;

private:
    std::shared_ptr<QVField> m_field;
};

// A record: global constructor "QVRecord" (QVRecordScriptObject.cpp, +Photos.cpp).
class QVRecordScriptObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime dateCreated READ dateCreated CONSTANT)
    Q_PROPERTY(QDateTime dateModified READ dateModified CONSTANT)
    Q_PROPERTY(QString deviceName READ deviceName CONSTANT)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QJSValue values READ values CONSTANT)
public:
    QVRecordScriptObject(std::shared_ptr<QVFormEntry> record, QVScriptContext* context);
    const std::shared_ptr<QVFormEntry>& model() const { return m_record; }

    Q_INVOKABLE QJSValue getFieldValue(const QJSValue& fieldId);
    // runSubScripts left out means true.
    Q_INVOKABLE void setFieldValue(const QJSValue& fieldId, const QJSValue& value);
    Q_INVOKABLE void setFieldValue(const QJSValue& fieldId, const QJSValue& value,
                                   const QJSValue& runSubScripts);
    Q_INVOKABLE void setNoteFieldValue(const QJSValue& fieldId, const QJSValue& value);
    Q_INVOKABLE void setNoteFieldValue(const QJSValue& fieldId, const QJSValue& value,
                                       const QJSValue& runSubScripts);
    Q_INVOKABLE void setFieldIfEmptyValue(const QJSValue& fieldId, const QJSValue& value);
    Q_INVOKABLE void setFieldIfEmptyValue(const QJSValue& fieldId, const QJSValue& value,
                                          const QJSValue& runSubScripts);
    Q_INVOKABLE void setFieldValues(const QJSValue& values);
    Q_INVOKABLE void setFieldValues(const QJSValue& values, const QJSValue& runSubScripts);
    Q_INVOKABLE QString description();
    Q_INVOKABLE void addPhotoFromUrlToField(const QJSValue& url, const QJSValue& fieldId);
    Q_INVOKABLE QJSValue addNewRecordToField(const QJSValue& fieldId);
    Q_INVOKABLE void addRecordToField(const QJSValue& record, const QJSValue& fieldId);
    Q_INVOKABLE void removeRecordFromField(const QJSValue& record, const QJSValue& fieldId);
    Q_INVOKABLE bool recordExistsInField(const QJSValue& record, const QJSValue& fieldId);
    Q_INVOKABLE QString getUrl();
    Q_INVOKABLE QString getID();
    Q_INVOKABLE QJSValue getNoteFieldValue(const QJSValue& fieldId);

    QDateTime dateCreated() const;
    QDateTime dateModified() const;
    QString deviceName() const;
    QString username() const;
    QJSValue values() const;

    // "<record>/<field>" while a script's change of that value recomputes what depends on it;
    // a nested change of the same value then stores without recomputing. One per thread (each
    // thread has its own engines); a key never outlives its recomputation, thrown or not.
    static QSet<QString>& visitedRecordFieldIds();

    // Stores a photo file as an attachment of the record and puts its description first in
    // the field's list, then recomputes and saves all models (QVRecordScriptObject+Photos.cpp).
    // False when the file is no image or the save failed.
    static bool savePhotoAtPath(const std::shared_ptr<QVFormEntry>& record,
                                const std::shared_ptr<QVField>& field, const QString& path);

private:
    std::shared_ptr<QVField> fieldForID(const QJSValue& fieldId) const;
    static bool runsSubScripts(const QJSValue& runSubScripts);
    void writeValue(const std::shared_ptr<QVField>& field, const QJSValue& value);
    void recalculateGuarded(const QString& fieldID, const std::shared_ptr<QVField>& field,
                            bool run);
    std::shared_ptr<QVFormEntry> recordArgument(const QJSValue& record) const;
    void attachRecord(const std::shared_ptr<QVFormEntry>& added,
                      const std::shared_ptr<QVField>& field, bool isNew);

    std::shared_ptr<QVFormEntry> m_record;
    QPointer<QVScriptContext> m_context;
};

// The global "document": the open document as scripts see it. A proxy, so that no script
// reaches the document object itself.
class QVDocumentScriptObject : public QObject
{
    Q_OBJECT
public:
    QVDocumentScriptObject(QObject* document, QVScriptContext* context);
    QObject* document() const { return m_document; }

    // Saves every changed model of the document's main database; the argument is ignored.
    Q_INVOKABLE bool saveAllChanges(const QJSValue& ignored = QJSValue());
    // The identifiers of the loaded forms named exactly `name`, in the document's order.
    Q_INVOKABLE QJSValue getFormIdsByName(const QJSValue& name);
    // The first form named `name` (or with the identifier), run in this context from now on;
    // null when none matches.
    Q_INVOKABLE QJSValue getFormNamed(const QJSValue& name);
    Q_INVOKABLE QJSValue getForm(const QJSValue& formId);
    Q_INVOKABLE QJSValue getForms();

private:
    QList<std::shared_ptr<QVForm>> forms() const;
    QJSValue adopt(const std::shared_ptr<QVForm>& form);

    QPointer<QObject> m_document;
    QPointer<QVScriptContext> m_context;
};

// The sink of "console.log".
class QVConsoleScriptObject : public QObject
{
    Q_OBJECT
public:
    explicit QVConsoleScriptObject(QVScriptContext* context);
    Q_INVOKABLE void log(const QString& line);

private:
    QPointer<QVScriptContext> m_context;
};
