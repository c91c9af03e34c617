/*
 * Gives the import and export tests a saved form with one field of each of four types, and a
 * helper that writes a file into the temporary folder. A derived SetUp has to run this one before
 * it uses the field pointers, which stay null until then.
 */
#pragma once

#include "../../QVCoreMac/model/ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QFile>

// A form "Items" (Name text, Price number, Added date, Done check mark) with a document
// settings store of its own.
class ExportImportFixture : public FormDefaultsFixture
{
protected:
    ExportImportFixture()
        : FormDefaultsFixture(QStringLiteral("Items"))
    {
    }

    void SetUp() override
    {
        FormDefaultsFixture::SetUp();
        // A fatal failure in the base SetUp merely returns from it, so the steps below must not go
        // on.
        if (HasFatalFailure())
            return;
        form->setDocumentDefaults(defaults);
        name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
        price = addField(form, QStringLiteral("number"), QStringLiteral("Price"));
        added = addField(form, QStringLiteral("date"), QStringLiteral("Added"));
        done = addField(form, QStringLiteral("check_mark"), QStringLiteral("Done"));
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    }

    QString writeFile(const QString& fileName, const QByteArray& content) const
    {
        const QString path = temp.filePath(fileName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    std::shared_ptr<QVField> name, price, added, done;
};
