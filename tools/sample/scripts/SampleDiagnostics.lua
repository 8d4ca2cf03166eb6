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
function SampleDiagnostics.Update()
    local system = System()
    -- The bench's top below the tab bar (its rows, on the 256-unit canvas), not over it.
    local top = ((SampleScreens.barHeight or 24) + 3) / 256
    if system ~= nil and math.abs(system.benchTop - top) > 1e-4 then
        system.benchTop = top
    end
    local open = system ~= nil and system.benchVisible
    if open ~= wasOpen then
        log(open and "SampleDiagnostics: bench opened" or "SampleDiagnostics: bench closed")
        wasOpen = open
    end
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
