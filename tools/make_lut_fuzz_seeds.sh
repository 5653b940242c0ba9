#!/usr/bin/env bash
# Writes the seeds of the LUT readers' fuzz target into
# tests/fuzz/corpus/fuzz_lut_readers/. The first byte picks the reader:
# 'c' .cube, 'd' .3dl, 'v' .vglut; the rest is the file.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/fuzz/corpus/fuzz_lut_readers
mkdir -p "$out"

seed() { printf '%s' "$2" > "$out/$1"; }

eight='0 0 0
1 0 0
0 1 0
1 1 0
0 0 1
1 0 1
0 1 1
0.5 0.25 1
'
seed cube_warm "cTITLE \"Warm\"
LUT_3D_SIZE 2
$eight"
seed cube_domain "c# comment

lut_3d_size	2
DOMAIN_MIN -1 0 0
DOMAIN_MAX 1023 1,5 1.000.000
LUT_3D_INPUT_RANGE 0 1
${eight//0 /0  }"
seed cube_crlf "$(printf 'cLUT_3D_SIZE 2\r\n%s' "${eight//$'\n'/$'\r\n'}")"
seed cube_1d "cLUT_1D_SIZE 2
LUT_3D_SIZE 2
0 0 0
1 1 1
$eight"
seed dl3_small "d3DMESH
Mesh 4 12
0 1023
0 0 0
0 0 1023
0 1023 0
0 1023 1023
1023 0 0
1023 0 1023
# between
1023 1023 0
4095 1023 1023
LUT8
gamma 1.0
"
seed dl3_exponents "d-0 +1e1
1e2 2.5E-1 0,5
1 2 3
-4 5 6
7 8 9
10 11 12
13 14 15
16 17 18
19 20 21
"
values='[0.000000, 0.000000, 0.000000, 1.000000], [0.000000, 0.000000, 1.000000, 1.000000], [0.000000, 1.000000, 0.000000, 1.000000], [0.000000, 1.000000, 1.000000, 1.000000], [1.000000, 0.000000, 0.000000, 1.000000], [1.000000, 0.000000, 1.000000, 1.000000], [1.000000, 1.000000, 0.000000, 1.000000], [1, 0.5, 0.25, 1.0]'
seed vglut_two "v{
    \"name\": \"id\",
    \"uuid\": \"{8d3c0f4e-1b2a-4c5d-9e8f-0a1b2c3d4e5f}\",
    \"title\": \"Ident\",
    \"program_name\": \"Halvern\",
    \"author_name\": \"\",
    \"edge_length\": 2,
    \"values\": [$values]
}"
# A PNG whose header says 4096 x 4096 but whose data ends early.
seed vglut_full "v{\"edge_length\": 256, \"values_full\": \"iVBORw0KGgoAAAANSUhEUgAAEAAAABAACAYAAADyoyQXAAAADElEQVR4nGNgoAwAAABAAAG3NHzvAAAAAElFTkSuQmCC\"}"
echo "seeds written to $out"
