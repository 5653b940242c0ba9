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
    <message>
        <source>Error: Empty directory: %1</source>
        <translation>Fehler: Leerer Ordner: %1</translation>
    </message>
    <message>
        <source>Can&apos;t step through a directory that is empty or can&apos;t be reached:
&quot;%1&quot;
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Ein Ordner, der leer oder nicht erreichbar ist, kann nicht durchblättert werden:
„%1“
Gibt es ihn noch? Ist das Laufwerk angeschlossen / erreichbar?</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t open %1</source>
        <translation>Fehler: %1 konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Konnte nicht geöffnet werden: %1
Gibt es die Datei noch? Ist das Laufwerk angeschlossen / erreichbar?</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Auto AI Masking Disabled</source>
        <translation>Automatische KI-Maske ausgeschaltet</translation>
    </message>
    <message>
        <source>A lot (&gt;4) of new files have been detected and the automatic AI mask calculation checkbox has been disabled.
You can disable this cost saving feature in the settings.</source>
        <translation>Es wurden viele (&gt;4) neue Dateien erkannt, daher wurde die automatische Berechnung der KI-Maske ausgeschaltet.
Diese Schutzfunktion gegen unnötige Kosten können Sie in den Einstellungen abschalten.</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t step through the background images</source>
        <translation>Fehler: Die Hintergrundbilder konnten nicht durchblättert werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t step through the background images. Try reloading a background image.</source>
        <translation>Die Hintergrundbilder konnten nicht durchblättert werden. Laden Sie ein Hintergrundbild erneut.</translation>
    </message>
    <message>
        <source>Halvern saves drawn brushes and some other information in files ending with .brush.
Do you want to remove all .brush files in &quot;%1&quot;?</source>
        <translation>Halvern speichert gemalte Pinselstriche und einige weitere Angaben in Dateien mit der Endung .brush.
Möchten Sie alle .brush-Dateien in „%1“ löschen?</translation>
    </message>
    <message>
        <source>Tintwell saves drawn brushes and some other information in files ending with .brush.
Do you want to remove all .brush files in &quot;%1&quot;?</source>
        <translation>Tintwell speichert gemalte Pinselstriche und einige weitere Angaben in Dateien mit der Endung .brush.
Möchten Sie alle .brush-Dateien in „%1“ löschen?</translation>
    </message>
    <message>
        <source>Delete all brush files?</source>
        <translation>Alle .brush-Dateien löschen?</translation>
    </message>
    <message>
        <source>There&apos;s no output image which could be saved.
You need to load a photo and a mask in the same size first.</source>
        <translation>Es gibt kein Ergebnisbild, das gespeichert werden könnte.
Laden Sie zuerst ein Foto und eine Maske gleicher Größe.</translation>
    </message>
    <message>
        <source>There&apos;s no output image which could be saved.
You need to load a photo first.</source>
        <translation>Es gibt kein Ergebnisbild, das gespeichert werden könnte.
Laden Sie zuerst ein Foto.</translation>
    </message>
    <message>
        <source>Use current settings or settings from brush files?</source>
        <translation>Aktuelle Einstellungen oder Einstellungen aus den .brush-Dateien verwenden?</translation>
    </message>
    <message>
        <source>Do you want to use the current settings for every image or use the brush files with existing settings?</source>
        <translation>Möchten Sie die aktuellen Einstellungen für jedes Bild verwenden oder die .brush-Dateien mit ihren gespeicherten Einstellungen?</translation>
    </message>
    <message>
        <source>Current settings</source>
        <translation>Aktuelle Einstellungen</translation>
    </message>
    <message>
        <source>Settings from brush files</source>
        <translation>Einstellungen aus .brush-Dateien</translation>
    </message>
    <message>
        <source>Set background to transparent</source>
        <translation>Hintergrund auf transparent stellen</translation>
    </message>
    <message>
        <source>Set background to white</source>
        <translation>Hintergrund auf Weiß stellen</translation>
    </message>
    <message>
        <source>Set background to black</source>
        <translation>Hintergrund auf Schwarz stellen</translation>
    </message>
    <message>
        <source>Set background to loaded image</source>
        <translation>Geladenes Bild als Hintergrund verwenden</translation>
    </message>
    <message>
        <source>Load background image</source>
        <translation>Hintergrundbild laden</translation>
    </message>
    <message>
        <source>Load previous background (alphabetically)</source>
        <translation>Vorherigen Hintergrund laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Load next background (alphabetically)</source>
        <translation>Nächsten Hintergrund laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Blur: </source>
        <translation>Unschärfe: </translation>
    </message>
    <message>
        <source>Blur the background image</source>
        <translation>Hintergrundbild weichzeichnen</translation>
    </message>
    <message>
        <source>All Supported Image Files</source>
        <translation>Alle unterstützten Bilddateien</translation>
    </message>
    <message>
        <source>Open Background</source>
        <translation>Hintergrund öffnen</translation>
    </message>
    <message>
        <source>The photo and the mask have
different resolutions!</source>
        <translation>Foto und Maske haben
unterschiedliche Auflösungen!</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Versatz</translation>
    </message>
    <message>
        <source>Load the mask. This is the matching backlit shot of the regular photo.</source>
        <translation>Maske laden. Das ist die passende Gegenlichtaufnahme zum normal beleuchteten Foto.</translation>
    </message>
    <message>
        <source>Shift mask relative to the regular photo</source>
        <translation>Maske gegenüber dem normal beleuchteten Foto verschieben</translation>
    </message>
    <message>
        <source>Set keying mode to greenscreen</source>
        <translation>Keying-Modus auf Greenscreen stellen</translation>
    </message>
    <message>
        <source>Set keying mode to bluescreen</source>
        <translation>Keying-Modus auf Bluescreen stellen</translation>
    </message>
    <message>
        <source>Set keying mode to redscreen</source>
        <translation>Keying-Modus auf Redscreen stellen</translation>
    </message>
    <message>
        <source>Recover Colors</source>
        <translation>Farben zurückholen</translation>
    </message>
    <message>
        <source>Desaturate Key</source>
        <translation>Key-Farbe entsättigen</translation>
    </message>
    <message>
        <source>Remove the color spill on the subject by recovering its original colors</source>
        <translation>Farbsäume auf dem Motiv entfernen, indem seine ursprünglichen Farben zurückgeholt werden</translation>
    </message>
    <message>
        <source>Remove the color spill on the subject by desaturating the keying color</source>
        <translation>Farbsäume auf dem Motiv entfernen, indem die Key-Farbe entsättigt wird</translation>
    </message>
    <message>
        <source>Creates a LUT out of the black and white point optimizer, recover colors
and desaturate key settings and the loaded LUT.</source>
        <translation>Erstellt eine LUT aus der Schwarz-/Weißpunkt-Optimierung, den Einstellungen „Farben zurückholen“
