-- Message handler of every protected script call: hands the message back unchanged,
-- so error lines carry the script's own text.
function LuaErrorHandler(message)
	return tostring(message)
end
