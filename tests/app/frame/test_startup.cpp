// Start-up as the test main ran it: identity, style, palette, languages,
// translators.

#include "frame/startup.h"
#include "main_window/main_window.h"
#include "output/hv_dialog_saving.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/frame/application_log.h>
#include <vg/widgets/button_dark.h>

#include <vg/frame/languages.h>
#include <vg/widgets/proxy_style.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStyle>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/resource.h>

namespace {

long minor_page_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Writes every page of a fresh block of `bytes`; the page faults it took.
long faults_to_fill_a_block(std::size_t bytes)
{
    long const before = minor_page_faults();
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (block == nullptr)
        return -1;
    std::memset(block, 0x5A, bytes);
    asm volatile("" : : "r"(block) : "memory");  // the writes must happen
    long const faults = minor_page_faults() - before;
    std::free(block);
    return faults;
}

TEST(Startup, FreedPhotoSizedBlocksKeepTheirPagesForTheNext)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator has its own policy";
#endif
    std::size_t const photo_bytes = std::size_t(6000) * 4000 * 4;
    long const pages = static_cast<long>(photo_bytes / 4096);
    faults_to_fill_a_block(photo_bytes);  // the heap grows once
    long const again = faults_to_fill_a_block(photo_bytes);
    ASSERT_GE(again, 0);
    EXPECT_LT(again, pages / 20) << "a freed 96 MB block went back to the system: " << again << " faults for " << pages
                                 << " pages";
}

TEST(Startup, IdentityAndDisplayName)
{
    EXPECT_EQ(QCoreApplication::organizationName(), "Velgrain");
    EXPECT_EQ(QCoreApplication::applicationName(), "Halvern");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "2.6.7");
    EXPECT_FALSE(QCoreApplication::organizationDomain().isEmpty());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Velgrain - Halvern");
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling));
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

TEST(Startup, StyleHints)
{
    QStyle* style = QApplication::style();
    ASSERT_NE(qobject_cast<vg::proxy_style*>(style), nullptr);
    QComboBox combo;
    QSlider slider;
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 2000);
    EXPECT_EQ(style->styleHint(QStyle::SH_ComboBox_Popup, nullptr, &combo), 0);
    EXPECT_EQ(style->styleHint(QStyle::SH_Slider_AbsoluteSetButtons, nullptr, &slider), int(Qt::LeftButton));
    // The fall-asleep delay keeps the base style's value until changed.
    auto* proxy = static_cast<vg::proxy_style*>(style);
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay),
              proxy->baseStyle()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay));
    int const before = proxy->tooltip_fall_asleep_delay;
    proxy->set_tooltip_cooldown(123);
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 123);
    proxy->set_tooltip_cooldown(before);
    // Other hints are the base style's.
    EXPECT_EQ(style->styleHint(QStyle::SH_Menu_SubMenuPopupDelay),
              proxy->baseStyle()->styleHint(QStyle::SH_Menu_SubMenuPopupDelay));
}

// What lies outside the main window's own style sheet takes the application
// palette: the external preview, the saving dialog and the log window are
// dark, not light grey fields under the light text of the toolkit. (Tool
// tips of the window's controls take the window's sheet.)
TEST(Startup, WindowsOutsideTheMainSheetAreDark)
{
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto const window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    window->show();
    vg::application_log::instance()->open_log_window();
    QWidget* const log_window = vg::application_log::instance()->window;
    ASSERT_NE(log_window, nullptr);

    QWidget* const outside[] = {window->external_view, window->dialog_saving, log_window};
    for (QWidget* const each : outside) {
        each->show();
        QImage const shot = each->grab().toImage();
        EXPECT_LT(shot.pixelColor(shot.rect().center()).lightness(), 64) << each->metaObject()->className();
        each->hide();
    }
}

TEST(Languages, SupportedAfterStartupAndSuffixTable)
{
    ASSERT_EQ(vg::supported_languages.size(), 3);
    EXPECT_EQ(vg::supported_languages.at(0).language(), QLocale::German);
    EXPECT_EQ(vg::supported_languages.at(1).language(), QLocale::English);
    EXPECT_EQ(vg::supported_languages.at(2).language(), QLocale::French);

    struct row {
        QLocale locale;
        char const* suffix;
    };
    for (row const& each : {row{QLocale(QLocale::German, QLocale::Austria), "de"},
                            row{QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
                            row{QLocale(QLocale::French, QLocale::Canada), "fr"},
                            row{QLocale(QLocale::Korean), "kr"}, row{QLocale(QLocale::Spanish), ""},
                            row{QLocale(QLocale::Japanese), ""}})
        EXPECT_EQ(vg::get_lang_value_for_locale(each.locale), each.suffix) << each.locale.name().toStdString();
}

TEST(Languages, StoredChoiceIsTakenAsItStands)
{
    QSettings settings;
    for (char const* stored : {"it", "fr", "xx"}) {
        settings.setValue("lang", stored);
        // Without a window, the look-up reads the file.
        settings.sync();
        EXPECT_EQ(vg::get_language_suffix("lang"), stored);
    }
    settings.remove("lang");
}

// The CTest entries app_frame_test_startup_<locale> run this with LC_ALL set;
// start-up has chosen the language and installed Qt's catalogue by then.
TEST(Languages, SystemLocaleChoosesTheLanguage)
{
    struct expectation {
        char const* locale;
        char const* suffix;
        char const* cancel;
    };
    QByteArray const locale = qgetenv("LC_ALL");
    for (expectation const& each : {expectation{"de_DE.UTF-8", "de", "Abbrechen"},
                                    expectation{"ko_KR.UTF-8", "en", "Cancel"}}) {
        if (locale != each.locale)
            continue;
        ASSERT_FALSE(QSettings().contains("lang"));
        EXPECT_EQ(startup::language_suffix(), each.suffix);
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), each.cancel);
        return;
    }
    GTEST_SKIP() << "runs under LC_ALL=de_DE.UTF-8 and ko_KR.UTF-8";
}

}  // namespace
