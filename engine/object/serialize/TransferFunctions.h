#pragma once
// Everything a class's Transfer function needs, for the .cpp files that instantiate it.
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

// Explicit instantiation of a class's member `Transfer` template for the six kinds.
#define INSTANTIATE_TEMPLATE_TRANSFER(CLASS)                                                                           \
    template void CLASS::Transfer(BinaryWriteTransfer&);                                                               \
    template void CLASS::Transfer(BinaryReadTransfer&);                                                                \
    template void CLASS::Transfer(SwappedBinaryReadTransfer&);                                                         \
    template void CLASS::Transfer(PPtrRemapTransfer&);                                                                 \
    template void CLASS::Transfer(TypeTreeBuildTransfer&);                                                             \
    template void CLASS::Transfer(TypeTreeReadTransfer&);
