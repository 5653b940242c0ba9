<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>MainWindow</name>
    <message>
        <source>&lt;div style=&quot;margin:2em;&quot;&gt;&lt;h1&gt;Halvern Changelog&lt;/h1&gt;&lt;h3&gt;2.6.7&lt;/h3&gt;&lt;ul&gt;&lt;li&gt;Runs on Linux with Qt 5.15.&lt;/li&gt;&lt;li&gt;The interface speaks English, German and French; the help pages are in English and German.&lt;/li&gt;&lt;li&gt;Themes keep a background image together with a lookup table.&lt;/li&gt;&lt;li&gt;The application log (Ctrl+Shift+L) shows every message of the program, filters them and saves them to a file on the desktop for support.&lt;/li&gt;&lt;li&gt;The help page opens in the browser from a folder of your own.&lt;/li&gt;&lt;li&gt;The library information names the Qt version the program runs with.&lt;/li&gt;&lt;/ul&gt;&lt;/div&gt;</source>
        <translation>&lt;div style=&quot;margin:2em;&quot;&gt;&lt;h1&gt;Halvern Änderungen&lt;/h1&gt;&lt;h3&gt;2.6.7&lt;/h3&gt;&lt;ul&gt;&lt;li&gt;Läuft unter Linux mit Qt 5.15.&lt;/li&gt;&lt;li&gt;Die Oberfläche spricht Englisch, Deutsch und Französisch; die Hilfeseiten gibt es auf Englisch und Deutsch.&lt;/li&gt;&lt;li&gt;Themen halten ein Hintergrundbild zusammen mit einer Farbtabelle fest.&lt;/li&gt;&lt;li&gt;Das Anwendungsprotokoll (Strg+Umschalt+L) zeigt alle Meldungen des Programms, filtert sie und speichert sie für den Support in eine Datei auf dem Schreibtisch.&lt;/li&gt;&lt;li&gt;Die Hilfeseite öffnet sich im Browser aus einem eigenen Ordner.&lt;/li&gt;&lt;li&gt;Die Bibliotheksinformationen nennen die Qt-Version, mit der das Programm läuft.&lt;/li&gt;&lt;/ul&gt;&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Changelog</source>
        <translation>Änderungen</translation>
    </message>
    <message>
        <source>Save current image?</source>
        <translation>Aktuelles Bild speichern?</translation>
    </message>
    <message>
        <source>You have activated the &quot;auto save&quot; function and the current image was not saved so far.
Do you want to save it before closing Halvern?</source>
        <translation>Sie haben die Funktion „Automatisch speichern“ eingeschaltet, und das aktuelle Bild wurde bisher nicht gespeichert.
Möchten Sie es vor dem Schließen von Halvern speichern?</translation>
    </message>
    <message>
        <source>Reset all values to their defaults</source>
        <translation>Alle Werte auf ihre Standardwerte zurücksetzen</translation>
    </message>
    <message>
        <source>Open the settings dialog</source>
        <translation>Einstellungen öffnen</translation>
    </message>
    <message>
        <source>Show information about the application</source>
        <translation>Informationen über die Anwendung anzeigen</translation>
    </message>
    <message>
        <source>Show documentation, shortcuts and usage information</source>
        <translation>Dokumentation, Tastenkürzel und Bedienungshinweise anzeigen</translation>
    </message>
    <message>
        <source>Switch to the photo view</source>
        <translation>Zur Fotoansicht wechseln</translation>
    </message>
    <message>
        <source>Switch to the mask view</source>
        <translation>Zur Maskenansicht wechseln</translation>
    </message>
    <message>
        <source>Switch to the background view</source>
        <translation>Zur Hintergrundansicht wechseln</translation>
    </message>
    <message>
        <source>Switch to the composite view</source>
        <translation>Zur Gesamtansicht wechseln</translation>
    </message>
    <message>
        <source>Switch to the output view</source>
        <translation>Zur Ausgabeansicht wechseln</translation>
    </message>
    <message>
        <source>Delete the current photo and saved image.</source>
        <translation>Das aktuelle Foto und das gespeicherte Bild löschen.</translation>
    </message>
    <message>
        <source>Save this photo</source>
        <translation>Dieses Foto speichern</translation>
    </message>
    <message>
        <source>Process all photos from this folder</source>
        <translation>Alle Fotos dieses Ordners verarbeiten</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Hintergrund</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Maske</translation>
    </message>
    <message>
        <source>Image Manipulations</source>
        <translation>Bildbearbeitung</translation>
    </message>
    <message>
        <source>Navigator</source>
        <translation>Navigator</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>Foto</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Thema</translation>
    </message>
    <message>
        <source>Create a new theme from current lookup table (Photo section) and background image</source>
        <translation>Ein neues Thema aus der aktuellen Farbtabelle (Bereich Foto) und dem Hintergrundbild anlegen</translation>
    </message>
    <message>
        <source>Delete theme?</source>
        <translation>Thema löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete this theme?</source>
        <translation>Möchten Sie dieses Thema wirklich löschen?</translation>
    </message>
    <message>
        <source>Startup failed</source>
        <translation>Start fehlgeschlagen</translation>
    </message>
    <message>
        <source>The IPC remote mode failed to start.
Error: %1 (%2)</source>
        <translation>Die IPC-Fernsteuerung konnte nicht gestartet werden.
Fehler: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>Apply theme (loads lookup table and background image)</source>
        <translation>Thema anwenden (lädt Farbtabelle und Hintergrundbild)</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Update theme with current lookup table (Photo section) and background image</source>
        <translation>Thema mit der aktuellen Farbtabelle (Bereich Foto) und dem Hintergrundbild aktualisieren</translation>
    </message>
    <message>
        <source>Delete theme</source>
        <translation>Thema löschen</translation>
    </message>
</context>
<context>
    <name>hv_dialog_saving</name>
    <message>
        <source>Saving...</source>
        <translation>Speichern...</translation>
    </message>
</context>
</TS>
