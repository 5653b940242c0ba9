#!/usr/bin/env bash
# Fails when an object file of the baseline path uses a ymm or zmm register.
# Objects of *_avx2.cpp units are the only ones allowed to.
set -euo pipefail
dir=${1:?object directory}
found=0
checked=0
while IFS= read -r -d '' obj; do
  case "$obj" in *_avx2.cpp.o) continue ;; esac
  checked=$((checked + 1))
  if objdump -d --no-show-raw-insn "$obj" | grep -E -q '%[yz]mm[0-9]'; then
    echo "AVX register in baseline object: $obj"
    objdump -d --no-show-raw-insn "$obj" | grep -E -m5 '%[yz]mm[0-9]' || true
    found=1
  fi
done < <(find "$dir" -name '*.o' -print0)
echo "baseline objects checked: $checked"
[ "$checked" -gt 0 ] || { echo "no objects found under $dir"; exit 1; }
exit $found
