-- The goal: a marker sprite turning above it; a chime when someone reaches it.
function Script:Start()
	self.marker = Sprite:Create(self.entity)
	self.marker:SetPosition(0, 3.2, 0)
	self.marker:SetSize(0.8, 0.8)
	-- The flat shader draws a sprite in the entity's own colour.
	self.marker:SetColor(1.0, 0.85, 0.1)
	local material = Material:Load("Materials/Level/marker.mat")
	if material then
		self.marker:SetMaterial(material)
		material:Release()
	end
	self.angle = 0
end

function Script:UpdateWorld()
	self.angle = (self.angle + 2) % 360
	self.marker:SetAngle(self.angle)
end

function Script:Reached(who)
	self.reached = true
	local sound = Sound:Load("Sound/Level/chime.wav")
	if sound then
		self.entity:EmitSound(sound, 30, 1, 1, false)
		sound:Release()
	end
end
