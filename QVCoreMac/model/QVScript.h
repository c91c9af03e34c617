#pragma once

#include "model/QVBaseModel.h"

class QVEntityKeyMapper;
class QVField;
class QVForm;

// A JavaScript program of a form, run from the scripts menu and the script editor.
// Identifiers "scr-…", type "QVScript"; scripts are asked of this class, not resolved by type.
class QVScript : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    std::shared_ptr<QVForm> form() const;
    void setForm(const std::shared_ptr<QVForm>& form);
    QString name() const;
    void setName(const QString& name);
    QString code() const;
    void setCode(const QString& code);
    QString scriptDescription() const;
    void setScriptDescription(const QString& description);
    // {"keyCode", "modifierFlags"}; an empty map clears it.
    QVariantMap shortcut() const;
    void setShortcut(const QVariantMap& shortcut);
    bool askBeforeRunning() const;
    void setAskBeforeRunning(bool ask);
    qint64 sortOrder() const;
    void setSortOrder(qint64 order);

    // A new script of the same form with the same code, a sort order at the end of the
    // form's scripts (or the source's when it is a valid position) and a free name made from
    // the source's ("Report" gives "Report 1"). Not saved, not added to the form's list.
    std::shared_ptr<QVScript> duplicateScript(QVError* error = nullptr);

    // --- Entity dictionary (QVScript+Entity.cpp) ---
    // The key step only; the script keeps the form its reader gave it, its field goes
    // through `mapper`.
    void deserializeEntityFromDictionary(const QVariantMap& entity) override;
    void deserializeEntityFromDictionary(const QVariantMap& entity, QVEntityKeyMapper* mapper);
    void deserializeBasicPropertiesFromDictionary(const QVariantMap& entity,
                                                  QVEntityKeyMapper* mapper = nullptr);

protected:
    // A new script is named "New Script" with sort order 0; a loaded one is left as it is.
    void didInitialize() override;
};
