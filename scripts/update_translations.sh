#!/usr/bin/env bash
# Brings the interface catalogues up to date with the translatable texts of
# the sources: the program's (app/, every subfolder) into de.ts and fr.ts,
# the toolkit's (vg_toolkit/vg/, every area) into toolkit_de.ts,
# toolkit_es.ts, toolkit_fr.ts and toolkit_it.ts. New texts arrive
# untranslated; texts gone from the sources are dropped. The build makes the
# .qm files.
#
#   scripts/update_translations.sh [FOLDER]
#
# FOLDER (default resources/translations) holds the catalogues to update;
# the catalogue check runs the script on a copy of them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$(cd "${1:-$root/resources/translations}" && pwd)"
cd "$root"

lupdate=/usr/lib/qt5/bin/lupdate
[ -x "$lupdate" ] || lupdate="$(command -v lupdate || true)"
if [ -z "$lupdate" ]; then
  echo "lupdate not found (Debian package qttools5-dev-tools)" >&2
  exit 1
fi
options=(-silent -locations none -no-obsolete -extensions cpp,h)

for language in de fr; do
  "$lupdate" "${options[@]}" -I app -I vg_toolkit -target-language "${language}_${language^^}" app \
    -ts "$folder/$language.ts"
done
for language in de es fr it; do
  "$lupdate" "${options[@]}" -I vg_toolkit -target-language "${language}_${language^^}" vg_toolkit/vg \
    -ts "$folder/toolkit_$language.ts"
done
