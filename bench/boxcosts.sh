#!/usr/bin/env bash
# boxcosts.sh <reference build dir> <build dir>...: what moving entities cost in boxes and view
# volumes, counted by callgrind in the engine's own code (the instructions of the corvantis
# executable itself: no LuaJIT, Mesa, Bullet or C library), each build beside a reference
# build (another commit's, built the same way), the same game folders run through every
# executable side by side in one run. Counted inside App:Loop only (start-up and loading left
# out):
#   - a camera moved 3,000 times (one App:Loop);
#   - a moving brush a frame: 10 scripted brushes (kept apart, not merged into the level's
#     models), each casting a projected shadow, moved every frame of 20 (World:Update,
#     World:Render, Context:Sync), less the same 20 frames with them still, per brush;
#   - the sample level (examples/level playing itself, 320 x 240): a frame, from the
#     difference of runs of 30 and 15 frames.
# Each row prints the reference's count, then each build's and its ratio to the reference's.
# Needs valgrind and a display:
#   xvfb-run -a bench/boxcosts.sh /path/to/reference/build build
# Last figures (engine instructions; b3bbfd3, 69846fa): a camera moved 3,000 times 200.53 M,
# 200.53 M (1.000x); a moving brush a frame 1.302 M, 1.302 M (1.000x); a frame of the sample
# level 4.911 M, 4.917 M (1.001x); 20 frames of 10 still brushes 7.894 M, 7.894 M (1.000x).
set -euo pipefail
usage="usage: boxcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"
mkdir "$work/counts"

# count <executable> <game dir> <arguments...>: "<all> <engine>" instructions inside App:Loop;
# an error when the game did not print "done" or "Done after".
count() {
    local exe=$1 dir=$2; shift 2
    local out
    out=$(mktemp -d "$work/cg.XXXXXX")
    (cd "$dir" && ALSOFT_DRIVERS=null CORVANTIS_NONINTERACTIVE=1 valgrind --tool=callgrind --dump-instr=no \
        --dump-line=no --collect-atstart=no --toggle-collect='*App::Loop*' --callgrind-out-file="$out/cg.%p" \
        "$exe" "$@" >"$out/log" 2>&1) || true
    grep -q -e '^done$' -e '^Done after' "$out/log" || { echo "Error: $exe in $dir did not finish:" >&2; cat "$out/log" >&2; exit 1; }
    # Self cost by object: "ob=" names the object of the functions that follow; the cost line
    # after "calls=" is a call's inclusive cost, not the caller's own.
    awk -v exe="$(readlink -f "$exe")" '
        /^c?ob=/ { s = substr($0, index($0, "=") + 1); id = s; if (match(s, /^\([0-9]+\)/)) { id = substr(s, 1, RLENGTH); if (length(s) > RLENGTH) name[id] = substr(s, RLENGTH + 2) } if ($0 ~ /^ob=/) ob = id; next }
        /^calls=/ { skip = 1; next }
        /^[0-9+*-]/ { if (skip) { skip = 0; next } cost[ob] += $NF; all += $NF; next }
        END { for (o in cost) if (name[o] == exe) engine += cost[o]; printf "%.0f %.0f\n", all, engine }' "$out"/cg.*
}

# The sample level with the files it writes (textures, sounds, its map); each game folder is
# a copy, the level itself or with an App.lua of its own.
template="$work/template"
mkdir -p "$template"
cp -r "$src/assets/base/." "$template/"
cp -r "$src/examples/level/." "$template/"
(cd "$template" && "${builds[0]}/corvantis" +generate 1 >/dev/null 2>&1) || true
[ -f "$template/Maps/level.map" ] || { echo "Error: the sample level's files were not written." >&2; exit 1; }
folder() {
    cp -r "$template" "$work/$1"
    echo "$work/$1"
}

