-- The framework's lists at the canvas's top-left: "Sample Grid List" shows 200 cells in five
-- columns, each taken from the pool (a clone of the inactive "Sample Grid Cell") and coloured by
-- its index; "Sample Page View" shows three pages and turns to the next one every two seconds
-- of game time; "Sample Lists Title" is translated through TextI18N: once the translation tables
-- are read from the "samplei18n" bundle, the title switches between English (DejaVu Sans Bold)
-- and French (DejaVu Serif, its words from the French catalogue) every three seconds; the two
-- toggles of "Sample Accordion" open and close their content blocks (click a header).
local SampleLists = {}
local GameObject = QuarnEngine.GameObject

local kCells = 200
local kPages = 3
local grid = nil
local pages = nil
local page = 0
-- Set when the showcase's scene is left: the delayed steps below stop touching its objects.
local stopped = false

function SampleLists.Stop()
    stopped = true
end

-- A delayed step on the showcase's objects is bound to one of them: whatever changes the scene
-- (the debug walk, a restart, another load) destroys it, and the step is dropped with it instead
-- of touching what is gone. No owner: a plain delay (the step checks what it reads).
local function DelayOn(owner, call, seconds)
    if owner ~= nil then
        VelmoraRuntime.Scheduler.DelayFor(owner, call, seconds)
    else
        VelmoraRuntime.Scheduler.Delay(call, seconds)
    end
end

local function Component(name, class)
    local go = GameObject.Find(name)
    return go ~= nil and class ~= nil and go:GetComponent(vlua.typeof(class)) or nil
end

local function Prefab(name)
    local holder = GameObject.Find("Sample List Prefabs")
    local child = holder ~= nil and holder.transform:Find(name) or nil
    return child ~= nil and child.gameObject or nil
end

-- A list's cells come from the pool under its content; the list gives them back itself.
local function Feed(list, prefab, count, fill)
    local pool = VelmoraRuntime.PoolManager.Instance
    local content = list.gameObject.transform:GetChild(0)
    list.CellCountProvider = function() return count end
    list.CreateCell = function(index)
        local cell = pool:Spawn(prefab, content)
        -- A new copy takes the prefab's active state, and the prefabs rest inactive under their
        -- holder: only a reused copy comes back active, so each cell is switched on here (a list
        -- that never recycles, like the three pages, would otherwise show none).
        if not cell.activeSelf then
            cell:SetActive(true)
        end
        fill(cell, index)
        return cell
    end
end

-- The title in a language: the language set (its catalogue and font load from the bundles),
-- then, once the text shows the translation in that language's font, one line logged and the
-- other language three seconds later.
local kEnglish, kFrench = 10, 14
local kFontNames = {[kEnglish] = "SampleSans", [kFrench] = "SampleSerif"}
local titleSwitchesLogged = 0
local function ShowTitleIn(title, language)
    if stopped then
        return
    end
    local I18N = VelmoraRuntime.I18N
    if I18N.Language == language then
        title:Refresh() -- no change to notify: load the language's font now
    else
        I18N.Language = language
    end
    local text = title.gameObject:GetComponent(vlua.typeof(QuarnEngine.UI.Text))
    local tries = 0
    local hidden = false
    local function Check()
        if stopped then
            return
        end
        -- The title's screen hidden: its text takes the language when it shows again, so the
        -- wait does not count (and the text is refreshed then).
        if not title.gameObject.activeInHierarchy then
            hidden = true
            DelayOn(title, Check, 0.25)
            return
        end
        if hidden then
            hidden = false
            title:Refresh()
        end
        tries = tries + 1
        local font = text.font
        local shown = text.text
        if font ~= nil and font.name == kFontNames[language] and shown == title:TranslatedText() then
            -- The title switches every 3 s: the first few switches are logged.
            titleSwitchesLogged = titleSwitchesLogged + 1
            if titleSwitchesLogged <= 4 then
                log("SampleLists: title in language " .. language .. " reads " .. shown .. " in " .. font.name)
            end
            DelayOn(title, function()
                ShowTitleIn(title, language == kFrench and kEnglish or kFrench)
            end, 3)
        elseif tries < 40 then
            DelayOn(title, Check, 0.1)
        else
            -- Tried again a little later: the title keeps switching for as long as it shows.
            logWarning("SampleLists: the title did not switch to language " .. language .. " yet")
            DelayOn(title, function()
                ShowTitleIn(title, language)
            end, 3)
        end
    end
    Check()
