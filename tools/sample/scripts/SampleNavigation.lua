-- The navigation walkers (SampleNavAgents.cpp): two overlapping agents on the ramp of
-- "SampleNavMesh" and a box obstacle that this script moves to and fro across the ramp beside
-- them. The game's NavPatrol on each walker walks it round its patrol points through the crowd
-- (logging each arrival); the crowd steps the walkers apart and the obstacle pushes them aside.
-- 120 frames in, the script logs whether they stand apart (at least 0.95 x their summed radii)
-- and on the surface (within 0.06 of the ramp's height under them; the height query takes the
-- highest point of a square half a cell wide, on this ramp 0.05 above its centre; the ground and
-- the platform have no height mesh and their baked polygons stand up to 0.2 above them: the
-- bake's cell height and its detail error of one cell height). Every 90
-- frames it logs where they are, and the first frame it sees a walker beside the platform and
-- off the ground (only the off-mesh link's jump holds it there; the first time, it also leaves
-- the marker "sample_nav_on_link" in the documents folder for scripted input to wait for). The
-- script's step runs while the screen is shown only (the frames above count the screen's own), and
-- hidden, the screen's objects are inactive (kScreenObjects) and the walkers pause (Hide, Show).
local SampleNavigation = {}
local GameObject = QuarnEngine.GameObject
local SampleScreens = require("SampleScreens")

local kLayer = 27
local kRadius = 0.35
local kRampStartX, kPlatformStartX, kPlatformHeight = 2.0, 5.0, 1.2
local kCheckFrame = 120

local kLinkX, kLinkStartZ, kLinkEndZ = 6.5, 1.0, 2.6
local kSweep = 1.2

local kTraceEvery = 90

local walkers = {}
local walkerNames = {}
local onLink = {}
local obstacle = nil
local obstacleX, obstacleY = 0, 0
local frames = 0
local checked = false

local kPlatformHalfWidth = 1.5

