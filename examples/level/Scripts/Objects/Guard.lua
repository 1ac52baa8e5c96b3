-- A guard: walks to its "goal" along the navigation mesh, around the walls. The path is
-- asked for again until the mesh under it is built.
Script.goal = nil --entity "Goal"
Script.speed = 2 --float "Speed"

function Script:Start()
	self.walking = false
	self.arrived = false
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
	if not self.goal or self.arrived then return end
	local to = self.goal:GetPosition(true)
	if not self.walking then
		self.walking = self.entity:GoToPoint(to.x, to.y, to.z, self.speed, 4)
		return
	end
	local at = self.entity:GetPosition(true)
	if math.abs(at.x - to.x) < 0.6 and math.abs(at.z - to.z) < 0.6 then
		self.arrived = true
		self.entity:Stop()
		if self.goal.script and self.goal.script.Reached then self.goal.script:Reached(self.entity) end
	end
end
