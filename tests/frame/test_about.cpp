// The build version table, the About dialog, the library list and the
// application information text.

#include <vg/frame/application_information_box.h>
#include <vg/frame/dialog_3rd_part_lib_info.h>
#include <vg/frame/dialog_about.h>
#include <vg/frame/git_version.h>
#include <vg/widgets/label.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <algorithm>

namespace {

TEST(GitVersion, FixedTableAndItsText)
{
    // The table is asked for by name below, while the loop depends on its iteration order, which
    // also gives the order of the lines in the formatted text.
    auto const versions = git_version::versions();
    ASSERT_EQ(versions.size(), 3u);
    std::vector<std::string> names;
    for (auto const& [name, id] : versions)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"application", "vg_infrastructure", "vg_toolkit"}));
    EXPECT_EQ(git_version::version(), versions.at("application"));
    EXPECT_EQ(git_version::version(), "e1723ed");

    std::string const text = git_version::versions_formatted();
    EXPECT_EQ(text,
              "Component: application\tVersion: e1723ed\n"
              "Component: vg_infrastructure\tVersion: f28dc36\n"
              "Component: vg_toolkit\tVersion: 7100621\n");
    // Each line has 29 characters besides the name: 11 for the first caption, a tab, 9 for the
    // second, a 7-character id and a newline. The names add 11, 17 and 10, so 87 + 38 = 125.
    EXPECT_EQ(text.size(), 125u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 3);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(DialogAbout, LogoLabelFitsTheBand)
{
    struct row {
        QSize image;
        QSize label;
    };
    // The label height is the band's 97 less 10, so 87, and the width follows the image's
    // proportions with the fraction dropped: 434 x 98 gives 434 * 87 / 98 = 385.28, so 385. In the
    // capped case the height follows the width instead: 999999 * 100 / 2000000 is just under 50,
    // so 49.
    for (row const& each : {row{{400, 200}, {174, 87}}, row{{434, 98}, {385, 87}}, row{{100, 100}, {87, 87}},
                            // Wider than 999999 pixels at this height: the width is capped.
                            row{{2000000, 100}, {999999, 49}}})
        EXPECT_EQ(vg::dialog_about::logo_label_size(each.image, 97, 10), each.label) << each.image.width();
}

// The library list's entry names, in order, as the dialog shows them.
QStringList entry_names(QWidget* dialog)
{
    // Entry headings are told from other labels only by their exact style sheet text. If the
    // dialog changes that string, this returns an empty list and the comparisons fail.
    QStringList names;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->styleSheet() == "font-size:14px; font-weight:bold;")
            names << label->text();
    return names;
}

TEST(DialogAbout, BuildsItsBandAndTheLibraryLists)
{
    // 97 and 10 are the same band height and margin that go to logo_label_size below, so the built
    // label can be compared with the computed size.
    vg::dialog_about about(nullptr, true, "#logobg{ background-image:url(:/images/Head.png);}", 97, 10);
    EXPECT_EQ(about.windowTitle(), "About");
    ASSERT_FALSE(vg::dialog_about::logo_image.isNull());
    // The logo label has no name to search for, so it is found as the one vg::label that carries a
    // paint callback.
    std::vector<vg::label*> labels;
    for (QLabel* each : about.findChildren<QLabel*>())
        if (auto* painted = dynamic_cast<vg::label*>(each); painted != nullptr && painted->on_paint)
            labels.push_back(painted);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->size(), vg::dialog_about::logo_label_size(vg::dialog_about::logo_image.size(), 97, 10));
    QWidget* band = about.findChild<QWidget*>("logobg");
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->height(), 97);

    // The flags gather over all labels, so the test depends neither on the order of the labels nor
    // on how many others there are.
    bool version_shown = false;
    bool build_id_shown = false;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        version_shown |= label->text() == QCoreApplication::applicationVersion() + " - 64 Bit";
        build_id_shown |= label->text().endsWith("(e1723ed)");
    }
    EXPECT_TRUE(version_shown);
    EXPECT_TRUE(build_id_shown);

    auto* link = about.findChild<vg::clickable_label*>();
    ASSERT_NE(link, nullptr);
    // Without a list the link does nothing.
    emit link->clicked();
    EXPECT_TRUE(about.findChildren<vg::dialog_3rd_part_lib_info*>().isEmpty());

    QString const qt = QStringLiteral("Qt ") + qVersion();
    struct row {
        bool metadata_tool;
        bool image_libraries;
        QStringList names;
    };
    // Both rounds use the same About dialog, so the second also shows that a new call replaces the
    // earlier list: FreeImage and its companions are gone. Qt stays first and GNU FreeFont last in
    // both.
    for (row const& each :
         {row{false, true, {qt, "FreeImage", "Little CMS", "libdeflate", "libpng", "GNU FreeFont"}},
          row{true, false, {qt, "Exiftool", "GNU FreeFont"}}}) {
        about.default_3rdparty_libs(each.metadata_tool, each.image_libraries);
        QStringList shown;
        // The callback has to be registered before the click, because the list opens as a modal
        // dialog. It reads the names while the dialog is open and then closes it, so `shown` is
        // filled when the emit returns.
        test_support::on_next_modal([&shown](QWidget* modal) {
            shown = entry_names(modal);
            modal->close();
        });
        emit link->clicked();
        EXPECT_EQ(shown, each.names);
    }
    // Each click built a dialog of its own, a child of the About dialog.
    EXPECT_EQ(about.findChildren<vg::dialog_3rd_part_lib_info*>().size(), 2);
}