und „Key-Farbe entsättigen“ sowie der geladenen LUT.</translation>
    </message>
    <message>
        <source>Calculate Mask</source>
        <translation>Maske berechnen</translation>
    </message>
    <message>
        <source>Creates a mask with AI based on the input image.</source>
        <translation>Erstellt mit KI eine Maske aus dem geladenen Bild.</translation>
    </message>
    <message>
        <source>Auto Calculate</source>
        <translation>Automatisch berechnen</translation>
    </message>
    <message>
        <source>Always calculates an AI mask when an image is loaded.</source>
        <translation>Berechnet bei jedem geladenen Bild eine KI-Maske.</translation>
    </message>
    <message>
        <source>Calculate All in Folder</source>
        <translation>Ganzen Ordner berechnen</translation>
    </message>
    <message>
        <source>Creates a mask with AI based on the input image for every image
in the current folder that doesn&apos;t already have an AI mask.
While the folder is being processed, you can abort the process
and it will stop after the current image.</source>
        <translation>Erstellt mit KI eine Maske für jedes Bild im aktuellen Ordner,
das noch keine KI-Maske hat.
Sie können die Verarbeitung des Ordners abbrechen;
sie endet dann nach dem aktuellen Bild.</translation>
    </message>
    <message>
        <source>Auto Optimize</source>
        <translation>Auto-Optimierung</translation>
    </message>
    <message>
        <source>Optimize the mask by automatically adjusting the black and white points</source>
        <translation>Maske optimieren, indem Schwarz- und Weißpunkt automatisch eingestellt werden</translation>
    </message>
    <message>
        <source>Shrink Mask</source>
        <translation>Maske beschneiden</translation>
    </message>
    <message>
        <source>Crop the photo by treating all pixels outside the red rectangle as fully transparent.
The cropping area can be adjusted by dragging the rectangle borders in the viewport.</source>
        <translation>Beschneidet das Foto: Alle Pixel außerhalb des roten Rechtecks werden vollständig transparent.
Der Bereich lässt sich anpassen, indem Sie die Rechteckkanten in der Ansicht ziehen.</translation>
    </message>
    <message>
        <source>Aspect Ratio:</source>
        <translation>Seitenverhältnis:</translation>
    </message>
    <message>
        <source>Sets and keeps the shrink rect size at this specified aspect ratio.</source>
        <translation>Stellt das Rechteck von „Maske beschneiden“ auf dieses Seitenverhältnis ein und hält es dabei.</translation>
    </message>
    <message>
        <source>Reset the mask shift to 0</source>
        <translation>Maskenversatz auf 0 zurücksetzen</translation>
    </message>
    <message>
        <source>Mark parts of the mask as fully transparent. Zoom the viewport for coarser/finer detailed masking.
Hotkey: 1</source>
        <translation>Teile der Maske als vollständig transparent markieren. Zoomen Sie die Ansicht für gröberes/feineres Maskieren.
Taste: 1</translation>
    </message>
    <message>
        <source>Mark parts of the mask as fully opaque. Zoom the viewport for coarser/finer detailed masking.
Hotkey: 2</source>
        <translation>Teile der Maske als vollständig deckend markieren. Zoomen Sie die Ansicht für gröberes/feineres Maskieren.
Taste: 2</translation>
    </message>
    <message>
        <source>Erase manual mask markings. Zoom the viewport for coarser/finer detailed erasing.
Hotkey: 3</source>
        <translation>Manuelle Maskenmarkierungen radieren. Zoomen Sie die Ansicht für gröberes/feineres Radieren.
Taste: 3</translation>
    </message>
    <message>
        <source>Copy manual mask markings</source>
        <translation>Manuelle Maskenmarkierungen kopieren</translation>
    </message>
    <message>
        <source>Paste manual mask markings</source>
        <translation>Manuelle Maskenmarkierungen einfügen</translation>
    </message>
    <message>
        <source>Highlight manual mask markings</source>
        <translation>Manuelle Maskenmarkierungen hervorheben</translation>
    </message>
    <message>
        <source>Clear manual mask markings</source>
        <translation>Manuelle Maskenmarkierungen entfernen</translation>
    </message>
    <message>
        <source>Highlight pixels which are not fully transparent or opaque.
If black and white points are adjusted correctly only the border between background and subject as well as semi transparent parts of the subject (e.g. glass) should be highlighted.</source>
        <translation>Pixel hervorheben, die weder vollständig transparent noch vollständig deckend sind.
