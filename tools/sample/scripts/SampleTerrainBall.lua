-- "Sample Ball" (SampleTerrainBall.h) rolls from the side of a swell down into a hollow of the valley;
-- once it has rolled and then stays nearly still (under 0.05 a second) for fifteen frames in a row
-- (or sleeps), this logs where it rests and how far it came towards the camera (some 330 frames
-- after the scene starts, at the captures' 1/30 s a frame). The ball lives with the terrain: it is shown (and
-- simulated) on the World and Terrain screens only.
local SampleTerrainBall = {}
local GameObject = QuarnEngine.GameObject

local ball = nil
local body = nil
local startZ = 0
local still = 0
local rolled = false
local rested = false

function SampleTerrainBall.Start()
    ball = GameObject.Find("Sample Ball")
    body = ball ~= nil and ball:GetComponent(vlua.typeof(QuarnEngine.Rigidbody)) or nil
    if ball ~= nil then
        startZ = ball.transform.position.z
    end
end

function SampleTerrainBall.Update()
    -- An inactive ball (another screen shown) is not simulated: it neither rolls nor rests.
    if rested or body == nil or not ball.activeInHierarchy then
        return
    end
    local v = body.velocity
    local speed2 = v.x * v.x + v.y * v.y + v.z * v.z
    rolled = rolled or speed2 > 0.09
    still = speed2 < 0.0025 and still + 1 or 0
    if rolled and (body:IsSleeping() or still >= 15) then
        rested = true
        local p = ball.transform.position
        log(string.format("SampleTerrain: ball rests at %.1f %.1f %.1f, %.1f nearer the camera", p.x, p.y, p.z,
            startZ - p.z))
    end
end

return SampleTerrainBall
