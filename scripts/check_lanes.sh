#!/usr/bin/env bash
# Checks the compiled objects of a build for code shared between instruction-set levels
# (base/lanes_each.h): every function that uses AVX or AVX-512 instructions lies in the
# namespace of a level that has them (pel::lanes_avx512, pel::lanes_avx2; the baseline
# level pel::lanes_baseline uses none), and every function that takes or returns a
# vector type (its name shows it) lies in a level namespace. A weak symbol compiled for
# one level and kept by the linker for another, or a vector passed to code of another
# level, would show here.
# Usage: scripts/check_lanes.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: check_lanes.sh BUILD_DIR}"
mapfile -t objects < <(find "$build" -name '*.o' -path '*CMakeFiles*' \
  \( -path '*/base/*' -o -path '*/platform/*' -o -path '*/image/*' -o -path '*/effect/*' \
     -o -path '*/plugin/*' -o -path '*/host/*' \) | sort)
if [ "${#objects[@]}" -eq 0 ]; then
  echo "check_lanes: no objects under $build" >&2
  exit 2
fi
status=0
for o in "${objects[@]}"; do
  objdump -d --no-show-raw-insn -C "$o" | awk -v obj="${o#"$build"/}" '
    function level(name) {
      if (name ~ /pel::lanes_avx512::/) return 2
      if (name ~ /pel::lanes_avx2::/) return 1
      if (name ~ /pel::lanes_baseline::/) return 0
      return -1
    }
    function report(msg) { print obj ": " msg; bad = 1 }
    function finish() {
      if (fn == "") return
      lv = level(fn)
      if (lv < 0 && fn ~ /__vector\(/) report("vector type outside the levels: " fn)
      if (lv < 2 && used512) report("AVX-512 code outside the AVX-512 level: " fn)
      else if (lv < 1 && usedAvx) report("AVX code outside the AVX levels: " fn)
    }
    /^[0-9a-f]+ <.*>:$/ {
      finish()
      fn = substr($0, index($0, "<") + 1); sub(/>:$/, "", fn)
      used512 = 0; usedAvx = 0
      next
    }
    /^ +[0-9a-f]+:\t/ {
      split($0, f, "\t"); ins = f[2]
      if (ins ~ /%zmm|%k[1-7]/) used512 = 1
      else if (ins ~ /^v[a-z]/ || ins ~ /%ymm/) usedAvx = 1
    }
    END { finish(); exit bad }
  ' || status=1
done
if [ "$status" -eq 0 ]; then
  echo "check_lanes: ${#objects[@]} objects, no code shared between levels"
fi
exit "$status"
