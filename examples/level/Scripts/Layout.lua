-- The level as data: what Scripts/Generate.lua writes into Maps/level.map and the crate
-- prefab. Units are metres, y is up; the floor's top is y = 0. Two rooms, south (z < 5) and
-- north, are parted by a wall with a door and an open passage at its east end. In the
-- south room a ramp rises to a platform where a crate stands; stepping onto the platform
-- opens the door. A guard walks from the south room to the goal in the north room.
Layout = {}

Layout.ambient = {0.32, 0.32, 0.36}

-- Where things are, for the level's own scripts and its self-playing run.
Layout.start = {-5.5, 0, -9.6}         -- the player
Layout.platformtop = 1.5              -- height of the platform the ramp leads to
Layout.platformend = 0                -- its north edge (z)
Layout.goal = {4, 0, 9}               -- the guard walks here
Layout.post = {6, 0, 1}               -- and back to here
Layout.hinge = {-3, 1.1, 5.2}         -- the door's hinge: the west end of its north face
Layout.crate = 0.8                    -- crate edge

local Prop, Scene, Character = 1, 2, 3

function Layout.CrateRecord(G)
	local h = Layout.crate / 2
	return {
		class = "Brush", name = "crate", material = "Materials/Level/crate.mat", tile = Layout.crate,
		geometry = G.BoxGeometry(-h, -h, -h, h, h, h),
		mass = 1, collision = Prop, shadows = 2,
		shape = {type = 1, at = {0, 0, 0}, size = {Layout.crate, Layout.crate, Layout.crate}},
		script = "Scripts/Objects/Crate.lua",
	}
end

function Layout.Records(G)
	local records = {}
	local nextid = 1
	local function Add(r)
		r.id = nextid
		nextid = nextid + 1
		records[#records + 1] = r
		return r
	end
	-- A static brush between two corners: merged with the others into the level's models.
	local function Block(material, x0, y0, z0, x1, y1, z1, tile)
		return Add({class = "Brush", material = material, tile = tile or 2, navigation = true, collision = Scene,
			geometry = G.BoxGeometry(x0, y0, z0, x1, y1, z1)})
	end
	local floor, wall, hazard = "Materials/Level/floor.mat", "Materials/Level/wall.mat", "Materials/Level/hazard.mat"

	Block(floor, -12, -0.5, -12, 12, 0, 12, 4)
	-- Outer walls.
	Block(wall, -12, 0, 11.5, 12, 3, 12)
	Block(wall, -12, 0, -12, 12, 3, -11.5)
	Block(wall, -12, 0, -11.5, -11.5, 3, 11.5)
	Block(wall, 11.5, 0, -11.5, 12, 3, 11.5)
	-- The inner wall, with the door's opening at x -3..-1 and a passage at x 8..11.5.
	Block(wall, -11.5, 0, 4.75, -3, 2.5, 5.25)
	Block(wall, -1, 0, 4.75, 8, 2.5, 5.25)
	Block(wall, -3, 2.2, 4.75, -1, 2.5, 5.25)
	-- The ramp up to the platform, and steps in the north room.
	Add({class = "Brush", material = hazard, tile = 1, navigation = true, collision = Scene,
		geometry = G.WedgeGeometry(-7, -9, -4, -4, Layout.platformtop)})
	Block(floor, -7, 0, -4, -4, Layout.platformtop, 0)
	for step = 1, 3 do
		Block(hazard, 8.5, 0, 6.5 + step, 11.5, 0.25 * step, 11.5, 1)
	end

	-- The door: a brush with a script, so it stays an entity of its own. It fills the opening
	-- under the lintel and turns on a hinge at its west edge, on the wall's north side, so it
	-- swings open into the north room.
	local door = Add({class = "Brush", name = "door", material = "Materials/Level/door.mat", tile = 2,
		position = Layout.hinge, collision = Scene, shadows = 0,
		geometry = G.BoxGeometry(0, -1.1, -0.4, 2, 1.1, 0),
		script = "Scripts/Objects/Door.lua", properties = {{"swing", "-90"}, {"speed", "75"}}})

	-- Lights: the sun (its direction is the direction of the projected shadows) and lamps.
	Add({class = "DirectionalLight", name = "sun", rotation = {40, 150, 0}, color = {0.85, 0.8, 0.7, 1}, range = 50})
	Add({class = "PointLight", name = "platform lamp", position = {-5.5, 3.8, -2}, color = {1, 0.7, 0.4, 1}, range = 7})
	Add({class = "PointLight", name = "goal lamp", position = {4, 2.6, 8.5}, color = {0.4, 0.7, 1, 1}, range = 7})
	Add({class = "PointLight", name = "door lamp", position = {-2, 2.8, 3.8}, color = {1, 0.9, 0.6, 1}, range = 5})

	-- The player's body: a character controller.
	local player = Add({class = "Pivot", name = "player", position = Layout.start, mass = 15, physicsmode = 2,
		collision = Character, shadows = 2})
	-- Stepping onto the platform fires the trigger's "Open" output, wired to the door.
	Add({class = "Pivot", name = "platform trigger", position = {-5.5, Layout.platformtop, -2.5},
		script = "Scripts/Objects/Trigger.lua", properties = {{"radius", "2.5"}, {"watched", player}},
		connections = {{output = "Open", target = door, input = "Open"}}})

	-- The goal: a marker and sparks; the guard walks to it.
	local goal = Add({class = "Pivot", name = "goal", position = Layout.goal, script = "Scripts/Objects/Goal.lua",
		children = {{class = "Emitter", name = "sparks", position = {0, 0.1, 0}, id = 900,
			emitter = {count = 40, duration = 1500, velocity = {0, 1.6, 0}, spread = {0.6, 0.4, 0.6},
				acceleration = {0, -1, 0}, shape = 0, volume = {0.4, 0.05, 0.4},
				color0 = {0.4, 0.8, 1, 1}, color1 = {0.1, 0.3, 1, 0}, maxscale = 0.3}}}})
	-- The guard stands at its post until the player comes within "radius" metres, then walks to
	-- the goal and back, again and again.
	Add({class = "Pivot", name = "guard", position = Layout.post, mass = 1, physicsmode = 2, collision = Character,
		shadows = 2, script = "Scripts/Objects/Guard.lua",
		properties = {{"goal", goal}, {"speed", "2.5"}, {"watched", player}, {"radius", "12"}}})

	-- Crates, placed from the prefab: one on the platform, a stack that falls, one by the wall.
	local h = Layout.crate / 2
	Add({prefab = "Prefabs/Level/crate.pfb", position = {-5.5, Layout.platformtop + h + 0.02, -0.8}})
	Add({prefab = "Prefabs/Level/crate.pfb", position = {-9, 2.5, -6}})
	Add({prefab = "Prefabs/Level/crate.pfb", position = {-8.8, 3.6, -5.9}, rotation = {0, 30, 0}})
	Add({prefab = "Prefabs/Level/crate.pfb", position = {2.5, h + 0.01, 2.5}, rotation = {0, 15, 0}})
	return records
end
