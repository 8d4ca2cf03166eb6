#pragma once
// The sample's network prefab: "samplenetwork.assets" holds "Network Marker" (game object
// 17500, transform 17501, network view 17502 observing the transform), the prefab that the
// network manager's m_AssetToPrefab names under SampleNetworkPrefabKey(). A peer that
// network-instantiates it by that key makes "Network Marker(Clone)" on the others.
#include <string>
#include "engine/core/utility/GUID.h"

class Object;

namespace samplecontent
{
constexpr const char* kSampleNetworkFile = "samplenetwork.assets";
constexpr long long kNetworkMarkerObjectLocalID = 17500;
constexpr long long kNetworkMarkerTransformLocalID = 17501;
constexpr long long kNetworkMarkerViewLocalID = 17502;
constexpr const char* kNetworkMarkerObjectName = "Network Marker";

inline GUID SampleNetworkPrefabKey()
{
    return GUID(0x4e65744du, 0x61726b65u, 0x72000001u, 0x00017500u);
}

bool WriteSampleNetwork(const std::string& dataFolder);
// The network manager's prefab table: the marker under its key.
void FillSampleNetworkManager(Object& manager);
} // namespace samplecontent
