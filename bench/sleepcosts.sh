#!/usr/bin/env bash
# sleepcosts.sh <reference build dir> <build dir>...: what the physics step costs with 1,000
# boxes, counted by callgrind inside World:Update (every instruction: engine, Bullet, C
# library), each build beside a reference build (another commit's, built the same way), the
# same game folders run through every executable in one run:
#   - a layer of 1,000 boxes (40 x 25, 1.1 apart) dropped 1 m onto a static box;
#   - 1,000 boxes falling in layers (10 x 10 x 10, 1.1 apart, the lowest 1.5 m up).
# 180 steps each (three a frame): the fall, the landing, the settling and the sleep. Prints
# instructions a step of the reference, then each build's and its ratio to the reference's.
# Needs valgrind:
#   bench/sleepcosts.sh /path/to/reference/build build
# Last figures (04c27fe, this change; all instructions a step): a layer dropped 1 m 17.213 M,
# 17.219 M (1.000x); falling in layers 27.362 M, 27.367 M (1.000x).
set -euo pipefail
usage="usage: sleepcosts.sh <reference build dir> <build dir>..."
source "$(dirname "${BASH_SOURCE[0]}")/builds.sh"

# folder <name> <nx> <ny> <nz> <height of the lowest layer>: a game folder whose App.lua builds
# the boxes, runs 180 steps and prints "done".
folder() {
    local dir="$work/$1"
    mkdir -p "$dir/Scripts"
    cp -r "$src/assets/base/." "$dir/"
    echo 'function Script:UpdatePhysics() STEPS = STEPS + 1 end' >"$dir/Scripts/Steps.lua"
    cat >"$dir/Scripts/App.lua" <<EOF
STEPS = 0
function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 60, 1, 60))
    floor:SetPosition(0, -0.5, 0)
    local box = Shape:Box()
    for x = 1, $2 do
        for y = 1, $3 do
            for z = 1, $4 do
                local e = Pivot:Create()
                e:SetShape(box)
                e:SetMass(1)
                e:SetPosition((x - $2 / 2) * 1.1, $5 + (y - 1) * 1.1, (z - $4 / 2) * 1.1)
            end
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS < 180 then return true end
    print("done")
    return false
end
EOF
    echo "$dir"
}

# count <executable> <game dir>: instructions inside World:Update, a step.
count() {
    local exe=$1 dir=$2 out
    out=$(mktemp -d "$work/cg.XXXXXX")
    (cd "$dir" && ALSOFT_DRIVERS=null CORVANTIS_NONINTERACTIVE=1 valgrind --tool=callgrind --dump-instr=no \
        --dump-line=no --collect-atstart=no --toggle-collect='*World::Update*' --callgrind-out-file="$out/cg.%p" \
        "$exe" >"$out/log" 2>&1) || true
    grep -q '^done$' "$out/log" || { echo "Error: $exe in $dir did not finish:" >&2; cat "$out/log" >&2; exit 1; }
    awk '/^summary:/ { all += $2 } /^totals:/ { if (!all) all = $2 } END { printf "%.0f\n", all / 180 }' "$out"/cg.*
}

layer=$(folder layer 40 1 25 1.5)
layers=$(folder layers 10 10 10 1.5)
printf "%-44s" "instructions a step"
for b in "${builds[@]}"; do printf " %26s" "$(basename "$(dirname "$b")")/$(basename "$b")"; done
echo
for row in "a layer of 1,000 boxes dropped 1 m:$layer" "1,000 boxes falling in layers:$layers"; do
    name=${row%%:*}
    dir=${row#*:}
    ref=""
    printf "%-44s" "$name"
    for b in "${builds[@]}"; do
        n=$(count "$b/corvantis" "$dir")
        if [ -z "$ref" ]; then
            ref=$n
            printf " %26s" "$n"
        else
            printf " %17s (%.3fx)" "$n" "$(echo "$n / $ref" | bc -l)"
        fi
    done
    echo
done