end

-- The language table and the font table come from the translation bundle.
local function StartTranslation(title)
    local R = VelmoraRuntime
    if R.I18N == nil or R.AssetManager == nil then
        return
    end
    local AM = R.AssetManager
    AM.LoadObjectWithCallback("samplei18n", "SampleCatalog", vlua.typeof(R.I18NCatalog), function(catalog)
        AM.LoadObjectWithCallback("samplei18n", "SampleFonts", vlua.typeof(R.I18NFont), function(fonts)
            if catalog == nil or fonts == nil then
                logWarning("SampleLists: the translation tables are missing")
                return
            end
            R.I18N.CatalogTable = catalog
            -- The bundle's load may finish after the showcase's scene went.
            if stopped or vlua.isnull(title) then
                return
            end
            title.font = fonts
            ShowTitleIn(title, kFrench)
        end)
    end)
end

-- The page view turns every 2 s of game time for as long as the sample runs, and is looked at
-- 0.5 s after a turn (the scheduler's delays follow the real clock; the view scrolls on game time
-- itself): with a capture frame rate a frame's count fixes the page it shows, whatever the frames
-- took. The first few turns are logged. While the Lists screen is hidden the listener is off and
-- the turns wait: each entry keeps the game time it had left, counted again once it shows.
local kTurnEvery, kTurnSettles = 2, 0.5
local turnsLogged = 0
local turning = false
local due = {} -- {at = game time, call = function} (hidden: {left = seconds, call = function})
local listener = nil
local hidden = false
local SampleScreens = require("SampleScreens")

local function GameTime()
    return QuarnEngine.Time ~= nil and QuarnEngine.Time.time or 0
end

