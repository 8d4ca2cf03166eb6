#pragma once
// Start-up for the asset bundle tests (object model, managed classes for the test asset
// classes, file system, persistent manager, bundle manager) and a builder of bundle files:
// serialized files holding an AssetBundle object and assets, loaded as explicitly loaded
// streams under "archive:/" names.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/files/bundles/AssetBundle.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/NamedObject.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/scripting/ScriptingTypes.h"
#include "tools/content/SerializedFileWriter.h"

template <const Type* (*TypeOfClass)()>
class BundleTestAsset : public NamedObject
{
public:
    explicit BundleTestAsset(MemLabelId label) : NamedObject(label) {}
    const Type* GetTypeRecord() const override { return TypeOfClass(); }
    static const Type* GetTypeStatic() { return TypeOfClass(); }
    QUARN_TRANSFER_OVERRIDES_TO_IMPL()
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        TRANSFER(m_Value);
    }
    int32_t m_Value = 0;
};
inline const Type* BundleTestMeshType()
{
    return &TypeStorage::Mesh;
}
inline const Type* BundleTestTextureType()
{
    return &TypeStorage::Texture2D;
}
inline const Type* BundleTestBehaviourType()
{
    return &TypeStorage::ManagedBehaviour;
}
typedef BundleTestAsset<&BundleTestMeshType> BundleTestMesh;
// Written into files only (its recorded class is ManagedBehaviour); never loaded.
typedef BundleTestAsset<&BundleTestBehaviourType> BundleTestBehaviour;
typedef BundleTestAsset<&BundleTestTextureType> BundleTestTexture;

// An asset that references another object (a material its texture); recorded as a Material.
class BundleTestMaterial : public NamedObject
{
public:
    explicit BundleTestMaterial(MemLabelId label) : NamedObject(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::Material; }
    static const Type* GetTypeStatic() { return &TypeStorage::Material; }
    QUARN_TRANSFER_OVERRIDES_TO_IMPL()
    template <typename TransferFunction>
    void TransferImpl(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        TRANSFER(m_Texture);
    }
    PPtr<Object> m_Texture;
};

namespace bundletest
{
void EnsureStarted();
ScriptingClassPtr ObjectClass();
ScriptingClassPtr MeshClass();
ScriptingClassPtr TextureClass();
ScriptingClassPtr MaterialClass();
ScriptingClassPtr TextAssetClass();
std::string CaptureLog(void (*body)(void*), void* context);
int Count(const std::string& text, const std::string& what);
template <typename F>
std::string CaptureLogOf(F&& f)
{
    return CaptureLog([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// Runs `rescue` on a thread of its own when Finish is not called within `seconds`: a step that
// waits without bound is let go and reported, rather than hanging the run. A passing step ends far
// inside them, so no row depends on how long it took.
class Watchdog
{
public:
    Watchdog(int seconds, std::function<void()> rescue);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    // True when the rescue ran.
    bool Finish();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Done = false;
    bool m_Fired = false;
    std::thread m_Thread;
};

// Another process holding an exclusive flock on a file (the cache's temporary folder's turn)
// until Kill.
struct TurnHolder
{
    int pid = -1;
    int end = -1;
    // Once it returns true, the lock is held.
    bool Start(const std::string& path);
    void Kill();
    ~TurnHolder() { Kill(); }
};

// A temporary folder for the files of one test; removed with its files.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    std::string Path(const char* name) const { return m_Dir + "/" + name; }

private:
    std::string m_Dir;
};

// One bundle file: the AssetBundle object (local id 1) and assets, written under its stream
// name "archive:/<name>/<name>" and loaded as an explicitly loaded stream.
class BundleFile
{
public:
    BundleFile(const char* name, const TempFolder& folder);
    ~BundleFile();

    const std::string& StreamPath() const { return m_StreamPath; }
    int32_t Id(int64_t localIdentifier) const;
    AssetBundle& Bundle() { return *m_Bundle; }

    // An asset of the file; its value is stored in m_Value.
    void AddMesh(int64_t localIdentifier, int32_t value);
    void AddTexture(int64_t localIdentifier, int32_t value);
    void AddText(int64_t localIdentifier, const char* text);
    void AddScript(int64_t localIdentifier);
    void AddBehaviour(int64_t localIdentifier);
    // A container entry whose preload range is appended to the table: the asset itself and
    // `extra` (ids of any file).
    void AddEntry(const char* path, int32_t asset, std::vector<int32_t> extra = {});
    void SetTypeTrees(bool value) { m_Writer.SetWriteTypeTrees(value); }
    void SetBigEndian(bool value) { m_Writer.SetBigEndian(value); }
    // Writes and loads the file; false on failure.
    bool Finish();
    // The loaded AssetBundle object (local id 1).
    AssetBundle* Load();

private:
    std::string m_Name;
    std::string m_StreamPath;
    std::string m_FilePath;
    SerializedFileWriter m_Writer;
    AssetBundle* m_Bundle;
    std::vector<std::pair<int64_t, Object*>> m_Objects;
    bool m_Finished = false;
};

// Appends a container entry at `path` whose preload range is appended to the table: the asset
// itself and `extra` (ids of any file).
void AddContainerEntry(AssetBundle& bundle, const char* path, int32_t asset, const std::vector<int32_t>& extra);

// Destroys the loaded objects of a stream and unloads it.
void UnloadBundleStream(const std::string& streamPath);
} // namespace bundletest
