-- Game Center over the kit stand-in ("GameKit.plist" in the bundle): the script authenticates
-- the local player, logs its name and its friends (with their photos), reports an achievement's
-- progress and a score, and loads the achievements and the leaderboard. Every result is logged
-- and kept for the showcase's "Social" screen.
local SampleGameCenter = {}

local kAchievement = "sample.first-steps"
local kBoard = "sample.high-scores"

-- What the platform has answered so far (the screen draws from it).
local state = {
    status = "signing in",
    player = nil, -- {name, id}
    friends = {}, -- {name, id, photo = "WxH" or nil, colour = Color or nil}
    descriptions = {}, -- in the kit's order: {id, title, points, hidden}
    progress = {}, -- id -> percent
    board = nil, -- {title, scores = {{rank, id, value}}}
    changed = 0, -- bumped on every answer
}

local function Note(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[#parts + 1] = tostring((select(i, ...)))
    end
    log("SampleGameCenter: " .. table.concat(parts, " "))
    state.changed = state.changed + 1
end

-- A score's value is a 64-bit integer, handed to Lua boxed: as a Lua number (exact up to 2^53).
local function Number(v)
    return type(v) == "number" and v or tonumber(tostring(v)) or 0
end

function SampleGameCenter.State()
    return state
end

-- The photo's size and the colour of its corner pixel (nil when it cannot be read).
local function PhotoOf(profile)
    local image = profile.image
    if image == nil then
        return nil, nil
    end
    local size = image.width .. "x" .. image.height
    local ok, pixels = pcall(function() return image:GetPixels32(0) end)
    if not ok or pixels == nil or pixels.Length == 0 then
        return size, nil
    end
    local p = pixels[0]
    return size, Color.New(p.r / 255, p.g / 255, p.b / 255, 1)
end

local function LoadFriends(platform)
    platform:LoadFriends(function(loaded)
        local friends = platform:GetLocalUser().friends
        local names = {}
        state.friends = {}
        for i = 0, friends.Length - 1 do
            local friend = friends[i]
            local size, colour = PhotoOf(friend)
            state.friends[#state.friends + 1] = {name = friend.userName, id = friend.id, photo = size, colour = colour}
            names[#names + 1] = friend.userName .. " (photo " .. tostring(size) .. ")"
        end
        Note("friends", loaded, #names, table.concat(names, ", "))
    end)
end

local function LoadAchievements(platform)
    platform:LoadAchievementDescriptions(function(list)
        state.descriptions = {}
        local titles = {}
        for i = 0, list.Length - 1 do
            local d = list[i]
            state.descriptions[#state.descriptions + 1] = {id = d.id, title = d.title, points = d.points, hidden = d.hidden}
            titles[#titles + 1] = d.title .. " " .. d.points
        end
        Note("descriptions", #titles, table.concat(titles, ", "))
    end)
    platform:ReportProgress(kAchievement, 50, function(sent)
        Note("progress", kAchievement, "50 sent", sent)
        platform:LoadAchievements(function(list)
            local parts = {}
            for i = 0, list.Length - 1 do
                local a = list[i]
                state.progress[a.id] = a.percentCompleted
                parts[#parts + 1] = a.id .. " " .. a.percentCompleted
            end
            Note("achievements", #parts, table.concat(parts, ", "))
        end)
    end)
end

local function LoadBoard(platform)
    platform:ReportScore(1200, kBoard, function(sent)
        Note("score 1200 sent", sent)
        local board = platform:CreateLeaderboard()
        board.id = kBoard
        platform:LoadLeaderboardScores(board, function(done)
            local scores = {}
            for i = 0, board.scores.Length - 1 do
                local s = board.scores[i]
                scores[#scores + 1] = {rank = s.rank, id = s.userID, value = Number(s.value)}
            end
            table.sort(scores, function(a, b) return a.rank < b.rank end)
            state.board = {title = board.title, scores = scores}
            local mine = board.localUserScore
            Note("leaderboard", board.title, "loaded", done, "entries", #scores, "mine",
                mine ~= nil and Number(mine.value) or "none")
        end)
    end)
end

function SampleGameCenter.Start()
    local Social = QuarnEngine.SocialPlatforms
    local Platform = Social ~= nil and Social.GameCenter ~= nil and Social.GameCenter.GameCenterPlatform or nil
    if Platform == nil then
        state.status = "no Game Center platform in this player"
        Note(state.status)
        return false
    end
    local platform = Platform.New()
    platform:Authenticate(function(ok, err)
        local user = platform:GetLocalUser()
        if not ok then
            state.status = "not signed in: " .. tostring(err)
            Note("authentication failed:", err)
            return
        end
        state.status = "signed in"
        state.player = {name = user.userName, id = user.id}
        Note("authenticated as", user.userName, user.id)
        LoadFriends(platform)
        LoadAchievements(platform)
        LoadBoard(platform)
    end)
    return true
end

-- The showcase's screen: the player and the friends with a chip of each photo's colour, each
-- achievement's progress and the leaderboard's scores as bars. MakeLabel and MakeBar are the
-- main script's label and bar makers.
function SampleGameCenter.Screen(MakeLabel, MakeBar)
    local kBarLeft, kBarWidth = 200, 240
    local items = {}
    local function Label(name, text, size, x, y, w, h)
        local object, label = MakeLabel(text, size)
        items[#items + 1] = {name, x, y, w, h, object = object}
        return label
    end
    local function Bar(name, colour, x, y, w, h)
        local object, image = MakeBar(colour)
        items[#items + 1] = {name, x, y, w, h, object = object}
        return object:GetComponent(vlua.typeof(QuarnEngine.RectTransform)), image
    end
    Label("Social Title", "Game Center", 14, 8, 6, 200, 20)
    local player = Label("Social Player", "", 12, 8, 28, 440, 18)
    local friendRows = {}
    for i = 1, 2 do
        local x = 8 + (i - 1) * 150
        local _, chip = Bar("Social Friend Photo " .. i, Color.New(0.18, 0.2, 0.24, 1), x, 50, 16, 16)
        friendRows[i] = {chip = chip, label = Label("Social Friend " .. i, "", 11, x + 20, 50, 126, 18)}
    end
    local achievementRows = {}
    for i = 1, 2 do
        local y = 76 + (i - 1) * 22
        local label = Label("Social Achievement " .. i, "", 11, 8, y, 188, 18)
        Bar("Social Achievement Back " .. i, Color.New(0.18, 0.2, 0.24, 1), kBarLeft, y + 2, kBarWidth, 14)
        local fill = Bar("Social Achievement Fill " .. i, Color.New(0.95, 0.72, 0.2, 1), kBarLeft, y + 2, 2, 14)
        achievementRows[i] = {label = label, fill = fill}
    end
    local boardTitle = Label("Social Board", "", 12, 8, 124, 440, 18)
    local scoreRows = {}
    for i = 1, 3 do
        local y = 146 + (i - 1) * 22
        local label = Label("Social Score " .. i, "", 11, 8, y, 188, 18)
        Bar("Social Score Back " .. i, Color.New(0.18, 0.2, 0.24, 1), kBarLeft, y + 2, kBarWidth, 14)
        local fill = Bar("Social Score Fill " .. i, Color.New(0.55, 0.4, 0.9, 1), kBarLeft, y + 2, 2, 14)
        scoreRows[i] = {label = label, fill = fill}
    end

    local function NameOf(id)
        if state.player ~= nil and state.player.id == id then
            return state.player.name
        end
        for _, f in ipairs(state.friends) do
            if f.id == id then
                return f.name
            end
        end
        return id
    end
    local function Fill(rect, share)
        rect.sizeDelta = Vector2.New(math.max(2, kBarWidth * math.min(math.max(share, 0), 1)), 14)
    end
    local drawn = -1
    local function Draw()
        if drawn == state.changed then
            return
        end
        drawn = state.changed
        player.text = state.player ~= nil and (state.player.name .. " (" .. state.player.id .. "), " .. state.status)
            or state.status
        for i, row in ipairs(friendRows) do
            local f = state.friends[i]
            row.label.text = f ~= nil and (f.name .. ", photo " .. tostring(f.photo)) or ""
            if f ~= nil and f.colour ~= nil then
                row.chip.color = f.colour
            end
        end
        for i, row in ipairs(achievementRows) do
            local d = state.descriptions[i]
            local percent = d ~= nil and (state.progress[d.id] or 0) or 0
            row.label.text = d ~= nil and string.format("%s%s (%d points): %d%%", d.title, d.hidden and ", hidden" or "",
                d.points, percent) or ""
            Fill(row.fill, percent / 100)
        end
        local board = state.board
        boardTitle.text = board ~= nil and ("Leaderboard: " .. board.title) or "Leaderboard: loading"
        local top = board ~= nil and board.scores[1] ~= nil and board.scores[1].value or 0
        for i, row in ipairs(scoreRows) do
            local s = board ~= nil and board.scores[i] or nil
            row.label.text = s ~= nil and string.format("%d. %s: %d", s.rank, NameOf(s.id), s.value) or ""
            Fill(row.fill, (s ~= nil and top > 0) and s.value / top or 0)
        end
    end
    -- Upright (a phone's portrait window, SamplePageFit.Portrait): one column, each bar under its
    -- label across the width.
    local portrait = {["Social Title"] = {8, 6}, ["Social Player"] = {8, 28, 290, 18}, ["Social Board"] = {8, 160, 290, 18}}
    for i = 1, 2 do
        local x = 8 + (i - 1) * 150
        portrait["Social Friend Photo " .. i] = {x, 50}
        portrait["Social Friend " .. i] = {x + 20, 50}
        local y = 76 + (i - 1) * 40
        portrait["Social Achievement " .. i] = {8, y, 290, 18}
        portrait["Social Achievement Back " .. i] = {8, y + 20}
        portrait["Social Achievement Fill " .. i] = {8, y + 20}
    end
    for i = 1, 3 do
        local y = 182 + (i - 1) * 36
        portrait["Social Score " .. i] = {8, y, 290, 18}
        portrait["Social Score Back " .. i] = {8, y + 20}
        portrait["Social Score Fill " .. i] = {8, y + 20}
    end
    require("SamplePageFit").Portrait("Social", {width = 306, height = 290, items = portrait})
    return {
        name = "Social",
        items = items,
        Show = Draw,
        Step = Draw,
    }
end

return SampleGameCenter
