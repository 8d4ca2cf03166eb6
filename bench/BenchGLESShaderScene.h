#pragma once
// The start-up the OpenGL ES shader benchmarks share: the object model with the shader,
// texture, camera and font classes, the file system and persistent manager and the shader
// property, keyword and tag tables; the headless device (llvmpipe) with a small back buffer;
// and one shader read from a sample data file into a new script mapper.
#include <string>
#include <unistd.h>

#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/DynamicVBO.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/text/fonts/FontModule.h"

namespace benchgles
{
inline void StartShaderObjectModel()
{
    InitializeObjectModelRuntime();
    RegisterShaderClasses();
    RegisterTextureClasses();
    RegisterCameraClass();
    TextRendering::RegisterFontClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();
    if (GetFileSystemPointer() == nullptr)
        CreateFileSystem();
    CreateAsyncReadManager();
    CreatePersistentManager();
    if (!FastPropertyName::IsInitialized())
        FastPropertyName::StaticInitialize();
    if (!ShaderKeywords::IsInitialized())
        ShaderKeywords::Initialize();
    if (GetShaderTagCount() == 0)
        InitShaderTags();
}

// The direct device with the global shader state and a back buffer of size x size; null when
// the device cannot be made.
inline GfxDeviceGLES* StartDevice(headlessgles::BackBuffer& backBuffer, int size)
{
    CreateTextureIdMap();
    headlessgles::Install();
    GfxModuleHooks hooks;
    FillDynamicVBOModuleHooks(hooks);
    SetGfxModuleHooks(hooks);
    RegisterGLESDevice();
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
    if (device == nullptr)
        return nullptr;
    GlobalShaderState::Create();
    backBuffer = headlessgles::CreateBackBuffer(*device, size, size);
    return device;
}

// Reads shader `id` of <folder>/<file> into a new script mapper, then removes the file and the
// folder; null when it cannot be read.
inline Shader* ReadSampleShader(const char* folder, const char* file, long long id)
{
    const std::string path = std::string(folder) + "/" + file;
    ScriptMapper* mapper =
        static_cast<ScriptMapper*>(Object::Produce(&TypeStorage::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerPtr(kScriptMapperSlot, mapper);
    SerializedFile* serialized = QUARN_NEW(SerializedFile, kMemSerialization)();
    Shader* shader = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
    bool read = false;
    if (serialized->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && serialized->IsAvailable(id))
    {
        serialized->ReadObject(id, false, *shader);
        read = true;
    }
    serialized->Release();
    unlink(path.c_str());
    rmdir(folder);
    if (!read)
        return nullptr;
    shader->PostLoad(0);
    mapper->AddShader(shader);
    return shader;
}
} // namespace benchgles
