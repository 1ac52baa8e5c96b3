-- A guard: stands at its post until the "watched" entity comes within "radius" metres, then
-- walks along the navigation mesh, around the walls, to its "goal" and back to its post,
-- resting "rest" seconds at each end, for as long as the level runs. A path is asked for
-- again until the mesh under it is built.
Script.goal = nil --entity "Goal"
Script.speed = 2 --float "Speed"
Script.watched = nil --entity "Watched"
Script.radius = 10 --float "Radius"
Script.rest = 2 --float "Rest"

function Script:Start()
	self.post = self.entity:GetPosition(true)
	self.target = nil     -- where it walks now: the goal's place or the post
	self.walking = false  -- a path to the target was found
	self.resting = nil    -- the time its rest ends
	self.atgoal = false   -- it stands at the goal
	self.arrived = false  -- it has reached the goal at least once
	self.legs = 0         -- walks finished, there or back
	local body = Model:Cylinder(16, self.entity)
	body:SetScale(0.7, 1.7, 0.7)
	body:SetPosition(0, 0.85, 0)
	body:SetColor(0.9, 0.25, 0.2)
	local head = Model:Sphere(12, self.entity)
	head:SetScale(0.45, 0.45, 0.45)
	head:SetPosition(0, 1.9, 0)
	head:SetColor(0.95, 0.8, 0.6)
end

function Script:UpdatePhysics()
	if not self.goal then return end
	if not self.target then
		if not self.watched then return end
		local distance = self.entity:GetDistanceToEntity(self.watched)
		if distance > self.radius then return end
		-- Seen: off it goes.
		self.setoff = {time = Time:GetCurrent(), distance = distance}
		self.target = self.goal:GetPosition(true)
	end
	if self.resting then
		if Time:GetCurrent() < self.resting then return end
		self.resting = nil
		self.target = self.atgoal and self.post or self.goal:GetPosition(true)
		self.atgoal = false
	end
	local to = self.target
	if not self.walking then
		self.walking = self.entity:GoToPoint(to.x, to.y, to.z, self.speed, 4)
		return
	end
	local at = self.entity:GetPosition(true)
	if math.abs(at.x - to.x) < 0.6 and math.abs(at.z - to.z) < 0.6 then
		self.walking = false
		self.entity:Stop()
		self.legs = self.legs + 1
		self.resting = Time:GetCurrent() + self.rest * 1000
		if to ~= self.post then
			self.atgoal = true
			self.arrived = true
			if self.goal.script and self.goal.script.Reached then self.goal.script:Reached(self.entity) end
		end
	end
end
