#!/usr/bin/env python3
"""Checks that the interface catalogues translate every text of the sources.

Runs scripts/update_translations.sh on a copy of resources/translations, so
it sees exactly the texts lupdate finds, and fails when a catalogue
- lacks a text, or holds one that is marked unfinished or is empty,
- still holds a text the sources no longer have (run the update script),
- loses or adds a placeholder (%1, %n, %L1) in a translation, or
- drops the leading or trailing blanks and line breaks of a text.

  scripts/check_translations.py [REPOSITORY]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CATALOGUES = ["de", "fr", "toolkit_de", "toolkit_es", "toolkit_fr", "toolkit_it"]
PLACEHOLDER = re.compile(r"%L?(?:\d{1,2}|n)")
# Only these count as the margins of a text: a no-break space is part of
# the wording (French punctuation), not layout.
LEADING = re.compile(r"^[ \t\n]*")
TRAILING = re.compile(r"[ \t\n]*$")


def messages(path):
    """(context, source, disambiguation) -> list of translation texts, or
    None for an unfinished entry."""
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            comment = message.find("comment")
            key = (name, message.findtext("source") or "", comment.text if comment is not None else None)
            translation = message.find("translation")
            if translation is None or translation.get("type") in ("unfinished", "vanished", "obsolete"):
                found[key] = None
            elif message.get("numerus") == "yes":
                found[key] = [form.text or "" for form in translation.iter("numerusform")]
            else:
                found[key] = [translation.text or ""]
    return found


def describe(key):
    context, source, comment = key
    text = source if len(source) <= 70 else source[:67] + "..."
    text = text.replace("\n", "\\n")
    return f'{context}: "{text}"' + (f" ({comment})" if comment else "")


def problems_of(key, translations):
    if translations is None:
        return ["untranslated"]
    source = key[1]
    found = []
    for text in translations:
        if not text:
            found.append("empty translation")
            continue
        if sorted(PLACEHOLDER.findall(text)) != sorted(PLACEHOLDER.findall(source)):
            found.append("placeholders differ: %s in the source, %s in the translation"
                         % (sorted(PLACEHOLDER.findall(source)), sorted(PLACEHOLDER.findall(text))))
        if LEADING.match(source).group() != LEADING.match(text).group():
            found.append("leading blanks or line breaks differ")
        if TRAILING.search(source).group() != TRAILING.search(text).group():
            found.append("trailing blanks or line breaks differ")
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    committed_folder = os.path.join(root, "resources", "translations")
    failures = []
    with tempfile.TemporaryDirectory(prefix="halvern-translations-") as scratch:
        updated_folder = os.path.join(scratch, "translations")
        os.mkdir(updated_folder)
        for name in CATALOGUES:
            committed = os.path.join(committed_folder, name + ".ts")
            if not os.path.isfile(committed):
                failures.append(f"{name}.ts: missing from resources/translations")
                continue
            shutil.copy(committed, updated_folder)
        if failures:
            print("\n".join(failures))
            return 1

        # lupdate gets the scratch folder as its home: nothing of the user's.
        environment = dict(os.environ, HOME=scratch, TMPDIR=scratch, XDG_CONFIG_HOME=scratch,
                           XDG_CACHE_HOME=scratch, XDG_DATA_HOME=scratch)
        update = subprocess.run(["bash", os.path.join(root, "scripts", "update_translations.sh"), updated_folder],
                                cwd=root, env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                universal_newlines=True)
        if update.returncode != 0:
            print("scripts/update_translations.sh failed:\n" + update.stdout)
            return 1

        for name in CATALOGUES:
            before = messages(os.path.join(committed_folder, name + ".ts"))
            after = messages(os.path.join(updated_folder, name + ".ts"))
            if not after:
                failures.append(f"{name}.ts: lupdate found no texts at all")
            for key in sorted(set(before) - set(after), key=describe):
                failures.append(f"{name}.ts: no longer in the sources: {describe(key)}")
            for key in sorted(after, key=describe):
                for problem in problems_of(key, after[key]):
                    failures.append(f"{name}.ts: {problem}: {describe(key)}")

    if failures:
        print("\n".join(failures))
        print(f"\n{len(failures)} problem(s). Run scripts/update_translations.sh, then translate the entries "
              "marked unfinished in resources/translations/*.ts (Qt Linguist or any editor).")
        return 1
    print("every text lupdate finds is translated in " + ", ".join(n + ".ts" for n in CATALOGUES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
