// The help page: which page, how its key names read, where its copy goes,
// what the browser is given; and the question after a language change.

#include <vg/frame/languages.h>
#include <vg/frame/message_handler.h>

#include "support/modal_boxes.h"
#include "support/private_tmpfs.h"
#include "support/url_catcher.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <vector>

#include <sys/stat.h>

namespace {

using test_support::url_catcher;

// Collects the warnings the handler passes on.
struct warnings {
    warnings()
    {
        vg::log_message_hook = [this](QString const& line) {
            if (line.startsWith("Warning: "))
                lines.push_back(line);
        };
    }
    ~warnings() { vg::log_message_hook = nullptr; }
    std::vector<QString> lines;
};

QString help_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/help";
}

QByteArray read(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Help : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove("lang"); }
    void TearDown() override
    {
        QSettings().remove("lang");
        QDir(help_folder()).removeRecursively();
        QFile::remove(help_folder());
    }
};

TEST_F(Help, KeyNamesForThisPlatform)
{
    // Qt's Control modifier is the Control key here: only the marked
    // physical-Control names change.
    EXPECT_EQ(vg::help_page_key_names("Ctrl+S, Strg+S, CtXrl+drag, StXrg+Ziehen"),
              "Ctrl+S, Strg+S, Ctrl+drag, Ctrl+Ziehen");
}

