# Sourced by the bench scripts that compare builds: checks that each build directory named on
# the command line (the reference first) has its `corvantis`, and sets `builds` (their absolute
# paths), `src` (the repository) and `work` (a scratch folder removed on exit).
# Set `usage` before sourcing.
[ $# -ge 2 ] || { echo "$usage" >&2; exit 1; }
builds=()
for b in "$@"; do
    [ -x "$b/corvantis" ] || { echo "Error: $b/corvantis is not built." >&2; exit 1; }
    builds+=("$(cd "$b" && pwd)")
done
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
