#pragma once

#include "formats/ZipPackage.h"

#include "TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace sheettest {

using qvtest::python;

inline bool pythonHasModule(const QString& module)
{
    return qvtest::runProgram(python(), {QStringLiteral("-c"), QStringLiteral("import ") + module}) == 0;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One part of a written package, parsed.
inline bool loadPart(pugi::xml_document& document, const QString& packagePath, const QString& part)
{
    const auto data = ZipPackage::readEntry(readFile(packagePath), part);
    return data && document.load_buffer(data->constData(), size_t(data->size()),
                                        pugi::parse_default | pugi::parse_ws_pcdata);
}

inline std::string xpathText(const pugi::xml_node& root, const char* xpath)
{
    return root.select_node(xpath).node().text().get();
}

inline std::string xpathAttribute(const pugi::xml_node& root, const char* xpath)
{
    return root.select_node(xpath).attribute().value();
}

} // namespace sheettest