TEST_F(Help, EnglishPageCopiedToThePrivateFolderAndOpened)
{
    url_catcher browser;
    vg::open_help(":/help/index_%1.html");
    ASSERT_EQ(browser.urls.size(), 1u);
    QString const copy = help_folder() + "/halvern_help_en.html";
    EXPECT_EQ(browser.urls[0], QUrl::fromLocalFile(copy));
    QByteArray const page = read(":/help/index_en.html");
    ASSERT_FALSE(page.isEmpty());
    EXPECT_EQ(read(copy), vg::help_page_key_names(QString::fromUtf8(page)).toUtf8());
    EXPECT_TRUE(read(copy).contains("<kbd>Ctrl</kbd>+<kbd>S</kbd>"));
    struct stat folder {};
    ASSERT_EQ(stat(QFile::encodeName(help_folder()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Nothing in the shared temporary folder.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"*help*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST_F(Help, LanguageWithoutPageOrWithAPathFallsBackToEnglish)
{
    struct row {
        QString lang;
        QString copy;
    };
    for (row const& each : {row{"fr", "halvern_help_en.html"}, row{"it", "halvern_help_en.html"},
                            row{"de", "halvern_help_de.html"}, row{"x/../index_de", "halvern_help_en.html"}}) {
        QSettings().setValue("lang", each.lang);
        url_catcher browser;
        vg::open_help(":/help/index_%1.html");
        ASSERT_EQ(browser.urls.size(), 1u) << qPrintable(each.lang);
        EXPECT_EQ(browser.urls[0], QUrl::fromLocalFile(help_folder() + "/" + each.copy)) << qPrintable(each.lang);
    }
    EXPECT_EQ(QDir(help_folder()).entryList(QDir::Files), (QStringList{"halvern_help_de.html", "halvern_help_en.html"}));
}

TEST_F(Help, MissingPageOrUnwritableCopyOpensNothing)
{
    {
        url_catcher browser;
        warnings seen;
        vg::open_help(":/help/missing_%1.html");
        EXPECT_TRUE(browser.urls.empty());
        ASSERT_EQ(seen.lines.size(), 1u);
        EXPECT_EQ(seen.lines[0], "Warning: Could not open help file for language \"en\" with template "
                                 "\":/help/missing_%1.html\" resulting in \":/help/missing_en.html\"\n");
    }
    {
        // A file where the folder belongs.
        QDir().mkpath(QFileInfo(help_folder()).path());
        QFile blocker(help_folder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        url_catcher browser;
        warnings seen;
        vg::open_help(":/help/index_%1.html");
        EXPECT_TRUE(browser.urls.empty());
        EXPECT_EQ(seen.lines.size(), 1u);
    }
}

// A help folder on a drive that became read-only: the copy there is kept,
// nothing is opened, and the log says why: the folder could not be made
// private, or (already private) the page could not be written into it.
TEST_F(Help, AReadOnlyHelpFolderKeepsItsCopyAndTheLogSaysWhy)
{
    struct row {
        char const* name;
        bool already_private;
        char const* warning;
    };
    for (row const& r : {row{"to be made private", false, "Could not make the help folder"},
                         row{"already private", true, "Could not write the help page to"}}) {
        SCOPED_TRACE(r.name);
        test_support::private_tmpfs drive(help_folder(), 64 * 1024);
        if (!drive.ok())
            GTEST_SKIP() << drive.error();
        QString const copy = help_folder() + "/halvern_help_en.html";
        {
            QFile old(copy);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old copy");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(help_folder()).constData(), r.already_private ? 0700 : 0755), 0);
        ASSERT_TRUE(drive.make_read_only());
        url_catcher browser;
        warnings seen;
        vg::open_help(":/help/index_%1.html");
        EXPECT_TRUE(browser.urls.empty());
        ASSERT_EQ(seen.lines.size(), 1u);
        EXPECT_TRUE(seen.lines[0].contains(r.warning) && seen.lines[0].contains("Read-only file system"))
            << qPrintable(seen.lines[0]);
        EXPECT_EQ(read(copy), "old copy");
    }
}

// Runs the restart question in an event loop of its own: quitting the
// application ends that loop at once, otherwise it times out.
struct restart_outcome {
    bool result = false;
    bool quit = false;
    std::vector<test_support::modal_box_answers::seen> boxes;
};

restart_outcome ask_restart(QString const& new_language, QMessageBox::StandardButton answer,
                            QWidget* parent = nullptr)
{
    restart_outcome outcome;
    test_support::modal_box_answers answers(answer);
    QEventLoop loop;
    bool timed_out = false;
    QTimer::singleShot(0, [&] { outcome.result = vg::ask_for_application_restart_if_language_changed(parent, new_language); });
    QTimer::singleShot(1500, [&] {
        timed_out = true;
        loop.quit();
    });
    loop.exec();
    outcome.quit = !timed_out;
    outcome.boxes = answers.boxes;
    return outcome;
}

// A window whose close is its own to refuse, as a window asking whether to
// save is.
struct window_with_a_say : QWidget {
    bool accepts = false;
    int closes = 0;
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        event->setAccepted(accepts);
    }
};

// Last in this binary: once the application was asked to quit, Qt ends
// every later nested event loop at once.
TEST_F(Help, RestartQuestionOnlyForAnotherLanguage)
{
    QSettings().setValue("lang", "de");
    restart_outcome same = ask_restart("de", QMessageBox::No);
    EXPECT_FALSE(same.result);
    EXPECT_FALSE(same.quit);
    EXPECT_TRUE(same.boxes.empty());

    restart_outcome keep_working = ask_restart("fr", QMessageBox::Yes);
    EXPECT_FALSE(keep_working.result);
    EXPECT_FALSE(keep_working.quit);
    ASSERT_EQ(keep_working.boxes.size(), 1u);
    EXPECT_EQ(keep_working.boxes[0].title, "Application language changed");
    EXPECT_EQ(keep_working.boxes[0].text,
              "The application language has been changed.\nThe application needs to be restarted to use the new "
              "language.");

    // "Quit now" goes through the window's close: refused, the program runs on.
    window_with_a_say window;
    window.show();
    restart_outcome refused = ask_restart("fr", QMessageBox::No, &window);
    EXPECT_FALSE(refused.result);
    EXPECT_FALSE(refused.quit);
    EXPECT_EQ(window.closes, 1);
    EXPECT_TRUE(window.isVisible());

    window.accepts = true;
    restart_outcome quit_now = ask_restart("fr", QMessageBox::No, &window);
    EXPECT_TRUE(quit_now.result);
    EXPECT_TRUE(quit_now.quit);
    EXPECT_EQ(window.closes, 2);
    EXPECT_FALSE(window.isVisible());
    // The caller stores the language.
    EXPECT_EQ(QSettings().value("lang").toString(), "de");
}

}  // namespace
