// Themes: the stored list, the panel's buttons and applying a theme.

#include "app/support/main_window_builder.h"
#include "main_window/main_window.h"
#include "main_window/widget_theme.h"

#include "support/modal_boxes.h"

#include <vg/lut/lut_rgba_variable.h>
#include <vg/widgets/button.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A theme is a pair of background path and LUT path, kept as a JSON list under the "themes" key
// and shown as a widget_theme in the panel. The tests either store such a list before building a
// window, which reads it while starting, or click the panel's own buttons and then compare the
// layout with the stored text. Applying, updating and deleting are all driven through a theme's
// buttons, with message boxes answered by a helper. The last tests also check the loaded LUT table
// and the thumbnail pixels.
std::unique_ptr<MainWindow> build_window()
{
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    // The fields the Photo and Background panels own, where those panels
    // do not make them.
    if (window->le_file_background == nullptr)
        window->le_file_background = new vg::lineedit(QString(), window.get());
    if (window->le_file_lut == nullptr)
        window->le_file_lut = new vg::lineedit(QString(), window.get());
    return window;
}

// Follows the layout's order, which is the order the tests index by. Items without a widget, or
// with one of another class, give null in the cast and are passed over.
std::vector<widget_theme*> entries(MainWindow const& window)
{
    std::vector<widget_theme*> themes;
    for (int i = 0; i < window.theme_layout->count(); ++i)
        if (auto* theme = qobject_cast<widget_theme*>(window.theme_layout->itemAt(i)->widget()))
            themes.push_back(theme);
    return themes;
}

// Uses the default indented JSON form, so a comparison with the stored setting checks the layout
// of the text as well as the paths in it.
QString stored_text(std::vector<std::pair<QString, QString>> const& pairs)
{
    QJsonArray array;
    for (auto const& [background, lut] : pairs)
        array.append(QJsonObject{{"background", background}, {"lut", lut}});
    return QString::fromUtf8(QJsonDocument(array).toJson());
}

// Found by its tooltip, so a change of that wording makes this return null and fails the test that
// uses it.
vg::button_dark* new_theme_button(MainWindow const& window)
{
    for (auto* button : window.fold_theme->findChildren<vg::button_dark*>())
        if (button->toolTip() == "Create a new theme from current lookup table (Photo section) and background image")
            return button;
    return nullptr;
}

class Themes : public test_support::settings_cleared<> {};

TEST_F(Themes, StoredTextReadsOnlyWellFormedEntries)
{
    using pairs = std::vector<std::pair<QString, QString>>;
    struct row {
        QString text;
        pairs themes;
    };
    for (row const& each : {
             // Only a list at the top level counts, and only objects in it become themes. A
             // missing or wrongly typed field turns into an empty path and does not drop the
             // entry: of the four elements {a.png, b.cube}, 7, {5, true} and {}, the 7 goes and
             // three themes remain.
             row{"", {}},
             row{"[]", {}},
             row{"not json at all", {}},
             row{"{\"background\": \"a.png\", \"lut\": \"b.cube\"}", {}},
             row{"[1, \"text\", [\"a\"], null]", {}},
             row{"[{\"background\": \"a.png\", \"lut\": \"b.cube\"}, 7, {\"background\": 5, \"lut\": true}, {}]",
                 {{"a.png", "b.cube"}, {"", ""}, {"", ""}}},
             row{QString::fromUtf8("[{\"lut\": \"only.cube\"}, {\"background\": \"/b/\xc3\xa4.png\"}]"),
                 {{"", "only.cube"}, {QString::fromUtf8("/b/\xc3\xa4.png"), ""}}},
             row{stored_text({{"/bg/studio grey.jpg", "/luts/warm.cube"}, {"", ""}}),
                 {{"/bg/studio grey.jpg", "/luts/warm.cube"}, {"", ""}}},
             // A bracket or brace in a path does not end the list or the entry.
             row{stored_text({{"/shoot ]1/bg.jpg", "/luts/a}.cube"}, {"/b[.png", "/c{.cube"}}),
                 {{"/shoot ]1/bg.jpg", "/luts/a}.cube"}, {"/b[.png", "/c{.cube"}}},
         })
        EXPECT_EQ(MainWindow::themes_from_text(each.text), each.themes) << qPrintable(each.text);
}

TEST_F(Themes, GarbledStoredListAddsNothing)
{
    // Three elements, of which only the first is an object. It becomes one theme, and both paths
    // are empty because an array and an object are not text.
    QSettings().setValue("themes", "[{\"background\": [1, 2], \"lut\": {\"x\": 1}}, \"x\", 3]");
    auto window = build_window();
    auto const themes = entries(*window);
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0]->background_path, "");
    EXPECT_EQ(themes[0]->lut_path, "");
}

