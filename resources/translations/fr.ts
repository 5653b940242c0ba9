<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>MainWindow</name>
    <message>
        <source>&lt;div style=&quot;margin:2em;&quot;&gt;&lt;h1&gt;Halvern Changelog&lt;/h1&gt;&lt;h3&gt;2.6.7&lt;/h3&gt;&lt;ul&gt;&lt;li&gt;Runs on Linux with Qt 5.15.&lt;/li&gt;&lt;li&gt;The interface speaks English, German and French; the help pages are in English and German.&lt;/li&gt;&lt;li&gt;Themes keep a background image together with a lookup table.&lt;/li&gt;&lt;li&gt;The application log (Ctrl+Shift+L) shows every message of the program, filters them and saves them to a file on the desktop for support.&lt;/li&gt;&lt;li&gt;The help page opens in the browser from a folder of your own.&lt;/li&gt;&lt;li&gt;The library information names the Qt version the program runs with.&lt;/li&gt;&lt;/ul&gt;&lt;/div&gt;</source>
        <translation>&lt;div style=&quot;margin:2em;&quot;&gt;&lt;h1&gt;Halvern – Historique des versions&lt;/h1&gt;&lt;h3&gt;2.6.7&lt;/h3&gt;&lt;ul&gt;&lt;li&gt;Fonctionne sous Linux avec Qt 5.15.&lt;/li&gt;&lt;li&gt;L&apos;interface parle anglais, allemand et français&#xa0;; les pages d&apos;aide existent en anglais et en allemand.&lt;/li&gt;&lt;li&gt;Les thèmes associent une image d&apos;arrière-plan à une table de correspondance.&lt;/li&gt;&lt;li&gt;Le journal de l&apos;application (Ctrl+Maj+L) affiche tous les messages du programme, les filtre et les enregistre dans un fichier sur le bureau pour le support.&lt;/li&gt;&lt;li&gt;La page d&apos;aide s&apos;ouvre dans le navigateur depuis un dossier qui vous est propre.&lt;/li&gt;&lt;li&gt;Les informations sur les bibliothèques indiquent la version de Qt avec laquelle le programme fonctionne.&lt;/li&gt;&lt;/ul&gt;&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Changelog</source>
        <translation>Historique des versions</translation>
    </message>
    <message>
        <source>Save current image?</source>
        <translation>Enregistrer l&apos;image actuelle&#xa0;?</translation>
    </message>
    <message>
        <source>You have activated the &quot;auto save&quot; function and the current image was not saved so far.
Do you want to save it before closing Halvern?</source>
        <translation>Vous avez activé la fonction «&#xa0;Enregistrement auto&#xa0;» et l&apos;image actuelle n&apos;a pas encore été enregistrée.
Voulez-vous l&apos;enregistrer avant de fermer Halvern&#xa0;?</translation>
    </message>
    <message>
        <source>Reset all values to their defaults</source>
        <translation>Rétablir toutes les valeurs par défaut</translation>
    </message>
    <message>
        <source>Open the settings dialog</source>
        <translation>Ouvrir les réglages</translation>
    </message>
    <message>
        <source>Show information about the application</source>
        <translation>Afficher les informations sur l&apos;application</translation>
    </message>
    <message>
        <source>Show documentation, shortcuts and usage information</source>
        <translation>Afficher la documentation, les raccourcis clavier et le mode d&apos;emploi</translation>
    </message>
    <message>
        <source>Switch to the photo view</source>
        <translation>Passer à la vue photo</translation>
    </message>
    <message>
        <source>Switch to the mask view</source>
        <translation>Passer à la vue masque</translation>
    </message>
    <message>
        <source>Switch to the background view</source>
        <translation>Passer à la vue arrière-plan</translation>
    </message>
    <message>
        <source>Switch to the composite view</source>
        <translation>Passer à la vue composée</translation>
    </message>
    <message>
        <source>Switch to the output view</source>
        <translation>Passer à la vue de sortie</translation>
    </message>
    <message>
        <source>Delete the current photo and saved image.</source>
        <translation>Supprimer la photo actuelle et l&apos;image enregistrée.</translation>
    </message>
    <message>
        <source>Save this photo</source>
        <translation>Enregistrer cette photo</translation>
    </message>
    <message>
        <source>Process all photos from this folder</source>
        <translation>Traiter toutes les photos de ce dossier</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Arrière-plan</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Masque</translation>
    </message>
    <message>
        <source>Image Manipulations</source>
        <translation>Retouches</translation>
    </message>
    <message>
        <source>Navigator</source>
        <translation>Navigateur</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>Photo</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Thème</translation>
    </message>
    <message>
        <source>Create a new theme from current lookup table (Photo section) and background image</source>
        <translation>Créer un nouveau thème à partir de la table de correspondance actuelle (section Photo) et de l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Delete theme?</source>
        <translation>Supprimer le thème&#xa0;?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete this theme?</source>
        <translation>Voulez-vous vraiment supprimer ce thème&#xa0;?</translation>
    </message>
    <message>
        <source>Startup failed</source>
        <translation>Échec du démarrage</translation>
    </message>
    <message>
        <source>The IPC remote mode failed to start.
Error: %1 (%2)</source>
        <translation>Le mode de commande à distance IPC n&apos;a pas pu démarrer.
Erreur&#xa0;: %1 (%2)</translation>
    </message>
    <message>
        <source>Error: Empty directory: %1</source>
        <translation>Erreur&#xa0;: dossier vide&#xa0;: %1</translation>
    </message>
    <message>
        <source>Can&apos;t step through a directory that is empty or can&apos;t be reached:
&quot;%1&quot;
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Impossible de parcourir un dossier vide ou inaccessible&#xa0;:
«&#xa0;%1&#xa0;»
Existe-t-il encore&#xa0;? Le disque est-il branché / accessible&#xa0;?</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t open %1</source>
        <translation>Erreur&#xa0;: impossible d&apos;ouvrir %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Impossible d&apos;ouvrir&#xa0;: %1
Le fichier existe-t-il encore&#xa0;? Le disque est-il branché / accessible&#xa0;?</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Auto AI Masking Disabled</source>
        <translation>Masque IA automatique désactivé</translation>
    </message>
    <message>
        <source>A lot (&gt;4) of new files have been detected and the automatic AI mask calculation checkbox has been disabled.
You can disable this cost saving feature in the settings.</source>
        <translation>De nombreux (&gt;4) nouveaux fichiers ont été détectés&#xa0;: le calcul automatique du masque IA a été désactivé.
Vous pouvez désactiver cette protection contre les coûts dans les réglages.</translation>
    </message>
    <message>
        <source>Error: Couldn&apos;t step through the background images</source>
        <translation>Erreur&#xa0;: impossible de parcourir les images d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Couldn&apos;t step through the background images. Try reloading a background image.</source>
        <translation>Impossible de parcourir les images d&apos;arrière-plan. Essayez de recharger une image d&apos;arrière-plan.</translation>
    </message>
    <message>
        <source>Halvern saves drawn brushes and some other information in files ending with .brush.
Do you want to remove all .brush files in &quot;%1&quot;?</source>
        <translation>Halvern enregistre les coups de pinceau et quelques autres informations dans des fichiers se terminant par .brush.
Voulez-vous supprimer tous les fichiers .brush de «&#xa0;%1&#xa0;»&#xa0;?</translation>
    </message>
    <message>
        <source>Tintwell saves drawn brushes and some other information in files ending with .brush.
Do you want to remove all .brush files in &quot;%1&quot;?</source>
        <translation>Tintwell enregistre les coups de pinceau et quelques autres informations dans des fichiers se terminant par .brush.
