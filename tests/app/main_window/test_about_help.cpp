// The header's About and help buttons and the changelog window.

#include "frame/hv_dialog_settings.h"
#include "main_window/main_window.h"
#include "support/url_catcher.h"

#include <vg/frame/dialog_about.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/label.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <memory>

namespace {

using test_support::url_catcher;

// The seams are static, so they are filled before the constructor runs and put back to their
// defaults straight after. Without the reset, the variant and arguments chosen here would also
// reach the next window a test builds.
std::unique_ptr<MainWindow> build_window(product_variant variant = product_variant::photo_and_mask)
{
    MainWindow::test_seams.variant = variant;
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    return window;
}

// Qt lists hidden top-level widgets too, so a dialog that was closed but not deleted is still
// found. The size checks below rely on this: a second dialog with the same title would make the
// count 2.
template <class Widget>
std::vector<Widget*> top_levels(QString const& title)
{
    std::vector<Widget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* typed = qobject_cast<Widget*>(widget); typed != nullptr && widget->windowTitle() == title)
            found.push_back(typed);
    return found;
}

QTextEdit* changelog_window()
{
    auto const windows = top_levels<QTextEdit>("Changelog");
    return windows.empty() ? nullptr : windows.front();
}

TEST(AboutBox, OneDialogCentredOnTheWindowEachTime)
{
    QSettings().clear();
    auto window = build_window();
    // The window's centre on the screen's, so that the dialog fits around it.
    QRect const screen = QGuiApplication::primaryScreen()->geometry();
    window->setGeometry(screen.center().x() - 600, screen.center().y() - 300, 1200, 600);
    window->show();
    // The spy starts before a window is closed, so its count at the end covers the whole test.
    QSignalSpy last_closed(qApp, &QGuiApplication::lastWindowClosed);

    // The offscreen platform places windows a frame margin off.
    auto centre_of = [](QRect const& r) { return QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2); };
    window->b_about->click();
    auto dialogs = top_levels<vg::dialog_about>("About");
    ASSERT_EQ(dialogs.size(), 1u);
    vg::dialog_about* about = dialogs[0];
    EXPECT_TRUE(about->isVisible());
    // Not modal, so the main window can be used while the box is open. With WA_QuitOnClose off, Qt
    // leaves the box out when it decides whether the last window was closed.
    EXPECT_FALSE(about->isModal());
    EXPECT_FALSE(about->testAttribute(Qt::WA_QuitOnClose));
    // The 6 pixels are the x and y differences added together, which leaves room for the frame
    // margin.
    EXPECT_LE((centre_of(about->geometry()) - centre_of(window->geometry())).manhattanLength(), 6);

    // Moved window, second click: the same dialog, centred again.
    about->close();
    window->move(window->x() + 20, window->y() - 10);
    window->b_about->click();
    // Listed afresh after the close and second click. One entry with the same address shows that
    // closing only hid the dialog.
    dialogs = top_levels<vg::dialog_about>("About");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_LE((centre_of(about->geometry()) - centre_of(window->geometry())).manhattanLength(), 6);

    // A centred place off the screen keeps the previous one.
    QRect const before = about->geometry();
    // The window is 1200 by 600, so its centre lands about 500 pixels right of the screen and 200
    // below it. The About box is still open here and must not follow.
    window->move(screen.right() - 100, screen.bottom() - 100);
    window->b_about->click();
    EXPECT_EQ(about->geometry(), before);

    // The changelog link, then closing both: the application goes on.
    vg::clickable_label* link = nullptr;
    for (auto* label : about->findChildren<vg::clickable_label*>())
        if (label->text().contains("Changelog"))
            link = label;
    ASSERT_NE(link, nullptr);
    // The signal is emitted directly, without a mouse event. The second emission further down must
    // reuse the window, so the count stays 1.
    emit link->clicked();
    QTextEdit* changelog = changelog_window();
    ASSERT_NE(changelog, nullptr);
    EXPECT_TRUE(changelog->isVisible());
    EXPECT_TRUE(changelog->isReadOnly());
    EXPECT_EQ(changelog->size(), QSize(700, 700));
    EXPECT_FALSE(changelog->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(changelog->toPlainText().contains("Halvern Changelog"));
    EXPECT_TRUE(changelog->toPlainText().contains("2.6.7"));
    emit link->clicked();
    EXPECT_EQ(top_levels<QTextEdit>("Changelog").size(), 1u);

    // The main window is hidden first, so that closing the other two leaves no window visible.
    // That is the moment at which lastWindowClosed would come if either of them counted; the wait
    // lets pending events run.
    window->hide();
    about->close();
    changelog->close();
    QTest::qWait(20);
    EXPECT_EQ(last_closed.count(), 0);
}

