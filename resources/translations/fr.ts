<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>MainWindow</name>
    <message>
        <source>&lt;div style=&quot;margin:2em;&quot;&gt;&lt;h1&gt;Halvern Changelog&lt;/h1&gt;&lt;h3&gt;2.6.7&lt;/h3&gt;&lt;ul&gt;&lt;li&gt;Runs on Linux with Qt 5.15.&lt;/li&gt;&lt;li&gt;The interface speaks English, German and French; the help pages are in English and German.&lt;/li&gt;&lt;li&gt;Themes keep a background image together with a lookup table.&lt;/li&gt;&lt;li&gt;The application log (Ctrl+Shift+L) shows every message of the program, filters them and saves them to a file on the desktop for support.&lt;/li&gt;&lt;li&gt;The help page opens in the browser from a folder of your own.&lt;/li&gt;&lt;li&gt;The library information names the Qt version the program runs with.&lt;/li&gt;&lt;/ul&gt;&lt;/div&gt;</source>
        <translation>&lt;div style=&quot;margin:2em;&quot;&gt;&lt;h1&gt;Halvern – Historique des versions&lt;/h1&gt;&lt;h3&gt;2.6.7&lt;/h3&gt;&lt;ul&gt;&lt;li&gt;Fonctionne sous Linux avec Qt 5.15.&lt;/li&gt;&lt;li&gt;L&apos;interface parle anglais, allemand et français ; les pages d&apos;aide existent en anglais et en allemand.&lt;/li&gt;&lt;li&gt;Les thèmes associent une image d&apos;arrière-plan à une table de correspondance.&lt;/li&gt;&lt;li&gt;Le journal de l&apos;application (Ctrl+Maj+L) affiche tous les messages du programme, les filtre et les enregistre dans un fichier sur le bureau pour le support.&lt;/li&gt;&lt;li&gt;La page d&apos;aide s&apos;ouvre dans le navigateur depuis un dossier qui vous est propre.&lt;/li&gt;&lt;li&gt;Les informations sur les bibliothèques indiquent la version de Qt avec laquelle le programme fonctionne.&lt;/li&gt;&lt;/ul&gt;&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Changelog</source>
        <translation>Historique des versions</translation>
    </message>
    <message>
        <source>Save current image?</source>
        <translation>Enregistrer l&apos;image actuelle ?</translation>
    </message>
    <message>
        <source>You have activated the &quot;auto save&quot; function and the current image was not saved so far.
Do you want to save it before closing Halvern?</source>
        <translation>Vous avez activé la fonction « enregistrement automatique » et l&apos;image actuelle n&apos;a pas encore été enregistrée.
Voulez-vous l&apos;enregistrer avant de fermer Halvern ?</translation>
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
        <translation>Supprimer le thème ?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete this theme?</source>
        <translation>Voulez-vous vraiment supprimer ce thème ?</translation>
    </message>
    <message>
        <source>Startup failed</source>
        <translation>Échec du démarrage</translation>
    </message>
    <message>
        <source>The IPC remote mode failed to start.
Error: %1 (%2)</source>
        <translation>Le mode de commande à distance IPC n&apos;a pas pu démarrer.
Erreur : %1 (%2)</translation>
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
</context>
</TS>