-- The navigation layer's objects that the screen shows and hides: the walkers' bodies, the
-- obstacle (its sweep is the screen's step), the surface's blocks, the crate (its carving), the
-- link, its marks and the tracks Start lays. The walkers' holders are the patrols' own to hide
-- (a walker mid-jump lands first): see Hide.
local kScreenObjects = {"Nav Walker A Body", "Nav Walker B Body", "Nav Obstacle", "Nav Ramp", "Nav Platform",
                        "Crate", "Nav Link", "Nav Link Start Mark", "Nav Link End Mark", "Nav Obstacle Track",
                        "Nav Link Track"}
local stepFailed = false
local walkerObjects = {}
local shapers = {} -- the crate and the link, found at Start
-- A jump's time: the link's length (2) at twice the walker's speed (2), and a frame to pause in.
local kJumpTime = 0.6
local jumpingSince = {} -- walker index -> game time its screen was hidden while it was jumping

-- The ramp's or the platform's height at (x, z): the ground beside and before them.
local function SurfaceHeight(x, z)
    if x <= kRampStartX or (z ~= nil and math.abs(z) > kPlatformHalfWidth) then
        return 0
    elseif x >= kPlatformStartX then
        return kPlatformHeight
    end
    return (x - kRampStartX) / (kPlatformStartX - kRampStartX) * kPlatformHeight
end

-- The scene writes every block in one green: each part of the showcase gets a colour of its own
-- (the walkers orange and blue, the moving obstacle red, the carving crate purple, the link's
-- ends yellow) so that none of them melts into the ramp.
local kColours = {
    ["Nav Walker A Body"] = {0.95, 0.5, 0.1},
    ["Nav Walker B Body"] = {0.15, 0.4, 0.95},
    ["Nav Obstacle Body"] = {0.85, 0.1, 0.1},
    ["Crate Body"] = {0.55, 0.25, 0.75},
    ["Nav Link Start Mark"] = {1.0, 0.85, 0.1},
    ["Nav Link End Mark"] = {1.0, 0.85, 0.1},
}

local function Tinted(colour)
    local Shader, Material = QuarnEngine.Shader, QuarnEngine.Material
    local standard = Shader ~= nil and Shader.Find("Standard") or nil
    if standard == nil or Material == nil then
        return nil
    end
    local material = Material(standard)
    material:SetColor("_Color", Color.New(colour[1], colour[2], colour[3], 1))
    return material
end

local function Tint(object, colour)
    local renderer = object ~= nil and object:GetComponent(vlua.typeof(QuarnEngine.MeshRenderer)) or nil
    local material = renderer ~= nil and Tinted(colour) or nil
    if material ~= nil then
        renderer.material = material
    end
    return material ~= nil
end

-- A flat bar on the navigation layer, drawn only (its collider off): the tracks that show where
-- the obstacle sweeps and where the off-mesh link leads.
local function Track(name, centre, rotation, size, colour)
    if GameObject.CreatePrimitive == nil then
        return false
    end
    local bar = GameObject.CreatePrimitive(3)
    bar.name = name
    bar.layer = kLayer
    local collider = bar:GetComponent(vlua.typeof(QuarnEngine.Collider))
    if collider ~= nil then
        collider.enabled = false
    end
    bar.transform.position = centre
    bar.transform.rotation = rotation
    bar.transform.localScale = size
    return Tint(bar, colour)
end

-- The ramp's tilt about -z (its +x end up), as the scene writes it.
local function RampRotation()
    local angle = math.atan2(kPlatformHeight, kPlatformStartX - kRampStartX)
    return Quaternion.New(0, 0, math.sin(0.5 * angle), math.cos(0.5 * angle))
end

local function Colour()
    local tinted = 0
    for name, colour in pairs(kColours) do
        if Tint(GameObject.Find(name), colour) then
            tinted = tinted + 1
        end
    end
    local tracks = 0
    -- The obstacle's sweep across the ramp, just over its surface.
    if obstacle ~= nil then
        local x = obstacleX
        if Track("Nav Obstacle Track", Vector3.New(x, SurfaceHeight(x) + 0.01, 0), RampRotation(),
            Vector3.New(0.12, 0.02, 2 * kSweep + 0.6), {0.6, 0.1, 0.1}) then
            tracks = tracks + 1
        end
    end
    -- The off-mesh link: a bar from its start on the platform's edge down to its end beside it.
    local dz, dy = kLinkEndZ - kLinkStartZ, -kPlatformHeight
    local length = math.sqrt(dz * dz + dy * dy)
    local angle = math.atan2(dy, dz)
    -- Turning about +x by -angle tips the bar's +z end down to the link's end.
    local tilt = Quaternion.New(math.sin(-0.5 * angle), 0, 0, math.cos(-0.5 * angle))
    if Track("Nav Link Track", Vector3.New(kLinkX, 0.5 * kPlatformHeight + 0.05, 0.5 * (kLinkStartZ + kLinkEndZ)), tilt,
        Vector3.New(0.08, 0.08, length), {1.0, 0.85, 0.1}) then
        tracks = tracks + 1
    end
    log("SampleNavigation: coloured", tinted, "tracks", tracks)
end

function SampleNavigation.Start()
    for _, name in ipairs({"Nav Walker A", "Nav Walker B"}) do
        local object = GameObject.Find(name)
        if object ~= nil then
            walkers[#walkers + 1] = object.transform
            walkerNames[#walkers] = name
            walkerObjects[#walkers] = object
        end
    end
    for _, name in ipairs({"Crate", "Nav Link"}) do
        shapers[#shapers + 1] = GameObject.Find(name)
    end
    local o = GameObject.Find("Nav Obstacle")
    obstacle = o ~= nil and o.transform or nil
    if obstacle ~= nil then
        local p = obstacle.position
        obstacleX, obstacleY = p.x, p.y
    end
    log("SampleNavigation: walkers", #walkers, "obstacle", obstacle ~= nil)
    local ok, err = pcall(Colour)
    if not ok then
        logWarning("SampleNavigation: colouring failed: " .. tostring(err))
    end
end

-- Past the ramp's end, beyond the link's start and between the platform's top and the ground: on
-- the link (it leaves the platform inside its side, so below its top there).
local function OnLink(p)
    return p.x > kPlatformStartX and p.z > kLinkStartZ and p.y > 0.15 and p.y < kPlatformHeight - 0.15
end

-- Every frame while the screen is shown.
function SampleNavigation.Step()
    SampleScreens.Worked("Navigation")
    frames = frames + 1
    if obstacle ~= nil then
        -- Across the ramp and back, one sweep in about four seconds of game time (since the scene
        -- loaded: a captured picture shows it where that time puts it).
        local Time = QuarnEngine.Time
        local t = Time ~= nil and Time.timeSinceLevelLoad or frames / 60
        obstacle.position = Vector3.New(obstacleX, obstacleY, kSweep * math.cos(t * 1.56))
    end
    local crossing = false
    for i, walker in ipairs(walkers) do
        local p = walker.position
        local linked = OnLink(p)
        crossing = crossing or linked
        if not onLink[i] and linked then
            onLink[i] = true
            log(string.format("SampleNavigation: %s on the link at frame %d (%.2f %.2f %.2f)", walkerNames[i], frames,
                p.x, p.y, p.z))
            local marker = io.open(QuarnEngine.Application.persistentDataPath .. "/sample_nav_on_link", "w")
            if marker ~= nil then
                marker:write(walkerNames[i], "\n")
                marker:close()
            end
        end
    end
    if frames % kTraceEvery == 0 and #walkers == 2 then
        local a, b = walkers[1].position, walkers[2].position
        log(string.format("SampleNavigation: frame %d walkers at %.2f %.2f %.2f and %.2f %.2f %.2f", frames, a.x, a.y,
            a.z, b.x, b.y, b.z))
    end
    -- Checked once, at the first frame from kCheckFrame on where neither walker is crossing the
    -- link (off the surface by design while it crosses): the patrol's timing decides when that is.
    if not checked and frames >= kCheckFrame and not crossing and #walkers == 2 then
        checked = true
        local a, b = walkers[1].position, walkers[2].position
        local dx, dz = a.x - b.x, a.z - b.z
        local apart = math.sqrt(dx * dx + dz * dz)
        local function On(p)
            local h = SurfaceHeight(p.x, p.z)
            -- Only the ramp has a height mesh (its query is at most 0.05 off on this slope); on
            -- the flat ground and platform, and within a cell of the ramp's ends, the agent
            -- stands on the baked polygons, whose error is the bake's cell height (0.1) plus its
            -- detail error of one cell height.
            local onRamp = p.x > kRampStartX + 0.25 and p.x < kPlatformStartX - 0.25 and math.abs(p.z) <= kPlatformHalfWidth
            return math.abs(p.y - h) <= (onRamp and 0.06 or 0.2)
        end
        local onA, onB = On(a), On(b)
        log(string.format("SampleNavigation: walkers apart %s on surface %s (%.2f apart, at %.2f %.2f %.2f and %.2f %.2f %.2f)",
            tostring(apart >= 0.95 * 2 * kRadius), tostring(onA and onB), apart, a.x, a.y, a.z, b.x, b.y, b.z))
    end
end

local function GameTime()
    return QuarnEngine.Time ~= nil and QuarnEngine.Time.time or 0
end

-- Hidden, each walker's patrol pauses it (makes its holder inactive, so neither the patrol nor
-- its agent runs), one mid-jump once it has landed. In a program without the game's classes the
-- walkers have no patrol (and stand): they are made inactive here.
function SampleNavigation.Hide()
    local patrolled = Velmora ~= nil and Velmora.Game ~= nil
    for i, object in ipairs(walkerObjects) do
        if object.activeSelf and patrolled then
            object:SendMessage("PausePatrol")
        elseif object.activeSelf then
            object:SetActive(false)
        end
        jumpingSince[i] = object.activeSelf and GameTime() or nil
    end
end

-- Shown, each walker's patrol sets out again for the point it was walking to (or forgets a pause
-- still waiting for the jump's end). Without the game's classes a walker has no patrol to tell.
function SampleNavigation.Show()
    local patrolled = Velmora ~= nil and Velmora.Game ~= nil
    for i, object in ipairs(walkerObjects) do
        if object.activeSelf and patrolled then
            object:SendMessage("ResumePatrol")
        elseif not object.activeSelf then
            object:SetActive(true)
        end
        jumpingSince[i] = nil
    end
end

-- Counted by the screens every frame another screen is shown: the walkers, the crate and the
-- link still running (a walker hidden mid-jump is let land first, for at most a jump's time).
SampleScreens.running["Navigation"] = function()
    local running = 0
    for i, object in ipairs(walkerObjects) do
        local landing = jumpingSince[i] ~= nil and GameTime() - jumpingSince[i] <= kJumpTime
        if object.activeInHierarchy and not landing then
            running = running + 1
        end
    end
    for _, object in ipairs(shapers) do
        if object.activeInHierarchy then
            running = running + 1
        end
    end
    return running
end

-- The showcase's screen: the walkers, the obstacle, the crate and the link over the baked
-- surface alone (their own layer), seen from above the ramp's near side with the sun behind,
-- far enough back that the walkers' whole laps stay between the tab bar and the caption.
-- `caption` is the caption's item (or nil).
function SampleNavigation.Screen(caption)
    return {
        name = "Navigation",
        items = caption ~= nil and {caption} or nil,
        cameraMask = require("bit").lshift(1, kLayer),
        view = {position = Vector3.New(3.2, 7.0, -4.6), target = Vector3.New(3.2, 0.3, 1.0)},
        objects = kScreenObjects,
        Show = SampleNavigation.Show,
        Hide = SampleNavigation.Hide,
        Step = function()
            local ok, err = pcall(SampleNavigation.Step)
            if not ok and not stepFailed then
                stepFailed = true
                logWarning("SampleNavigation: " .. tostring(err))
            end
        end,
    }
end

return SampleNavigation
