#!/usr/bin/env bash
# Checks the objects under each given directory:
# - a baseline object (anything but *_avx2.cpp.o) must not use a ymm or zmm
#   register;
# - an AVX2 object must not define a weak function (inline or template code)
#   holding VEX-encoded instructions: the linker keeps one copy of such a
#   function for the whole program, and baseline callers could get this one.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 OBJECT_DIR..."; exit 2; }
found=0
checked=0
checked_avx2=0

# Weak functions of an AVX2 object whose code holds a VEX instruction.
vex_in_weak_functions() {
  local obj=$1 weak
  weak=$(nm --defined-only "$obj" | awk '$2 == "W" { print $3 }')
  [ -n "$weak" ] || return 0
  objdump -d --no-show-raw-insn "$obj" | awk -v list="$weak" '
    BEGIN { n = split(list, names, "\n"); for (i = 1; i <= n; i++) weak[names[i]] = 1 }
    /^[0-9a-f]+ <.*>:$/ { name = $2; gsub(/^<|>:$/, "", name); current = (name in weak) ? name : ""; next }
    current != "" && /^[ \t]*[0-9a-f]+:[ \t]+v[a-z0-9]+/ { print current; current = "" }'
}

for dir in "$@"; do
  [ -d "$dir" ] || { echo "no such directory: $dir"; exit 1; }
  while IFS= read -r -d '' obj; do
    case "$obj" in
      *_avx2.cpp.o)
        checked_avx2=$((checked_avx2 + 1))
        bad=$(vex_in_weak_functions "$obj")
        if [ -n "$bad" ]; then
          echo "Weak function with VEX code in AVX2 object: $obj"
          echo "$bad" | head -5 | sed 's/^/  /'
          found=1
        fi
        continue
        ;;
    esac
    checked=$((checked + 1))
    if objdump -d --no-show-raw-insn "$obj" | grep -E -q '%[yz]mm[0-9]'; then
      echo "AVX register in baseline object: $obj"
      objdump -d --no-show-raw-insn "$obj" | grep -E -m5 '%[yz]mm[0-9]' || true
      found=1
    fi
  done < <(find "$dir" -name '*.o' -print0)
done
echo "baseline objects checked: $checked, AVX2 objects checked: $checked_avx2"
[ "$checked" -gt 0 ] || { echo "no objects found under $*"; exit 1; }
exit $found
