// Property lists (XML and binary), with and without keyed-archive references: the program reads
// them from documents, templates, pasteboards and the previous version's files.
#include "FuzzSupport.h"

#include "foundation/PropertyList.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = qvfuzz::bytes(data, size);
    qv::PropertyList::ReadOptions options;
    qv::PropertyList::fromData(bytes);
    options.mapUids = true;
    qv::PropertyList::fromData(bytes, options);
    return 0;
}
