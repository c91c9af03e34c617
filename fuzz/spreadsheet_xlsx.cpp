// XLSX workbooks (a zip of XML parts), as the import reads them: the first sheet's rows as text.
#include "FuzzSupport.h"

#include "formats/SpreadsheetWriter.h"
#include "foundation/QVError.h"

#include <QtCore/QUrl>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file as it is, or its parts zipped (see packageFromInput).
    static const QStringList parts{
        QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("xl/sharedStrings.xml"),
        QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/_rels/workbook.xml.rels"),
        QStringLiteral("xl/styles.xml")};
    const QString path =
        qvfuzz::packageFromInput(qvfuzz::bytes(data, size), QStringLiteral("in.xlsx"), parts);
    QVError error;
    SpreadsheetWriter::ReadWorkbook(QUrl::fromLocalFile(path), &error);
    return 0;
}
