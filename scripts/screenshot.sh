#!/usr/bin/env bash
# Makes the README's picture of the level: builds, lets examples/level play itself under a
# virtual X server (it writes its last frame as Screenshots/level.pam) and turns that frame
# into a PNG (default: examples/level/screenshot.png).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
out="${1:-$here/examples/level/screenshot.png}"
if [ -z "${SKIP_SETUP:-}" ]; then "$here/scripts/setup.sh"; fi
"$here/scripts/install-packages.sh" python3
run_dir="$(mktemp -d)"
trap 'rm -rf "$run_dir"' EXIT
cp -r "$here/assets/base/." "$run_dir/"
cp -r "$here/examples/level/." "$run_dir/"
(cd "$run_dir" && ALSOFT_DRIVERS=null xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/corvantis" +selfplay 1 +width "${WIDTH:-960}" +height "${HEIGHT:-600}")
python3 - "$run_dir/Screenshots/level.pam" "$out" <<'PY'
import struct, sys, zlib
source, target = sys.argv[1], sys.argv[2]
data = open(source, "rb").read()
header, pixels = data.split(b"ENDHDR\n", 1)
fields = dict(line.split(b" ", 1) for line in header.split(b"\n")[1:] if b" " in line)
width, height = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
rows = b"".join(b"\0" + bytes(pixels[(y * width + x) * 4 + c] for x in range(width) for c in range(3))
                for y in range(height))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
open(target, "wb").write(png)
print("Wrote", target)
PY