TEST(DialogLibraryInfo, HeadingQtOfThisRunAndLicenceTexts)
{
    vg::dialog_3rd_part_lib_info dialog;
    EXPECT_EQ(dialog.windowTitle(), "About 3rd party libraries");
    // A new dialog already lists Qt, with the version of the library loaded at run time, which can
    // differ from the one compiled against.
    EXPECT_EQ(entry_names(&dialog), QStringList{QStringLiteral("Qt ") + qVersion()});
    bool heading = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        heading |= label->text() == QGuiApplication::applicationDisplayName() +
                                        " uses the following open source and/or 3rd party libraries:";
    EXPECT_TRUE(heading);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile licence(folder.filePath("licence.txt"));
    ASSERT_TRUE(licence.open(QIODevice::WriteOnly));
    // The length is explicit because a QByteArray built from the literal alone would end at the
    // NUL. It counts 22 + 2 + 5 bytes of licence text, the NUL and 14 bytes after it, 44 in all.
    licence.write(QByteArray("Permission is granted \xc3\xa0 all.\0 after the end", 44));
    // Closing writes out the buffered bytes before the dialog opens the file by its path.
    licence.close();
    // A licence that cannot be opened still gets its entry, with the error message in place of the
    // text.
    dialog.add_library({"Missing", "no licence here", ":/licences/none.txt"});
    dialog.add_library({"Present", "licence from a file", licence.fileName()});
    auto const texts = dialog.findChildren<QTextEdit*>();
    // Two boxes for three entries: the built-in Qt entry has no licence box. The assertion also
    // guards the indexing below.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0]->toPlainText(), "Could not open license text resource at :/licences/none.txt");
    EXPECT_TRUE(texts[0]->isReadOnly());
    // UTF-8 up to the first NUL byte.
    EXPECT_EQ(texts[1]->toPlainText(), QString::fromUtf8("Permission is granted \xc3\xa0 all."));
    EXPECT_EQ(entry_names(&dialog), (QStringList{QStringLiteral("Qt ") + qVersion(), "Missing", "Present"}));
}

TEST(ApplicationInformation, TextEndsWithTheVersionTable)
{
    QString const text = vg::application_information_box::text({});
    EXPECT_TRUE(text.startsWith("OS: " + QSysInfo::prettyProductName() + "\nABI: " + QSysInfo::buildAbi() + "\n"));
    EXPECT_TRUE(text.contains("\nApplication: " + QCoreApplication::applicationName() + "\nVersion: " +
                              QCoreApplication::applicationVersion() + "\nBuild: "));
    EXPECT_TRUE(text.contains(QRegularExpression("\nCompiler: [A-Za-z]+ \"[^\"]+\"\n")));
    // This is the form of __DATE__ and __TIME__, where a day below ten is padded with a blank,
    // hence the blank in the first day position.
    EXPECT_TRUE(text.contains(QRegularExpression("\nBuild: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9:]{8}\n\n")));
    EXPECT_TRUE(text.endsWith("\n\n" + QString::fromStdString(git_version::versions_formatted())));

    // The extra entries follow the version table and come out ordered by key, not in the order
    // given: Licence before Support. Without extras the text ends at the table, as checked above.
    QString const extra = vg::application_information_box::text({{"Support", "42"}, {"Licence", "studio"}});
    EXPECT_TRUE(extra.endsWith(QString::fromStdString(git_version::versions_formatted()) +
                               "\nLicence:\t\tstudio\nSupport:\t\t42\n"));
}

}  // namespace
