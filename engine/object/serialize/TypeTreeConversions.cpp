#include <cstring>
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"

namespace
{
template <typename Stored, typename Requested>
bool ConvertNumber(void* data, TypeTreeReadTransfer& transfer)
{
    Stored stored = transfer.ReadActive<Stored>();
    Requested value;
    if constexpr (std::is_same_v<Requested, bool>)
        value = stored != 0;
    else if constexpr (std::is_same_v<Stored, bool>)
        value = Requested(stored ? 1 : 0);
    else
        value = Requested(stored);
    memcpy(data, &value, sizeof(value));
    return true;
}

// A stored bool byte other than 0 and 1 must not be loaded as a bool.
template <typename Requested>
bool ConvertFromBool(void* data, TypeTreeReadTransfer& transfer)
{
    uint8_t stored = transfer.ReadActive<uint8_t>();
    Requested value = Requested(stored != 0 ? 1 : 0);
    memcpy(data, &value, sizeof(value));
    return true;
}

template <typename Stored>
bool ConvertToType(void* data, TypeTreeReadTransfer& transfer)
{
    Stored stored = transfer.ReadActive<Stored>();
    const Type* type = nullptr;
    if (stored != Stored(-1))
    {
        TypeRegistry* registry = GetTypeRegistry();
        if (registry != nullptr)
        {
            int32_t classID = int32_t(stored);
            type = registry->FindTypeByClassID(classID);
            if (type == nullptr)
                type = registry->FindOrCreateTypeByClassID(classID);
        }
    }
    memcpy(data, &type, sizeof(type));
    return true;
}

template <typename Stored>
void RegisterIntegerTargets(const char* storedName)
{
    if constexpr (std::is_same_v<Stored, bool>)
    {
        RegisterTypeConversion(storedName, "UInt64", ConvertFromBool<uint64_t>);
        RegisterTypeConversion(storedName, "SInt64", ConvertFromBool<int64_t>);
        RegisterTypeConversion(storedName, "int", ConvertFromBool<int32_t>);
        RegisterTypeConversion(storedName, "unsigned int", ConvertFromBool<uint32_t>);
        RegisterTypeConversion(storedName, "UInt16", ConvertFromBool<uint16_t>);
        RegisterTypeConversion(storedName, "SInt16", ConvertFromBool<int16_t>);
        RegisterTypeConversion(storedName, "UInt8", ConvertFromBool<uint8_t>);
        RegisterTypeConversion(storedName, "SInt8", ConvertFromBool<int8_t>);
        RegisterTypeConversion(storedName, "bool", ConvertFromBool<bool>);
    }
    else
    {
        RegisterTypeConversion(storedName, "UInt64", ConvertNumber<Stored, uint64_t>);
        RegisterTypeConversion(storedName, "SInt64", ConvertNumber<Stored, int64_t>);
        RegisterTypeConversion(storedName, "int", ConvertNumber<Stored, int32_t>);
        RegisterTypeConversion(storedName, "unsigned int", ConvertNumber<Stored, uint32_t>);
        RegisterTypeConversion(storedName, "UInt16", ConvertNumber<Stored, uint16_t>);
        RegisterTypeConversion(storedName, "SInt16", ConvertNumber<Stored, int16_t>);
        RegisterTypeConversion(storedName, "UInt8", ConvertNumber<Stored, uint8_t>);
        RegisterTypeConversion(storedName, "SInt8", ConvertNumber<Stored, int8_t>);
        RegisterTypeConversion(storedName, "bool", ConvertNumber<Stored, bool>);
    }
}
} // namespace

void RegisterBasicTypeConversions()
{
    RegisterTypeConversion("float", "double", ConvertNumber<float, double>);
    RegisterTypeConversion("double", "float", ConvertNumber<double, float>);
    RegisterTypeConversion("int", "float", ConvertNumber<int32_t, float>);

    RegisterIntegerTargets<uint64_t>("UInt64");
    RegisterIntegerTargets<int32_t>("int");
    RegisterIntegerTargets<uint32_t>("unsigned int");
    RegisterIntegerTargets<uint16_t>("UInt16");
    RegisterIntegerTargets<int16_t>("SInt16");
    RegisterIntegerTargets<uint8_t>("UInt8");
    RegisterIntegerTargets<int8_t>("SInt8");
    RegisterIntegerTargets<bool>("bool");

    RegisterTypeConversion("SInt16", "Type*", ConvertToType<int16_t>);
    RegisterTypeConversion("UInt16", "Type*", ConvertToType<uint16_t>);
    RegisterTypeConversion("int", "Type*", ConvertToType<int32_t>);
    RegisterTypeConversion("unsigned int", "Type*", ConvertToType<uint32_t>);
}
