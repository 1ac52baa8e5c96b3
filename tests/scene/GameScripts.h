#pragma once
// Lua pieces shared by the game scripts of the scene tests.

// Count(world): the world's entities, through the script API (its enumeration meets the
// roots; their children are counted below them).
inline const char* const CountEntitiesScript = R"(
-- Scripts count a world's entities through its enumeration: the roots, then their children.
function CountIn(entity)
    COUNT = COUNT + 1
    for i = 0, entity:CountChildren() - 1 do CountIn(entity:GetChild(i)) end
end

function Count(world)
    COUNT = 0
    world:ForEachEntityInAABBDo(AABB(-600, -600, -600, 600, 600, 600), "CountIn")
    return COUNT
end
)";
