// Form templates, ours (a property list) and the previous version's (a keyed archive), as
// importing a template or a shared form reads them into an open document.
#include "FuzzStore.h"

#include "formats/QVRecordSerializer.h"
#include "foundation/QVError.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv, qvfuzz::App::Gui);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never destroyed: see FuzzStore.
    static auto* const store = new qvfuzz::FuzzStore;
    const auto database = store->next([](const auto&) {}, [] {});
    if (!database)
        return 0;
    QVError error;
    QVRecordSerializer::createFormFromData(qvfuzz::bytes(data, size), database, &error);
    return 0;
}
