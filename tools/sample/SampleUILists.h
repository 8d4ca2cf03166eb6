#pragma once
// The framework's lists and translated text in the sample, at the canvas's top-left (local ids
// 15100 to 15199, written after the late game widgets): "Sample Grid List", a grid scroll list
// of five columns on a masked scroll view whose 200 cells SampleLists.lua takes from the pool
// (the inactive prefab "Sample Grid Cell" under "Sample List Prefabs") and colours; "Sample Page
// View", a page view of three pages ("Sample Page" clones) that the script turns; "Sample Lists
// Title", a text whose words come from the translation catalogue through TextI18N; and "Sample
// Accordion", a scroll view holding two expandable toggles ("Sample Accordion Toggle 0" and 1)
// that show and hide their content blocks with an animated height. Without the framework's UI
// classes nothing is added.
#include <vector>

class ManagedScript;
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;
struct ProjectSettings;

constexpr long long kUIListsFirstLocalID = 15100;
constexpr long long kUIListsLastLocalID = 15199;
constexpr int kUIGridListCells = 200;
constexpr int kUIGridListColumns = 5;
constexpr int kUIPageViewPages = 3;
constexpr int kUIAccordionItems = 2;

void AddUIListScripts(ProjectSettings& settings);
bool AddSampleUILists(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent
