#pragma once
// Project-wide manager 18: the static methods scripts marked to run when a scene has been
// loaded, before or after its objects wake, in the order the build stored. Engine methods run
// before the game's.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/GameManager.h"

class AwakeFromLoadQueue;

class RuntimeInitializeOnLoadManager : public GlobalGameManager
{
public:
    struct ClassInfo
    {
        int32_t m_AssemblyNameIndex = 0;
        int32_t m_NamespaceIndex = 0;
        core::string m_ClassName;
        int32_t m_NumOfMethods = 0;
        int32_t m_MethodIndex = 0;
        bool m_IsQuarnClass = false;

        static const char* GetTypeString() { return "ClassInfo"; }
        template <class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };
    struct ClassMethodInfo
    {
        int32_t m_ClassIndex = 0;
        core::string m_MethodName;
        int32_t m_OrderNumber = 0;

        static const char* GetTypeString() { return "ClassMethodInfo"; }
        template <class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };

    explicit RuntimeInitializeOnLoadManager(MemLabelId label);
    ~RuntimeInitializeOnLoadManager() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);

    // before: the engine's before list, then the game's; otherwise the two after lists.
    void ExecuteMethods(bool before);

    dynamic_array<core::string> m_AssemblyNames;
    dynamic_array<core::string> m_NamespaceNames;
    dynamic_array<ClassInfo> m_ClassInfos;
    dynamic_array<ClassMethodInfo> m_ClassMethodInfos;
    dynamic_array<int32_t> m_BeforeQuarnMethodExecutionOrders;
    dynamic_array<int32_t> m_AfterQuarnMethodExecutionOrders;
    dynamic_array<int32_t> m_BeforeMethodExecutionOrders;
    dynamic_array<int32_t> m_AfterMethodExecutionOrders;
    // Not serialized; stays empty.
    dynamic_array<core::string> m_Unused;

private:
    void RunList(const dynamic_array<int32_t>& list);
};

RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManagerPtr();
// The scene-objects-loaded listener: the before lists for load modes 2 and 4.
void RuntimeInitializeOnSceneLoadedBeforeAwake(int32_t sceneHandle, AwakeFromLoadQueue& queue, int32_t mode);
// Class factory plus the listener's registration (and its removal).
void RegisterRuntimeInitializeOnLoadManagerClass();
void CleanupRuntimeInitializeOnLoadManagerClass();
