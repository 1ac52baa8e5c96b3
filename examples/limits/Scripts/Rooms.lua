-- A level of six rooms in a row, 10 m apart along x: each a floor brush 8 m square with a
-- lamp (a point light of range 4) 2 m over its middle, written as a map file and loaded.
-- LitRooms(options) answers which rooms a camera above each sees lit ("1 2 3 4") and which
-- dark. Options: `kept`, each floor with a script (it stays a brush of its own); `sun`, a
-- directional light facing up (it lights no floor); `offset`, the first room's x.

-- The records of a version 16 scene file (docs/scene-files.md has the layout).
local function Write(path, records)
	local strings, index = {}, {}
	local function String(text)
		if not text then return -1 end
		if not index[text] then
			strings[#strings + 1] = text
			index[text] = #strings - 1
		end
		return index[text]
	end
	local s = FileSystem:WriteFile(path)
	local function Ints(...) for _, v in ipairs({...}) do s:WriteInt(v) end end
	local function Floats(...) for _, v in ipairs({...}) do s:WriteFloat(v) end end
	local function Sized(body)
		local at = s:GetPos()
		s:WriteInt(0)
		body()
		local finish = s:GetPos()
		s:Seek(at)
		s:WriteInt(finish - at - 4)
		s:Seek(finish)
	end
	for _, c in ipairs({83, 67, 69, 78}) do s:WriteUChar(c) end
	Ints(16, 0, 20, 0)
	s:WriteInt(#records)
	for _, r in ipairs(records) do
		Sized(function()
			Ints(r.class, 0, 0, 0)
			Floats(r.position[1], r.position[2], r.position[3], 0, 0, 0, 1, 1, 1)
			Ints(0, String(r.name))
			Floats(1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0)  -- colours and intensities
			Ints(-1, 0, 0, 1)                             -- no material, not for navigation
			Floats(0)                                     -- no mass
			Ints(0)
			for _ = 1, 9 do s:WriteFloat(0) end           -- no shape
			Ints(-1, 0, 1)
			Floats(0)
			Ints(0)
			Sized(function()
				Ints(r.script and 1 or 0)
				if r.script then Ints(String(r.script), 0) end
				Ints(0, 0, 0, 0)                            -- no connections
			end)
			if r.class == 6 then Floats(r.range) end
			if r.class == 13 then                         -- a box from -4, -1, -4 to 4, 0, 4
				Ints(8)
				for i = 0, 7 do Floats(i % 2 == 0 and -4 or 4, i % 4 < 2 and -1 or 0, i < 4 and -4 or 4) end
				local faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}
				Ints(#faces)
				for _, face in ipairs(faces) do
					Ints(#face)
					for _, corner in ipairs(face) do
						Ints(corner)
						Floats(0, 0)
					end
					Ints(0)
					Floats(0, 0, 0, 0, 1, 1)
					Ints(0, -1, -1)                           -- the default material
				end
			end
			Ints(0)                                       -- no children
		end)
	end
	local stringsat = s:GetPos()
	Ints(#strings)
	for _, text in ipairs(strings) do
		for i = 1, #text do s:WriteUChar(text:byte(i)) end
		s:WriteUChar(0)
	end
	local lightmapsat = s:GetPos()
	Ints(0, 0)
	Floats(0, 0, 0, 1)                                  -- no ambient light
	s:Seek(8)
	s:WriteInt(stringsat)
	s:Seek(16)
	s:WriteInt(lightmapsat)
	s:Release()
end

function LitRooms(options)
	local offset = options.offset or 0
	local records = {}
	for i = 1, 6 do
		local x = offset + (i - 1) * 10
		records[#records + 1] = {class = 13, name = "floor" .. i, position = {x, 0, 0},
			script = options.kept and "Scripts/Room.lua" or nil}
		records[#records + 1] = {class = 6, name = "lamp" .. i, position = {x, 2, 0}, range = 4}
	end
	FileSystem:CreateDir("Maps")
	Write("Maps/rooms.map", records)
	local world = World:Create()
	Map:Load("Maps/rooms.map")
	if options.sun then DirectionalLight:Create():SetRotation(-90, 0, 0) end
	local camera = Camera:Create()
	camera:SetRotation(90, 0, 0)                        -- looking down
	local buffer = Buffer:Create(16, 16)
	local lit, dark = {}, {}
	for i = 1, 6 do
		camera:SetPosition(offset + (i - 1) * 10, 6, 0)
		buffer:Enable()
		buffer:Clear()
		world:Render()
		local pixels = buffer:GetColorTexture():GetPixels()
		buffer:Disable()
		table.insert(pixels:byte((8 * 16 + 8) * 4 + 1) > 50 and lit or dark, i)
	end
	buffer:Release()
	world:Release()
	return table.concat(lit, " "), table.concat(dark, " ")
end
