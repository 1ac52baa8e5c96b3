-- Fires its "Open" output once, when the watched entity comes within "radius" metres.
Script.radius = 2 --float "Radius"
Script.watched = nil --entity "Watched"

function Script:UpdateWorld()
	if self.fired or not self.watched then return end
	if self.entity:GetDistanceToEntity(self.watched) <= self.radius then
		self.fired = true
		self.component:CallOutputs("Open")
	end
end
