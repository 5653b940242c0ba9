#!/usr/bin/env bash
# Brings the interface catalogues up to date with the translatable texts of
# the sources: the program's (app/) into de.ts and fr.ts, the toolkit's
# (vg_toolkit/vg/) into toolkit_de.ts, toolkit_es.ts, toolkit_fr.ts and
# toolkit_it.ts. New texts arrive untranslated; texts gone from the sources
# are dropped. The build makes the .qm files.
set -euo pipefail
cd "$(dirname "$0")/.."

lupdate=/usr/lib/qt5/bin/lupdate
[ -x "$lupdate" ] || lupdate=lupdate
folder=resources/translations
options=(-silent -locations none -no-obsolete -extensions cpp,h)

for language in de fr; do
  "$lupdate" "${options[@]}" -I app -I vg_toolkit -target-language "${language}_${language^^}" app \
    -ts "$folder/$language.ts"
done
for language in de es fr it; do
  "$lupdate" "${options[@]}" -I vg_toolkit -target-language "${language}_${language^^}" vg_toolkit/vg \
    -ts "$folder/toolkit_$language.ts"
done
