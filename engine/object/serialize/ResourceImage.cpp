#include "engine/object/serialize/ResourceImage.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/FileAccessor.h"
#include "engine/files/FileSystem.h"
#include "engine/object/serialize/StreamingInfo.h"

namespace
{
thread_local const ResourceImageGroup* tActiveImages = nullptr;
const char* const kExtensions[kResourceImageKindCount] = {"resG", "res"};
} // namespace

ResourceImage::ResourceImage() = default;

ResourceImage::~ResourceImage()
{
    if (m_File != nullptr)
    {
        m_File->Close();
        QUARN_DELETE(m_File, kMemSerialization);
    }
}

bool ResourceImage::Open(const char* path)
{
    FileAccessor* file = QUARN_NEW(FileAccessor, kMemSerialization)();
    if (!file->Open(path, kFileOpenRead))
    {
        QUARN_DELETE(file, kMemSerialization);
        return false;
    }
    m_File = file;
    m_Path = path;
    m_Size = file->Size();
    return true;
}

bool ResourceImage::Read(uint64_t offset, uint64_t size, void* dest) const
{
    if (m_File == nullptr || offset > m_Size || size > m_Size - offset)
        return false;
    if (size == 0)
        return true;
    uint64_t read = 0;
    return m_File->ReadAt(offset, size, dest, &read) && read == size;
}

ResourceImageGroup::~ResourceImageGroup()
{
    for (ResourceImage*& image : m_Images)
        if (image != nullptr)
            QUARN_DELETE(image, kMemSerialization);
}

int ResourceImageGroup::OpenBeside(const char* path)
{
    int opened = 0;
    for (int kind = 0; kind < kResourceImageKindCount; ++kind)
    {
        core::string imagePath = core::string(path) + "." + kExtensions[kind];
        if (!FileExists(imagePath))
            continue;
        ResourceImage* image = QUARN_NEW(ResourceImage, kMemSerialization)();
        if (image->Open(imagePath.c_str()))
        {
            Set(ResourceImageKind(kind), image);
            ++opened;
        }
        else
            QUARN_DELETE(image, kMemSerialization);
    }
    return opened;
}

void ResourceImageGroup::Set(ResourceImageKind kind, ResourceImage* image)
{
    if (m_Images[kind] != nullptr)
        QUARN_DELETE(m_Images[kind], kMemSerialization);
    m_Images[kind] = image;
}

const ResourceImage* ResourceImageGroup::Find(const StreamingInfo& info) const
{
    core::string wanted = GetLastPathNameComponent(info.path);
    if (wanted.empty())
        return nullptr;
    for (const ResourceImage* image : m_Images)
        if (image != nullptr && StrICmp(GetLastPathNameComponent(image->GetPath()), wanted) == 0)
            return image;
    return nullptr;
}

bool ResourceImageGroup::ReadStreamedData(const StreamingInfo& info, dynamic_array<uint8_t>& out) const
{
    out.clear();
    if (info.size == 0)
        return true;
    const ResourceImage* image = Find(info);
    if (image == nullptr)
    {
        ErrorStringMsg("Could not find the resource file '%s' of the streamed data", info.path.c_str());
        return false;
    }
    // The range comes from object data: check it before allocating for it.
    if (uint64_t(info.offset) + info.size > image->GetSize())
    {
        ErrorStringMsg("Streamed data at %u (%u bytes) lies outside the resource file '%s'", info.offset, info.size,
                       info.path.c_str());
        return false;
    }
    out.resize_uninitialized(info.size);
    if (!image->Read(info.offset, info.size, out.data()))
    {
        out.clear();
        ErrorStringMsg("Could not read streamed data from the resource file '%s'", info.path.c_str());
        return false;
    }
    return true;
}

const ResourceImageGroup* GetActiveResourceImages()
{
    return tActiveImages;
}

ActiveResourceImagesScope::ActiveResourceImagesScope(const ResourceImageGroup* group) : m_Previous(tActiveImages)
{
    tActiveImages = group;
}

ActiveResourceImagesScope::~ActiveResourceImagesScope()
{
    tActiveImages = m_Previous;
}
