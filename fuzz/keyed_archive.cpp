// The previous version's keyed archives (styled text, saved-search rules, old templates), read
// from old stores and from templates users pass around.
#include "FuzzSupport.h"

#include "utilities/LegacyKeyedArchive.h"

#include <QtGui/QTextDocument>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv, qvfuzz::App::Gui);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = qvfuzz::bytes(data, size);
    qv::LegacyKeyedArchive::decodeRootObject(bytes);
    if (const auto text = qv::LegacyKeyedArchive::decodeAttributedString(bytes))
        text->toTextDocument();
    qv::LegacyKeyedArchive::decodePredicate(bytes);
    return 0;
}
