-- A crate: each hard knock plays a thud through its source, moved to the point of contact.
function Script:Start()
	self.knocks = 0
	self.quiet = 0
	local sound = Sound:Load("Sound/Level/thud.wav")
	if not sound then return end
	self.source = Source:Create()
	self.source:SetSound(sound)
	self.source:SetRange(30)
	sound:Release()
end

function Script:Collision(other, position, normal, speed)
	if speed < 1.2 or Time:GetCurrent() < self.quiet then return end
	self.quiet = Time:GetCurrent() + 250
	self.knocks = self.knocks + 1
	if not self.source then return end
	-- The source is the crate's own: releasing it would stop the thud at once.
	self.source:SetPosition(position)
	self.source:SetVolume(math.min(1, speed / 6))
	self.source:Play()
end

function Script:Delete()
	if self.source then self.source:Release() end
	self.source = nil
end
