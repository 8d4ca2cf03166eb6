#pragma once
// Transfer bodies of object-model classes whose fields need the serializers: the serializer
// library builds above this one, so it installs the six bodies of such a class here and the
// class's Transfer overrides forward to them (visiting nothing until they are installed).
class BinaryWriteTransfer;
class BinaryReadTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;
class SwappedBinaryReadTransfer;
class TypeTreeReadTransfer;

template <class T>
struct ClassTransferFunctions
{
    void (*binaryWrite)(T& self, BinaryWriteTransfer& transfer) = nullptr;
    void (*binaryRead)(T& self, BinaryReadTransfer& transfer) = nullptr;
    void (*remap)(T& self, PPtrRemapTransfer& transfer) = nullptr;
    void (*buildTypeTree)(T& self, TypeTreeBuildTransfer& transfer) = nullptr;
    void (*swappedBinaryRead)(T& self, SwappedBinaryReadTransfer& transfer) = nullptr;
    void (*readTypeTree)(T& self, TypeTreeReadTransfer& transfer) = nullptr;
};

// The installed bodies of class T (one record per class for the whole program).
template <class T>
ClassTransferFunctions<T>& GetClassTransferFunctions()
{
    static ClassTransferFunctions<T> functions;
    return functions;
}

// Defines the six Transfer overrides of CLASS as forwards to its installed bodies.
#define QUARN_FORWARD_TRANSFER(CLASS, KIND, SLOT)                                                                      \
    void CLASS::Transfer(KIND& transfer)                                                                               \
    {                                                                                                                  \
        if (GetClassTransferFunctions<CLASS>().SLOT != nullptr)                                                        \
            GetClassTransferFunctions<CLASS>().SLOT(*this, transfer);                                                  \
    }
#define QUARN_DEFINE_FORWARDED_TRANSFERS(CLASS)                                                                        \
    QUARN_FORWARD_TRANSFER(CLASS, BinaryWriteTransfer, binaryWrite)                                                    \
    QUARN_FORWARD_TRANSFER(CLASS, BinaryReadTransfer, binaryRead)                                                      \
    QUARN_FORWARD_TRANSFER(CLASS, PPtrRemapTransfer, remap)                                                            \
    QUARN_FORWARD_TRANSFER(CLASS, TypeTreeBuildTransfer, buildTypeTree)                                                \
    QUARN_FORWARD_TRANSFER(CLASS, SwappedBinaryReadTransfer, swappedBinaryRead)                                        \
    QUARN_FORWARD_TRANSFER(CLASS, TypeTreeReadTransfer, readTypeTree)

// Fills the record of CLASS with BODY<Kind> for the six kinds (in the serializer library).
#define QUARN_INSTALL_TRANSFER_BODIES(CLASS, BODY)                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        ClassTransferFunctions<CLASS>& f = GetClassTransferFunctions<CLASS>();                                         \
        f.binaryWrite = BODY<BinaryWriteTransfer>;                                                                     \
        f.binaryRead = BODY<BinaryReadTransfer>;                                                                       \
        f.remap = BODY<PPtrRemapTransfer>;                                                                             \
        f.buildTypeTree = BODY<TypeTreeBuildTransfer>;                                                                 \
        f.swappedBinaryRead = BODY<SwappedBinaryReadTransfer>;                                                         \
        f.readTypeTree = BODY<TypeTreeReadTransfer>;                                                                   \
    } while (0)
