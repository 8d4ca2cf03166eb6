#include "engine/object/serialize/CoreValueTransfersImpl.h"
#include "engine/object/serialize/TransferFunctions.h"

#define QUARN_INSTANTIATE_VALUE(TYPE)                                                                                \
    template void SerializeTraits<TYPE>::Transfer(TYPE&, BinaryWriteTransfer&);                                        \
    template void SerializeTraits<TYPE>::Transfer(TYPE&, BinaryReadTransfer&);                                         \
    template void SerializeTraits<TYPE>::Transfer(TYPE&, SwappedBinaryReadTransfer&);                                  \
    template void SerializeTraits<TYPE>::Transfer(TYPE&, PPtrRemapTransfer&);                                          \
    template void SerializeTraits<TYPE>::Transfer(TYPE&, TypeTreeBuildTransfer&);                                      \
    template void SerializeTraits<TYPE>::Transfer(TYPE&, TypeTreeReadTransfer&);

QUARN_INSTANTIATE_VALUE(GUID)
QUARN_INSTANTIATE_VALUE(Hash128)
QUARN_INSTANTIATE_VALUE(ColorRGBAf)
QUARN_INSTANTIATE_VALUE(Vector3f)
