#pragma once

// The fixture of the view tests (ViewTest*.cpp, one file a subject).

#include "ViewFixture.h"

#include <initializer_list>
#include <utility>

class ViewTest : public ViewFixture
{
protected:
    static QVariantMap props(std::initializer_list<std::pair<QString, QVariant>> members)
    {
        QVariantMap m;
        for (const auto& [k, v] : members)
            m.insert(k, v);
        return m;
    }

    // A map that counts its calls through the view's own counter and emits the "n" property.
    static void defineNumbers(docstore::View& view, const QString& version)
    {
        view.setMap(
            [](const QVariantMap& doc, const docstore::EmitFunction& emitRow) {
                emitRow(doc.value(QStringLiteral("n")), doc.value(QStringLiteral("_id")));
            },
            version);
    }
};
