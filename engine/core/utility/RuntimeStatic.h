#pragma once
// A process-wide object that exists only between the runtime's initialisation and its
// clean-up, built on the start-up registry. Construction modes: 0 constructs at once,
// 1 when the registered initialisers run, 2 on first use. Every mode registers a clean-up
// that destroys the object and nulls the pointer.
#include <cstddef>
#include <cstring>
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"

enum RuntimeStaticConstruction : int32_t
{
    kRuntimeStaticConstructNow = 0,
    kRuntimeStaticConstructOnInitialize = 1,
    kRuntimeStaticConstructOnFirstUse = 2,
};

template <typename T>
class RuntimeStatic
{
public:
    RuntimeStatic(const char* areaName, const char* objectName, int32_t constructionMode, int32_t order = 0,
                  MemLabelId label = kMemDefault, size_t alignment = alignof(T))
        : m_Pointer(nullptr), m_Label(label), m_Alignment(alignment < 16 ? 16 : alignment), m_Mode(constructionMode)
    {
        Initialize(areaName, objectName, constructionMode, order);
    }

    RuntimeStatic(const RuntimeStatic&) = delete;
    RuntimeStatic& operator=(const RuntimeStatic&) = delete;

    // Copies the names (cut to 31 characters; null is stored as empty), constructs at once in
    // mode 0, and registers the constructor (mode 1 only) and the destructor with the order.
    void Initialize(const char* areaName, const char* objectName, int32_t constructionMode, int32_t order)
    {
        CopyName(m_AreaName, areaName);
        CopyName(m_ObjectName, objectName);
        m_Mode = constructionMode;
        if (constructionMode == kRuntimeStaticConstructNow)
            Create();
        RegisterRuntimeInitializeAndCleanup::Register(
            constructionMode == kRuntimeStaticConstructOnInitialize ? &StaticCreate : nullptr, &StaticDestroy, order,
            this);
    }

    void Create()
    {
        if (m_Pointer != nullptr)
            return;
        void* memory = AllocateMemory(sizeof(T), m_Alignment, m_Label, 0, __FILE__, __LINE__);
        m_Pointer = new (memory) T();
    }

    void Destroy()
    {
        if (m_Pointer == nullptr)
            return;
        m_Pointer->~T();
        FreeMemory(m_Pointer, m_Label);
        m_Pointer = nullptr;
    }

    // Null while the object does not exist (mode 2 creates it here).
    T* Get()
    {
        if (m_Pointer == nullptr && m_Mode == kRuntimeStaticConstructOnFirstUse)
            Create();
        return m_Pointer;
    }
    T* operator->() { return Get(); }
    T& operator*() { return *Get(); }
    bool Exists() const { return m_Pointer != nullptr; }

    const char* GetAreaName() const { return m_AreaName; }
    const char* GetObjectName() const { return m_ObjectName; }

private:
    static void CopyName(char (&dest)[32], const char* src)
    {
        dest[0] = 0;
        if (src == nullptr)
            return;
        size_t n = std::strlen(src);
        if (n > 31)
            n = 31;
        std::memcpy(dest, src, n);
        dest[n] = 0;
    }
    static void StaticCreate(void* self) { static_cast<RuntimeStatic*>(self)->Create(); }
    static void StaticDestroy(void* self) { static_cast<RuntimeStatic*>(self)->Destroy(); }

    T* m_Pointer;
    MemLabelId m_Label;
    size_t m_Alignment;
    int32_t m_Mode;
    char m_AreaName[32];
    char m_ObjectName[32];
};
