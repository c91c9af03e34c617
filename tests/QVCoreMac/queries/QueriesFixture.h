#pragma once

#include "../model/ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/Model.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>

// A form in a temporary database, pinned to en_US and New York time, with helpers to make
// fields and records.
class QueriesFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
    }

    std::shared_ptr<QVField> field(const QString& type,
                                   const std::optional<QString>& name = std::nullopt)
    {
        return addField(form, type, name);
    }

    // A saved record of the form with `values` (field identifier to stored value).
    std::shared_ptr<QVFormEntry> record(const QVariantMap& values)
    {
        auto made = newRecord(form);
        made->setValues(values);
        QVError error;
        EXPECT_TRUE(made->save(&error)) << error.description().toStdString();
        return made;
    }

    void setFormField(const char* key, const std::shared_ptr<QVField>& field)
    {
        form->setToOne(QString::fromLatin1(key), field);
    }

    static QVariant entry(const std::shared_ptr<QVFormEntry>& record)
    {
        return QVariant::fromValue(docstore::ModelPtr(record));
    }

    // Saves every changed model of the store; an error fails the test.
    void save()
    {
        QVError error;
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db, &error))
            << error.description().toStdString();
    }

    // A date field's stored value.
    static QVariantMap dated(const QString& text) { return {{"date", text}}; }

    // Gives the form the document's settings file, where an open document keeps what its
    // lists show (sorting, sections, summaries).
    void useDocumentDefaults()
    {
        defaults = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(QDir(temp.packagePath()).filePath("DocumentProperties.plist")));
        form->setDocumentDefaults(defaults);
    }

    qvtest::PinnedLocale pinned;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVUserDefaults> defaults; // made by useDocumentDefaults
};
