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

// The six Transfer overrides of a class, each calling the class's member template
// `TransferImpl` with the transfer it was given.
#define QUARN_TRANSFER_OVERRIDES_TO_IMPL()                                                                             \
    void Transfer(BinaryWriteTransfer& t) override { TransferImpl(t); }                                                \
    void Transfer(BinaryReadTransfer& t) override { TransferImpl(t); }                                                 \
    void Transfer(PPtrRemapTransfer& t) override { TransferImpl(t); }                                                  \
    void Transfer(TypeTreeBuildTransfer& t) override { TransferImpl(t); }                                              \
    void Transfer(SwappedBinaryReadTransfer& t) override { TransferImpl(t); }                                          \
    void Transfer(TypeTreeReadTransfer& t) override { TransferImpl(t); }
