#!/bin/sh
# Runs the README's tour as a newcomer would after tools/demo, so that the
# README cannot drift from what the programs do.
#
#   readme_tour.sh SOURCE_DIR TARNU TARNU_KIT [KEEP_DIR]
#
# In a scratch folder laid out like a clone after tools/demo (build-demo/
# with the two programs, demo/ with the example recording, tests/data), it
# answers tarnu's dialogue as the README says, then runs every code block
# of README.md marked with a "<!-- tour" comment line, line by line with
# the shell, and checks that each command succeeds, that every line of the
# block marked "<!-- tour output" is a line the tour printed, and that every
# file or folder under demo/ or out/ that the blocks name exists
# afterwards.
# With KEEP_DIR the scratch folder is made there and kept, to look at.
set -eu
src=$1 tarnu=$2 kit=$3
readme="$src/README.md"
fail() { echo "readme_tour: $*" >&2; exit 1; }

if [ $# -ge 4 ]; then
  work=$4
  rm -rf "$work" && mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/readme-tour.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)

# The commands of the marked blocks, in order.
awk '
  /^<!-- tour/ { marked = 1; next }
  marked && /^```sh[ \t]*$/ { inside = 1; marked = 0; next }
  inside && /^```/ { inside = 0; next }
  inside { print }
' "$readme" > "$work/tour.sh"
commands=$(grep -c -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$work/tour.sh" || true)
[ "$commands" -ge 6 ] || fail "README.md: expected the tour's marked code blocks, found $commands commands"

# tools/demo's PATH hint must be the README's.
grep -q 'build-demo:$PWD/build-demo/kit' "$src/tools/demo" ||
  fail "tools/demo does not print the PATH line the README's tour uses"
grep -q '^PATH="$PWD/build-demo:$PWD/build-demo/kit:$PATH"$' "$work/tour.sh" ||
  fail "the tour does not set PATH as tools/demo says"

# The clone after tools/demo: the programs where tools/demo builds them, the
# example recording in demo/ (as tools/demo copies it), the test recordings,
# and a recording of "your own" (a real TI recording, 16-bit, not yet in the
# form tarnu reads).
mkdir -p "$work/build-demo/kit" "$work/demo" "$work/tests"
ln -s "$tarnu" "$work/build-demo/tarnu"
ln -s "$kit" "$work/build-demo/kit/tarnu-kit"
ln -s "$src/tests/data" "$work/tests/data"
cp "$src/examples/demo.wav" "$work/demo/"
cp "$src/tests/data/real-print.s16.wav" "$work/my-tape.wav"

cd "$work"
# The dialogue, answered as the README's tour answers it.
grep -q '^->? demo ' "$readme" && grep -q '^->? FIRST ' "$readme" && grep -q '^->? SECOND ' "$readme" ||
  fail "README.md: the dialogue's answers (demo, n, FIRST, SECOND) are not where the tour shows them"
(cd demo && printf 'demo\nn\nFIRST\nSECOND\n' | ../build-demo/tarnu > ../dialogue.txt) ||
  fail "tarnu on the example did not end with status 0"
grep -q '^File 1 FIRST: ' dialogue.txt && grep -q '^File 2 SECOND: ' dialogue.txt ||
  fail "tarnu on the example did not save FIRST and SECOND"
# The lines after ** DONE ** are the ones the README shows.
grep '^File [0-9]* ' "$readme" | while IFS= read -r shown; do
  grep -qxF "$shown" dialogue.txt || fail "README.md shows \"$shown\", tarnu on the example does not print it"
done

# The tour's commands, each checked.
n=0
while IFS= read -r line; do
  case $line in '' | '#'*) continue ;; esac
  n=$((n + 1))
  echo "\$ $line" >> tour.log
  eval "$line" >> tour.log 2>&1 || { tail -n 20 tour.log >&2; fail "README.md tour command failed: $line"; }
done < tour.sh

# Every line the README shows as the tour's output (but "...") is a line
# it printed, trailing blanks aside.
sed -e 's/[[:space:]]*$//' tour.log > printed.txt
awk '
  /^<!-- tour output/ { marked = 1; next }
  marked && /^```/ && !inside { inside = 1; next }
  inside && /^```/ { exit }
  inside { print }
' "$readme" | sed -e 's/[[:space:]]*$//' > shown.txt
[ -s shown.txt ] || fail "README.md: no block marked as the tour's output"
while IFS= read -r shown; do
  case $shown in '' | '...') continue ;; esac
  grep -qxF -- "$shown" printed.txt || fail "README.md shows \"$shown\" as the tour's output, the tour does not print it"
done < shown.txt

# Every file or folder the tour names under demo/ or out/ exists.
for word in $(sed -e 's/#.*//' tour.sh); do
  case $word in
    demo/* | out/*)
      case $word in *'*'* | *'$'*) continue ;; esac
      [ -e "$word" ] || fail "README.md tour names $word, which is not there after the tour"
      ;;
  esac
done

# The recording of "your own", prepared: tarnu reads it and saves its program.
if [ -f demo/my-tape.wav ]; then
  (cd demo && printf 'my-tape\nn\nMYPROG\n' | ../build-demo/tarnu > ../own.txt) ||
    fail "tarnu on the prepared recording did not end with status 0"
  [ -f demo/MYPROG ] || fail "tarnu did not save the prepared recording's tape file"
fi
echo "readme_tour: $n commands of the README's tour ran as shown"
