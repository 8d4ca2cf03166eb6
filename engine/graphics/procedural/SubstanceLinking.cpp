// Linking on the worker: every waiting material's graphs pushed into one linker handle, their
// outputs re-created as channel shuffles, one blob and one runtime handle shared by all of them
// through a SubstanceLinkedData; packages that keep their linked blobs.
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/procedural/SubstanceSystem.h"

namespace substancelinking_detail
{
// The record the linker's identifier-collision callback renumbers (worker thread only).
thread_local ProceduralMaterialData* t_CollisionRecord = nullptr;

void OnCollision(SubstanceLinkerHandle*, uint32_t kind, uint32_t oldIdentifier, uint32_t newIdentifier)
{
    ProceduralMaterialData* record = t_CollisionRecord;
    if (record == nullptr)
        return;
    if (kind == 0)
    {
        for (ProceduralTextureDesc& desc : record->textures)
        {
            if (PackageIdentifier(desc) == oldIdentifier)
                SetLinkedIdentifier(desc, newIdentifier);
            if (uint32_t(desc.alphaSourceUID >> 32) == oldIdentifier)
                desc.alphaSourceUID = (desc.alphaSourceUID & 0xFFFFFFFF00000000ull) | newIdentifier;
        }
    }
    else if (kind == 1)
    {
        for (SubstanceInput& input : record->m_Inputs)
            if (input.internalIdentifier == oldIdentifier)
            {
                input.linkedIdentifier = newIdentifier;
                break;
            }
    }
}

bool IsFusedName(const core::string& name)
{
    return name == "$outputsize" || name == "$randomseed";
}

void Broken(ProceduralMaterialData* record)
{
    record->m_Flags |= kProceduralFlagBroken;
}

void ErrorFor(const ProceduralMaterialData* record, const char* message)
{
    WriteLogEntry(message, 0, __FILE__, __LINE__, kLogModeError, record != nullptr ? record->materialID : 0);
}

bool CreateLinker(SubstanceLinkerContext** context, SubstanceLinkerHandle** handle, bool callback)
{
    *context = nullptr;
    *handle = nullptr;
    if (substanceLinkerContextCreate(context, kSubstanceLinkerVersion, kSubstanceLinkerTarget) != 0)
        return false;
    if (callback &&
        substanceLinkerSetCallback(*context, kSubstanceCallbackCollision, reinterpret_cast<SubstanceKitCallback>(&OnCollision)) != 0)
        return false;
    return substanceLinkerHandleCreate(handle, *context) == 0;
}

void FreeLinker(SubstanceLinkerContext* context, SubstanceLinkerHandle* handle)
{
    if (handle != nullptr)
        substanceLinkerHandleFree(handle);
    if (context != nullptr)
        substanceLinkerContextFree(context);
}

// A first link of the package alone tells the identifiers of the inputs by their indices.
bool LearnInputIdentifiers(ProceduralMaterialData& record)
{
    SubstanceLinkerContext* context = nullptr;
    SubstanceLinkerHandle* linker = nullptr;
    const void* blob = nullptr;
    size_t bytes = 0;
    const dynamic_array<uint8_t>& package = record.package->m_PackageData;
    if (!CreateLinker(&context, &linker, false) ||
        substanceLinkerHandlePushAssemblyMemory(linker, package.data(), package.size()) != 0 ||
        substanceLinkerHandleLink(linker, &blob, &bytes) != 0)
    {
        FreeLinker(context, linker);
        return false;
    }
    SubstanceSystem* system = GetSubstanceSystem();
    SubstanceHandle* handle = nullptr;
    if (system != nullptr && substanceHandleInit(&handle, system->GetContext(), blob, bytes, nullptr) == 0)
    {
        for (SubstanceInput& input : record.m_Inputs)
        {
            SubstanceKitInputDesc desc;
            if (substanceHandleInputDescription(handle, input.internalIndex, &desc) == 0)
                input.internalIdentifier = desc.identifier;
        }
        substanceHandleFree(handle);
    }
    FreeLinker(context, linker);
    return true;
}

void* CopyBlob(const void* bytes, size_t size)
{
    void* copy = QUARN_MALLOC_NULL(kMemSubstance, size != 0 ? size : 1, 32);
    if (copy != nullptr && size != 0)
        std::memcpy(copy, bytes, size);
    return copy;
}
} // namespace substancelinking_detail

