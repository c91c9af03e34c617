// The store's JSON: whole documents, documents read through a key selection, and the raw
// member scans that answer queries without decoding. Peers and damaged stores supply it.
#include "FuzzSupport.h"

#include "docstore/CanonicalJSON.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using docstore::CanonicalJSON;
    const QByteArray json = qvfuzz::bytes(data, size);
    bool ok = false;
    const QVariant value = CanonicalJSON::decode(json, &ok);
    if (ok)
        CanonicalJSON::encode(value); // what was read can be written again
    static const CanonicalJSON::KeySelection selection(
        {QStringLiteral("_id"), QStringLiteral("a.b"), QStringLiteral("type")});
    CanonicalJSON::decodeMap(json, selection, &ok);
    CanonicalJSON::RawValue raw[2];
    CanonicalJSON::rawMembersAt(json, {QByteArray("a")}, {QByteArray("b"), QByteArray("_id")}, raw);
    QByteArray replaced;
    CanonicalJSON::replaceMemberNumbers(json, {{QStringLiteral("n"), 2.5}}, replaced);
    return 0;
}