local function AfterGameTime(seconds, call)
    due[#due + 1] = hidden and {left = seconds, call = call} or {at = GameTime() + seconds, call = call}
end

local function RunDue()
    SampleScreens.Worked("Lists")
    if stopped then
        if listener ~= nil then
            VelmoraRuntime.Scheduler.RemoveFrameListener(listener)
            listener = nil
        end
        return
    end
    local now, ready, waiting = GameTime(), {}, {}
    for _, entry in ipairs(due) do
        if entry.at <= now then
            ready[#ready + 1] = entry
        else
            waiting[#waiting + 1] = entry
        end
    end
    due = waiting
    for _, entry in ipairs(ready) do
        local ok, err = pcall(entry.call)
        if not ok then
            logWarning("SampleLists: " .. tostring(err))
        end
    end
end

local function TurnPage()
    if stopped then
        return
    end
    page = (page + 1) % kPages
    turning = true
    -- Logged before the turn's first frame is drawn, for a driver that grabs the window.
    SampleScreens.Moved("Lists")
    pages:ScrollTo(page, 0, 400)
    AfterGameTime(kTurnSettles, function()
        if stopped then
            return
        end
        turning = false
        SampleScreens.Moved("Lists")
        if turnsLogged < 4 then
            turnsLogged = turnsLogged + 1
            log("SampleLists: page view turned to", page, "current", pages.CurrentPage)
        end
        AfterGameTime(kTurnEvery - kTurnSettles, TurnPage)
    end)
end

-- The Lists screen hidden and shown: the turns' listener off and on again, their times kept.
function SampleLists.Hide()
    if hidden then
        return
    end
    hidden = true
    if listener ~= nil then
        VelmoraRuntime.Scheduler.RemoveFrameListener(listener)
        listener = nil
    end
    local now = GameTime()
    for _, entry in ipairs(due) do
        entry.left, entry.at = entry.at - now, nil
    end
end

function SampleLists.Show()
    if not hidden then
        return
    end
    hidden = false
    local now = GameTime()
    for _, entry in ipairs(due) do
        entry.at, entry.left = now + entry.left, nil
    end
    if #due > 0 and listener == nil and not stopped then
        listener = VelmoraRuntime.Scheduler.AddFrameListener(RunDue)
    end
end

-- The page view mid-turn (the Lists screen's capture waits for it, Main.lua).
function SampleLists.Turning()
    return turning
end

function SampleLists.Start()
    local R = VelmoraRuntime
    if R == nil or R.GridScrollList == nil or GameObject == nil then
        logWarning("SampleLists: the framework's lists are missing")
        return false
    end
    local UI = QuarnEngine.UI
    local title = Component("Sample Lists Title", R.TextI18N)
    if title ~= nil then
        title:Refresh()
        log("SampleLists: title", title:TranslatedText())
        StartTranslation(title)
    end

    grid = Component("Sample Grid List", R.GridScrollList)
    local cellPrefab = Prefab("Sample Grid Cell")
    if grid ~= nil and cellPrefab ~= nil then
        Feed(grid, cellPrefab, kCells, function(cell, index)
            local image = cell:GetComponent(vlua.typeof(UI.Image))
            local shade = (index % 20) / 20
            image.color = Color.New(0.2 + 0.7 * shade, 0.8 - 0.5 * shade, 0.4, 1)
        end)
        -- The content starts centred on the view: scroll to the first row, then report.
        grid:Refresh(function()
            grid:ScrollTo(0, 0, 4000)
            -- Reported once the list shows its first row (a slow machine takes more frames).
            local tries = 0
            local function report()
                tries = tries + 1
                if grid.FirstVisible ~= 0 and tries < 40 then
                    DelayOn(grid, report, 0.25)
                    return
                end
                log("SampleLists: grid list", grid.CellCount, "cells, showing", grid.FirstVisible, "to", grid.LastVisible)
            end
            DelayOn(grid, report, 0.25)
        end)
    end

    pages = Component("Sample Page View", R.PageView)
    local pagePrefab = Prefab("Sample Page")
    if pages ~= nil and pagePrefab ~= nil then
        Feed(pages, pagePrefab, kPages, function(cell, index)
            local image = cell:GetComponent(vlua.typeof(UI.Image))
            local colours = {Color.New(0.8, 0.3, 0.3, 1), Color.New(0.3, 0.7, 0.35, 1), Color.New(0.3, 0.45, 0.85, 1)}
            image.color = colours[index + 1]
        end)
        pages:Refresh(function()
            page = pages.CurrentPage
            log("SampleLists: page view", pages.CellCount, "pages, current", page)
            if listener == nil and not hidden then
                listener = VelmoraRuntime.Scheduler.AddFrameListener(RunDue)
            end
            AfterGameTime(kTurnEvery, TurnPage)
        end)
    end

    -- The accordion: the first item starts open, the second closed (its block hidden).
    local list = GameObject.Find("Sample Accordion Content")
    for i = 0, 1 do
        local toggle = Component("Sample Accordion Toggle " .. i, R.ExpandableToggle)
        if toggle ~= nil then
            toggle:Refresh()
        end
    end
    -- The accordion's state is logged at start and whenever a click changes it.
    local lastStates = nil
    local function WatchAccordion()
        if stopped then
            return
        end
        local states = {}
        for i = 0, 1 do
            local block = list ~= nil and list.transform:Find("Sample Accordion Content " .. i) or nil
            local rect = block ~= nil and block.gameObject:GetComponent(vlua.typeof(QuarnEngine.RectTransform)) or nil
            states[#states + 1] = rect == nil and "none"
                or (block.gameObject.activeSelf and string.format("open %.0f", rect.sizeDelta.y) or "closed")
        end
        local line = states[1] .. " " .. states[2]
        if line ~= lastStates then
            lastStates = line
            log("SampleLists: accordion " .. line)
        end
        DelayOn(list, WatchAccordion, 0.5)
    end
    DelayOn(list, WatchAccordion, 1)
    -- Where a pointer test clicks (screen pixels from the bottom-left): the middle of the screen
    -- button under its pass-through overlay, and the second accordion header.
    -- Found now, while every screen's objects are active (the showcase hides all but one).
    local button = GameObject.Find("Screen Button")
    local header = GameObject.Find("Sample Accordion Toggle 1")
    DelayOn(button, function()
        if button ~= nil and header ~= nil and not vlua.isnull(header) then
            local b = button.transform:TransformPoint(Vector3.New(48, 14, 0))
            local h = header.transform:TransformPoint(Vector3.New(60, -11, 0))
            log(string.format("SampleLists: click targets button %.0f %.0f header %.0f %.0f", b.x, b.y, h.x, h.y))
        end
    end, 1)
    return grid ~= nil and pages ~= nil
end

return SampleLists
