-- The navigation walkers (SampleNavAgents.cpp): two overlapping agents on the ramp of
-- "SampleNavMesh" and a box obstacle that this script moves to and fro across the ramp beside
-- them. No destination is set: the crowd steps the walkers apart and the obstacle pushes them
-- aside. 120 frames in, the script logs whether they stand apart (at least 0.95 x their summed
-- radii) and on the surface (within 0.05 of the ramp's height under them; the height query takes
-- the highest point of a square half a cell wide, on this ramp 0.05 above its centre).
local SampleNavigation = {}
local GameObject = QuarnEngine.GameObject

local kLayer = 27
local kRadius = 0.35
local kRampStartX, kPlatformStartX, kPlatformHeight = 2.0, 5.0, 1.2
local kCheckFrame = 120

local walkers = {}
local obstacle = nil
local obstacleX, obstacleY = 0, 0
local frames = 0

local function SurfaceHeight(x)
    if x <= kRampStartX then
        return 0
    elseif x >= kPlatformStartX then
        return kPlatformHeight
    end
    return (x - kRampStartX) / (kPlatformStartX - kRampStartX) * kPlatformHeight
end

function SampleNavigation.Start()
    for _, name in ipairs({"Nav Walker A", "Nav Walker B"}) do
        local object = GameObject.Find(name)
        if object ~= nil then
            walkers[#walkers + 1] = object.transform
        end
    end
    local o = GameObject.Find("Nav Obstacle")
    obstacle = o ~= nil and o.transform or nil
    if obstacle ~= nil then
        local p = obstacle.position
        obstacleX, obstacleY = p.x, p.y
    end
    log("SampleNavigation: walkers", #walkers, "obstacle", obstacle ~= nil)
end

function SampleNavigation.Update()
    frames = frames + 1
    if obstacle ~= nil then
        -- Across the ramp and back, one sweep in about four seconds at 60 frames a second.
        obstacle.position = Vector3.New(obstacleX, obstacleY, 1.2 * math.cos(frames * 0.026))
    end
    if frames == kCheckFrame and #walkers == 2 then
        local a, b = walkers[1].position, walkers[2].position
        local dx, dz = a.x - b.x, a.z - b.z
        local apart = math.sqrt(dx * dx + dz * dz)
        local onA = math.abs(a.y - SurfaceHeight(a.x)) <= 0.05 + 1e-3
        local onB = math.abs(b.y - SurfaceHeight(b.x)) <= 0.05 + 1e-3
        log(string.format("SampleNavigation: walkers apart %s on surface %s (%.2f apart, at %.2f %.2f %.2f and %.2f %.2f %.2f)",
            tostring(apart >= 0.95 * 2 * kRadius), tostring(onA and onB), apart, a.x, a.y, a.z, b.x, b.y, b.z))
    end
end

-- The showcase's screen: the walkers, the obstacle and the baked surface alone (their own layer).
function SampleNavigation.Screen()
    return {
        name = "Navigation",
        cameraMask = require("bit").lshift(1, kLayer),
    }
end

return SampleNavigation
