#pragma once
// RawImageWebLoader: an image by address into a raw image, then a callback, as a coroutine on the
// framework scheduler (so static calls from Lua work). Only addresses that start with the local
// file scheme or "http" (http and https, verified by the transport) are used as they are; any
// other text is taken as a local path. The bytes go through the image decoders; a failed download
// or decode is logged and leaves the image as it was.
// AssetChildLoader: when it starts, instantiates a prefab by asset id as its own child and hands
// the instance to whoever asked (the last waiting callback, or at once later). Main thread only.
#include <string>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/assets/AssetID.h"

namespace managed
{
class Delegate;
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class GameObject;
}
namespace UICore
{
class RawImage;
}

namespace VelmoraGame
{
struct RawImageWebLoader
{
    static const char* const kChannelName;
    static const char* const kLocalFilePrefix;
    static const char* const kWebPrefix;
    static const char* const kDownloadErrorFormat;
    static const char* const kNoTextureFormat;
    static const char* const kExtraArgumentFormat;

    static void LoadRawImage(UICore::RawImage* image, managed::String* address, managed::Delegate* callback);
    // Loads nothing: logs that this form is not supported, naming its third argument.
    static void LoadRawImage(UICore::RawImage* image, managed::String* address, managed::Delegate* callback,
                             managed::Object* extra);
    // The address as requested: unchanged with either prefix, else a local file address.
    static std::string NormaliseAddress(const std::string& address);
};

class AssetChildLoader : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AssetChildLoader)
public:
    void Start();
    void GetInstance(managed::Delegate* callback);
    // The loaded object made this component's child; the pending callback answered.
    void Adopt(QuarnEngine::Object* loaded);

    VelmoraRuntime::AssetID asset;
    managed::Ref<QuarnEngine::GameObject> instance;
    managed::Ref<managed::Delegate> pending;
    bool m_Loading = false;
};

void RegisterWebImageLoaderClasses(managed::Image& image);
} // namespace VelmoraGame
