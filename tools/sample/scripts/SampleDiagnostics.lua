-- The diagnostics bench (SampleDiagnostics.h): the "Diagnostics" object's DiagnosticsSystem draws
-- the frame-rate and memory read-outs in the lower corners of every screen, and F1 or three
-- clicks on the top-left corner open the bench anywhere (below the tab bar); its close button
-- (the cross at its title bar's right end) closes it. Its own screen opens the bench when shown and closes it when
-- left. Start reports the component and the development console's settings through their
-- bindings.
local SampleDiagnostics = {}

local function System()
    local Runtime = VelmoraRuntime
    local class = Runtime ~= nil and Runtime.DiagnosticsSystem or nil
    return class ~= nil and class.Instance or nil
end

function SampleDiagnostics.Start()
    local system = System()
    log("SampleDiagnostics: instance", system ~= nil, "bench open", system ~= nil and system.benchVisible)
    local Game = Velmora ~= nil and Velmora.Game or nil
    if Game ~= nil and Game.ConsoleSettings ~= nil and Game.ConsoleHistory ~= nil then
        log("SampleDiagnostics: console script folder " .. Game.ConsoleSettings.ScriptFolder .. ", last command '" ..
            Game.ConsoleHistory.Last() .. "'")
    else
        logWarning("SampleDiagnostics: no console classes")
    end
end

-- Every frame: logs the bench opening and closing (by F1, the corner taps, its close button or
-- the Diag screen).
local wasOpen = false
local SampleScreens = require("SampleScreens")

-- The bench is drawn by the immediate-mode GUI, which the canvas's pointer events know nothing
-- of: a click on the bench reached the page's control under it (in a portrait window the bench
-- covers nearly the whole page), and a click there focused a text field that took the keys
-- unseen. While the bench is open a clear catcher over the whole window under the tab bar takes
-- those clicks (the tabs stay live); the bench reads its own clicks as before.
local catcher = {object = nil, bar = nil}

local function Catcher()
    local root = SampleScreens.root
    if catcher.object ~= nil or root == nil then
        return catcher.object
    end
    local UI = QuarnEngine.UI
    local object = UI.DefaultControlFactory.BuildButton()
    object.name = "Bench Click Catcher"
    object.transform:SetParent(root.transform, false)
    object.transform:GetChild(0).gameObject:SetActive(false)
    object:GetComponent(vlua.typeof(UI.Image)).color = Color.New(0, 0, 0, 0)
    local button = object:GetComponent(vlua.typeof(UI.Button))
    -- No navigation: the keys never walk a selection onto it.
    button.navigationMode = 0
    button:AddClickListener(function()
        log("SampleDiagnostics: a click under the bench kept from the page")
    end)
    local rect = object:GetComponent(vlua.typeof(QuarnEngine.RectTransform))
    rect.anchorMin, rect.anchorMax, rect.pivot = Vector2.New(0, 0), Vector2.New(1, 1), Vector2.New(0.5, 0.5)
    object:SetActive(false)
    catcher.object = object
    return object
end

-- The catcher shown while the bench is, from the tab bar's bottom (`bar` canvas units) down.
local function FollowBench(open, bar)
    local object = Catcher()
    if object == nil then
        return
    end
    if open and catcher.bar ~= bar then
        local rect = object:GetComponent(vlua.typeof(QuarnEngine.RectTransform))
        rect.offsetMin, rect.offsetMax = Vector2.New(0, 0), Vector2.New(0, -bar)
        catcher.bar = bar
    end
    if object.activeSelf ~= open then
        object:SetActive(open)
    end
end

function SampleDiagnostics.Update()
    local system = System()
    -- The bench's top below the tab bar (its rows, on the 256-unit canvas), not over it.
    local bar = SampleScreens.barHeight or 24
    local top = (bar + 3) / 256
    if system ~= nil and math.abs(system.benchTop - top) > 1e-4 then
        system.benchTop = top
    end
    local open = system ~= nil and system.benchVisible
    if open ~= wasOpen then
        log(open and "SampleDiagnostics: bench opened" or "SampleDiagnostics: bench closed")
        wasOpen = open
    end
    FollowBench(open == true, bar)
end

-- The showcase's screen: the bench over the sky.
function SampleDiagnostics.Screen()
    return {
        name = "Diag",
        Show = function()
            local system = System()
            if system ~= nil then
                system.benchVisible = true
            end
            log("SampleDiagnostics: bench open", system ~= nil and system.benchVisible)
        end,
        Hide = function()
            local system = System()
            if system ~= nil then
                system.benchVisible = false
            end
        end,
    }
end

return SampleDiagnostics
