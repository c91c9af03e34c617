// The record import window's reading step: the file a user picks, read for the preview (its
// header checked, its lines counted, one data row read, the types matched to a form), as a
// delimited text file or, with the first byte odd, as a workbook. Any file may be refused with
// a reason; none may crash, hang or take memory without bound.
#include "FuzzSupport.h"

#include "importexport/ImportFileLogic.h"

#include "foundation/QVError.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QUrl>

#include <memory>

namespace {

// Held until exit and never released there (see FuzzStore).
std::shared_ptr<QVUserDefaults>& g_defaults = *new std::shared_ptr<QVUserDefaults>;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv);
    g_defaults = std::make_shared<QVUserDefaults>(
        QUrl::fromLocalFile(qvfuzz::scratchFolder() + QStringLiteral("/DocumentProperties.plist")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool workbook = data[0] & 1;
    const QString path = qvfuzz::writeScratchFile(
        workbook ? QStringLiteral("in.xlsx") : QStringLiteral("in.csv"), qvfuzz::bytes(data + 1, size - 1));
    ImportFileLogic logic(g_defaults);
    QVError error;
    if (logic.readFile(QUrl::fromLocalFile(path), &error)) {
        logic.navigate(2);
        logic.navigate(0);
        logic.fieldTypeMap();
    }
    return 0;
}