camera=$(folder camera)
cat >"$camera/Scripts/App.lua" <<'EOF'
function App:Start()
    self.window = Window:Create("camera", 0, 0, 64, 64, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    self.camera = Camera:Create()
    return true
end
function App:Loop()
    for i = 1, 3000 do self.camera:Move(0, 0, (i % 2 == 0) and 0.5 or -0.5) end
    print("done")
    return false
end
EOF

brushes=$(folder brushes)
cat >"$brushes/Scripts/Keep.lua" <<'EOF'
function Script:Start() BRUSHES[#BRUSHES + 1] = self.entity end
EOF
cat >"$brushes/Scripts/App.lua" <<'EOF'
dofile("Scripts/Generate.lua")
local Frames, Count = 20, 10
function App:Start()
    self.moving = System:GetProperty("moving") ~= ""
    local G = Generate
    local records = {{class = "Brush", id = 1, material = "Materials/Level/floor.mat", tile = 4, collision = 2,
        geometry = G.BoxGeometry(-20, -0.5, -20, 20, 0, 20)}}
    for i = 1, Count do
        records[#records + 1] = {class = "Brush", id = i + 1, material = "Materials/Level/crate.mat", tile = 0.8,
            geometry = G.BoxGeometry(-0.4, -0.4, -0.4, 0.4, 0.4, 0.4), position = {(i - 5.5) * 2, 0.4, 4},
            shadows = 2, script = "Scripts/Keep.lua"}
    end
    G.Scene.New():Write("Maps/brushes.map", records, {0.3, 0.3, 0.3})
    self.window = Window:Create("brushes", 0, 0, 160, 120, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    BRUSHES = {}
    if not Map:Load("Maps/brushes.map") or #BRUSHES ~= Count then
        print("Error: the brushes did not load.")
        return false
    end
    self.camera = Camera:Create()
    self.camera:SetPosition(0, 6, -8)
    self.camera:AlignToVector(0, -6, 12, 2)
    for _ = 1, 3 do self:Frame(0) end
    return true
end
function App:Frame(frame)
    if self.moving then
        local dx = (frame % 2 == 0) and 0.1 or -0.1
        for _, brush in ipairs(BRUSHES) do brush:Move(dx, 0, 0) end
    end
    Time:Step(60)
    self.world:Update()
    self.world:Render()
    self.context:Sync(false)
end
function App:Loop()
    for frame = 1, Frames do self:Frame(frame) end
    print("done")
    return false
end
EOF

level=$(folder level)

# all <name> <game dir> <arguments...>: the counts of every executable, run side by side, each
# in a copy of the folder, into $work/counts/<name>.<index of the build>.
all() {
    local name=$1 dir=$2; shift 2
    local pids=() i
    for i in "${!builds[@]}"; do
        cp -r "$dir" "$dir.$i"
        count "${builds[$i]}/corvantis" "$dir.$i" "$@" >"$work/counts/$name.$i" &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do wait "${pids[$i]}" || exit 1; done
    for i in "${!builds[@]}"; do rm -rf "$dir.$i"; done
}
engine() { awk '{ print $2 }' "$work/counts/$1.$2"; }

all camera "$camera"
all still "$brushes"
all moving "$brushes" +moving 1
all level15 "$level" +frames 15 +width 320 +height 240
all level30 "$level" +frames 30 +width 320 +height 240

# row <label> <figure command>: the figure of each build (its index the command's argument).
row() {
    local label=$1 command=$2 reference i figure
    reference=$($command 0)
    printf '%-38s %14.0f' "$label" "$reference"
    for ((i = 1; i < ${#builds[@]}; i++)); do
        figure=$($command "$i")
        printf ' %14.0f %6sx' "$figure" "$(awk -v a="$figure" -v b="$reference" 'BEGIN { printf "%.3f", b ? a / b : 0 }')"
    done
    printf '\n'
}
camera() { engine camera "$1"; }
brush() { awk -v m="$(engine moving "$1")" -v s="$(engine still "$1")" 'BEGIN { print (m - s) / 200 }'; }
frame() { awk -v a="$(engine level30 "$1")" -v b="$(engine level15 "$1")" 'BEGIN { print (a - b) / 15 }'; }
still() { engine still "$1"; }

echo "engine instructions (reference, then each build and its ratio):"
for ((i = 0; i < ${#builds[@]}; i++)); do echo "  $i: ${builds[$i]}"; done
row "a camera moved 3,000 times" camera
row "a moving brush a frame (its shadow)" brush
row "the sample level, a frame" frame
row "20 frames of 10 still brushes" still
