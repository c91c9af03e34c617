// XML 2004 spreadsheets (one XML file), as the import reads them: the first sheet's rows as text.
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
    const QString path =
        qvfuzz::writeScratchFile(QStringLiteral("in.xml"), qvfuzz::bytes(data, size));
    QVError error;
    SpreadsheetWriter::ReadWorksheetXML2004(QUrl::fromLocalFile(path), &error);
    return 0;
}
