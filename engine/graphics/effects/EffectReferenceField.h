#pragma once
// An object reference of the effects' stored forms: the instance id transferred as the
// "PPtr<...>" named by the template argument.
#include <cstdint>

template <const char* TypeName>
struct EffectReferenceField
{
    int32_t* instanceID;
    static const char* GetTypeString() { return TypeName; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};
inline constexpr char kEffectTextureReference[] = "PPtr<Texture>";
inline constexpr char kEffectFlareReference[] = "PPtr<Flare>";
