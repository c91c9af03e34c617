// vCard files of the contacts folder: any program, or anyone, may have written them.
#include "FuzzSupport.h"

#include "contacts/VCardReader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv, qvfuzz::App::Gui);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::VCardReader::read(qvfuzz::bytes(data, size), QStringLiteral("fuzz"));
    return 0;
}