// A stored list of crossed brackets and braces, about 1 KB, that once took
// the reader minutes and ended every start with std::bad_alloc.
TEST_F(Themes, CrossedBracketsInTheStoredListStillLetTheWindowStart)
{
    QString text = QStringLiteral("[");
    for (int i = 0; i < 64; ++i)
        text += QStringLiteral("{\"lut\":[,\"}{[");
    text += QStringLiteral("1");
    for (int i = 0; i < 64; ++i)
        text += QStringLiteral("{}]");
    // 1 + 64 x 13 + 1 + 64 x 3 = 1026 characters. The check keeps the text from being shortened by
    // accident into one that is no longer a test.
    ASSERT_GT(text.size(), 1000);
    QSettings().setValue("themes", text);
    auto window = build_window();
    // Getting here at all is the main result. Whether the reader drops the text or saves one entry
    // from it is left open.
    EXPECT_LE(entries(*window).size(), 1u);
}

TEST_F(Themes, NewThemeIsStoredAndRestoredByTheNextWindow)
{
    {
        // The inner block destroys this window before the next is built, so the second can only
        // know the themes from the settings.
        auto window = build_window();
        EXPECT_TRUE(entries(*window).empty());
        window->le_file_lut->setText("/luts/warm.cube");
        vg::button_dark* add = new_theme_button(*window);
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->size(), QSize(20, 20));
        add->click();
        add->click();
        // The same pair twice stays two entries.
        EXPECT_EQ(entries(*window).size(), 2u);
        // Written by the clicks themselves; nothing here saves the settings explicitly. The
        // background is empty since only the LUT field was filled.
        EXPECT_EQ(QSettings().value("themes").toString(),
                  stored_text({{"", "/luts/warm.cube"}, {"", "/luts/warm.cube"}}));
    }
    auto window = build_window();
    auto const themes = entries(*window);
    ASSERT_EQ(themes.size(), 2u);
    for (widget_theme* theme : themes) {
        EXPECT_EQ(theme->background_path, "");
        EXPECT_EQ(theme->lut_path, "/luts/warm.cube");
        // Without a background the thumbnail is black.
        EXPECT_EQ(theme->thumbnail.size(), QSize(75, 50));
        // (37, 25) is the middle of the 75 x 50 picture.
        EXPECT_EQ(theme->thumbnail.pixel(37, 25), qRgb(0, 0, 0));
    }
    // Restoring wrote nothing.
    EXPECT_EQ(QSettings().value("themes").toString(), stored_text({{"", "/luts/warm.cube"}, {"", "/luts/warm.cube"}}));
}

TEST_F(Themes, DeleteAsksFirst)
{
    // Stored before the window is built, because the list is read during its construction.
    QSettings().setValue("themes", stored_text({{"", "first.cube"}, {"", "second.cube"}}));
    auto window = build_window();
    ASSERT_EQ(entries(*window).size(), 2u);
    {
        test_support::modal_box_answers answers(QMessageBox::No);
        entries(*window)[0]->button_delete->click();
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].title, "Delete theme?");
        EXPECT_EQ(answers.boxes[0].text, "Are you sure you want to delete this theme?");
    }
    // After No, both the panel and the stored text must be untouched, so a deletion in only one of
    // them would be noticed.
    EXPECT_EQ(entries(*window).size(), 2u);
    EXPECT_EQ(QSettings().value("themes").toString(), stored_text({{"", "first.cube"}, {"", "second.cube"}}));
    {
        test_support::modal_box_answers answers(QMessageBox::Yes);
        // The entries are fetched again for every use, because a deletion makes earlier widget
        // pointers unusable.
        entries(*window)[0]->button_delete->click();
    }
    ASSERT_EQ(entries(*window).size(), 1u);
    // The survivor is checked by its path, since the count alone would not tell which of the two
    // was removed.
    EXPECT_EQ(entries(*window)[0]->lut_path, "second.cube");
    EXPECT_EQ(QSettings().value("themes").toString(), stored_text({{"", "second.cube"}}));
}

TEST_F(Themes, ApplyingAThemeWithoutItsLutStartsFromTheIdentity)
{
    auto window = build_window();
    // 9 x 9 x 9 = 729 entries, as many as a cube of edge 9 holds. This table stands in the window
    // beforehand, so one left in place would show up in the comparison below.
    std::vector<vg::lut_rgba_variable::entry> const dark(9 * 9 * 9);
    window->lut = vg::lut_rgba_variable(9, dark);
    window->le_file_lut->setText("/luts/shown.cube");
    widget_theme* theme = window->add_theme(QString(), "/luts/missing.cube");
    {
        // The loader asks for the missing file; Cancel leaves no LUT.
        test_support::modal_box_answers answers(QMessageBox::Cancel);
        theme->button_apply->click();
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].title, "Error: Couldn't open /luts/missing.cube");
    }
    EXPECT_EQ(window->le_file_lut->text(), "");
    // The stored path is emptied along with the field, so the next start does not look for the
    // missing file again.
    EXPECT_EQ(window->settings.value("path_lut").toString(), "");
    ASSERT_EQ(window->lut.edge_length(), 9u);
    // Built from an edge length alone, the table is the identity, which serves as the expected
    // value.
    auto const identity = vg::lut_rgba_variable(9).entries();
    auto const& now = window->lut.entries();
    ASSERT_EQ(now.size(), identity.size());
    for (std::size_t i = 0; i < now.size(); ++i)
        ASSERT_TRUE(now[i].red == identity[i].red && now[i].green == identity[i].green &&
                    now[i].blue == identity[i].blue && now[i].alpha == identity[i].alpha)
            << i;
}

