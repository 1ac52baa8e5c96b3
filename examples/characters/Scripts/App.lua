-- Characters and navigation: character controllers driven by SetInput (a walk, a wall,
-- ledges, beams, a jump), then a guard that walks the navigation mesh round a wall, a dog
-- that follows it, and a Stop; last, moving bodies in the way of characters: a closed door
-- that a walker on a path passes through, a crate that stops a walker driven by SetInput, and
-- a crate marked for the mesh that holds a walker back until it is knocked aside; a floor
-- marked for the mesh while its parent is not; a platform on a slider that carries a character,
-- and a crate moved with SetPosition that passes through one. It draws nothing: it prints what
-- it measures and ends.

-- A box: floor, wall, ledge or beam (static: no mass), or a door or crate (with a mass).
-- `nav` marks it for the navigation mesh.
local function Block(x, y, z, w, h, d, nav, mass)
	local e = Pivot:Create()
	local shape = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
	e:SetShape(shape)
	shape:Release()
	e:SetPosition(x, y, z)
	if mass then e:SetMass(mass) end
	if nav then e:SetNavigationMode(true) end
	return e
end

-- A character: a mass, then the character physics mode.
local function Character(x, z)
	local e = Pivot:Create()
	e:SetPosition(x, 0, z)
	e:SetMass(1)
	e:SetPhysicsMode(Entity.CharacterPhysics)
	return e
end

-- A position to 2 decimals (never "-0.00").
local function Where(e)
	local p = e:GetPosition(true)
	local function R(v)
		local r = math.floor(v * 100 + 0.5) / 100
		return r == 0 and 0 or r
	end
	return string.format("(%.2f, %.2f, %.2f)", R(p.x), R(p.y), R(p.z))
end

