#pragma once
// Stored-field proxies shared by the physics classes' transfers (included by transfer sources).
#include <cstdint>

namespace physicstransfer
{
// A reference to a physic material, stored as "PPtr<PhysicMaterial>".
struct PhysicMaterialReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<PhysicMaterial>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};

// A reference to a mesh, stored as "PPtr<Mesh>".
struct MeshReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<Mesh>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};
} // namespace physicstransfer