Voulez-vous supprimer tous les fichiers .brush de «&#xa0;%1&#xa0;»&#xa0;?</translation>
    </message>
    <message>
        <source>Delete all brush files?</source>
        <translation>Supprimer tous les fichiers .brush&#xa0;?</translation>
    </message>
    <message>
        <source>There&apos;s no output image which could be saved.
You need to load a photo and a mask in the same size first.</source>
        <translation>Il n&apos;y a aucune image de sortie à enregistrer.
Chargez d&apos;abord une photo et un masque de même taille.</translation>
    </message>
    <message>
        <source>There&apos;s no output image which could be saved.
You need to load a photo first.</source>
        <translation>Il n&apos;y a aucune image de sortie à enregistrer.
Chargez d&apos;abord une photo.</translation>
    </message>
    <message>
        <source>Use current settings or settings from brush files?</source>
        <translation>Utiliser les réglages actuels ou ceux des fichiers .brush&#xa0;?</translation>
    </message>
    <message>
        <source>Do you want to use the current settings for every image or use the brush files with existing settings?</source>
        <translation>Voulez-vous utiliser les réglages actuels pour chaque image ou les fichiers .brush avec leurs réglages enregistrés&#xa0;?</translation>
    </message>
    <message>
        <source>Current settings</source>
        <translation>Réglages actuels</translation>
    </message>
    <message>
        <source>Settings from brush files</source>
        <translation>Réglages des fichiers .brush</translation>
    </message>
    <message>
        <source>Set background to transparent</source>
        <translation>Utiliser un arrière-plan transparent</translation>
    </message>
    <message>
        <source>Set background to white</source>
        <translation>Utiliser un arrière-plan blanc</translation>
    </message>
    <message>
        <source>Set background to black</source>
        <translation>Utiliser un arrière-plan noir</translation>
    </message>
    <message>
        <source>Set background to loaded image</source>
        <translation>Utiliser l&apos;image chargée comme arrière-plan</translation>
    </message>
    <message>
        <source>Load background image</source>
        <translation>Charger une image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Load previous background (alphabetically)</source>
        <translation>Charger l&apos;arrière-plan précédent (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Load next background (alphabetically)</source>
        <translation>Charger l&apos;arrière-plan suivant (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Blur: </source>
        <translation>Flou&#xa0;: </translation>
    </message>
    <message>
        <source>Blur the background image</source>
        <translation>Flouter l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>All Supported Image Files</source>
        <translation>Tous les fichiers d&apos;image pris en charge</translation>
    </message>
    <message>
        <source>Open Background</source>
        <translation>Ouvrir un arrière-plan</translation>
    </message>
    <message>
        <source>The photo and the mask have
different resolutions!</source>
        <translation>La photo et le masque ont
des résolutions différentes&#xa0;!</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Décalage</translation>
    </message>
    <message>
        <source>Load the mask. This is the matching backlit shot of the regular photo.</source>
        <translation>Charger le masque. Il s&apos;agit de la prise de vue en contre-jour correspondant à la photo normale.</translation>
    </message>
    <message>
        <source>Shift mask relative to the regular photo</source>
        <translation>Décaler le masque par rapport à la photo normale</translation>
    </message>
    <message>
        <source>Set keying mode to greenscreen</source>
        <translation>Mode d&apos;incrustation&#xa0;: fond vert</translation>
    </message>
    <message>
        <source>Set keying mode to bluescreen</source>
        <translation>Mode d&apos;incrustation&#xa0;: fond bleu</translation>
    </message>
    <message>
        <source>Set keying mode to redscreen</source>
        <translation>Mode d&apos;incrustation&#xa0;: fond rouge</translation>
    </message>
    <message>
        <source>Recover Colors</source>
        <translation>Récupérer couleurs</translation>
    </message>
    <message>
        <source>Desaturate Key</source>
        <translation>Désaturer la clé</translation>
    </message>
    <message>
        <source>Remove the color spill on the subject by recovering its original colors</source>
        <translation>Supprimer le débordement de couleur sur le sujet en récupérant ses couleurs d&apos;origine</translation>
    </message>
    <message>
        <source>Remove the color spill on the subject by desaturating the keying color</source>
        <translation>Supprimer le débordement de couleur sur le sujet en désaturant la couleur clé</translation>
    </message>
    <message>
        <source>Creates a LUT out of the black and white point optimizer, recover colors
and desaturate key settings and the loaded LUT.</source>
        <translation>Crée une LUT à partir de l&apos;optimiseur des points noir et blanc, des réglages «&#xa0;Récupérer couleurs&#xa0;»
et «&#xa0;Désaturer la clé&#xa0;» et de la LUT chargée.</translation>
    </message>
    <message>
        <source>Calculate Mask</source>
        <translation>Calculer le masque</translation>
    </message>
    <message>
        <source>Creates a mask with AI based on the input image.</source>
        <translation>Crée un masque par IA à partir de l&apos;image chargée.</translation>
    </message>
    <message>
        <source>Auto Calculate</source>
        <translation>Calcul auto</translation>
    </message>
    <message>
        <source>Always calculates an AI mask when an image is loaded.</source>
        <translation>Calcule un masque IA à chaque chargement d&apos;image.</translation>
    </message>
    <message>
        <source>Calculate All in Folder</source>
        <translation>Calculer tout le dossier</translation>
    </message>
    <message>
        <source>Creates a mask with AI based on the input image for every image
in the current folder that doesn&apos;t already have an AI mask.
While the folder is being processed, you can abort the process
and it will stop after the current image.</source>
        <translation>Crée par IA un masque pour chaque image du dossier actuel
qui n&apos;a pas encore de masque IA.
Vous pouvez interrompre le traitement du dossier&#xa0;;
il s&apos;arrête alors après l&apos;image en cours.</translation>
    </message>
    <message>
        <source>Auto Optimize</source>
        <translation>Optimisation auto</translation>
    </message>
    <message>
        <source>Optimize the mask by automatically adjusting the black and white points</source>
        <translation>Optimiser le masque en réglant automatiquement les points noir et blanc</translation>
    </message>
    <message>
        <source>Shrink Mask</source>
        <translation>Rogner le masque</translation>
    </message>
    <message>
        <source>Crop the photo by treating all pixels outside the red rectangle as fully transparent.
The cropping area can be adjusted by dragging the rectangle borders in the viewport.</source>
        <translation>Rogne la photo&#xa0;: tous les pixels hors du rectangle rouge deviennent entièrement transparents.
La zone se règle en faisant glisser les bords du rectangle dans la vue.</translation>
    </message>
    <message>
        <source>Aspect Ratio:</source>
        <translation>Proportions&#xa0;:</translation>
    </message>
    <message>
        <source>Sets and keeps the shrink rect size at this specified aspect ratio.</source>
        <translation>Règle le rectangle de «&#xa0;Rogner le masque&#xa0;» sur ces proportions et les conserve.</translation>
    </message>
    <message>
        <source>Reset the mask shift to 0</source>
        <translation>Remettre le décalage du masque à 0</translation>
    </message>
    <message>
        <source>Mark parts of the mask as fully transparent. Zoom the viewport for coarser/finer detailed masking.
Hotkey: 1</source>
        <translation>Marquer des parties du masque comme entièrement transparentes. Zoomez dans la vue pour un masquage plus grossier/plus fin.
Raccourci&#xa0;: 1</translation>
    </message>
    <message>
        <source>Mark parts of the mask as fully opaque. Zoom the viewport for coarser/finer detailed masking.
Hotkey: 2</source>
        <translation>Marquer des parties du masque comme entièrement opaques. Zoomez dans la vue pour un masquage plus grossier/plus fin.
Raccourci&#xa0;: 2</translation>
    </message>
    <message>
        <source>Erase manual mask markings. Zoom the viewport for coarser/finer detailed erasing.
Hotkey: 3</source>
        <translation>Effacer les marquages manuels du masque. Zoomez dans la vue pour un effacement plus grossier/plus fin.
Raccourci&#xa0;: 3</translation>
    </message>
    <message>
        <source>Copy manual mask markings</source>
        <translation>Copier les marquages manuels du masque</translation>
    </message>
    <message>
        <source>Paste manual mask markings</source>
        <translation>Coller les marquages manuels du masque</translation>
    </message>
    <message>
        <source>Highlight manual mask markings</source>
        <translation>Mettre en évidence les marquages manuels du masque</translation>
    </message>
    <message>
        <source>Clear manual mask markings</source>
        <translation>Supprimer les marquages manuels du masque</translation>
    </message>
    <message>
        <source>Highlight pixels which are not fully transparent or opaque.
If black and white points are adjusted correctly only the border between background and subject as well as semi transparent parts of the subject (e.g. glass) should be highlighted.</source>
        <translation>Mettre en évidence les pixels ni entièrement transparents ni entièrement opaques.
Si les points noir et blanc sont bien réglés, seuls le bord entre l&apos;arrière-plan et le sujet ainsi que les parties semi-transparentes du sujet (p.&#xa0;ex. le verre) devraient être mis en évidence.</translation>
    </message>
    <message>
        <source>Makes the brush fade more smoothly. The value is in pixel width from edge.
If the pen and the label here are colored red, the pen is too small to draw the desired smoothness.
Zoom out to draw with a bigger pen that can have such a big smoothness.</source>
        <translation>Adoucit le fondu du pinceau. La valeur est une largeur en pixels depuis le bord.
Si le pinceau et ce libellé sont colorés en rouge, le pinceau est trop petit pour la douceur souhaitée.
Dézoomez pour peindre avec un pinceau plus grand, capable d&apos;une telle douceur.</translation>
    </message>
    <message>
        <source>Brush smoothness:</source>
        <translation>Douceur du pinceau&#xa0;:</translation>
    </message>
    <message>
        <source>Masks small groups of pixels to be fully transparent or opaque depending on whether they are inside or outside the subject. Pixel groups up to this size will be removed.</source>
        <translation>Rend les petits groupes de pixels entièrement transparents ou opaques selon qu&apos;ils sont à l&apos;intérieur ou à l&apos;extérieur du sujet. Les groupes de pixels jusqu&apos;à cette taille sont supprimés.</translation>
    </message>
    <message>
        <source>Dust remover:</source>
        <translation>Retrait des taches&#xa0;:</translation>
    </message>
    <message>
        <source>Hole remover:</source>
        <translation>Bouchage des trous&#xa0;:</translation>
    </message>
    <message>
        <source>Increases the size of the mask / transparent areas. Can be used to remove unwanted artifacts at the edges.</source>
        <translation>Agrandit le masque / les zones transparentes. Permet de supprimer des artefacts indésirables sur les bords.</translation>
    </message>
    <message>
        <source>Mask enlarge:</source>
        <translation>Élargir le masque&#xa0;:</translation>
    </message>
    <message>
        <source>Blurs the mask. Can be used to smooth sharp edges.</source>
        <translation>Adoucit le masque. Permet de lisser les bords trop nets.</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Intérieur</translation>
    </message>
    <message>
        <source>Activates the alternate blur mode which only blurs towards opaque areas.
Useful to smooth out the edge without making fully transparent pixels semi transparent again.</source>
        <translation>Active le flou alternatif, qui ne floute que vers les zones opaques.
Utile pour lisser le bord sans rendre à nouveau semi-transparents les pixels entièrement transparents.</translation>
    </message>
    <message>
        <source>Mask blur:</source>
        <translation>Flou du masque&#xa0;:</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Veuillez patienter...</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Interrompre</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Rotation&#xa0;:</translation>
    </message>
    <message>
        <source>Rotate the image.
You can also hold the alt key in the view and rotate by moving the mouse while holding a mouse button.</source>
        <translation>Faire pivoter l&apos;image.
Vous pouvez aussi maintenir la touche Alt dans la vue et faire pivoter en déplaçant la souris, un bouton enfoncé.</translation>
    </message>
    <message>
        <source>Interpolated pixels</source>
        <translation>Pixels interpolés</translation>
    </message>
    <message>
        <source>Use bilinear interpolation when rotating instead of nearest neighbor (no interpolation).</source>
        <translation>Utiliser l&apos;interpolation bilinéaire lors de la rotation au lieu du plus proche voisin (sans interpolation).</translation>
    </message>
    <message>
        <source>auto correct</source>
        <translation>correction auto</translation>
    </message>
    <message>
        <source>Tries to automatically detect the rotation of the object and correct it.
Works best with symmetrical objects like bottles.</source>
        <translation>Tente de détecter automatiquement la rotation de l&apos;objet et de la corriger.
Fonctionne au mieux avec des objets symétriques comme des bouteilles.</translation>
    </message>
    <message>
        <source>Rotation Mode</source>
        <translation>Mode rotation</translation>
    </message>
    <message>
        <source>You can rotate the image by clicking and dragging your mouse in the view when this mode is active.
The angle depends on the angular change seen from the view center.
Hotkey: R</source>
        <translation>Dans ce mode, vous faites pivoter l&apos;image en cliquant et en faisant glisser la souris dans la vue.
L&apos;angle suit la variation d&apos;angle vue depuis le centre de la vue.
Raccourci&#xa0;: R</translation>
    </message>
    <message>
        <source>Alignment Mode</source>
        <translation>Mode alignement</translation>
    </message>
    <message>
        <source>Allows to align (rotate) the image with a vertical or horizontal element in the image.
Click on a starting and an end point.
Hotkey: T</source>
        <translation>Permet d&apos;aligner (faire pivoter) l&apos;image sur un élément vertical ou horizontal de l&apos;image.
Cliquez sur un point de départ et un point d&apos;arrivée.
Raccourci&#xa0;: T</translation>
    </message>
    <message>
        <source>Artificial Shadow</source>
        <translation>Ombre artificielle</translation>
    </message>
    <message>
        <source>Shadow Intensity:</source>
        <translation>Intensité de l&apos;ombre&#xa0;:</translation>
    </message>
    <message>
        <source>Shadow Blur:</source>
        <translation>Flou de l&apos;ombre&#xa0;:</translation>
    </message>
    <message>
        <source>Mask Vertical Offset:</source>
        <translation>Décalage vertical du masque&#xa0;:</translation>
    </message>
    <message>
        <source>Change the background brightness of the viewport</source>
        <translation>Modifier la luminosité du fond de la vue</translation>
    </message>
    <message>
        <source>Open the external view.
The external view is a window that mirrors the viewport. It can be used e.g. to display a preview to the customer.</source>
        <translation>Ouvrir la vue externe.
La vue externe est une fenêtre qui reproduit la vue, p.&#xa0;ex. pour montrer un aperçu au client.</translation>
    </message>
    <message>
        <source>Pick a color for use in Burstline. Left click to pick, press Escape to abort.</source>
        <translation>Prélever une couleur pour Burstline. Clic gauche pour prélever, Échap pour annuler.</translation>
    </message>
    <message>
        <source>Change the viewport zoom level to the selected percentage</source>
        <translation>Régler le zoom de la vue sur le pourcentage choisi</translation>
    </message>
    <message>
        <source>Set the viewport zoom level to 100%
(each image pixel has the size of a screen pixel, &quot;1:1&quot;)</source>
        <translation>Régler le zoom de la vue sur 100&#xa0;%
(chaque pixel de l&apos;image a la taille d&apos;un pixel de l&apos;écran, «&#xa0;1:1&#xa0;»)</translation>
    </message>
    <message>
        <source>Fit</source>
        <comment>Button in Navigator panel</comment>
        <translation>Ajuster</translation>
    </message>
    <message>
        <source>Fix the image into the viewport</source>
        <translation>Ajuster l&apos;image à la vue</translation>
    </message>
    <message>
        <source>Move to change the viewport zoom level</source>
        <translation>Faire glisser pour changer le zoom de la vue</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Échelle</translation>
    </message>
    <message>
        <source>Load a photo. This is the photo taken with a regular lighting setup.</source>
        <translation>Charger une photo. Il s&apos;agit de la prise de vue avec l&apos;éclairage normal.</translation>
    </message>
    <message>
        <source>Load previous photo with regular lighting (alphabetically)</source>
        <translation>Charger la photo précédente avec l&apos;éclairage normal (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Load previous photo (alphabetically)</source>
        <translation>Charger la photo précédente (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Load next photo (alphabetically)</source>
        <translation>Charger la photo suivante (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Load next photo with regular lighting (alphabetically)</source>
        <translation>Charger la photo suivante avec l&apos;éclairage normal (ordre alphabétique)</translation>
    </message>
    <message>
        <source>Shift foreground image relative to the background image</source>
        <translation>Décaler l&apos;image de premier plan par rapport à l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Fit the foreground image into the background image</source>
        <translation>Ajuster l&apos;image de premier plan à l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Detect Newcomer</source>
        <translation>Détecter les nouvelles prises</translation>
    </message>
    <message>
        <source>Automatically load new image and mask when they appear in the folder of the currently loaded photo.
All current settings will be transferred to the new images.</source>
        <translation>Charger automatiquement la nouvelle image et le nouveau masque dès qu&apos;ils apparaissent dans le dossier de la photo chargée.
Tous les réglages actuels sont repris pour les nouvelles images.</translation>
    </message>
    <message>
        <source>Automatically open new images when they appear in the folder of the currently loaded photo.
All current settings will be transferred to the new photo.</source>
        <translation>Ouvrir automatiquement les nouvelles images dès qu&apos;elles apparaissent dans le dossier de la photo chargée.
Tous les réglages actuels sont repris pour la nouvelle photo.</translation>
    </message>
    <message>
        <source>Auto Save</source>
        <translation>Enregistrement auto</translation>
    </message>
    <message>
        <source>Automatically save the composite image before loading a new photo</source>
        <translation>Enregistrer automatiquement l&apos;image composée avant de charger une nouvelle photo</translation>
    </message>
    <message>
        <source>Ignore orientation</source>
        <translation>Ignorer l&apos;orientation</translation>
    </message>
    <message>
        <source>Ignore orientation the photo and mask were taken with when loading them.</source>
        <translation>Ignorer au chargement l&apos;orientation de prise de vue de la photo et du masque.</translation>
    </message>
    <message>
        <source>Ignore orientation the photo was taken with when loading it.</source>
        <translation>Ignorer au chargement l&apos;orientation de prise de vue de la photo.</translation>
    </message>
    <message>
        <source>LUT:</source>
        <translation>LUT&#xa0;:</translation>
    </message>
    <message>
        <source>Remove loaded lookup table</source>
        <translation>Retirer la table de correspondance chargée</translation>
    </message>
    <message>
        <source>Enable/Disable loaded lookup table</source>
        <translation>Activer/désactiver la table de correspondance chargée</translation>
    </message>
    <message>
        <source>Scale foreground image relative to the background image</source>
        <translation>Mettre l&apos;image de premier plan à l&apos;échelle par rapport à l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Adjust lookup table intensity</source>
        <translation>Régler l&apos;intensité de la table de correspondance</translation>
    </message>
    <message>
        <source>Select image output directory. All processed images will be saved into this folder.</source>
        <translation>Choisir le dossier de sortie. Toutes les images traitées y seront enregistrées.</translation>
    </message>
    <message>
        <source>Output Size</source>
        <translation>Taille de sortie</translation>
    </message>
    <message>
        <source>Keep original size</source>
        <translation>Conserver la taille d&apos;origine</translation>
    </message>
    <message>
        <source>Save the result in the size of the loaded foreground photo (background mode black, white or transparent) or in the size of the background photo</source>
        <translation>Enregistrer le résultat à la taille de la photo de premier plan chargée (arrière-plan noir, blanc ou transparent) ou à la taille de la photo d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Subject size relative options:</source>
        <translation>Options relatives à la taille du sujet&#xa0;:</translation>
    </message>
    <message>
        <source>Show the subjects bounding box as a turquoise rectangle which snaps to the first pixel which is not fully transparent.
When the background mode is set to black, white or transparent, this area is significant for all Output Size modes but the first.</source>
        <translation>Afficher le cadre englobant du sujet sous forme de rectangle turquoise, aligné sur le premier pixel qui n&apos;est pas entièrement transparent.
Avec un arrière-plan noir, blanc ou transparent, cette zone compte pour tous les modes de taille de sortie sauf le premier.</translation>
    </message>
    <message>
        <source>Use Shrink Mask rectangle instead of automatic
bounding box to determine subject size</source>
        <translation>Rectangle «&#xa0;Rogner le masque&#xa0;» au lieu du
cadre englobant pour la taille du sujet</translation>
    </message>
    <message>
        <source>X:</source>
        <translation>X:</translation>
    </message>
    <message>
        <source>Save the image in a specific size.
When the background mode is black, white or transparent, you can add some space around the cropped subject.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Enregistrer l&apos;image à une taille donnée.
Avec un arrière-plan noir, blanc ou transparent, vous pouvez ajouter de l&apos;espace autour du sujet détouré.
Le bouton au rectangle turquoise affiche le cadre englobant du sujet.</translation>
    </message>
    <message>
        <source>Y:</source>
        <translation>Y:</translation>
    </message>
    <message>
        <source>Select scaling mode.
Fit: Keep aspect ratio of the subjects bounding box and fit it into the specified size as large as possible.
Fill: Same as Fit and fill the canvas with the background color to the specified size.</source>
        <translation>Choisir le mode de mise à l&apos;échelle.
Ajuster&#xa0;: conserver les proportions du cadre englobant du sujet et l&apos;inscrire le plus grand possible dans la taille indiquée.
Remplir&#xa0;: comme Ajuster, puis compléter le canevas avec la couleur d&apos;arrière-plan jusqu&apos;à la taille indiquée.</translation>
    </message>
    <message>
        <source>Fit</source>
        <comment>Mode in Save panel</comment>
        <translation>Ajuster</translation>
    </message>
    <message>
        <source>Fill</source>
        <comment>Mode in Save panel</comment>
        <translation>Remplir</translation>
    </message>
    <message>
        <source>incl. padding:</source>
        <translation>marge&#xa0;:</translation>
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
        <translation>Conserver la taille du sujet</translation>
    </message>
    <message>
        <source>Crop the resulting image to the first pixel which is not fully transparent and add a margin around the subject if needed.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Rogner l&apos;image obtenue jusqu&apos;au premier pixel qui n&apos;est pas entièrement transparent et ajouter si besoin une marge autour du sujet.
Le bouton au rectangle turquoise affiche le cadre englobant du sujet.</translation>
    </message>
    <message>
        <source>plus margin:</source>
        <translation>+ marge&#xa0;:</translation>
    </message>
    <message>
        <source>Keep size, only center subject</source>
        <translation>Conserver la taille, centrer le sujet</translation>
    </message>
    <message>
        <source>Crop the subject and center it in a canvas which has the size of the original image.
The bounding box of the subject can be displayed by the turquoise rectangle button.</source>
        <translation>Détourer le sujet et le centrer sur un canevas de la taille de l&apos;image d&apos;origine.
Le bouton au rectangle turquoise affiche le cadre englobant du sujet.</translation>
    </message>
    <message>
        <source>Open Photo</source>
        <translation>Ouvrir une photo</translation>
    </message>
    <message>
        <source>Open Mask</source>
        <translation>Ouvrir un masque</translation>
    </message>
    <message>
        <source>Open Lookup Table</source>
        <translation>Ouvrir une table de correspondance</translation>
    </message>
    <message>
        <source>LUT Files (*.cube *.3dl *.vglut)</source>
        <translation>Fichiers LUT (*.cube *.3dl *.vglut)</translation>
    </message>
    <message>
        <source>Application language changed</source>
        <translation>Langue de l&apos;application modifiée</translation>
    </message>
    <message>
        <source>The application language has been changed.
The application needs to be restarted to use the new language.</source>
        <translation>La langue de l&apos;application a été modifiée.
L&apos;application doit être redémarrée pour utiliser la nouvelle langue.</translation>
    </message>
    <message>
        <source>Continue working</source>
        <translation>Continuer à travailler</translation>
    </message>
    <message>
        <source>Quit now</source>
        <translation>Quitter maintenant</translation>
    </message>
    <message>
        <source>The border is too big for the image size.
The image width and height values have to be at least twice as high as the border size value.</source>
        <translation>La marge est trop grande pour la taille de l&apos;image.
La largeur et la hauteur de l&apos;image doivent valoir au moins le double de la marge.</translation>
    </message>
    <message>
        <source>There is no image loaded which could be removed.</source>
        <translation>Aucune image chargée ne peut être supprimée.</translation>
    </message>
    <message>
        <source>Delete image?</source>
        <translation>Supprimer l&apos;image&#xa0;?</translation>
    </message>
    <message>
        <source>Do you really want to delete this photo, brush and saved results?</source>
        <translation>Voulez-vous vraiment supprimer cette photo, son fichier .brush et les résultats enregistrés&#xa0;?</translation>
    </message>
    <message>
        <source>Some files could not be removed:
%1</source>
        <translation>Certains fichiers n&apos;ont pas pu être supprimés&#xa0;:
%1</translation>
    </message>
    <message>
        <source>These files were not removed: the files under these names are not the ones this subject was loaded from (their folder or the files were replaced since):
%1</source>
        <translation>Ces fichiers n&apos;ont pas été supprimés : les fichiers portant ces noms ne sont pas ceux à partir desquels ce sujet a été chargé (leur dossier ou les fichiers ont été remplacés depuis) :
%1</translation>
    </message>
    <message>
        <source>Can&apos;t save at:
&quot;%1&quot;
Is the dir writeable and reachable? Is the drive plugged in / reachable?</source>
        <translation>Impossible d&apos;enregistrer dans&#xa0;:
«&#xa0;%1&#xa0;»
Le dossier est-il accessible en écriture&#xa0;? Le disque est-il branché / accessible&#xa0;?</translation>
    </message>
    <message>
        <source>Error: Saving failed at: %1</source>
        <translation>Erreur&#xa0;: échec de l&apos;enregistrement dans&#xa0;: %1</translation>
    </message>
    <message>
        <source>Not enough memory for an image of this size.</source>
        <translation>Mémoire insuffisante pour une image de cette taille.</translation>
    </message>
    <message>
        <source>The file is the loaded photo or mask.</source>
        <translation>Ce fichier est la photo ou le masque chargé.</translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation>Enregistrer l&apos;image</translation>
    </message>
    <message>
        <source>Saving failed: %1</source>
        <translation>Échec de l&apos;enregistrement&#xa0;: %1</translation>
    </message>
    <message>
        <source>Can&apos;t save:
&quot;%1&quot;
Is the dir writeable and reachable? Is the drive plugged in / reachable?</source>
        <translation>Impossible d&apos;enregistrer&#xa0;:
«&#xa0;%1&#xa0;»
Le dossier est-il accessible en écriture&#xa0;? Le disque est-il branché / accessible&#xa0;?</translation>
    </message>
    <message>
        <source>choose directory to save images to</source>
        <translation>Choisir le dossier d&apos;enregistrement des images</translation>
    </message>
    <message>
        <source>IPC command failed.</source>
        <translation>Échec de la commande IPC.</translation>
    </message>
    <message>
        <source>Metadata variable not found.</source>
        <translation>Variable de métadonnées introuvable.</translation>
    </message>
    <message>
        <source>Metadata variable not compatible.</source>
        <translation>Variable de métadonnées incompatible.</translation>
    </message>
    <message>
        <source>Unknown error (%1).</source>
        <translation>Erreur inconnue (%1).</translation>
    </message>
    <message>
        <source>Can&apos;t set metadata</source>
        <translation>Impossible de définir les métadonnées</translation>
    </message>
    <message>
        <source>Can&apos;t set metadata variable:
%1

Please make sure you have selected a valid color variable in the settings dialog.</source>
        <translation>Impossible de définir la variable de métadonnées&#xa0;:
%1

Vérifiez qu&apos;une variable de couleur valide est choisie dans les réglages.</translation>
    </message>
    <message>
        <source>Error: Empty / non-existing folder: %1</source>
        <translation>Erreur&#xa0;: dossier vide / inexistant&#xa0;: %1</translation>
    </message>
    <message>
        <source>This folder is empty or could not be opened:
%1
Does it still exist? Is the drive plugged in / reachable?</source>
        <translation>Ce dossier est vide ou n&apos;a pas pu être ouvert&#xa0;:
%1
Existe-t-il encore&#xa0;? Le disque est-il branché / accessible&#xa0;?</translation>
    </message>
    <message>
        <source>Error while getting AI mask</source>
        <translation>Erreur lors de l&apos;obtention du masque IA</translation>
    </message>
    <message>
        <source>Error while getting AI mask: </source>
        <translation>Erreur lors de l&apos;obtention du masque IA&#xa0;: </translation>
    </message>
    <message>
        <source>Export LUT</source>
        <translation>Exporter la LUT</translation>
    </message>
    <message>
        <source>Couldn&apos;t compute the LUT for %1.
Is a photo loaded?</source>
        <translation>Impossible de calculer la LUT pour %1.
Une photo est-elle chargée&#xa0;?</translation>
    </message>
    <message>
        <source>Couldn&apos;t save the LUT to %1.</source>
        <translation>Impossible d&apos;enregistrer la LUT dans %1.</translation>
    </message>
    <message>
        <source>Not enough memory to export the LUT to %1.</source>
        <translation>Mémoire insuffisante pour exporter la LUT vers %1.</translation>
    </message>
    <message>
        <source>Keep original size (%1x%2 - aspect ratio: %3:%4)</source>
        <translation>Conserver la taille d&apos;origine (%1x%2 – proportions %3:%4)</translation>
    </message>
    <message>
        <source>Load a lookup table which will be applied to the foreground image</source>
        <translation>Charger une table de correspondance qui sera appliquée à l&apos;image de premier plan</translation>
    </message>
    <message>
        <source>No themes yet. &quot;+&quot; keeps the current lookup table and background image as a theme.</source>
        <translation>Aucun thème pour l&apos;instant. «&#xa0;+&#xa0;» enregistre la table de correspondance actuelle et l&apos;image d&apos;arrière-plan comme thème.</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
It is %2 x %3 pixels (%4 megapixels), more than this computer can work on (at most %5 megapixels).</source>
        <translation>Impossible d&apos;ouvrir&#xa0;: %1
L&apos;image fait %2 x %3 pixels (%4 mégapixels), plus que cet ordinateur ne peut traiter (au plus %5 mégapixels).</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
There was not enough memory to work on it.</source>
        <translation>Impossible d&apos;ouvrir&#xa0;: %1
Il n&apos;y avait pas assez de mémoire pour la traiter.</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
It is %2 x %3 pixels (%4 megapixels); there was not enough memory to work on it.</source>
        <translation>Impossible d&apos;ouvrir&#xa0;: %1
L&apos;image fait %2 x %3 pixels (%4 mégapixels)&#xa0;; il n&apos;y avait pas assez de mémoire pour la traiter.</translation>
    </message>
    <message>
        <source>Couldn&apos;t open: %1
Its name is not UTF-8 text, the encoding this program reads file names in (an old card reader or network share may have written it); the bytes it cannot read are shown as \xHH. Rename the file to open it.</source>
        <translation>Impossible d&apos;ouvrir&#xa0;: %1
Son nom n&apos;est pas un texte UTF-8, le codage dans lequel ce programme lit les noms de fichiers (un ancien lecteur de cartes ou un partage réseau l&apos;a peut-être écrit ainsi)&#xa0;; les octets qu&apos;il ne peut pas lire sont affichés sous la forme \xHH. Renommez le fichier pour l&apos;ouvrir.</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>... et %1 de plus</translation>
    </message>
    <message>
        <source>Error: Unreadable file names</source>
        <translation>Erreur&#xa0;: noms de fichiers illisibles</translation>
    </message>
    <message>
        <source>Couldn&apos;t open these files:
%1
Their names are not UTF-8 text, the encoding this program reads file names in (an old card reader or network share may have written them); the bytes it cannot read are shown as \xHH. Rename the files to open them.</source>
        <translation>Impossible d&apos;ouvrir ces fichiers&#xa0;:
%1
Leurs noms ne sont pas du texte UTF-8, le codage dans lequel ce programme lit les noms de fichiers (un ancien lecteur de cartes ou un partage réseau les a peut-être écrits ainsi)&#xa0;; les octets qu&apos;il ne peut pas lire sont affichés sous la forme \xHH. Renommez les fichiers pour les ouvrir.</translation>
    </message>
    <message>
        <source>The brush strokes and settings of this picture could not be saved in its side file:
&quot;%1&quot;
%2
The file on the drive holds what it held before.</source>
        <translation>Les coups de pinceau et les réglages de cette image n&apos;ont pas pu être enregistrés dans son fichier annexe&#xa0;:
«&#xa0;%1&#xa0;»
%2
Le fichier sur le disque garde son contenu précédent.</translation>
    </message>
    <message>
        <source>Error: Side file not written</source>
        <translation>Erreur&#xa0;: fichier annexe non écrit</translation>
    </message>
    <message>
        <source>The file or its folder cannot be written.</source>
        <translation>Impossible d&apos;écrire dans le fichier ou son dossier.</translation>
    </message>
    <message>
        <source>Settings not saved</source>
        <translation>Paramètres non enregistrés</translation>
    </message>
    <message>
        <source>The settings could not be saved to
&quot;%1&quot;:
%2
The file keeps the settings saved before.</source>
        <translation>Impossible d&apos;enregistrer les paramètres dans
«&#xa0;%1&#xa0;»&#xa0;:
%2
Le fichier conserve les paramètres enregistrés auparavant.</translation>
    </message>
    <message>
        <source>It cannot be written to %1.</source>
        <translation>Impossible de l&apos;écrire dans %1.</translation>
    </message>
    <message>
        <source>The folder export saved %1 subject(s); %2 could not be saved.</source>
        <translation>L&apos;export du dossier a enregistré %1 sujet(s)&#xa0;; %2 n&apos;ont pas pu être enregistré(s).</translation>
    </message>
    <message>
        <source>Folder export</source>
        <translation>Export du dossier</translation>
    </message>
    <message>
        <source>Can&apos;t save at:
&quot;%1&quot;
The name of the file is too long for this drive. Shorten the name of the photo or of the output file.</source>
        <translation>Impossible d&apos;enregistrer dans&#xa0;:
«&#xa0;%1&#xa0;»
Le nom du fichier est trop long pour ce disque. Raccourcissez le nom de la photo ou du fichier de sortie.</translation>
    </message>
    <message>
        <source>The text written does not read back as it was meant.</source>
        <translation>Le texte écrit ne se relit pas tel qu&apos;il devait être.</translation>
    </message>
    <message>
        <source>The file could not be read.</source>
        <translation>Le fichier n&apos;a pas pu être lu.</translation>
    </message>
    <message>
        <source>The new file could not take the old one&apos;s place.</source>
        <translation>Le nouveau fichier n&apos;a pas pu prendre la place de l&apos;ancien.</translation>
    </message>
    <message>
        <source>The text written could not be read back.</source>
        <translation>Le texte écrit n&apos;a pas pu être relu.</translation>
    </message>
    <message>
        <source>No partner can be told for these shots; they are passed over:
%1</source>
        <translation>Aucun partenaire ne peut être attribué à ces prises&#xa0;; elles sont sautées&#xa0;:
%1</translation>
    </message>
    <message>
        <source>%1: %2; not exported.</source>
        <translation>%1&#xa0;: %2&#xa0;; non exporté.</translation>
    </message>
    <message>
        <source>no partner could be told for this shot in its folder</source>
        <translation>aucun partenaire n&apos;a pu être attribué à cette prise dans son dossier</translation>
    </message>
    <message>
        <source>no mask shot could be told for this photo</source>
        <translation>aucune prise de masque n&apos;a pu être attribuée à cette photo</translation>
    </message>
    <message>
        <source>no photo could be told for this mask shot</source>
        <translation>aucune photo n&apos;a pu être attribuée à cette prise de masque</translation>
    </message>
    <message>
        <source>%1: the export stopped before it was saved; not exported.</source>
        <translation>%1&#xa0;: l&apos;export s&apos;est arrêté avant l&apos;enregistrement&#xa0;; non exporté.</translation>
    </message>
    <message>
        <source>the export stopped before it</source>
        <translation>l&apos;export s&apos;est arrêté avant de l&apos;atteindre</translation>
    </message>
    <message>
        <source>%1 shot(s) were not exported.</source>
        <translation>%1 prise(s) non exportée(s).</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>et %1 de plus</translation>
    </message>
    <message>
        <source>The log names every subject that was not saved or not exported.</source>
        <translation>Le journal indique chaque sujet qui n&apos;a pas été enregistré ou n&apos;a pas été exporté.</translation>
    </message>
    <message>
        <source>the program closed before the export reached it</source>
        <translation>le programme s&apos;est fermé avant que l&apos;export ne l&apos;atteigne</translation>
    </message>
    <message>
        <source>%1: the export was cancelled before it was saved; not exported.</source>
        <translation>%1&#xa0;: l&apos;export a été annulé avant l&apos;enregistrement&#xa0;; non exporté.</translation>
    </message>
    <message>
        <source>the export was cancelled before it</source>
        <translation>l&apos;export a été annulé avant de l&apos;atteindre</translation>
    </message>
    <message>
        <source>the export stopped (%1)</source>
        <translation>l&apos;export s&apos;est arrêté (%1)</translation>
    </message>
    <message>
        <source>the folder %1 could not be reached; the export stopped before it</source>
        <translation>le dossier %1 était inaccessible&#xa0;; l&apos;export s&apos;est arrêté avant de l&apos;atteindre</translation>
    </message>
    <message>
        <source>gone before the export reached it</source>
        <translation>disparu avant que l&apos;export ne l&apos;atteigne</translation>
    </message>
    <message>
        <source>replaced by another file since the export started</source>
        <translation>remplacé par un autre fichier depuis le début de l&apos;export</translation>
    </message>
    <message>
        <source>its mask shot %1 went away before the export reached it</source>
        <translation>sa prise de masque %1 a disparu avant que l&apos;export ne l&apos;atteigne</translation>
    </message>
    <message>
        <source>its mask shot %1 was replaced by another file since the export started</source>
        <translation>sa prise de masque %1 a été remplacée par un autre fichier depuis le début de l&apos;export</translation>
    </message>
    <message>
        <source>it could not be loaded (the log says why)</source>
        <translation>il n&apos;a pas pu être chargé (le journal indique pourquoi)</translation>
    </message>
    <message>
        <source>No photo is left in &quot;%1&quot;: the window is left without a subject.</source>
        <translation>Il ne reste aucune photo dans «&#xa0;%1&#xa0;»&#xa0;: la fenêtre reste sans sujet.</translation>
    </message>
    <message>
        <source>No photo left in &quot;%1&quot; has a mask shot that can be told as its own: the window is left without a subject.</source>
        <translation>Aucune des photos restant dans «&#xa0;%1&#xa0;» n&apos;a de prise de masque que l&apos;on puisse lui attribuer&#xa0;: la fenêtre reste sans sujet.</translation>
    </message>
    <message numerus="yes">
        <source>and %n more (the log names them all)</source>
        <translation>
            <numerusform>et %n de plus (le journal les nomme toutes)</numerusform>
            <numerusform>et %n de plus (le journal les nomme toutes)</numerusform>
        </translation>
    </message>
    <message>
        <source>No partner can be told for these shots:
%1</source>
        <translation>Aucun partenaire ne peut être établi pour ces prises :
%1</translation>
    </message>
    <message>
        <source>No step: no photo here has a mask shot that can be told as its own.</source>
        <translation>Aucun pas : aucune photo ici n’a de prise de masque qui soit sûrement la sienne.</translation>
    </message>
    <message>
        <source>No step: the subject shown is the only one that can be told here.</source>
        <translation>Aucun pas : le sujet affiché est le seul qui puisse être établi ici.</translation>
    </message>
    <message>
        <source>No step: the mask shot folder &quot;%1&quot; holds no shot.</source>
        <translation>Aucun pas : le dossier des masques &quot;%1&quot; ne contient aucune prise.</translation>
    </message>
    <message>
        <source>Another program is writing the file just now; the settings are written once it is done.</source>
        <translation>Un autre programme écrit le fichier en ce moment ; les réglages seront écrits dès qu’il aura fini.</translation>
    </message>
    <message>
        <source>It is a link.</source>
        <translation>C’est un lien.</translation>
    </message>
    <message>
        <source>The strokes and settings of &quot;%1&quot; were not written to its side file: %2.

Written there they would belong to a picture they were not made on. Keep them in a side file of their own beside it, as &quot;%3&quot;?</source>
        <translation>Les traits et réglages de &quot;%1&quot; n’ont pas été écrits dans son fichier annexe : %2.

Écrits là, ils appartiendraient à une image sur laquelle ils n’ont pas été faits. Les garder dans un fichier annexe à part, à côté, sous le nom &quot;%3&quot; ?</translation>
    </message>
    <message>
        <source>Strokes not written</source>
        <translation>Traits non écrits</translation>
    </message>
    <message>
        <source>Keep beside it</source>
        <translation>Garder à côté</translation>
    </message>
    <message>
        <source>Discard them</source>
        <translation>Les abandonner</translation>
    </message>
    <message>
        <source>Keep elsewhere...</source>
        <translation>Garder ailleurs...</translation>
    </message>
    <message>
        <source>Keep the strokes</source>
        <translation>Garder les traits</translation>
    </message>
    <message>
        <source>Side files (*.brush)</source>
        <translation>Fichiers annexes (*.brush)</translation>
    </message>
    <message>
        <source>The export folder %1 cannot be reached: %2.</source>
        <translation>Le dossier d&apos;export %1 est inaccessible&#xa0;: %2.</translation>
    </message>
    <message>
        <source>The export folder %1 is not the folder it was when the saving began: it was renamed away or deleted, or its drive unmounted, and another folder has its name now.</source>
        <translation>Le dossier d&apos;export %1 n&apos;est plus celui du début de l&apos;enregistrement&#xa0;: il a été renommé ou supprimé, ou son disque démonté, et un autre dossier porte maintenant son nom.</translation>
    </message>
    <message>
        <source>the export folder %1 could not be reached; the export stopped before it</source>
        <translation>le dossier d&apos;export %1 était inaccessible&#xa0;; l&apos;export s&apos;est arrêté avant de l&apos;atteindre</translation>
    </message>
    <message>
        <source>%1: not saved.</source>
        <translation>%1&#xa0;: non enregistrée.</translation>
    </message>
    <message>
        <source>The drive of the export folder %1 is not mounted: nothing is written on the mount point in its place.</source>
        <translation>Le disque du dossier d&apos;export %1 n&apos;est pas monté&#xa0;: rien n&apos;est écrit sur le point de montage à sa place.</translation>
    </message>
    <message>
        <source>Its lock file %1 cannot be used: %2</source>
        <translation>Son fichier de verrou %1 ne peut pas être utilisé : %2</translation>
    </message>
    <message>
        <source>Settings not saved yet</source>
        <translation>Paramètres pas encore enregistrés</translation>
    </message>
    <message>
        <source>Another program is writing the settings file
&quot;%1&quot;
just now. The settings hold for this run and are written to it once that program is done.</source>
        <translation>Un autre programme écrit en ce moment le fichier de paramètres
&quot;%1&quot;.
Les paramètres valent pour cette session et y seront écrits dès que ce programme aura terminé.</translation>
    </message>
    <message>
        <source>It was no regular file when it was read.</source>
        <translation>Ce n&apos;était pas un fichier ordinaire lors de sa lecture.</translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>Apply theme (loads lookup table and background image)</source>
        <translation>Appliquer le thème (charge la table de correspondance et l&apos;image d&apos;arrière-plan)</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Update theme with current lookup table (Photo section) and background image</source>
        <translation>Mettre à jour le thème avec la table de correspondance actuelle (section Photo) et l&apos;image d&apos;arrière-plan</translation>
    </message>
    <message>
        <source>Delete theme</source>
        <translation>Supprimer le thème</translation>
    </message>
</context>
<context>
    <name>hv_dialog_saving</name>
    <message>
        <source>Saving...</source>
        <translation>Enregistrement...</translation>
    </message>
    <message>
        <source>Saving... please wait.</source>
        <translation>Enregistrement... veuillez patienter.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Cannot reach this folder; waiting:</source>
        <translation>Dossier inaccessible&#xa0;; en attente&#xa0;:</translation>
    </message>
    <message>
        <source>Cannot reach %1. The export goes on when it is back; Cancel stops it.</source>
        <translation>%1 est inaccessible. L’exportation reprend dès son retour&#xa0;; Annuler l’arrête.</translation>
    </message>
    <message>
        <source>waiting %1s</source>
        <translation>attente %1s</translation>
    </message>
</context>
<context>
    <name>hv_dialog_settings</name>
    <message>
        <source>Settings</source>
        <translation>Réglages</translation>
    </message>
    <message>
        <source>Output Format:</source>
        <translation>Format de sortie&#xa0;:</translation>
    </message>
    <message>
        <source>Compression:</source>
        <translation>Compression&#xa0;:</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualité&#xa0;:</translation>
    </message>
    <message>
        <source>Suffix for output files:</source>
        <translation>Suffixe des fichiers de sortie&#xa0;:</translation>
    </message>
    <message>
        <source>Reopen last files on program start</source>
        <translation>Rouvrir les derniers fichiers au démarrage</translation>
    </message>
    <message>
        <source>Append background name to filename</source>
        <translation>Ajouter le nom de l&apos;arrière-plan au nom de fichier</translation>
    </message>
    <message>
        <source>Keep brush when switching images</source>
        <translation>Conserver les coups de pinceau en changeant d&apos;image</translation>
    </message>
    <message>
        <source>Mouse wheel speed:</source>
        <translation>Vitesse de la molette&#xa0;:</translation>
    </message>
    <message>
        <source>Use custom CPU core count:</source>
        <translation>Nombre de cœurs CPU personnalisé&#xa0;:</translation>
    </message>
    <message>
        <source>Use &quot;3 image mode&quot; with detect newcomer</source>
        <translation>Mode «&#xa0;3 images&#xa0;» pour «&#xa0;Détecter les nouvelles prises&#xa0;»</translation>
    </message>
    <message>
        <source>Some cameras can&apos;t limit the continuous high mode to two images. In this case you can use the 3 image bracketing mode.
If you enable this option every 3rd image will be moved into a separate folder which is ignored by the application.
You can later delete this folder if you don&apos;t need those images.</source>
        <translation>Certains appareils ne peuvent pas limiter la rafale rapide à deux images. Vous pouvez alors utiliser le bracketing à 3 images.
Si vous activez cette option, chaque 3e image est déplacée dans un dossier à part, ignoré par l&apos;application.
Vous pourrez supprimer ce dossier plus tard si vous n&apos;avez pas besoin de ces images.</translation>
    </message>
    <message>
        <source>Some color profiles are not compatible with all output formats.
In this case another color profile must be used. Use:</source>
        <translation>Certains profils de couleur ne sont pas compatibles avec tous les formats de sortie.
Un autre profil doit alors être utilisé. Utiliser&#xa0;:</translation>
    </message>
    <message>
        <source>Auto save only immediately after loading an image</source>
        <translation>Enregistrement auto uniquement juste après le chargement d&apos;une image</translation>
    </message>
    <message>
        <source>When this option is active the &quot;Auto Save&quot; feature will only save the result directly after an image has been loaded.
This means that changes to the image are not saved. This mode is only for some special usage cases like photo booths.
Unchecked (the default) means that the image is saved before loading another image or quitting the application.</source>
        <translation>Si cette option est active, «&#xa0;Enregistrement auto&#xa0;» n&apos;enregistre le résultat que juste après le chargement d&apos;une image.
Les modifications de l&apos;image ne sont donc pas enregistrées. Ce mode ne sert que dans des cas particuliers comme les photomatons.
Décochée (par défaut), l&apos;image est enregistrée avant le chargement d&apos;une autre image ou la fermeture de l&apos;application.</translation>
    </message>
    <message>
        <source>Clears the fallback brush.</source>
        <translation>Vide le champ du fichier .brush de secours.</translation>
    </message>
    <message>
        <source>Fallback brush:</source>
        <translation>Fichier .brush de secours&#xa0;:</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Langue&#xa0;:</translation>
    </message>
    <message>
        <source>Transparency grid size:</source>
        <translation>Taille de la grille de transparence&#xa0;:</translation>
    </message>
    <message>
        <source>Transparency grid colors:</source>
        <translation>Couleurs de la grille de transparence&#xa0;:</translation>
    </message>
    <message>
        <source>Remove color information of fully transparent pixels</source>
        <translation>Supprimer la couleur des pixels entièrement transparents</translation>
    </message>
    <message>
        <source>Fills all fully transparent pixels (A: 0) with white. Often improves file size and/or saving time.</source>
        <translation>Remplit de blanc tous les pixels entièrement transparents (A&#xa0;: 0). Réduit souvent la taille du fichier et/ou la durée d&apos;enregistrement.</translation>
    </message>
    <message>
        <source>Pick Burstline color metadata</source>
        <translation>Prélever la couleur pour les métadonnées Burstline</translation>
    </message>
    <message>
        <source>Last images buffer (in MB):</source>
        <translation>Tampon des dernières images (Mo)&#xa0;:</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>All supported types</source>
        <translation>Tous les types pris en charge</translation>
    </message>
    <message>
        <source>No RAW images</source>
        <translation>Sans images RAW</translation>
    </message>
    <message>
        <source>RAW images only</source>
        <translation>Images RAW uniquement</translation>
    </message>
    <message>
        <source>Currently a total of %1 MB of %2 MB physical memory are available.
%3 currently uses %4 MB. With a full buffer and the currently
loaded images it would use %5 MB which is %6% of the available memory.</source>
        <translation>Actuellement, %1 Mo sur %2 Mo de mémoire physique sont disponibles au total.
%3 utilise actuellement %4 Mo. Avec un tampon plein et les images
chargées, il utiliserait %5 Mo, soit %6&#xa0;% de la mémoire disponible.</translation>
    </message>
    <message>
        <source>Open Fallback Brush</source>
        <translation>Ouvrir le fichier .brush de secours</translation>
    </message>
    <message>
        <source>Brush (*.brush)</source>
        <translation>Fichiers .brush (*.brush)</translation>
    </message>
    <message>
        <source>Invalid Selection</source>
        <translation>Sélection non valide</translation>
    </message>
    <message>
        <source>You need to select at least one output format.</source>
        <translation>Choisissez au moins un format de sortie.</translation>
    </message>
    <message>
        <source>Invalid PNG Compression Setting</source>
        <translation>Compression PNG non valide</translation>
    </message>
    <message>
        <source>PNG Compression Strength Setting not recognized.
Enter a number between 0 and 9.</source>
        <translation>Le niveau de compression PNG n&apos;est pas reconnu.
Saisissez un nombre entre 0 et 9.</translation>
    </message>
    <message>
        <source>Invalid JPEG Quality Setting</source>
        <translation>Qualité JPEG non valide</translation>
    </message>
    <message>
        <source>JPEG Quality Setting not recognized.
Enter a number between 1 and 100.</source>
        <translation>La qualité JPEG n&apos;est pas reconnue.
Saisissez un nombre entre 1 et 100.</translation>
    </message>
    <message>
        <source>You can optionally reserve a certain amount of memory to keep the most recent images loaded for faster switching between them.
The memory is an upper limit and not immediately reserved. Also only up to 95% of physical memory will be used.</source>
        <translation>Vous pouvez réserver de la mémoire pour garder chargées les dernières images et passer plus vite de l&apos;une à l&apos;autre.
Cette valeur est une limite et n&apos;est pas réservée immédiatement. La mémoire physique n&apos;est utilisée qu&apos;à 95&#xa0;% au plus.</translation>
    </message>
</context>
<context>
    <name>scene_image</name>
    <message>
        <source>No background
image loaded.</source>
        <translation>Aucun arrière-plan
chargé.</translation>
    </message>
</context>
<context>
    <name>widget_thumbnail</name>
    <message>
        <source>Load this photo and mask combination.</source>
        <translation>Charger cette paire photo et masque.</translation>
    </message>
</context>
</TS>
