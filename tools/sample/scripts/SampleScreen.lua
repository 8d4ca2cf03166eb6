-- The sample screen's script: drives the screen prefab through its three tables only (the
-- widgets follow the variables; the script never touches them). It sets the title text and the
-- icon's sprite id, and each click on the button (its "ButtonClicked" event) toggles the info
-- panel and counts the clicks into the button's label.
local SampleScreen = {}

local function component(screen, class)
    return screen:GetComponent(vlua.typeof(class))
end

-- Binds to the screen object (the prefab's root); answers the screen's state for later calls.
function SampleScreen.Start(screen)
    local variables = component(screen, VelmoraRuntime.UIVariableTable)
    local names = component(screen, VelmoraRuntime.UINameTable)
    local events = component(screen, VelmoraRuntime.UIEventTable)
    if variables == nil or events == nil then
        logWarning("SampleScreen: the screen has no variable or event table")
        return nil
    end
    local state = {clicks = 0, variables = variables, names = names, events = events}
    variables:FindVariable("Title"):SetValue("Velmora sample screen")
    variables:FindVariable("Icon"):SetAsset("samplesprites", "SampleGem")
    local shown = variables:FindVariable("PanelShown")
    local clicks = variables:FindVariable("Clicks")
    state.handle = events:ListenEvent("ButtonClicked", function(args)
        state.clicks = state.clicks + 1
        shown:SetValue(not shown:GetBoolean())
        clicks:SetValue(state.clicks)
        log("SampleScreen: clicked", state.clicks, "panel shown", tostring(shown:GetBoolean()))
    end)
    -- The rich text beside the screen: a red word that the flow layout carries over two rows.
    local rich = names ~= nil and names:Find("RichText") or nil
    if rich ~= nil then
        rich:AddText("Rich text flows in rows: <color=#ff4040>a red phrase spanning rows</color> and more.")
        log("SampleScreen: rich text added")
    end
    -- A tap on the radar chart, heard through the event listener's static adder.
    local radar = names ~= nil and names:Find("Radar") or nil
    if radar ~= nil then
        VelmoraRuntime.EventListener.ListenPointerClick(radar.gameObject, function(pointer)
            log("SampleScreen: radar tapped")
        end)
        log("SampleScreen: radar listened", tostring(VelmoraRuntime.EventListener.Get(radar.gameObject) ~= nil))
    end
    if names ~= nil and names:Find("Panel") == nil then
        logWarning("SampleScreen: the name table has no panel")
    elseif names ~= nil then
        log("SampleScreen: name table panel", tostring(names:Find("Panel") ~= nil), "button",
            tostring(names:Find("Button") ~= nil))
    end
    return state
end

-- Gives the listener back (the screen closes).
function SampleScreen.Stop(state)
    if state ~= nil and state.handle ~= nil then
        state.handle:Release()
        state.handle = nil
    end
end

return SampleScreen
