-- The world look (SampleLook.h): reports the game's quality asset, the height fog the main
-- camera publishes (and the fog zone's denser fog once the falling cube lies in it), the band
-- the distance culling picked for each tower and which cards it shows; every 900 frames it moves
-- the quality level between 2 and 1, which turns the rig camera's bloom on and off.
-- "-sample-quality N" starts at the asset's level N (0 Very Low to 3 High) and holds it there.
-- "-sample-quality-key" (tests): the switches come at the W key instead of every 900 frames; the
-- run-as-./run.sh drivers press it through the client's input script instead of waiting.
local SampleLook = {}

local frames = 0
local towersLogged = false
local zoneLogged = false
local baseDensity = nil
local towers = {}
local cards = {}
local rigPost = nil
local heldLevel = nil
local switchKey = false

-- The value after "-NAME" on the client's command line, or nil.
local function Argument(name)
    local Environment = System ~= nil and System.Environment or nil
    if Environment == nil then
        return nil
    end
    local args = Environment.GetCommandLineArgs()
    for i = 0, args.Length - 2 do
        if args[i] == "-" .. name then
            return args[i + 1]
        end
    end
    return nil
end

local function HasArgument(name)
    local Environment = System ~= nil and System.Environment or nil
    if Environment == nil then
        return false
    end
    local args = Environment.GetCommandLineArgs()
    for i = 0, args.Length - 1 do
        if args[i] == "-" .. name then
            return true
        end
    end
    return false
end

local function Renderer(go)
    return go ~= nil and go:GetComponent(vlua.typeof(QuarnEngine.MeshRenderer)) or nil
end

local function Shown(go)
    local r = Renderer(go)
    return r ~= nil and r.enabled
end

function SampleLook.Start()
    switchKey = HasArgument("sample-quality-key")
    local Game = Velmora and Velmora.Game or nil
    local GameObject = QuarnEngine and QuarnEngine.GameObject or nil
    if Game == nil or Game.QualityConfig == nil or GameObject == nil then
        logWarning("SampleLook: no quality configuration class")
        return
    end
    local config = Game.QualityConfig.Current
    if config == nil then
        logWarning("SampleLook: no quality configuration loaded")
    else
        local wanted = tonumber(Argument("sample-quality") or "")
        if wanted ~= nil and wanted >= 0 and wanted < config.Count then
            heldLevel = math.floor(wanted)
            Game.QualityConfig.Level = heldLevel
        end
        local level = Game.QualityConfig.Level
        local item = config:GetItem(level)
        log("SampleLook: quality config", config.Count, "items level", level, item ~= nil and item.Name or "none")
    end
    for i = 0, 2 do
        local root = "Look Tower " .. i
        towers[i + 1] = {GameObject.Find(root .. " Near"), GameObject.Find(root .. " Mid"), GameObject.Find(root .. " Far")}
    end
    cards = {GameObject.Find("Look Card 0"), GameObject.Find("Look Card 1")}
    local rig = GameObject.Find("Sample Rig")
    rigPost = rig ~= nil and Game.PostEffect ~= nil and rig:GetComponent(vlua.typeof(Game.PostEffect)) or nil
end

-- The band a tower shows: the name of its one renderer on, else "none".
local function Band(tower)
    local names = {"Near", "Mid", "Far"}
    local shown = nil
    for v = 1, 3 do
        if Shown(tower[v]) then
            if shown ~= nil then
                return "several"
            end
            shown = names[v]
        end
    end
    return shown or "none"
end

function SampleLook.Update()
    frames = frames + 1
    local Shader = QuarnEngine and QuarnEngine.Shader or nil
    if Shader == nil then
        return
    end
    local params = Shader.GetGlobalVector("_VerticalFogParams")
    if frames == 20 then
        baseDensity = params.x
        log(string.format("SampleLook: fog on %s density %.2f from %.1f to %.1f", tostring(Shader.IsKeywordEnabled("VERTICAL_FOG_ON")),
            params.x, params.y, params.z))
    end
    if baseDensity ~= nil and not zoneLogged and params.x >= 1.495 then
        zoneLogged = true
        log(string.format("SampleLook: fog zone density %.2f", params.x))
    end
    if not towersLogged and #towers == 3 then
        local bands = {Band(towers[1]), Band(towers[2]), Band(towers[3])}
        if bands[1] ~= "none" and bands[2] ~= "none" and bands[3] ~= "none" and Shown(cards[1]) then
            towersLogged = true
            log("SampleLook: towers", bands[1], bands[2], bands[3], "cards shown", Shown(cards[1]), Shown(cards[2]))
        end
    end
    local Game = Velmora and Velmora.Game or nil
    local Input = QuarnEngine and QuarnEngine.Input or nil
    local asked = switchKey and Input ~= nil and Input.GetKeyDown ~= nil and Input.GetKeyDown("w")
    local due = (switchKey and asked) or (not switchKey and frames % 900 == 0)
    if heldLevel == nil and due and Game ~= nil and Game.QualityConfig ~= nil then
        local level = Game.QualityConfig.Level == 2 and 1 or 2
        Game.QualityConfig.Level = level
        local config = Game.QualityConfig.Current
        local item = config ~= nil and config:GetItem(level) or nil
        log("SampleLook: quality level", level, item ~= nil and item.Name or "none", "bloom",
            rigPost ~= nil and rigPost.EnableBloom)
    end
end

return SampleLook