function App:Start()
	self.world = World:Create()
	local g = self.world:GetGravity()
	print(string.format("gravity (%g, %g, %g)", g.x, g.y, g.z))
	-- Physics steps 60 times a second of the game's clock; each frame here moves the clock by
	-- 50 ms (Time:Step(20)): three steps. A script's UpdatePhysics runs once a step, and
	-- Scripts/Steps.lua counts them.
	self.counter = Pivot:Create()
	self.counter:SetScript("Scripts/Steps.lua")

	-- The controllers, on a floor of their own (x below 0).
	Block(-20, -0.5, 10, 40, 1, 40)
	self.walker = Character(-30, 0)
	Block(-28, 1, 3, 4, 2, 1)                    -- a wall whose face is at z = 2.5
	self.ledges = {}
	for i, h in ipairs({0.5, 0.7, 0.75}) do      -- ledges from z = 2 to 4
		Block(-20 + i * 3, h / 2, 3, 2, h, 2)
		self.ledges[i] = {height = h, who = Character(-20 + i * 3, 0)}
	end
	self.beams = {}
	for i, b in ipairs({{1.7, false}, {1.9, false}, {1.1, true}, {1.3, true}}) do
		Block(-8 + i * 2, b[1] + 0.25, 3, 1.5, 0.5, 2) -- a beam whose underside is b[1] high
		self.beams[i] = {under = b[1], crouch = b[2], who = Character(-8 + i * 2, 0)}
	end
	self.jumper = Character(-36, 0)
	self.still = Pivot:Create()                  -- no mass: it will not move
	self.still:SetPosition(-38, 0, 0)
	self.still:SetPhysicsMode(Entity.CharacterPhysics)

	-- Navigation, on a floor marked for the mesh (x above 0), with a wall in the way.
	Block(16, -0.5, 16, 32, 1, 32, true)
	Block(16, 1, 16, 1, 2, 4, true)              -- from z = 14 to 18 at x = 16
	self.guard = Character(13, 16)
	self.dog = Character(11, 14)
	print("GoToPoint before the mesh is built: " .. tostring(self.guard:GoToPoint(19, 0, 16, 4, 8)))

	-- Bodies in the way, on floors of their own (x above 40). A door of mass 5 on a hinge,
	-- closed in the gap of a wall at z = 10; the mesh holds the wall, not the door.
	Block(56, -0.5, 16, 30, 1, 30, true)
	Block(47.5, 1, 10, 13, 2, 0.4, true)         -- from x = 41 to 54
	Block(63.5, 1, 10, 15, 2, 0.4, true)         -- from x = 56 to 71
	self.door = Block(55, 1.05, 10, 1.9, 1.9, 0.2, false, 5)
	self.post = Pivot:Create()
	self.post:SetPosition(54, 1.05, 10)
	self.hinge = Joint:Hinge(54, 1.05, 10, 0, 1, 0, self.door, self.post)
	self.courier = Character(55, 5)              -- will walk a path through the doorway
	-- A crate of mass 10 on the floor, in front of a walker driven by SetInput.
	self.crate = Block(62, 1, 7, 2, 2, 1, false, 10)
	self.porter = Character(62, 2)
	-- A crate marked for the mesh, in the gap of a wall at z = 16 on a floor further on: the
	-- scout's path is shut until the crate is knocked aside.
	Block(88, -0.5, 16, 30, 1, 30, true)
	Block(80, 1, 16, 14, 2, 0.4, true)           -- from x = 73 to 87
	Block(96, 1, 16, 14, 2, 0.4, true)           -- from x = 89 to 103
	self.block = Block(88, 0.95, 16, 1.9, 1.9, 1.9, true, 1)
	self.scout = Character(88, 11)

	-- A floor that is the child of a pivot, marked for the mesh on its own: the mesh leaves it
	-- out while the pivot is not marked, and still once the pivot is marked after it (the pivot
	-- stands at the origin, away from the floor, and a new mark rebuilds the mesh only about the
	-- entity's own box), until the floor's own mark changes again.
	self.terrace = Pivot:Create()
	self.terracefloor = Block(120, -0.5, 16, 30, 1, 30, true)
	self.terracefloor:SetParent(self.terrace)
	self.hiker = Character(115, 16)

	-- A platform: a body with a mass on a slider along +X (limited to 0..6 from where it starts),
	-- driven by SetVelocity, with a character standing on it and another in its way. Beside it,
	-- a crate without mass moved with SetPosition toward a character standing still.
	Block(150, -0.5, 16, 30, 1, 30)
	self.platform = Block(140, 0.26, 10, 3, 0.5, 3, false, 10)
	self.platform:SetGravityMode(false)
	self.rail = Pivot:Create()
	self.rail:SetPosition(140, 0.26, 10)
	self.slider = Joint:Slider(140, 0.26, 10, 1, 0, 0, self.platform, self.rail, 0, 6)
	self.rider = Character(140, 10)
	self.rider:SetPosition(140, 0.51, 10)
	self.bystander = Character(146, 10)
	self.pushed = Block(140, 1, 20, 1, 2, 1)
	self.standby = Character(143, 20)
	return true
end

-- The bodies in the way, each frame; true once all is measured.
function App:Obstacles(s)
	self.porter:SetInput(0, s < 180 and 2 or 0)   -- 2 m/s toward +Z for 3 s
	if not self.couriergoes then self.couriergoes = self.courier:GoToPoint(55, 0, 15, 2, 8) end
	if not self.scoutgoes then self.scoutgoes = self.scout:GoToPoint(88, 0, 26, 2, 8) end
	local door = math.abs(self.door:GetRotation(true).y)
	self.doorturned = math.max(self.doorturned or 0, door)
	if s >= 240 and not self.knocked then
		-- The scout has waited 4 s: knock the crate aside, through the gap.
		self.waited = self.scout:GetPosition(true).z < 15
		self.block:SetVelocity(Vec3(6, 0, 8))
		self.knocked = true
	end
	-- The hiker asks for a path onto the terrace every frame. After 4 s the terrace's parent is
	-- marked, with its children; 2 s later the floor is marked again.
	if not self.hikergoes then self.hikergoes = self.hiker:GoToPoint(125, 0, 16, 2, 8) end
	if s < 240 then
		self.hikerrefused = not self.hikergoes
	elseif not self.terracemarked then
		self.terrace:SetNavigationMode(true, true)
		self.terracemarked = true
	elseif s < 360 then
		self.hikerstill = not self.hikergoes
	elseif not self.terraceremarked then
		self.terracefloor:SetNavigationMode(false)
		self.terracefloor:SetNavigationMode(true)
		self.terraceremarked = true
	end
	-- The platform moves at 2 m/s for 4 s, up to its limit; the crate 1.2 m a second.
	if s < 240 then
		self.platform:SetVelocity(Vec3(2, 0, 0))
		self.pushed:SetPosition(140 + s * 0.02, 1, 20)
	elseif s >= 300 and not self.platformseen then
		local p, r = self.platform:GetPosition(true), self.rider:GetPosition(true)
		self.carried = math.abs(p.x - 146) < 0.05 and math.abs(r.x - p.x) < 0.2 and math.abs(r.y - 0.51) < 0.02
		self.shoved = self.bystander:GetPosition(true).x > 147.8
		self.passed = math.abs(self.standby:GetPosition(true).x - 143) < 0.01 and self.pushed:GetPosition(true).x > 144
		self.platformseen = true
	end
	if s >= 780 and not self.obstaclesdone then
		local c = self.courier:GetPosition(true)
		print("the courier walked its path through the closed door: " ..
			tostring(math.abs(c.z - 15) < 0.1 and self.doorturned < 15))
		print("the porter was stopped by the crate: " .. tostring(self.porter:GetPosition(true).z < 6.5))
		print("the scout waited behind the marked crate: " .. tostring(self.waited))
		local p = self.scout:GetPosition(true)
		print("the scout went through once the crate was knocked aside: " ..
			tostring(p:DistanceToPoint(Vec3(88, 0, 26)) < 0.2))
		print("no path onto a floor marked while its parent is not: " .. tostring(self.hikerrefused))
		print("none either once the parent is marked after it: " .. tostring(self.hikerstill))
		print("a path once the floor is marked again: " .. tostring(self.hikergoes))
		print("the platform on its slider carried its rider: " .. tostring(self.carried))
		print("the platform pushed the character in its way: " .. tostring(self.shoved))
		print("the crate moved with SetPosition passed through the character: " .. tostring(self.passed))
		self.obstaclesdone = true
	end
	return self.obstaclesdone
end

-- The input of every frame, by the number of steps so far.
function App:Drive(s)
	local walk = s < 240 and 1 or 0                                                  -- 1 m/s toward +Z, 4 s
	for _, l in ipairs(self.ledges) do l.who:SetInput(0, walk) end
	for _, b in ipairs(self.beams) do b.who:SetInput(0, walk, 0, 0, b.crouch) end
	self.still:SetInput(0, walk)
	if s < 60 then
		self.walker:SetInput(90, 2)                -- angle 90: toward +X, 2 m/s
	elseif s < 150 then
		self.walker:SetInput(0, 2)                 -- angle 0: toward +Z, into the wall
	else
		self.walker:SetInput(0, 0)
	end
	if s >= 9 and not self.jumped then
		self.jumped = true
		self.jumper:SetInput(0, 0, 0, 6)           -- a jump at 6 m/s
	end
end

function App:Loop()
	Time:Step(20)
	self:Drive(self.counter.script.steps)
	self.world:Update()
	local s = self.counter.script.steps
	local obstacles = self:Obstacles(s)

	self.top = math.max(self.top or 0, self.jumper:GetPosition(true).y)
	if s == 60 then
		print("after 1 s at 2 m/s toward angle 90: " .. Where(self.walker))
		print(string.format("its velocity reads %.2f", self.walker:GetVelocity(true):Length()))
	end

	-- The guard asks every frame until its path is accepted: the mesh is built over the first steps.
	if not self.going then
		self.going = self.guard:GoToPoint(19, 0, 16, 4, 8)
		if self.going then
			print("path accepted after some steps: " .. tostring(s > 0))
			print("the dog follows: " .. tostring(self.dog:Follow(self.guard, 4, 8)))
		end
	elseif not self.arrived then
		local g = self.guard:GetPosition(true)
		self.detour = math.max(self.detour or 0, math.abs(g.z - 16))
		if math.abs(g.x - 19) < 0.5 and math.abs(g.z - 16) < 0.5 then
			self.arrived = s
			print("the guard arrived round the wall: " .. tostring(self.detour > 2))
		end
	elseif not self.stopped then
		-- The dog keeps following the guard, which stands still now; 2 s later it is stopped.
		if s >= self.arrived + 120 then
			local d = self.dog:GetPosition(true):DistanceToPoint(self.guard:GetPosition(true))
			print("the dog came within 2.5 m of the guard: " .. tostring(d < 2.5))
			self.dog:Stop()
			self.stopped = self.dog:GetPosition(true)
			self.stoppedat = s
		end
	elseif s >= self.stoppedat + 60 and s >= 300 and obstacles then
		local d = self.dog:GetPosition(true):DistanceToPoint(self.stopped)
		print("the dog held its place after Stop: " .. tostring(d < 0.2))
		return self:Report()
	end
	if s > 1800 then
		print("gave up")
		return false
	end
	return true
end

function App:Report()
	print(string.format("a jump of 6 rose %.1f", self.top))
	print("the walker stopped at the wall: " .. Where(self.walker))
	for _, l in ipairs(self.ledges) do print(string.format("ledge %.2f: %s", l.height, Where(l.who))) end
	for _, b in ipairs(self.beams) do
		print(string.format("beam %.1f high, crouched %s: %s", b.under, tostring(b.crouch), Where(b.who)))
	end
	print("without mass: " .. Where(self.still))
	return false
end
