-- The sample's cutscene: a click on the "Cutscene Switch" (the mouse is a touch; the game's tap
-- picker casts through the tap onto the clickable layer) binds the two actors to the timeline's
-- "Hero" and "Guard" tracks and plays it; the player calls back when the timeline has run out.
-- While it plays, the actors circle each other.
local SampleCutscene = {}

local player = nil
local hero = nil
local guard = nil
local switch = nil
local playing = false
local elapsed = 0
local runs = 0

function SampleCutscene.Start()
    local Game = Velmora and Velmora.Game or nil
    local GameObject = QuarnEngine and QuarnEngine.GameObject or nil
    if Game == nil or Game.CutscenePlayer == nil or GameObject == nil then
        logWarning("SampleCutscene: no cutscene player")
        return
    end
    local holder = GameObject.Find("Sample Cutscene")
    switch = GameObject.Find("Cutscene Switch")
    hero = GameObject.Find("Cutscene Hero")
    guard = GameObject.Find("Cutscene Guard")
    if holder == nil or switch == nil or hero == nil or guard == nil then
        logWarning("SampleCutscene: the cutscene's objects are missing")
        return
    end
    player = holder:GetComponent(vlua.typeof(Game.CutscenePlayer))
    local group = switch:GetComponent(vlua.typeof(Game.ClickableGroup))
    if player == nil or group == nil then
        logWarning("SampleCutscene: no player or no clickable group")
        return
    end
    group.onClick = function()
        if playing then
            return
        end
        log("SampleCutscene: switch clicked")
        local bound = player:Bind(hero, "Hero") and player:Bind(guard, "Guard")
        player.onFinished = function()
            playing = false
            runs = runs + 1
            log("SampleCutscene: cutscene finished", runs)
        end
        player:Play()
        playing = true
        elapsed = 0
        log("SampleCutscene: cutscene playing", bound)
    end
    SampleCutscene.LogSwitchPlace()
end

-- Where the switch shows (pixels from the bottom left), for whoever clicks it: logged at start
-- and again whenever a screen has placed the camera for it.
function SampleCutscene.LogSwitchPlace()
    local camera = QuarnEngine.Camera.main
    if camera ~= nil and switch ~= nil then
        local p = camera:WorldToScreenPoint(switch.transform.position)
        log(string.format("SampleCutscene: switch at %d %d", math.floor(p.x + 0.5), math.floor(p.y + 0.5)))
    end
end

function SampleCutscene.Update()
    if not playing or hero == nil then
        return
    end
    elapsed = elapsed + 1 / 60
    local a = elapsed * 2.0
    hero.transform.position = Vector3.New(1.55 + 0.25 * math.cos(a), 0.2, -6.5 + 0.25 * math.sin(a))
    guard.transform.position = Vector3.New(1.55 - 0.25 * math.cos(a), 0.2, -6.5 - 0.25 * math.sin(a))
end

return SampleCutscene