TEST_F(Themes, ApplyingAThemeLoadsItsLutAndReadsTheShownOneAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString const path = folder.filePath("inverse.cube");
    // The file object closes when the lambda returns, so the bytes are on the drive before the
    // window reads them.
    auto const write = [&](QByteArray const& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    write("LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n");
    // Remembered so that the rewritten file can be given the same time and look unchanged by its
    // date.
    QDateTime const written = QFileInfo(path).lastModified();

    auto window = build_window();
    widget_theme* theme = window->add_theme(QString(), path);
    // Lives until the end of the test, so the final check covers both clicks.
    test_support::modal_box_answers answers(QMessageBox::Cancel);
    theme->button_apply->click();
    EXPECT_EQ(window->le_file_lut->text(), path);
    EXPECT_EQ(window->settings.value("path_lut").toString(), path);
    // The full table is indexed by a 24-bit colour. Inverting 0x123456 channel by channel gives
    // 0xEDCBA9, here with opaque alpha in front.
    EXPECT_EQ(window->lut_full.data()[0x123456], 0xFF000000u | (0xFFFFFFu - 0x123456u));

    // The same theme again: the shown LUT is read from its file even when
    // its time did not change.
    write("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    {
        QFile file(path);
        // Opened without truncating, because only the time is to change and setFileTime needs an
        // open file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    theme->button_apply->click();
    // The second file is the identity, so the colour now maps to itself. A table kept from the
    // first click would still give 0xFFEDCBA9.
    EXPECT_EQ(window->lut_full.data()[0x123456], 0xFF123456u);
    EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(Themes, UpdateTakesTheCurrentPairAndQtsReaderForTheThumbnail)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString const picture = folder.filePath("wide.png");
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(QColor(200, 10, 10));
    ASSERT_TRUE(wide.save(picture));

    QSettings().setValue("themes", stored_text({{"", "old.cube"}}));
    auto window = build_window();
    // The stored theme comes first, and at() throws on an empty list where an index would read
    // past its end.
    widget_theme* theme = entries(*window).at(0);
    window->le_file_background->setText(picture);
    window->le_file_lut->setText("/luts/new.cube");
    theme->button_update->click();
    EXPECT_EQ(theme->background_path, picture);
    EXPECT_EQ(theme->lut_path, "/luts/new.cube");
    // 300 x 100 is fitted into 75 x 50 with its proportions kept: the factor is the smaller of
    // 75/300 and 50/100, 0.25, which gives 75 x 25.
    EXPECT_EQ(theme->thumbnail.size(), QSize(75, 25));
    EXPECT_EQ(QColor(theme->thumbnail.pixel(37, 12)), QColor(200, 10, 10));
    // The update replaces the entry in place, so the old pair is gone and the list still holds one
    // theme.
    EXPECT_EQ(QSettings().value("themes").toString(), stored_text({{picture, "/luts/new.cube"}}));

    // A file Qt cannot decode leaves the thumbnail black.
    QString const not_an_image = folder.filePath("broken.png");
    QFile broken(not_an_image);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    // Closed before the click so that the text is really in the file when the thumbnail reader
    // opens it.
    broken.close();
    window->le_file_background->setText(not_an_image);
    theme->button_update->click();
    // The size returns to the full 75 x 50, which shows that the earlier 75 x 25 picture was
    // replaced and not just kept.
    EXPECT_EQ(theme->thumbnail.size(), QSize(75, 50));
    EXPECT_EQ(theme->thumbnail.pixel(37, 25), qRgb(0, 0, 0));

    // A new theme of a readable background shows it.
    window->le_file_background->setText(picture);
    // The paths come from the arguments here, and an empty LUT path does not keep the thumbnail
    // from being made.
    widget_theme* added = window->add_theme(picture, QString());
    EXPECT_EQ(added->thumbnail.size(), QSize(75, 25));
    EXPECT_EQ(QColor(added->thumbnail.pixel(37, 12)), QColor(200, 10, 10));
}

}  // namespace