TEST(AboutBox, ChangelogNamesTheVariant)
{
    struct row {
        product_variant variant;
        QString title;
    };
    for (row const& each : {row{product_variant::photo_and_mask, "<h1>Halvern Changelog</h1>"},
                            row{product_variant::ai, "<h1>Halvern AI Changelog</h1>"},
                            row{product_variant::chroma_key, "<h1>Tintwell Changelog</h1>"}}) {
        auto window = build_window(each.variant);
        QString const text = window->changelog_text();
        // The version heading must follow the title directly, so a newer entry on top of the
        // changelog changes the text expected here.
        EXPECT_TRUE(text.startsWith("<div style=\"margin:2em;\">" + each.title + "<h3>2.6.7</h3><ul><li>"))
            << qPrintable(text);
        EXPECT_TRUE(text.endsWith("</li></ul></div>"));
    }
}

// Headings asked in "FreeSansBold" come out in FreeSans' bold face in every
// window, whether the About box (which also asks for it) was open before or not.
TEST(Headings, OneBoldFaceInSettingsAndAbout)
{
    // Font substitutions belong to the whole process. One left by an earlier test could make the
    // settings heading come out right by itself.
    QFont::removeSubstitutions(QStringLiteral("FreeSansBold"));
    auto window = build_window();
    auto label_with = [](QWidget* root, QString const& text) -> QLabel* {
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    };
    // Built before the About box is opened, so the heading must find its face without help from
    // there. QFontInfo reports the font really used, while QFont would only repeat the family
    // asked for.
    hv_dialog_settings settings(window.get());
    QLabel* const heading = label_with(&settings, "Output Format:");
    ASSERT_NE(heading, nullptr);
    QFontInfo const settings_heading(heading->font());
    EXPECT_EQ(settings_heading.family(), "FreeSans");
    EXPECT_TRUE(settings_heading.bold());

    window->on_about_clicked();
    auto const abouts = top_levels<vg::dialog_about>("About");
    ASSERT_FALSE(abouts.empty());
    // The English box speaks English.
    EXPECT_EQ(label_with(abouts.front(), "Webseite:"), nullptr);
    for (char const* caption : {"Version:", "Website:"}) {
        QLabel* const label = label_with(abouts.front(), caption);
        ASSERT_NE(label, nullptr) << caption;
        EXPECT_EQ(QFontInfo(label->font()).family(), settings_heading.family()) << caption;
        EXPECT_TRUE(QFontInfo(label->font()).bold()) << caption;
    }
    abouts.front()->close();
}

TEST(HelpButton, OpensThePageOfTheLanguage)
{
    QSettings().clear();
    auto window = build_window();
    url_catcher browser;
    window->b_help->click();
    // The language is changed with the window already built, so the second click passes only if
    // the setting is read at click time. The first click, with cleared settings, gives the English
    // page.
    QSettings().setValue("lang", "de");
    window->b_help->click();
    QSettings().remove("lang");
    ASSERT_EQ(browser.urls.size(), 2u);
    EXPECT_TRUE(browser.urls[0].toLocalFile().endsWith("/help/halvern_help_en.html"));
    EXPECT_TRUE(browser.urls[1].toLocalFile().endsWith("/help/halvern_help_de.html"));
}

}  // namespace
