#pragma once

#include "../../QVCoreMac/model/ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QFile>

// A form "Items" (Name text, Price number, Added date, Done check mark) with a document
// settings store of its own.
class ExportImportFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        if (HasFatalFailure())
            return;
        defaults = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(temp.filePath(QStringLiteral("DocumentProperties.plist"))));
        form = newModel<QVForm>();
        form->setName(QStringLiteral("Items"));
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

    std::shared_ptr<QVUserDefaults> defaults;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVField> name, price, added, done;
};
