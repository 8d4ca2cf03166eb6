// In the running client, a Lua script takes the sample actor's skinned mesh renderer and, as a
// game's script would, sets its quality, its bones (the first of them nil, then none: the rest
// pose) and its root bone, and bakes it into a mesh of its own; each bake is compared with a model the script computes from
// the mesh's vertices, bone weights and bind poses and the bones' transforms: the sum over a
// vertex's bones of weight x (renderer's rigid inverse x bone world x bind pose) x position.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ClientRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace skinscripttests_detail
{
bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data";
    return stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const char* const kScript = R"lua(
local function say(...) local t = {} for i = 1, select('#', ...) do t[#t + 1] = tostring(select(i, ...)) end out:write(table.concat(t, " "), "\n") out:flush() end
local actor = QuarnEngine.GameObject.Find("Sample Actor")
local smr = actor ~= nil and actor:GetComponent(vlua.typeof(QuarnEngine.SkinnedMeshRenderer)) or nil
if smr == nil then say("no renderer") return end
-- The bridge's arrays are 0-based with a Length: copied into Lua lists.
local function list(a) local t = {n = a.Length} for i = 0, a.Length - 1 do t[i + 1] = a[i] end return t end
local mesh = smr.sharedMesh
local verts, weights, poses = list(mesh.vertices), list(mesh.boneWeights), list(mesh.bindposes)
local fileBones = list(smr.bones)
say("mesh", #verts, "weights", #weights, "poses", #poses, "bones", #fileBones)
for c = 0, 3 do if smr:GetBlendShapeWeight(c) ~= 0 then say("weighted shape", c) end end
local own = smr.transform
local function model(bones, quality)
    local base = QuarnEngine.Matrix4x4.TRS(own.position, own.rotation, Vector3.New(1, 1, 1)).inverse
    -- Each bone's part of a point: its bind pose, then its transform (none for a missing bone),
    -- then the renderer's rigid inverse; the blend of the points is the blend of the matrices.
    local function part(b, p)
        local posed = poses[b]:MultiplyPoint3x4(p)
        local world = bones[b] ~= nil and bones[b]:TransformPoint(posed) or posed
        return base:MultiplyPoint3x4(world)
    end
    local result = {}
    for i = 1, #verts do
        local w = weights[i]
        local ws = {w.weight0, w.weight1, w.weight2, w.weight3}
        local is = {w.boneIndex0, w.boneIndex1, w.boneIndex2, w.boneIndex3}
        if quality == 1 then ws = {1, 0, 0, 0}
        elseif quality == 2 then
            local s = ws[1] + ws[2]
            if s > 0 then ws = {ws[1] / s, ws[2] / s, 0, 0} else ws = {1, 0, 0, 0} end
        end
        local x, y, z = 0, 0, 0
        for k = 1, 4 do
            if ws[k] ~= 0 then
                local q = part(is[k] + 1, verts[i])
                x, y, z = x + ws[k] * q.x, y + ws[k] * q.y, z + ws[k] * q.z
            end
        end
        result[i] = {x, y, z}
    end
    return result
end
-- The model of what the renderer holds (its bones read back; fewer than the bind poses bake nothing).
local function row(name, quality, rest)
    local bones = list(smr.bones)
    local expected = bones.n >= #poses and model(bones, quality) or nil
    if rest then
        expected = {}
        for i = 1, #verts do expected[i] = {verts[i].x, verts[i].y, verts[i].z} end
    end
    local target = QuarnEngine.Mesh()
    smr:BakeMesh(target)
    local got = list(target.vertices)
    if expected == nil then say("row", name, "bones", bones.n, "vertices", #got) return end
    local wrong = 0
    for i = 1, #expected do
        local g, e = got[i], expected[i]
        if g == nil or math.abs(g.x - e[1]) + math.abs(g.y - e[2]) + math.abs(g.z - e[3]) > 1e-3 then
            wrong = wrong + 1
            if wrong == 1 and g ~= nil then
                say("first wrong", i, string.format("(%.4f %.4f %.4f) model (%.4f %.4f %.4f) rest (%.4f %.4f %.4f)", g.x, g.y, g.z, e[1], e[2], e[3], verts[i].x, verts[i].y, verts[i].z))
            end
        end
    end
    say("row", name, "wrong", wrong, "of", #expected, "baked", #got)
end
local stored = smr.bones
smr.quality = 4
row("as stored, four bones", 4)
smr.quality = 2
row("two bones", 2)
smr.quality = 1
row("one bone", 1)
smr.quality = 3
say("quality 3 reads", smr.quality)
row("quality 3", 2)
smr.quality = 4
-- The bridge takes engine arrays for the bones (not Lua tables): the one read back, its first
-- entry made nil.
local holed = smr.bones
holed[0] = nil
smr.bones = holed
say("bones with the first nil read", smr.bones.Length, smr.bones[0] == nil)
row("the first bone nil", 4)
smr.bones = stored
smr.rootBone = fileBones[1]
row("a root bone (the bake ignores it)", 4)
smr.rootBone = nil
-- An empty array: the bones of a renderer that has none.
local bare = QuarnEngine.GameObject.CreatePrimitive(5)
local empty = VelmoraRuntime.LayerUtility.GetOrAddComponent(bare, vlua.typeof(QuarnEngine.SkinnedMeshRenderer)).bones
smr.bones = empty
-- With no bones, and an animator over transforms of its own (no skeleton to bind to), the mesh
-- is copied unskinned: its rest pose.
local animated = actor:GetComponent(vlua.typeof(QuarnEngine.Animator)) ~= nil
say("bones now", smr.bones.Length, "animator", animated)
row("no bones: the rest pose", 4, true)
smr.bones = stored
row("the bones given back", 4)
say("done")
)lua";
} // namespace skinscripttests_detail

TEST(SkinScript, BakesOfTheActorFollowTheScriptsModelThroughBonesQualityAndRoot)
{
    namespace d = skinscripttests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no built sample";
    pal::TemporaryFolders home;
    const std::string told = home.Root() + "/told.txt", script = home.Root() + "/skin.lua";
    {
        std::ofstream out(script);
        out << "out = io.open('" << told << "', 'w')\n" << d::kScript;
    }
    const testsupport::ProcessResult result = testsupport::RunClient(
        QUARN_CLIENT_PATH, testsupport::ClientFolderArguments(QUARN_SAMPLE_FOLDER, home.Root()) +
                               " -skip-splash-screen -quit-after-frames 130 -sample-run-script '" + script + "'");
    EXPECT_EQ(result.status, 0) << result.output;
    const std::vector<std::string> lines = d::Lines(told);
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    ASSERT_FALSE(lines.empty()) << result.output;
    EXPECT_EQ(lines.back(), "done") << all << result.output;
    int rows = 0;
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.find("weighted shape"), std::string::npos) << line;
        if (line.rfind("row ", 0) != 0)
            continue;
        ++rows;
        EXPECT_NE(line.find(" wrong 0 of "), std::string::npos) << line;
    }
    EXPECT_EQ(rows, 8) << all;
    EXPECT_NE(all.find("quality 3 reads 2"), std::string::npos) << all;
    EXPECT_NE(all.find("animator true"), std::string::npos) << all;
    std::printf("%s", all.c_str());
}
