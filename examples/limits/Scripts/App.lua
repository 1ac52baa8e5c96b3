-- The engine's limits, as a game meets them: a level with more lamps than a model takes, what
-- the navigation mesh leaves out, which entities made with a parent take its place, which balls
-- rolling slowly on a body with a mass stop dead, and a save
-- file replaced with Scripts/Save.lua. It draws nothing: it prints what it measures and ends.
-- `+save <text>` saves three lines of that text and ends (`+stop <n>` ends the process at once
-- after the save's n-th file call), and `-load` recovers the save and prints what it holds.

require("Scripts/Save.lua")
require("Scripts/Rooms.lua")

-- A box with a shape and no mass; `nav` marks it for the navigation mesh.
local function Block(x, y, z, w, h, d, nav)
	local e = Pivot:Create()
	local shape = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
	e:SetShape(shape)
	shape:Release()
	e:SetPosition(x, y, z)
	if nav then e:SetNavigationMode(true) end
	return e
end

local function Character(x, y, z)
	local e = Pivot:Create()
	e:SetPosition(x, y, z)
	e:SetMass(1)
	e:SetPhysicsMode(Entity.CharacterPhysics)
	return e
end

-- Runs frames of 50 ms (three physics steps), asking each character in `asks` to go to its
-- point until it answers true: `count` frames once every one of them has (but those marked
-- `maybe`, whose point may have no mesh near it), however long the mesh takes to build.
local function Frames(world, count, asks)
	local counted, frames = 0, 0
	while counted < count and frames < 1000 do
		Time:Step(20)
		world:Update()
		frames = frames + 1
		local waiting = false
		for _, a in ipairs(asks or {}) do
			if not a.answer then a.answer = a.who:GoToPoint(a.to[1], a.to[2], a.to[3], 4, 8) end
			if not a.answer and not a.maybe then waiting = true end
		end
		if not waiting then counted = counted + 1 end
	end
end

-- The rooms of a map lit by their lamps: which floors a camera above each sees lit.
local function Lighting()
	local cases = {
		{"a level of 6 rooms, each with its lamp", {}},
		{"the same level with a sun", {sun = true}},
		{"its floors kept apart (a script each)", {kept = true}},
		{"with a sun, its floors kept apart", {kept = true, sun = true}},
		{"its rooms from 22 m west of the map's origin on", {offset = -22}},
	}
	for _, case in ipairs(cases) do
		local lit, dark = LitRooms(case[2])
		print(case[1] .. ": lit " .. lit .. "; dark " .. dark)
	end
end

local function Navigation()
	local world = World:Create()
	Block(0, -0.5, 0, 100, 1, 40, true)                -- the floor, its top at y 0
	Block(-40, 1, 10, 4, 2, 4, true)                    -- a block 2 high, its side at z 8
	local asks = {{who = Character(-40, 0, 0), to = {-40, 2, 10}, name = "block"}}
	for i, h in ipairs({0.7, 0.75}) do                  -- steps, their sides at z 8
		local x = -30 + i * 8
		Block(x, h / 2, 10, 4, h, 4, true)
		asks[#asks + 1] = {who = Character(x, 0, 0), to = {x, h, 10}, name = "a step of " .. h}
	end
	for i, a in ipairs({44, 46}) do                     -- ramps 8 long, rising toward +x
		local x = i * 15
		local ramp = Block(x, 0, 10, 8, 0.2, 4, true)
		ramp:SetRotation(0, 0, a)
		local mark = Pivot:Create(ramp)                   -- a point on the ramp, 2 m up from its middle
		mark:SetPosition(2, 0.1, 0)
		local p = mark:GetPosition(true)
		asks[#asks + 1] = {who = Character(x - 8, 0, 10), to = {p.x, p.y, p.z}, name = "a ramp of " .. a .. " degrees",
			maybe = a > 45}
	end
	Frames(world, 120, asks)
	-- How far the character stands from the block's sides (from x -42 to -38, z 8 to 12).
	local b = asks[1].who:GetPosition(true)
	local dx, dz = math.max(math.abs(b.x + 40) - 2, 0), math.max(math.abs(b.z - 10) - 2, 0)
	print(string.format("GoToPoint onto a block 2 m high: %s; the character stops %.1f m from its side, on y %.1f",
		tostring(asks[1].answer), math.sqrt(dx * dx + dz * dz), b.y))
	for i = 2, #asks do
		local p = asks[i].who:GetPosition(true)
		print(string.format("a path to the top of %s: the character gets up: %s", asks[i].name,
			tostring(p.y > asks[i].to[2] - 0.3)))
	end
	world:Release()
end

-- Posts 2 high of four sizes, too narrow for the mesh to keep the tops of the smaller ones,
-- each with a character 7 or 8 m away (south, east, west or north-east of it), all sent onto
-- the tops at once while the mesh is still building round them.
local function Posts()
	local world = World:Create()
	Block(0, -0.5, 0, 120, 1, 40, true)
	local rows, all = {}, {}
	for i, size in ipairs({1, 1.5, 2, 4}) do
		local row = {size = size, asks = {}}
		for k, d in ipairs({{0, -8}, {7, 0}, {-7, 0}, {5, 6}}) do
			local n = (i - 1) * 4 + k - 1
			local x, z = -45 + (n % 6) * 17, -12 + math.floor(n / 6) * 12
			Block(x, 1, z, size, 2, size, true)
			local a = {who = Character(x + d[1], 0, z + d[2]), to = {x, 2, z}, maybe = true}
			row.asks[k], all[#all + 1] = a, a
		end
		rows[i] = row
	end
	Frames(world, 400, all)
	for _, row in ipairs(rows) do
		local answers, foot = {}, true
		for _, a in ipairs(row.asks) do
			answers[#answers + 1] = tostring(a.answer)
			local p = a.who:GetPosition(true)
			local dx = math.max(math.abs(p.x - a.to[1]) - row.size / 2, 0)
			local dz = math.max(math.abs(p.z - a.to[3]) - row.size / 2, 0)
			if a.answer and (math.sqrt(dx * dx + dz * dz) > 1.5 or math.abs(p.y) > 0.1) then foot = false end
		end
		print(string.format("GoToPoint onto posts %g m square and 2 m high: %s; each character answered true "
			.. "stops within 1.5 m of its post's side, on the floor: %s", row.size, table.concat(answers, " "),
			tostring(foot)))
	end
	world:Release()
end

-- Doorways in a wall 3 high across a floor of their own, each door twice: a character sent
-- through it on a path, and one beside it walking through driven by SetInput.
local function Doorways()
	local world = World:Create()
	local doors = {{1.5, 3}, {1.6, 3}, {3, 2.3}, {3, 2.5}}   -- width, height
	local asks, walkers = {}, {}
	for i, door in ipairs(doors) do
		for _, x in ipairs({i * 10, 100 + i * 10}) do
			local w, h = door[1], door[2]
			Block(x, -0.5, 0, 6, 1, 20, true)
			local side = (6 - w) / 2
			Block(x - 3 + side / 2, 1.5, 0, side, 3, 0.4, true)
			Block(x + 3 - side / 2, 1.5, 0, side, 3, 0.4, true)
			if h < 3 then Block(x, (h + 3) / 2, 0, w, 3 - h, 0.4, true) end   -- over the door
		end
		asks[i] = {who = Character(i * 10, 0, -6), to = {i * 10, 0, 6}}
		walkers[i] = Character(100 + i * 10, 0, -6)
		walkers[i]:SetInput(0, 2)                           -- toward +Z at 2 m/s
	end
	Frames(world, 120, asks)
	for i, door in ipairs(doors) do
		print(string.format("through a doorway %g wide and %g high: a path %s, SetInput %s", door[1], door[2],
			tostring(asks[i].who:GetPosition(true).z > 5), tostring(walkers[i]:GetPosition(true).z > 5)))
	end
	world:Release()
end

-- Characters standing off the mesh, on a floor not marked for it: each is answered true, none
-- walks, and each keeps a place of the crowd.
local function OffTheMesh()
	local world = World:Create()
	Block(0, -0.5, 0, 20, 1, 20, true)
	Block(40, -0.5, 0, 20, 1, 20)                       -- not marked
	local strays = {}
	for i = 1, 64 do strays[i] = Character(33 + (i % 8) * 2, 0, -7 + math.floor((i - 1) / 8) * 2) end
	local walker = Character(0, 0, 0)
	local first = {who = strays[1], to = {5, 0, 5}}
	Frames(world, 1, {first})                           -- until the mesh is there
	local answered = 1
	for i = 2, #strays do
		if strays[i]:GoToPoint(5, 0, 5) then answered = answered + 1 end
	end
	print("64 characters off the mesh sent to a point on it: " .. answered .. " answered true")
	print("then one on the mesh: " .. tostring(walker:GoToPoint(5, 0, 5)))
	Frames(world, 60)
	local p = strays[1]:GetPosition(true)
	print(string.format("3 s later the first of them has moved %.2f m", p:DistanceToPoint(Vec3(35, 0, -7))))
	strays[1]:Stop()
	Frames(world, 10)
	print("once it is stopped, the one on the mesh: " .. tostring(walker:GoToPoint(5, 0, 5)))
	world:Release()
end

-- Entities made with a parent: the parent stands at (10, 0, 0), turned 90 degrees.
local function Parents()
	local world = World:Create()
	local parent = Pivot:Create()
	parent:SetPosition(10, 0, 0)
	parent:SetRotation(0, 90, 0)
	local makers = {
		{"Pivot", function() return Pivot:Create(parent) end},
		{"Model", function() return Model:Create(parent) end},
		{"Model:Box", function() return Model:Box(parent) end},
		{"Model:Sphere", function() return Model:Sphere(16, parent) end},
		{"Model:Cone", function() return Model:Cone(16, parent) end},
		{"Model:Cylinder", function() return Model:Cylinder(16, parent) end},
		{"Sprite", function() return Sprite:Create(parent) end},
		{"SpotLight", function() return SpotLight:Create(parent) end},
		{"DirectionalLight", function() return DirectionalLight:Create(parent) end},
		{"Camera", function() return Camera:Create(parent) end},
		{"PointLight", function() return PointLight:Create(parent) end},
		{"Listener", function() return Listener:Create(parent) end},
		{"Emitter", function() return Emitter:Create(10, parent) end},
		{"Attractor", function() return Attractor:Create(10, 1, parent) end},
	}
	local takes, keeps = {}, {}
	for _, m in ipairs(makers) do
		local child = m[2]()
		local p = child:GetPosition(true)
		table.insert(p.x == 10 and takes or keeps, m[1])
	end
	print("made with a parent, at the parent's place: " .. table.concat(takes, ", "))
	print("made with a parent, where they were made (the world's origin): " .. table.concat(keeps, ", "))
	world:Release()
end

-- Balls rolling at 0.3 m/s (their spin matching their speed) across a plank with a mass lying
-- on the ground, and on the ground itself: when each stops (its velocity reads 0, asleep).
local function Rolling()
	local world = World:Create()
	Block(0, -0.5, 0, 200, 1, 20)
	local sizes = {0.2, 0.3, 0.5, 0.6, 1, 2}
	local balls = {}
	for i, size in ipairs(sizes) do
		for _, onplank in ipairs({true, false}) do
			local x, z = -90 + i * 14, onplank and -5 or 5
			local top = 0
			if onplank then
				local plank = Block(x + 2, 0.05, z, 6, 0.1, 1.5)
				plank:SetMass(5)
				top = 0.1
			end
			local ball = Pivot:Create()
			local shape = Shape:Sphere(0, 0, 0, 0, 0, 0, size, size, size)
			ball:SetShape(shape)
			shape:Release()
			ball:SetMass(1)
			ball:SetPosition(x, top + size / 2, z)
			balls[#balls + 1] = {size = size, plank = onplank, ball = ball}
		end
	end
	Frames(world, 20)
	for _, b in ipairs(balls) do
		b.ball:SetVelocity(Vec3(0.3, 0, 0))
		b.ball:SetOmega(Vec3(0, 0, -0.3 / (b.size / 2)))
	end
	for frame = 1, 200 do                               -- 10 s
		Frames(world, 1)
		for _, b in ipairs(balls) do
			if not b.stopped and b.ball:GetVelocity(true):Length() == 0 then b.stopped = frame end
		end
	end
	for _, b in ipairs(balls) do
		local speed = b.ball:GetVelocity(true):Length()
		print(string.format("a ball %g m across rolling at 0.3 m/s %s: %s", b.size,
			b.plank and "on a plank" or "on the ground",
			b.stopped and string.format("stops after %.2f s", b.stopped * 0.05) or
			(speed > 0.3 and "rolls on, faster than it started" or "rolls on")))
	end
	world:Release()
end

local function Lines(path)
	local stream = FileSystem:ReadFile(path)
	if not stream then return "none" end
	local lines = {}
	while not stream:EOF() do lines[#lines + 1] = stream:ReadLine() end
	stream:Release()
	return table.concat(lines, "|")
end

-- After `stop` file calls of the save (FileSystem's and the stream's), the process is killed.
local function StopAfter(stop)
	local calls = 0
	local function Counted(class, name)
		local call = class[name] or Object[name]   -- Release is Object's
		rawset(class, name, function(...)
			local results = {call(...)}
			calls = calls + 1
			if calls == stop then
				local pid = io.open("/proc/self/stat"):read("*n")
				os.execute("kill -KILL " .. pid)
			end
			return unpack(results)
		end)
	end
	for _, name in ipairs({"DeleteFile", "WriteFile", "GetFileSize", "GetFileType", "RenameFile"}) do
		Counted(FileSystem, name)
	end
	for _, name in ipairs({"WriteLine", "Release"}) do Counted(Stream, name) end
end

function App:Start()
	local text = System:GetProperty("save", "")
	if text ~= "" then
		StopAfter(tonumber((System:GetProperty("stop", "0"))))
		print("saved: " .. tostring(Save("game.sav", {text .. " 1", text .. " 2", text .. " 3"})))
		return true
	end
	if System:GetProperty("load", "") == "1" then
		Recover("game.sav")
		print("the save holds: " .. Lines("game.sav"))
		local left = {}
		for _, name in ipairs({"game.sav.new", "game.sav.old"}) do
			if FileSystem:GetFileType(name) ~= 0 then left[#left + 1] = name end
		end
		print("left beside it: " .. (#left > 0 and table.concat(left, ", ") or "nothing"))
		return true
	end
	Lighting()
	Navigation()
	Posts()
	Doorways()
	OffTheMesh()
	Parents()
	Rolling()
	return true
end

function App:Loop()
	return false
end
