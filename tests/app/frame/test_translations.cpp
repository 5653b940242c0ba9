// The embedded catalogues: the program's texts follow "lang" where the
// program has a catalogue, the toolkit's where the toolkit has one.

#include "frame/hv_dialog_settings.h"
#include "frame/startup.h"
#include "main_window/main_window.h"

#include <vg/frame/application_log.h>
#include <vg/frame/dialog_3rd_part_lib_info.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTranslator>

#include <memory>

namespace {

// Start-up's translators for `lang`, in place of the ones installed before.
void install_language(QString const& lang)
{
    // findChildren() returns a finished list, so deleting translators inside the loop does not
    // disturb it. It reaches only translators that have the application as an ancestor.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // Stored before the next call because language_suffix() takes no argument and has to find the
    // choice in the settings.
    QSettings().setValue("lang", lang);
    startup::install_translators(*qApp, startup::language_suffix());
}

std::unique_ptr<MainWindow> build_window()
{
    // The seams are static, so they are set before the constructor runs and reset straight after
    // it; otherwise these arguments would carry over to windows built later in the same process.
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    return window;
}

class Translations : public ::testing::Test {
protected:
    void TearDown() override
    {
        // This call stores "lang" itself, so the settings are cleared after it. In the other order
        // the key would remain for the next test.
        install_language("en");
        QSettings().clear();
    }
};

TEST_F(Translations, EveryCatalogueIsEmbedded)
{
    for (char const* name : {"de", "fr", "toolkit_de", "toolkit_es", "toolkit_fr", "toolkit_it"}) {
        QTranslator translator;
        EXPECT_TRUE(translator.load(QStringLiteral(":/translations/") + name)) << name;
        // A catalogue that loads but holds no translations fails here.
        EXPECT_FALSE(translator.isEmpty()) << name;
    }
    // The source texts are already English, so "en" needs no catalogue.
    EXPECT_FALSE(QFile::exists(":/translations/en.qm"));
}

TEST_F(Translations, GermanInterface)
{
    install_language("de");
    // Built after the language is installed, since tr() translates with whatever translators are
    // present when it is called.
    auto window = build_window();
    EXPECT_EQ(window->b_about->toolTip(), "Informationen über die Anwendung anzeigen");
    EXPECT_EQ(vg::dialog_3rd_part_lib_info().windowTitle(), "Über Bibliotheken von Drittanbietern");
    // Panel controls, and one source text with two meanings told apart.
    EXPECT_EQ(window->cb_detect_newcomer->text(), "Neue Aufnahmen erkennen");
    EXPECT_EQ(window->b_zoom_fit->text(), "Einpassen");
    EXPECT_EQ(window->combo_output_fit->itemText(1), "Füllen");
    EXPECT_EQ(hv_dialog_settings(window.get()).windowTitle(), "Einstellungen");
}

TEST_F(Translations, ItalianToolkitOverEnglishProgram)
{
    install_language("it");
    auto window = build_window();
    // With "it" there is a toolkit_it catalogue but no program one, so this tooltip stays in its
    // English source text while the vg texts below turn Italian.
    EXPECT_EQ(window->b_about->toolTip(), "Show information about the application");
    EXPECT_EQ(vg::dialog_3rd_part_lib_info().windowTitle(), "Informazioni sulle librerie di terze parti");
    EXPECT_EQ(vg::application_log::tr("Application Log"), "Registro dell'applicazione");
}

TEST_F(Translations, FrenchProgramAndToolkit)
{
    install_language("fr");
    auto window = build_window();
    EXPECT_EQ(window->b_help->toolTip(), "Afficher la documentation, les raccourcis clavier et le mode d'emploi");
    // Looked up directly in the QObject context, with no widget involved.
    EXPECT_EQ(QObject::tr("Quit now"), "Quitter maintenant");
    EXPECT_EQ(window->cb_mask_blur_alt->text(), "Intérieur");
    EXPECT_EQ(hv_dialog_settings(window.get()).windowTitle(), "Réglages");
}

}  // namespace