SubstanceLinkedData* SubstanceLinkedData::Create()
{
    return QUARN_NEW_ALIGNED(SubstanceLinkedData, kMemSubstance, 32)();
}

void SubstanceLinkedData::Release()
{
    SubstanceSystem* system = GetSubstanceSystem();
    const int32_t before = referenceCount.fetch_sub(1, std::memory_order_seq_cst);
    if (before == 2 && system != nullptr && CurrentThreadIsMainThread())
    {
        // The one left may be the budget holder's; a worker that took the holder already
        // owns that reference and gives it up after its budget call.
        if (system->ClearBudgetHolder(this))
            Release();
        return;
    }
    if (before != 1)
        return;
    if (system != nullptr && !CurrentThreadIsMainThread())
    {
        // The handle's users are the main thread's: it finishes the release.
        SubstanceCommand c;
        c.kind = kSubstanceCommandDestroyLinked;
        c.pointer = this;
        system->PostReply(c);
        return;
    }
    Destroy();
}

void SubstanceLinkedData::Destroy()
{
    if (SubstanceSystem* system = GetSubstanceSystem())
    {
        if (handle != nullptr)
            system->ForgetHandle(handle);
        if (handle != nullptr)
            system->ReleaseHandle(handle);
    }
    else if (handle != nullptr)
        substanceHandleFree(handle);
    handle = nullptr;
    if (blob != nullptr && !blobBelongsToPackage)
        QUARN_FREE(kMemSubstance, blob);
    blob = nullptr;
    SubstanceLinkedData* self = this;
    QUARN_DELETE(self, kMemSubstance);
}

bool SubstancePackage::StoreLinkedBlob(const core::string& name, const void* bytes, size_t size)
{
    if (linkedBlobs.find(name) != linkedBlobs.end())
    {
        WarningString("Trying to save linked substance data to a package that already has it");
        return false;
    }
    void* copy = substancelinking_detail::CopyBlob(bytes, size);
    if (copy == nullptr)
    {
        WarningString("Could not allocate memory for a Substance package linked data");
        return false;
    }
    linkedBlobs[name] = copy;
    linkedBlobSizes[name] = size;
    return true;
}

int32_t ShuffleOutputs(SubstanceLinkerHandle* linker, dynamic_array<ProceduralTextureDesc>& outputs,
                       dynamic_array<SubstanceInput>& inputs)
{
    for (ProceduralTextureDesc& desc : outputs)
    {
        const uint32_t src = LinkedIdentifier(desc);
        SubstanceKitShuffleChannel ch[4];
        uint32_t useLevels = 0;
        if (desc.usageMode == 4)
        {
            useLevels = 1;
            ch[0] = {src, 0, 0.0f, 1.0f};
            ch[1] = {src, 1, 1.0f, 0.0f};
            ch[2] = {src, 2, 0.0f, 1.0f};
            ch[3] = {src, 3, 0.0f, 1.0f};
        }
        else if (desc.usageMode == 3)
        {
            useLevels = 1;
            ch[0] = ch[1] = ch[2] = {src, 1, 1.0f, 0.0f};
            ch[3] = {src, 0, 0.0f, 1.0f};
        }
        else
        {
            const uint32_t alphaWord = uint32_t(desc.alphaSourceUID);
            const uint32_t alpha = desc.alphaSource != 0 && alphaWord != 0 ? alphaWord : src;
            const uint32_t alphaChannel = desc.alphaSourceIsGrayscale ? 0 : 3;
            ch[0] = {src, 0, 0.0f, 1.0f};
            ch[1] = {src, 1, 0.0f, 1.0f};
            ch[2] = {src, 2, 0.0f, 1.0f};
            ch[3] = {alpha, alphaChannel, 0.0f, 1.0f};
            if (desc.alphaSourceIsInverted)
            {
                useLevels = 1;
                ch[3].levelLow = 1.0f;
                ch[3].levelHigh = 0.0f;
            }
        }
        SubstanceKitShuffle shuffle;
        // The alpha-first target lists its entries A, R, G, B.
        if (desc.targetFormat == 5)
        {
            shuffle.channels[0] = ch[3];
            shuffle.channels[1] = ch[0];
            shuffle.channels[2] = ch[1];
            shuffle.channels[3] = ch[2];
        }
        else
            for (int i = 0; i < 4; ++i)
                shuffle.channels[i] = ch[i];
        shuffle.useLevels = useLevels;
        uint32_t code = 0;
        switch (desc.targetFormat)
        {
        case 10: code = 1; break;
        case 12: code = 17; break;
        case 32:
        case 33: code = 7; break;
        case 34: code = 11; break;
        default: code = 0; break;
        }
        uint32_t created = 0;
        const int32_t error =
            substanceLinkerHandleCreateShuffle(linker, &created, code, uint32_t(desc.mipmaps), 2, &shuffle);
        if (error != 0)
            return error;
        SetLinkedIdentifier(desc, created);
        if (desc.alphaSource != 0)
        {
            const uint32_t alphaPackage = uint32_t(desc.alphaSourceUID >> 32);
            for (SubstanceInput& input : inputs)
                if (input.alteredTexturesUID.count(alphaPackage) != 0)
                    input.alteredTexturesUID.insert(PackageIdentifier(desc));
        }
    }
    return 0;
}