Sind Schwarz- und Weißpunkt richtig eingestellt, sollten nur die Kante zwischen Hintergrund und Motiv sowie halbtransparente Teile des Motivs (z.&#xa0;B. Glas) hervorgehoben sein.</translation>
    </message>
    <message>
        <source>Makes the brush fade more smoothly. The value is in pixel width from edge.
If the pen and the label here are colored red, the pen is too small to draw the desired smoothness.
Zoom out to draw with a bigger pen that can have such a big smoothness.</source>
        <translation>Lässt den Pinsel weicher auslaufen. Der Wert ist die Breite in Pixeln ab der Kante.
Sind der Pinsel und diese Beschriftung rot gefärbt, ist der Pinsel zu klein für die gewünschte Weichheit.
Zoomen Sie heraus, um mit einem größeren Pinsel zu malen, der diese Weichheit erreicht.</translation>
    </message>
    <message>
        <source>Brush smoothness:</source>
        <translation>Pinselweichheit:</translation>
    </message>
    <message>
        <source>Masks small groups of pixels to be fully transparent or opaque depending on whether they are inside or outside the subject. Pixel groups up to this size will be removed.</source>
        <translation>Macht kleine Pixelgruppen vollständig transparent oder deckend, je nachdem, ob sie innerhalb oder außerhalb des Motivs liegen. Pixelgruppen bis zu dieser Größe werden entfernt.</translation>
    </message>
    <message>
        <source>Dust remover:</source>
        <translation>Flecken entfernen:</translation>
    </message>
    <message>
        <source>Hole remover:</source>
        <translation>Löcher füllen:</translation>
    </message>
    <message>
        <source>Increases the size of the mask / transparent areas. Can be used to remove unwanted artifacts at the edges.</source>
        <translation>Vergrößert die Maske bzw. die transparenten Bereiche. Damit lassen sich störende Artefakte an den Kanten entfernen.</translation>
    </message>
    <message>
        <source>Mask enlarge:</source>
        <translation>Maske erweitern:</translation>
    </message>
    <message>
        <source>Blurs the mask. Can be used to smooth sharp edges.</source>
        <translation>Zeichnet die Maske weich. Damit lassen sich harte Kanten glätten.</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Innen</translation>
    </message>
    <message>
        <source>Activates the alternate blur mode which only blurs towards opaque areas.
Useful to smooth out the edge without making fully transparent pixels semi transparent again.</source>
        <translation>Schaltet den alternativen Weichzeichner ein, der nur zu den deckenden Bereichen hin weichzeichnet.
So wird die Kante geglättet, ohne dass vollständig transparente Pixel wieder halbtransparent werden.</translation>
    </message>
    <message>
        <source>Mask blur:</source>
        <translation>Maskenunschärfe:</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Bitte warten...</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Drehung:</translation>
    </message>
    <message>
        <source>Rotate the image.
You can also hold the alt key in the view and rotate by moving the mouse while holding a mouse button.</source>
        <translation>Bild drehen.
Sie können auch in der Ansicht die Alt-Taste halten und das Bild mit gedrückter Maustaste durch Bewegen der Maus drehen.</translation>
    </message>
    <message>
        <source>Interpolated pixels</source>
        <translation>Interpolieren</translation>
    </message>
    <message>
        <source>Use bilinear interpolation when rotating instead of nearest neighbor (no interpolation).</source>
        <translation>Beim Drehen bilinear interpolieren statt den nächsten Nachbarn zu nehmen (keine Interpolation).</translation>
    </message>
    <message>
        <source>auto correct</source>
        <translation>Autokorrektur</translation>
    </message>
    <message>
        <source>Tries to automatically detect the rotation of the object and correct it.
Works best with symmetrical objects like bottles.</source>
        <translation>Versucht, die Drehung des Objekts automatisch zu erkennen und zu korrigieren.
Funktioniert am besten bei symmetrischen Objekten wie Flaschen.</translation>
    </message>
    <message>
        <source>Rotation Mode</source>
        <translation>Drehen</translation>
    </message>
    <message>
        <source>You can rotate the image by clicking and dragging your mouse in the view when this mode is active.
The angle depends on the angular change seen from the view center.
Hotkey: R</source>
        <translation>In diesem Modus drehen Sie das Bild, indem Sie in der Ansicht klicken und die Maus ziehen.
Der Winkel folgt der Winkeländerung, gesehen von der Mitte der Ansicht.
Taste: R</translation>
    </message>
    <message>
        <source>Alignment Mode</source>
        <translation>Ausrichten</translation>
    </message>
    <message>
        <source>Allows to align (rotate) the image with a vertical or horizontal element in the image.
Click on a starting and an end point.
Hotkey: T</source>
        <translation>Richtet das Bild an einem senkrechten oder waagerechten Element im Bild aus (dreht es).
Klicken Sie auf einen Anfangs- und einen Endpunkt.
Taste: T</translation>
    </message>
    <message>
        <source>Artificial Shadow</source>
        <translation>Künstlicher Schatten</translation>
    </message>
    <message>
        <source>Shadow Intensity:</source>
        <translation>Schattenstärke:</translation>
    </message>
    <message>
        <source>Shadow Blur:</source>
        <translation>Schattenunschärfe:</translation>
    </message>
    <message>
        <source>Mask Vertical Offset:</source>
        <translation>Vertikaler Maskenversatz:</translation>
    </message>
    <message>
        <source>Change the background brightness of the viewport</source>
        <translation>Hintergrundhelligkeit der Ansicht ändern</translation>
    </message>
    <message>
        <source>Open the external view.
The external view is a window that mirrors the viewport. It can be used e.g. to display a preview to the customer.</source>
        <translation>Externe Ansicht öffnen.
Die externe Ansicht ist ein Fenster, das die Ansicht spiegelt, z.&#xa0;B. um dem Kunden eine Vorschau zu zeigen.</translation>
    </message>
    <message>
        <source>Pick a color for use in Burstline. Left click to pick, press Escape to abort.</source>
        <translation>Eine Farbe für Burstline aufnehmen. Linksklick nimmt die Farbe auf, Esc bricht ab.</translation>
    </message>
    <message>
        <source>Change the viewport zoom level to the selected percentage</source>
        <translation>Zoomstufe der Ansicht auf den gewählten Prozentwert setzen</translation>
    </message>
    <message>
        <source>Set the viewport zoom level to 100%
(each image pixel has the size of a screen pixel, &quot;1:1&quot;)</source>
        <translation>Zoomstufe der Ansicht auf 100&#xa0;% setzen
(jedes Bildpixel hat die Größe eines Bildschirmpixels, „1:1“)</translation>
    </message>
    <message>
        <source>Fit</source>
        <comment>Button in Navigator panel</comment>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Fix the image into the viewport</source>
        <translation>Bild in die Ansicht einpassen</translation>
    </message>
    <message>
        <source>Move to change the viewport zoom level</source>
        <translation>Ziehen, um die Zoomstufe der Ansicht zu ändern</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Skalierung</translation>
    </message>
    <message>
        <source>Load a photo. This is the photo taken with a regular lighting setup.</source>
        <translation>Foto laden. Das ist die Aufnahme mit normaler Beleuchtung.</translation>
    </message>
    <message>
        <source>Load previous photo with regular lighting (alphabetically)</source>
        <translation>Vorheriges Foto mit normaler Beleuchtung laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Load previous photo (alphabetically)</source>
        <translation>Vorheriges Foto laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Load next photo (alphabetically)</source>
        <translation>Nächstes Foto laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Load next photo with regular lighting (alphabetically)</source>
        <translation>Nächstes Foto mit normaler Beleuchtung laden (alphabetisch)</translation>
    </message>
    <message>
        <source>Shift foreground image relative to the background image</source>
        <translation>Vordergrundbild gegenüber dem Hintergrundbild verschieben</translation>
    </message>
    <message>
        <source>Fit the foreground image into the background image</source>
        <translation>Vordergrundbild in das Hintergrundbild einpassen</translation>
    </message>
    <message>
        <source>Detect Newcomer</source>
        <translation>Neue Aufnahmen erkennen</translation>
    </message>
    <message>
        <source>Automatically load new image and mask when they appear in the folder of the currently loaded photo.
All current settings will be transferred to the new images.</source>
        <translation>Neues Foto und neue Maske automatisch laden, sobald sie im Ordner des aktuell geladenen Fotos erscheinen.
Alle aktuellen Einstellungen werden auf die neuen Bilder übertragen.</translation>
    </message>
    <message>
        <source>Automatically open new images when they appear in the folder of the currently loaded photo.
All current settings will be transferred to the new photo.</source>
        <translation>Neue Bilder automatisch öffnen, sobald sie im Ordner des aktuell geladenen Fotos erscheinen.
Alle aktuellen Einstellungen werden auf das neue Foto übertragen.</translation>
    </message>
    <message>
        <source>Auto Save</source>
        <translation>Automatisch speichern</translation>
    </message>
    <message>
        <source>Automatically save the composite image before loading a new photo</source>
        <translation>Das Gesamtbild automatisch speichern, bevor ein neues Foto geladen wird</translation>
    </message>
    <message>
        <source>Ignore orientation</source>
        <translation>Orientierung ignorieren</translation>
    </message>
    <message>
        <source>Ignore orientation the photo and mask were taken with when loading them.</source>
        <translation>Beim Laden die Aufnahmeorientierung von Foto und Maske ignorieren.</translation>
    </message>
    <message>
        <source>Ignore orientation the photo was taken with when loading it.</source>
        <translation>Beim Laden die Aufnahmeorientierung des Fotos ignorieren.</translation>
    </message>
    <message>
        <source>LUT:</source>
        <translation>LUT:</translation>
    </message>
    <message>
        <source>Remove loaded lookup table</source>
        <translation>Geladene Farbtabelle entfernen</translation>
    </message>
    <message>
        <source>Enable/Disable loaded lookup table</source>
        <translation>Geladene Farbtabelle ein-/ausschalten</translation>
    </message>
    <message>
        <source>Scale foreground image relative to the background image</source>
        <translation>Vordergrundbild gegenüber dem Hintergrundbild skalieren</translation>
    </message>
    <message>
        <source>Adjust lookup table intensity</source>
        <translation>Stärke der Farbtabelle einstellen</translation>
    </message>
    <message>
        <source>Select image output directory. All processed images will be saved into this folder.</source>
        <translation>Ausgabeordner wählen. Alle bearbeiteten Bilder werden in diesem Ordner gespeichert.</translation>
    </message>
    <message>
        <source>Output Size</source>
        <translation>Ausgabegröße</translation>
    </message>
    <message>
        <source>Keep original size</source>
        <translation>Originalgröße beibehalten</translation>
    </message>
    <message>
        <source>Save the result in the size of the loaded foreground photo (background mode black, white or transparent) or in the size of the background photo</source>
        <translation>Das Ergebnis in der Größe des geladenen Vordergrundfotos speichern (Hintergrund schwarz, weiß oder transparent) oder in der Größe des Hintergrundfotos</translation>
    </message>
    <message>
        <source>Subject size relative options:</source>
        <translation>Optionen relativ zur Motivgröße:</translation>
    </message>
    <message>
        <source>Show the subjects bounding box as a turquoise rectangle which snaps to the first pixel which is not fully transparent.
When the background mode is set to black, white or transparent, this area is significant for all Output Size modes but the first.</source>
        <translation>Den Begrenzungsrahmen des Motivs als türkisfarbenes Rechteck zeigen, das am ersten nicht vollständig transparenten Pixel einrastet.
Ist der Hintergrund schwarz, weiß oder transparent, bestimmt dieser Bereich alle Ausgabegrößen außer der ersten.</translation>
    </message>
    <message>
        <source>Use Shrink Mask rectangle instead of automatic
bounding box to determine subject size</source>
        <translation>Rechteck von „Maske beschneiden“ statt des
Begrenzungsrahmens als Motivgröße verwenden</translation>
    </message>
    <message>
        <source>X:</source>
        <translation>X:</translation>
    </message>
    <message>
        <source>Save the image in a specific size.
When the background mode is black, white or transparent, you can add some space around the cropped subject.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Das Bild in einer bestimmten Größe speichern.
Ist der Hintergrund schwarz, weiß oder transparent, können Sie Raum um das freigestellte Motiv hinzufügen.
Der Begrenzungsrahmen des Motivs lässt sich mit der Schaltfläche mit dem türkisfarbenen Rechteck anzeigen.</translation>
    </message>
    <message>
        <source>Y:</source>
        <translation>Y:</translation>
    </message>
    <message>
        <source>Select scaling mode.
Fit: Keep aspect ratio of the subjects bounding box and fit it into the specified size as large as possible.
Fill: Same as Fit and fill the canvas with the background color to the specified size.</source>
        <translation>Skalierungsmodus wählen.
Einpassen: Das Seitenverhältnis des Begrenzungsrahmens beibehalten und ihn so groß wie möglich in die angegebene Größe einpassen.
Füllen: Wie Einpassen, die Arbeitsfläche wird aber mit der Hintergrundfarbe auf die angegebene Größe aufgefüllt.</translation>
    </message>
    <message>
        <source>Fit</source>
        <comment>Mode in Save panel</comment>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Fill</source>
        <comment>Mode in Save panel</comment>
        <translation>Füllen</translation>
    </message>
    <message>
        <source>incl. padding:</source>
        <translation>inkl. Rand:</translation>
    </message>
    <message>
        <source>px</source>
        <translation>px</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>Keep size of subject</source>
        <translation>Motivgröße beibehalten</translation>
    </message>
    <message>
        <source>Crop the resulting image to the first pixel which is not fully transparent and add a margin around the subject if needed.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Das Ergebnisbild bis zum ersten nicht vollständig transparenten Pixel beschneiden und bei Bedarf einen Rand um das Motiv hinzufügen.
Der Begrenzungsrahmen des Motivs lässt sich mit der Schaltfläche mit dem türkisfarbenen Rechteck anzeigen.</translation>
    </message>
    <message>
        <source>plus margin:</source>
        <translation>zzgl. Rand:</translation>
    </message>
    <message>
        <source>Keep size, only center subject</source>
        <translation>Größe beibehalten, nur Motiv zentrieren</translation>
    </message>
    <message>
        <source>Crop the subject and center it in a canvas which has the size of the original image.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Das Motiv freistellen und auf einer Arbeitsfläche in der Größe des Originalbilds zentrieren.
Der Begrenzungsrahmen des Motivs lässt sich mit der Schaltfläche mit dem türkisfarbenen Rechteck anzeigen.</translation>
    </message>
    <message>
        <source>Open Photo</source>
        <translation>Foto öffnen</translation>
    </message>
    <message>
        <source>Open Mask</source>
        <translation>Maske öffnen</translation>
    </message>
    <message>
        <source>Open Lookup Table</source>
        <translation>Farbtabelle öffnen</translation>
    </message>
    <message>
        <source>LUT Files (*.cube *.3dl *.vglut)</source>
        <translation>LUT-Dateien (*.cube *.3dl *.vglut)</translation>
    </message>
    <message>
        <source>Application language changed</source>
        <translation>Sprache der Anwendung geändert</translation>
    </message>
    <message>
        <source>The application language has been changed.
The application needs to be restarted to use the new language.</source>
        <translation>Die Sprache der Anwendung wurde geändert.
Die Anwendung muss neu gestartet werden, um die neue Sprache zu verwenden.</translation>
    </message>
    <message>
        <source>Continue working</source>
        <translation>Weiterarbeiten</translation>
    </message>
    <message>
        <source>Quit now</source>
        <translation>Jetzt beenden</translation>
    </message>
    <message>
        <source>The border is too big for the image size.
The image width and height values have to be at least twice as high as the border size value.</source>
        <translation>Der Rand ist zu groß für die Bildgröße.
Breite und Höhe des Bildes müssen mindestens doppelt so groß sein wie der Rand.</translation>
    </message>
    <message>
        <source>There is no image loaded which could be removed.</source>
        <translation>Es ist kein Bild geladen, das gelöscht werden könnte.</translation>
    </message>
    <message>
        <source>Delete image?</source>
        <translation>Bild löschen?</translation>
    </message>
    <message>
        <source>Do you really want to delete this photo, brush and saved results?</source>
        <translation>Möchten Sie dieses Foto, seine .brush-Datei und die gespeicherten Ergebnisse wirklich löschen?</translation>
    </message>
    <message>
        <source>Some files could not be removed:
%1</source>
        <translation>Einige Dateien konnten nicht gelöscht werden:
%1</translation>
    </message>
    <message>
        <source>These files were not removed: the files under these names are not the ones this subject was loaded from (their folder or the files were replaced since):
%1</source>
        <translation>Diese Dateien wurden nicht gelöscht: Die Dateien unter diesen Namen sind nicht die, aus denen dieses Motiv geladen wurde (ihr Ordner oder die Dateien wurden inzwischen ersetzt):
%1</translation>
    </message>
    <message>
        <source>Can&apos;t save at:
&quot;%1&quot;
Is the dir writeable and reachable? Is the drive plugged in / reachable?</source>
        <translation>Speichern nicht möglich unter:
„%1“
Ist der Ordner beschreibbar und erreichbar? Ist das Laufwerk angeschlossen / erreichbar?</translation>
    </message>
    <message>
        <source>Error: Saving failed at: %1</source>
        <translation>Fehler: Speichern fehlgeschlagen unter: %1</translation>
    </message>
    <message>
        <source>Not enough memory for an image of this size.</source>
        <translation>Nicht genug Speicher für ein Bild dieser Größe.</translation>
    </message>
    <message>
        <source>The file is the loaded photo or mask.</source>
        <translation>Die Datei ist das geladene Foto oder die geladene Maske.</translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation>Bild speichern</translation>
    </message>
    <message>
        <source>Saving failed: %1</source>
        <translation>Speichern fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Can&apos;t save:
&quot;%1&quot;
Is the dir writeable and reachable? Is the drive plugged in / reachable?</source>
        <translation>Speichern nicht möglich:
„%1“
Ist der Ordner beschreibbar und erreichbar? Ist das Laufwerk angeschlossen / erreichbar?</translation>
    </message>
    <message>
        <source>choose directory to save images to</source>
        <translation>Ordner zum Speichern der Bilder wählen</translation>
    </message>
    <message>
        <source>IPC command failed.</source>
        <translation>IPC-Befehl fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Metadata variable not found.</source>
        <translation>Metadatenvariable nicht gefunden.</translation>
    </message>
    <message>
        <source>Metadata variable not compatible.</source>
        <translation>Metadatenvariable nicht kompatibel.</translation>
    </message>
    <message>
        <source>Unknown error (%1).</source>
        <translation>Unbekannter Fehler (%1).</translation>
    </message>
    <message>
        <source>Can&apos;t set metadata</source>
        <translation>Metadaten können nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Can&apos;t set metadata variable:
%1

Please make sure you have selected a valid color variable in the settings dialog.</source>
        <translation>Die Metadatenvariable kann nicht gesetzt werden:
%1

Bitte prüfen Sie, ob in den Einstellungen eine gültige Farbvariable gewählt ist.</translation>
    </message>
    <message>
        <source>Error: Empty / non-existing folder: %1</source>
        <translation>Fehler: Leerer / nicht vorhandener Ordner: %1</translation>
    </message>
    <message>
        <source>This folder is empty or could not be opened:
%1
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Dieser Ordner ist leer oder konnte nicht geöffnet werden:
%1
Gibt es ihn noch? Ist das Laufwerk angeschlossen / erreichbar?</translation>
    </message>
    <message>
        <source>Error while getting AI mask</source>
        <translation>Fehler beim Abrufen der KI-Maske</translation>
    </message>
    <message>
        <source>Error while getting AI mask: </source>
        <translation>Fehler beim Abrufen der KI-Maske: </translation>
    </message>
    <message>
        <source>Export LUT</source>
        <translation>LUT exportieren</translation>
    </message>
    <message>
        <source>Couldn&apos;t compute the LUT for %1.
Is a photo loaded?</source>
        <translation>Die LUT für %1 konnte nicht berechnet werden.
Ist ein Foto geladen?</translation>
    </message>
    <message>
        <source>Couldn&apos;t save the LUT to %1.</source>
        <translation>Die LUT konnte nicht unter %1 gespeichert werden.</translation>
    </message>
    <message>
        <source>Not enough memory to export the LUT to %1.</source>
        <translation>Nicht genug Speicher, um die LUT nach %1 zu exportieren.</translation>
    </message>
    <message>
        <source>Keep original size (%1x%2 - aspect ratio: %3:%4)</source>
        <translation>Originalgröße beibehalten (%1x%2 – Seitenverhältnis %3:%4)</translation>
    </message>
    <message>
        <source>Load a lookup table which will be applied to the foreground image</source>
        <translation>Eine Farbtabelle laden, die auf das Vordergrundbild angewendet wird</translation>
    </message>
    <message>
        <source>No themes yet. &quot;+&quot; keeps the current lookup table and background image as a theme.</source>
        <translation>Noch keine Themen. „+“ legt die aktuelle Farbtabelle und das Hintergrundbild als Thema an.</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
It is %2 x %3 pixels (%4 megapixels), more than this computer can work on (at most %5 megapixels).</source>
        <translation>Konnte nicht geöffnet werden: %1
Das Bild hat %2 x %3 Pixel (%4 Megapixel), mehr als dieser Computer verarbeiten kann (höchstens %5 Megapixel).</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
There was not enough memory to work on it.</source>
        <translation>Konnte nicht geöffnet werden: %1
Es war nicht genug Speicher frei, um es zu verarbeiten.</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
It is %2 x %3 pixels (%4 megapixels); there was not enough memory to work on it.</source>
        <translation>Konnte nicht geöffnet werden: %1
Das Bild hat %2 x %3 Pixel (%4 Megapixel); es war nicht genug Speicher frei, um es zu verarbeiten.</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
Its name is not UTF-8 text, the encoding this program reads file names in (an old card reader or network share may have written it); the bytes it cannot read are shown as \xHH. Rename the file to open it.</source>
        <translation>Konnte nicht geöffnet werden: %1
Der Dateiname ist kein UTF-8-Text, die Kodierung, in der dieses Programm Dateinamen liest (vielleicht hat ihn ein alter Kartenleser oder eine Netzwerkfreigabe so geschrieben); die Bytes, die es nicht lesen kann, werden als \xHH angezeigt. Benennen Sie die Datei um, um sie zu öffnen.</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>... und %1 weitere</translation>
    </message>
    <message>
        <source>Error: Unreadable file names</source>
        <translation>Fehler: Unlesbare Dateinamen</translation>
    </message>
    <message>
        <source>Couldn&apos;t open these files:
%1
Their names are not UTF-8 text, the encoding this program reads file names in (an old card reader or network share may have written them); the bytes it cannot read are shown as \xHH. Rename the files to open them.</source>
        <translation>Diese Dateien konnten nicht geöffnet werden:
%1
Ihre Namen sind kein UTF-8-Text, die Kodierung, in der dieses Programm Dateinamen liest (vielleicht hat sie ein alter Kartenleser oder eine Netzwerkfreigabe so geschrieben); die Bytes, die es nicht lesen kann, werden als \xHH angezeigt. Benennen Sie die Dateien um, um sie zu öffnen.</translation>
    </message>
    <message>
        <source>The brush strokes and settings of this picture could not be saved in its side file:
&quot;%1&quot;
%2
The file on the drive holds what it held before.</source>
        <translation>Die Pinselstriche und Einstellungen dieses Bildes konnten nicht in seiner Begleitdatei gespeichert werden:
„%1“
%2
Die Datei auf dem Laufwerk enthält weiterhin ihren bisherigen Inhalt.</translation>
    </message>
    <message>
        <source>Error: Side file not written</source>
        <translation>Fehler: Begleitdatei nicht geschrieben</translation>
    </message>
    <message>
        <source>The file or its folder cannot be written.</source>
        <translation>Die Datei oder ihr Ordner kann nicht beschrieben werden.</translation>
    </message>
    <message>
        <source>Settings not saved</source>
        <translation>Einstellungen nicht gespeichert</translation>
    </message>
    <message>
        <source>The settings could not be saved to
&quot;%1&quot;:
%2
The file keeps the settings saved before.</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden in
„%1“:
%2
Die Datei behält die zuvor gespeicherten Einstellungen.</translation>
    </message>
    <message>
        <source>It cannot be written to %1.</source>
        <translation>Es kann nicht nach %1 geschrieben werden.</translation>
    </message>
    <message>
        <source>The folder export saved %1 subject(s); %2 could not be saved.</source>
        <translation>Der Ordnerexport hat %1 Motiv(e) gespeichert; %2 konnte(n) nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Folder export</source>
        <translation>Ordnerexport</translation>
    </message>
    <message>
        <source>Can&apos;t save at:
&quot;%1&quot;
The name of the file is too long for this drive. Shorten the name of the photo or of the output file.</source>
        <translation>Speichern nicht möglich unter:
„%1“
Der Dateiname ist für dieses Laufwerk zu lang. Kürzen Sie den Namen des Fotos oder der Ausgabedatei.</translation>
    </message>
    <message>
        <source>The text written does not read back as it was meant.</source>
        <translation>Der geschriebene Text lässt sich nicht so zurücklesen, wie er gemeint war.</translation>
    </message>
    <message>
        <source>The file could not be read.</source>
        <translation>Die Datei konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The new file could not take the old one&apos;s place.</source>
        <translation>Die neue Datei konnte nicht an die Stelle der alten treten.</translation>
    </message>
    <message>
        <source>The text written could not be read back.</source>
        <translation>Der geschriebene Text konnte nicht zurückgelesen werden.</translation>
    </message>
    <message>
        <source>No partner can be told for these shots; they are passed over:
%1</source>
        <translation>Diesen Aufnahmen lässt sich kein Partner zuordnen; sie werden übersprungen:
%1</translation>
    </message>
    <message>
        <source>%1: %2; not exported.</source>
        <translation>%1: %2; nicht exportiert.</translation>
    </message>
    <message>
        <source>no partner could be told for this shot in its folder</source>
        <translation>dieser Aufnahme ließ sich in ihrem Ordner kein Partner zuordnen</translation>
    </message>
    <message>
        <source>no mask shot could be told for this photo</source>
        <translation>diesem Foto ließ sich keine Maskenaufnahme zuordnen</translation>
    </message>
    <message>
        <source>no photo could be told for this mask shot</source>
        <translation>dieser Maskenaufnahme ließ sich kein Foto zuordnen</translation>
    </message>
    <message>
        <source>%1: the export stopped before it was saved; not exported.</source>
        <translation>%1: der Export endete vor dem Speichern; nicht exportiert.</translation>
    </message>
    <message>
        <source>the export stopped before it</source>
        <translation>der Export endete, bevor er sie erreichte</translation>
    </message>
    <message>
        <source>%1 shot(s) were not exported.</source>
        <translation>%1 Aufnahme(n) wurde(n) nicht exportiert.</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message>
        <source>The log names every subject that was not saved or not exported.</source>
        <translation>Das Protokoll nennt jedes Motiv, das nicht gespeichert oder nicht exportiert wurde.</translation>
    </message>
    <message>
        <source>the program closed before the export reached it</source>
        <translation>das Programm wurde beendet, bevor der Export sie erreichte</translation>
    </message>
    <message>
        <source>%1: the export was cancelled before it was saved; not exported.</source>
        <translation>%1: der Export wurde vor dem Speichern abgebrochen; nicht exportiert.</translation>
    </message>
    <message>
        <source>the export was cancelled before it</source>
        <translation>der Export wurde abgebrochen, bevor er sie erreichte</translation>
    </message>
    <message>
        <source>the export stopped (%1)</source>
        <translation>der Export endete (%1)</translation>
    </message>
    <message>
        <source>the folder %1 could not be reached; the export stopped before it</source>
        <translation>der Ordner %1 war nicht erreichbar; der Export endete, bevor er sie erreichte</translation>
    </message>
    <message>
        <source>gone before the export reached it</source>
        <translation>verschwunden, bevor der Export sie erreichte</translation>
    </message>
    <message>
        <source>replaced by another file since the export started</source>
        <translation>seit Beginn des Exports durch eine andere Datei ersetzt</translation>
    </message>
    <message>
        <source>its mask shot %1 went away before the export reached it</source>
        <translation>ihre Maskenaufnahme %1 verschwand, bevor der Export sie erreichte</translation>
    </message>
    <message>
        <source>its mask shot %1 was replaced by another file since the export started</source>
        <translation>ihre Maskenaufnahme %1 wurde seit Beginn des Exports durch eine andere Datei ersetzt</translation>
    </message>
    <message>
        <source>it could not be loaded (the log says why)</source>
        <translation>sie konnte nicht geladen werden (das Protokoll nennt den Grund)</translation>
    </message>
    <message>
        <source>No photo is left in &quot;%1&quot;: the window is left without a subject.</source>
        <translation>In „%1“ ist kein Foto mehr übrig: Das Fenster bleibt ohne Motiv.</translation>
    </message>
    <message>
        <source>No photo left in &quot;%1&quot; has a mask shot that can be told as its own: the window is left without a subject.</source>
        <translation>Keinem der in „%1“ verbliebenen Fotos lässt sich eine eigene Maskenaufnahme zuordnen: Das Fenster bleibt ohne Motiv.</translation>
    </message>
    <message numerus="yes">
        <source>and %n more (the log names them all)</source>
        <translation>
            <numerusform>und %n weitere (das Protokoll nennt alle)</numerusform>
            <numerusform>und %n weitere (das Protokoll nennt alle)</numerusform>
        </translation>
    </message>
    <message>
        <source>No partner can be told for these shots:
%1</source>
        <translation>Für diese Aufnahmen lässt sich kein Partner bestimmen:
%1</translation>
    </message>
    <message>
        <source>No step: no photo here has a mask shot that can be told as its own.</source>
        <translation>Kein Schritt: Keinem Foto hier lässt sich eine eigene Maskenaufnahme zuordnen.</translation>
    </message>
    <message>
        <source>No step: the subject shown is the only one that can be told here.</source>
        <translation>Kein Schritt: Das gezeigte Motiv ist das einzige, das sich hier zuordnen lässt.</translation>
    </message>
    <message>
        <source>No step: the mask shot folder &quot;%1&quot; holds no shot.</source>
        <translation>Kein Schritt: Der Maskenordner &quot;%1&quot; enthält keine Aufnahme.</translation>
    </message>
    <message>
        <source>Another program is writing the file just now; the settings are written once it is done.</source>
        <translation>Ein anderes Programm schreibt gerade die Datei; die Einstellungen werden geschrieben, sobald es fertig ist.</translation>
    </message>
    <message>
        <source>It is a link.</source>
        <translation>Es ist eine Verknüpfung.</translation>
    </message>
    <message>
        <source>The strokes and settings of &quot;%1&quot; were not written to its side file: %2.

Written there they would belong to a picture they were not made on. Keep them in a side file of their own beside it, as &quot;%3&quot;?</source>
        <translation>Die Striche und Einstellungen von &quot;%1&quot; wurden nicht in seine Begleitdatei geschrieben: %2.

Dort gehörten sie zu einem Bild, auf dem sie nicht gemacht wurden. In einer eigenen Begleitdatei daneben als &quot;%3&quot; behalten?</translation>
    </message>
    <message>
        <source>Strokes not written</source>
        <translation>Striche nicht geschrieben</translation>
    </message>
    <message>
        <source>Keep beside it</source>
        <translation>Daneben behalten</translation>
    </message>
    <message>
        <source>Discard them</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Keep elsewhere...</source>
        <translation>Woanders behalten...</translation>
    </message>
    <message>
        <source>Keep the strokes</source>
        <translation>Striche behalten</translation>
    </message>
    <message>
        <source>Side files (*.brush)</source>
        <translation>Begleitdateien (*.brush)</translation>
    </message>
    <message>
        <source>The export folder %1 cannot be reached: %2.</source>
        <translation>Der Exportordner %1 ist nicht erreichbar: %2.</translation>
    </message>
    <message>
        <source>The export folder %1 is not the folder it was when the saving began: it was renamed away or deleted, or its drive unmounted, and another folder has its name now.</source>
        <translation>Der Exportordner %1 ist nicht mehr der Ordner, der er zu Beginn des Speicherns war: Er wurde umbenannt oder gelöscht oder sein Laufwerk ausgehängt, und ein anderer Ordner trägt jetzt seinen Namen.</translation>
    </message>
    <message>
        <source>the export folder %1 could not be reached; the export stopped before it</source>
        <translation>der Exportordner %1 war nicht erreichbar; der Export endete, bevor er sie erreichte</translation>
    </message>
    <message>
        <source>%1: not saved.</source>
        <translation>%1: nicht gespeichert.</translation>
    </message>
    <message>
        <source>The drive of the export folder %1 is not mounted: nothing is written on the mount point in its place.</source>
        <translation>Das Laufwerk des Exportordners %1 ist nicht eingehängt: Auf den Einhängepunkt an seiner Stelle wird nichts geschrieben.</translation>
    </message>
    <message>
        <source>Its lock file %1 cannot be used: %2</source>
        <translation>Ihre Sperrdatei %1 kann nicht verwendet werden: %2</translation>
    </message>
    <message>
        <source>Settings not saved yet</source>
        <translation>Einstellungen noch nicht gespeichert</translation>
    </message>
    <message>
        <source>Another program is writing the settings file
&quot;%1&quot;
just now. The settings hold for this run and are written to it once that program is done.</source>
        <translation>Ein anderes Programm schreibt gerade die Einstellungsdatei
&quot;%1&quot;.
Die Einstellungen gelten für diese Sitzung und werden in die Datei geschrieben, sobald das andere Programm fertig ist.</translation>
    </message>
    <message>
        <source>It was no regular file when it was read.</source>
        <translation>Sie war beim Lesen keine gewöhnliche Datei.</translation>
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
    <message>
        <source>Saving... please wait.</source>
        <translation>Speichern... bitte warten.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Cannot reach this folder; waiting:</source>
        <translation>Ordner nicht erreichbar; es wird gewartet:</translation>
    </message>
    <message>
        <source>Cannot reach %1. The export goes on when it is back; Cancel stops it.</source>
        <translation>%1 ist nicht erreichbar. Der Export geht weiter, sobald der Ordner wieder da ist; Abbrechen beendet ihn.</translation>
    </message>
    <message>
        <source>waiting %1s</source>
        <translation>wartet %1s</translation>
    </message>
</context>
<context>
    <name>hv_dialog_settings</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Output Format:</source>
        <translation>Ausgabeformat:</translation>
    </message>
    <message>
        <source>Compression:</source>
        <translation>Kompression:</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualität:</translation>
    </message>
    <message>
        <source>Suffix for output files:</source>
        <translation>Endung für Ausgabedateien:</translation>
    </message>
    <message>
        <source>Reopen last files on program start</source>
        <translation>Zuletzt geöffnete Dateien beim Start wieder öffnen</translation>
    </message>
    <message>
        <source>Append background name to filename</source>
        <translation>Namen des Hintergrunds an den Dateinamen anhängen</translation>
    </message>
    <message>
        <source>Keep brush when switching images</source>
        <translation>Pinselstriche beim Bildwechsel behalten</translation>
    </message>
    <message>
        <source>Mouse wheel speed:</source>
        <translation>Mausradgeschwindigkeit:</translation>
    </message>
    <message>
        <source>Use custom CPU core count:</source>
        <translation>Eigene Anzahl an CPU-Kernen verwenden:</translation>
    </message>
    <message>
        <source>Use &quot;3 image mode&quot; with detect newcomer</source>
        <translation>„3-Bild-Modus“ für „Neue Aufnahmen erkennen“ verwenden</translation>
    </message>
    <message>
        <source>Some cameras can&apos;t limit the continuous high mode to two images. In this case you can use the 3 image bracketing mode.
If you enable this option every 3rd image will be moved into a separate folder which is ignored by the application.
You can later delete this folder if you don&apos;t need those images.</source>
        <translation>Manche Kameras können die schnelle Serienaufnahme nicht auf zwei Bilder begrenzen. Dann können Sie die Belichtungsreihe mit 3 Bildern verwenden.
Ist diese Option eingeschaltet, wird jedes 3. Bild in einen eigenen Ordner verschoben, den die Anwendung nicht beachtet.
Diesen Ordner können Sie später löschen, wenn Sie die Bilder nicht brauchen.</translation>
    </message>
    <message>
        <source>Some color profiles are not compatible with all output formats.
In this case another color profile must be used. Use:</source>
        <translation>Manche Farbprofile sind nicht mit allen Ausgabeformaten verträglich.
Dann muss ein anderes Farbprofil verwendet werden. Verwenden:</translation>
    </message>
    <message>
        <source>Auto save only immediately after loading an image</source>
        <translation>Automatisch nur direkt nach dem Laden eines Bildes speichern</translation>
    </message>
    <message>
        <source>When this option is active the &quot;Auto Save&quot; feature will only save the result directly after an image has been loaded.
This means that changes to the image are not saved. This mode is only for some special usage cases like photo booths.
Unchecked (the default) means that the image is saved before loading another image or quitting the application.</source>
        <translation>Ist diese Option eingeschaltet, speichert „Automatisch speichern“ das Ergebnis nur direkt nach dem Laden eines Bildes.
Änderungen am Bild werden also nicht gespeichert. Dieser Modus ist nur für besondere Einsätze wie Fotoboxen gedacht.
Ist sie ausgeschaltet (Standard), wird das Bild gespeichert, bevor ein anderes Bild geladen oder die Anwendung beendet wird.</translation>
    </message>
    <message>
        <source>Clears the fallback brush.</source>
        <translation>Leert das Feld der Ersatzdatei.</translation>
    </message>
    <message>
        <source>Fallback brush:</source>
        <translation>Ersatzdatei (.brush):</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>Transparency grid size:</source>
        <translation>Größe des Transparenzrasters:</translation>
    </message>
    <message>
        <source>Transparency grid colors:</source>
        <translation>Farben des Transparenzrasters:</translation>
    </message>
    <message>
        <source>Remove color information of fully transparent pixels</source>
        <translation>Farbinformation vollständig transparenter Pixel entfernen</translation>
    </message>
    <message>
        <source>Fills all fully transparent pixels (A: 0) with white. Often improves file size and/or saving time.</source>
        <translation>Füllt alle vollständig transparenten Pixel (A: 0) mit Weiß. Verbessert oft Dateigröße und/oder Speicherzeit.</translation>
    </message>
    <message>
        <source>Pick Burstline color metadata</source>
        <translation>Farbmetadaten für Burstline aufnehmen</translation>
    </message>
    <message>
        <source>Last images buffer (in MB):</source>
        <translation>Puffer für letzte Bilder (MB):</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>All supported types</source>
        <translation>Alle unterstützten Typen</translation>
    </message>
    <message>
        <source>No RAW images</source>
        <translation>Keine RAW-Bilder</translation>
    </message>
    <message>
        <source>RAW images only</source>
        <translation>Nur RAW-Bilder</translation>
    </message>
    <message>
        <source>Currently a total of %1 MB of %2 MB physical memory are available.
%3 currently uses %4 MB. With a full buffer and the currently
loaded images it would use %5 MB which is %6% of the available memory.</source>
        <translation>Zurzeit sind insgesamt %1 MB von %2 MB physischem Speicher verfügbar.
%3 belegt zurzeit %4 MB. Mit vollem Puffer und den aktuell
geladenen Bildern wären es %5 MB, also %6&#xa0;% des verfügbaren Speichers.</translation>
    </message>
    <message>
        <source>Open Fallback Brush</source>
        <translation>Ersatzdatei (.brush) öffnen</translation>
    </message>
    <message>
        <source>Brush (*.brush)</source>
        <translation>.brush-Dateien (*.brush)</translation>
    </message>
    <message>
        <source>Invalid Selection</source>
        <translation>Ungültige Auswahl</translation>
    </message>
    <message>
        <source>You need to select at least one output format.</source>
        <translation>Wählen Sie mindestens ein Ausgabeformat.</translation>
    </message>
    <message>
        <source>Invalid PNG Compression Setting</source>
        <translation>Ungültige PNG-Kompression</translation>
    </message>
    <message>
        <source>PNG Compression Strength Setting not recognized.
Enter a number between 0 and 9.</source>
        <translation>Die PNG-Kompressionsstufe wurde nicht erkannt.
Geben Sie eine Zahl von 0 bis 9 ein.</translation>
    </message>
    <message>
        <source>Invalid JPEG Quality Setting</source>
        <translation>Ungültige JPEG-Qualität</translation>
    </message>
    <message>
        <source>JPEG Quality Setting not recognized.
Enter a number between 1 and 100.</source>
        <translation>Die JPEG-Qualität wurde nicht erkannt.
Geben Sie eine Zahl von 1 bis 100 ein.</translation>
    </message>
    <message>
        <source>You can optionally reserve a certain amount of memory to keep the most recent images loaded for faster switching between them.
The memory is an upper limit and not immediately reserved. Also only up to 95% of physical memory will be used.</source>
        <translation>Sie können Arbeitsspeicher reservieren, um die zuletzt geladenen Bilder für einen schnelleren Wechsel vorzuhalten.
Der Wert ist eine Obergrenze und wird nicht sofort belegt. Es werden höchstens 95&#xa0;% des physischen Speichers verwendet.</translation>
    </message>
</context>
<context>
    <name>scene_image</name>
    <message>
        <source>No background
image loaded.</source>
        <translation>Kein Hintergrund
geladen.</translation>
    </message>
</context>
<context>
    <name>widget_thumbnail</name>
    <message>
        <source>Load this photo and mask combination.</source>
        <translation>Dieses Paar aus Foto und Maske laden.</translation>
    </message>
</context>
</TS>
