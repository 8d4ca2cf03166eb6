#pragma once
// FastPropertyName: the 32-bit id that stands for a shader property name. -1 is unset; the
// top two bits 01, 10 and 11 mark a built-in vector, matrix or texture of the graphics device
// (low bits: its index); any other value indexes the process-wide name registry.
// Names resolved before the registry starts (static objects) are queued and resolved, in
// queue order, when it starts; the queued name pointer must stay valid until then.
#include <cstdint>

enum : uint32_t
{
    kShaderPropBuiltinVectorMask = 0x40000000u,
    kShaderPropBuiltinMatrixMask = 0x80000000u,
    kShaderPropBuiltinTextureMask = 0xC0000000u,
    kShaderPropBuiltinMask = 0xC0000000u,
    kShaderPropBuiltinIndexMask = 0x3FFFFFFFu,
};

struct FastPropertyName
{
    int32_t index = -1;

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Init(index, name); }

    // The caller sets id to -1 beforehand.
    static void Init(int32_t& id, const char* name);
    static const char* GetName(int32_t id);
    // -1 before initialisation (nothing is queued).
    static int32_t FromName(const char* name);
    // Low 28 bits of the CRC-32 of the name's bytes.
    static uint32_t NameHash(const char* name);
    // The id of a registered name with that hash (the last in byte order), else -1.
    static void InitByNameHash(int32_t& id, uint32_t hash);

    static void StaticInitialize();
    static void StaticCleanup();
    static bool IsInitialized();

    void Init(const char* name) { Init(index, name); }
    const char* GetName() const { return GetName(index); }
    bool IsValid() const { return index != -1; }
    bool IsBuiltin() const { return index != -1 && (static_cast<uint32_t>(index) & kShaderPropBuiltinMask) != 0; }
    bool operator==(const FastPropertyName& o) const { return index == o.index; }
    bool operator!=(const FastPropertyName& o) const { return index != o.index; }
    bool operator<(const FastPropertyName& o) const { return index < o.index; }
};

inline bool IsBuiltinPropertyId(int32_t id)
{
    return id != -1 && (static_cast<uint32_t>(id) & kShaderPropBuiltinMask) != 0;
}

// Names queued before initialisation so far (kept after initialisation, see the .cpp).
int32_t GetFastPropertyNamePendingCount();
// The next plain id the registry would hand out (0 when not initialised).
int32_t GetFastPropertyNameNextPlainId();