void PackSubstances(dynamic_array<ProceduralMaterialData*>& list)
{
    namespace d = substancelinking_detail;
    if (list.empty())
        return;
    SubstanceSystem* system = GetSubstanceSystem();
    SubstanceLinkerContext* context = nullptr;
    SubstanceLinkerHandle* linker = nullptr;
    if (system == nullptr || !d::CreateLinker(&context, &linker, true))
    {
        ErrorString("Failed to initialize substance linker");
        for (ProceduralMaterialData* record : list)
            d::Broken(record);
        d::FreeLinker(context, linker);
        return;
    }
    dynamic_array<ProceduralMaterialData*> packed(kMemTempAlloc);
    for (ProceduralMaterialData* record : list)
    {
        if ((record->m_Flags & kProceduralFlagBroken) != 0 || record->m_LoadingBehavior == 3)
            continue;
        if (record->package == nullptr)
        {
            d::Broken(record);
            continue;
        }
        d::t_CollisionRecord = record;
        for (ProceduralTextureDesc& desc : record->textures)
            SetLinkedIdentifier(desc, PackageIdentifier(desc));
        if (!record->m_Inputs.empty() && record->m_Inputs[0].internalIdentifier == 0 && !d::LearnInputIdentifiers(*record))
        {
            d::ErrorFor(record, "Failed to initialize substance linker");
            d::Broken(record);
            continue;
        }
        for (SubstanceInput& input : record->m_Inputs)
            input.linkedIdentifier = input.internalIdentifier;
        for (ProceduralTextureDesc& desc : record->textures)
            desc.alphaSourceUID = (desc.alphaSourceUID & 0xFFFFFFFF00000000ull) | (desc.alphaSourceUID >> 32);
        SubstancePackage& package = *record->package;
        if (!package.pushed || package.pushedNames.count(record->m_PrototypeName) != 0)
        {
            if (substanceLinkerHandlePushAssemblyMemory(linker, package.m_PackageData.data(), package.m_PackageData.size()) !=
                0)
            {
                d::ErrorFor(record, "Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)");
                d::Broken(record);
                continue;
            }
            package.pushed = true;
        }
        package.pushedNames.insert(record->m_PrototypeName);
        const int32_t shuffled = ShuffleOutputs(linker, record->textures, record->m_Inputs);
        if (shuffled != 0)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, record->materialID,
                                "Failed to pack substance (ShuffleOutputs, %d)", shuffled);
            d::Broken(record);
            continue;
        }
        if ((record->m_Flags & kProceduralFlagFusedLinkInputs) != 0)
            for (SubstanceInput& input : record->m_Inputs)
            {
                if (!d::IsFusedName(input.name))
                    continue;
                const int32_t values[4] = {int32_t(input.value.scalar[0]), int32_t(input.value.scalar[1]),
                                           int32_t(input.value.scalar[2]), int32_t(input.value.scalar[3])};
                if (substanceLinkerHandleFixInput(linker, input.linkedIdentifier, values) != 0)
                    break;
            }
        packed.push_back(record);
    }
    d::t_CollisionRecord = nullptr;

    auto finish = [&]() {
        for (ProceduralMaterialData* record : list)
            if (record->package != nullptr)
            {
                record->package->pushed = false;
                record->package->pushedNames.clear();
            }
        d::FreeLinker(context, linker);
    };
    auto breakAll = [&](const char* message) {
        if (message != nullptr)
            d::ErrorFor(packed.empty() ? nullptr : packed[0], message);
        for (ProceduralMaterialData* record : packed)
            d::Broken(record);
    };
    if (packed.empty())
    {
        finish();
        return;
    }
    if (substanceLinkerHandleSelectOutputs(linker, kSubstanceSelectClear, 0) != 0)
    {
        ErrorString("Failed to pack substances (substanceLinkerHandleSelectOutputs)");
        breakAll(nullptr);
        finish();
        return;
    }
    for (size_t k = packed.size(); k-- > 0;)
    {
        ProceduralMaterialData* record = packed[k];
        for (const ProceduralTextureDesc& desc : record->textures)
        {
            const int32_t code = substanceLinkerHandleSelectOutputs(linker, kSubstanceSelectSelect, LinkedIdentifier(desc));
            if (code != 0)
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, record->materialID,
                                    "Failed to pack substance (Substance_Linker_Select_Select, %d)", code);
                d::Broken(record);
                packed.erase(packed.begin() + k);
                break;
            }
        }
    }
    if (packed.empty())
    {
        finish();
        return;
    }
    SubstanceLinkedData* linked = SubstanceLinkedData::Create();
    if (linked == nullptr)
    {
        ErrorString("Could not allocate memory for Substance data (PackSubstances)");
        breakAll(nullptr);
        finish();
        return;
    }
    size_t blobBytes = 0;
    bool fromPackage = false;
    ProceduralMaterialData* only = packed.size() == 1 ? packed[0] : nullptr;
    if (only != nullptr && (only->m_Flags & kProceduralFlagBlobInPackage) != 0)
    {
        SubstancePackage& package = *only->package;
        auto it = package.linkedBlobs.find(only->m_PrototypeName);
        if (it != package.linkedBlobs.end())
        {
            linked->blob = it->second;
            blobBytes = package.linkedBlobSizes[only->m_PrototypeName];
            fromPackage = true;
        }
    }
    if (linked->blob == nullptr)
    {
        const void* blob = nullptr;
        if (substanceLinkerHandleLink(linker, &blob, &blobBytes) != 0)
        {
            breakAll("Failed to pack substances (substanceLinkerHandleLink)");
            linked->Release();
            finish();
            return;
        }
        if (only != nullptr && (only->m_Flags & kProceduralFlagBlobInPackage) != 0)
        {
            if (only->package->StoreLinkedBlob(only->m_PrototypeName, blob, blobBytes))
            {
                linked->blob = only->package->linkedBlobs[only->m_PrototypeName];
                fromPackage = true;
            }
            else
                WarningStringMsg("Failed to save SBSBIN data for material %s", only->m_PrototypeName.c_str());
        }
        if (linked->blob == nullptr)
        {
            linked->blob = d::CopyBlob(blob, blobBytes);
            if (linked->blob == nullptr)
            {
                ErrorString("Could not allocate memory for Substance linked data");
                breakAll(nullptr);
                linked->Release();
                finish();
                return;
            }
        }
    }
    finish();
    // The byte count is kept with a package's blob, so the kit parses it within bounds.
    if (substanceHandleInit(&linked->handle, system->GetContext(), linked->blob, blobBytes, nullptr) != 0)
    {
        linked->handle = nullptr;
        linked->blobBelongsToPackage = fromPackage;
        breakAll("Failed to pack substances (substanceHandleInit)");
        linked->Release();
        return;
    }
    for (ProceduralMaterialData* record : packed)
    {
        bool accepted = true;
        for (SubstanceInput& input : record->m_Inputs)
        {
            input.internalIndex = 0xFFFFFFFFu;
            SubstanceKitInputDesc desc;
            for (uint32_t n = 0; substanceHandleInputDescription(linked->handle, n, &desc) == 0; ++n)
                if (desc.identifier == input.linkedIdentifier)
                {
                    input.internalIndex = n;
                    break;
                }
            if (input.internalIndex == 0xFFFFFFFFu &&
                !((record->m_Flags & kProceduralFlagFusedLinkInputs) != 0 && d::IsFusedName(input.name)))
                accepted = false;
        }
        if (!accepted)
        {
            d::ErrorFor(record, "Failed to pack substances (SubstanceInputDesc)");
            d::Broken(record);
            continue;
        }
        if ((record->m_Flags & kProceduralFlagBlobInPackage) != 0 && fromPackage)
            linked->blobBelongsToPackage = true;
        linked->AddReference();
        if (record->linkedData != nullptr)
            record->linkedData->Release();
        record->linkedData = linked;
    }
    if (fromPackage)
        linked->blobBelongsToPackage = true;
    linked->Release();
}
