-- Errors: each run makes one mistake, chosen on the command line, and shows what the engine
-- prints for it and how the program ends:
--   corvantis +mistake assert    (or nil-context, surface, parent, descendant, physics-mode,
--                                 error, entity, start-nil, start-error, loop-error, entity-error, context-texture)
-- Without a mistake it runs one frame and ends with exit code 0.

local mistake = System:GetProperty("mistake")

-- Fatal misuse: one line, the script location of the call, exit code 1.
local fatal = {
	["assert"] = function() Debug:Assert(false) end,
	["nil-context"] = function() Context:Create(nil) end,
	["surface"] = function() Model:Box():GetSurface(5) end,
	["parent"] = function() local e = Pivot:Create() e:SetParent(e) end,
	["descendant"] = function() local e = Pivot:Create() e:SetParent(Pivot:Create(Pivot:Create(e))) end,
	["physics-mode"] = function() Pivot:Create():SetPhysicsMode(3) end,
	["error"] = function() Debug:Error("The save file is damaged.") end,
	["entity"] = function() Pivot:Create():SetScript("Scripts/Checked.lua") end,
}

function App:Start()
	self.world = World:Create()
	if fatal[mistake] then
		print("making the mistake " .. mistake)
		local ok = pcall(fatal[mistake])           -- pcall does not catch a fatal error
		print("not reached " .. tostring(ok))
	end
	if mistake == "start-error" then
		local settings = nil
		print(settings.volume)                    -- a script error in App:Start
	end
	if mistake == "start-nil" then return end   -- nil is not true: the program ends
	return true
end

function App:Loop()
	if mistake == "loop-error" then
		local player = nil
		player:SetPosition(0, 0, 0)               -- a script error in App:Loop
	end
	if mistake == "entity-error" then             -- a script error in an entity's Start: the game goes on
		Pivot:Create():SetScript("Scripts/Objects/Crate.lua")
	end
	print("one frame, no mistake")
	return false
end

-- A window's context is a Buffer without textures of its own: it takes none.
fatal["context-texture"] = function()
	local window = Window:Create("errors", 0, 0, 64, 64, Window.Hidden)
	Context:Create(window):SetDepthTexture(Texture:Create(64, 64))
end
