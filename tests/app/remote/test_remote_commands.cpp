// The commands of remote mode, sent by a controller over the loopback port
// to a window built in remote mode: their edge cases, the export folder
// that names the whole output again, the neutral brush layer when a brush
// file cannot be used, and the answers to a picked colour.

#include "app/support/main_window_builder.h"
#include "app/support/side_file_hold.h"

#include "support/modal_boxes.h"
#include "support/waiting.h"

#include <vg/core/global_storage.h>
#include <vg/ipc/ipc_v2.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// At 40 by 30 the gradient painted in SetUp stays within a byte: 5 * 39 is 195 and 7 * 29 is 203,
// so no two pixels of the photo share a colour.
constexpr int width = 40;
constexpr int height = 30;

using test_support::spin;
using test_support::wait_until;

// How long a test waits for the window or the controller to answer.
constexpr int answer_ms = 10000;

// Writes one byte per pixel, row by row through data_row, so nothing is assumed about how rows
// follow each other in memory. The tests stamp a value here before a command to see afterwards
// whether the layer was replaced.
void paint(vg::image_unified_w8& layer, unsigned char value)
{
    for (int y = 0; y < layer.height(); ++y)
        std::memset(layer.data_row(y), value, static_cast<std::size_t>(layer.width()));
}

// Qt's log lines and the standard error stream while the object lives.
class captured_output {
public:
    // Two of these must not overlap: the list of log lines is shared by the whole class, and a
    // second object would empty what the first has gathered.
    captured_output()
    {
        lines().clear();
        previous = qInstallMessageHandler(&captured_output::handler);
        previous_cerr = std::cerr.rdbuf(err.rdbuf());
    }
    ~captured_output()
    {
        // The stream gets its own buffer back while err still exists; members are destroyed after
        // this body, and std::cerr would otherwise point into a dead buffer.
        std::cerr.rdbuf(previous_cerr);
        qInstallMessageHandler(previous);
    }
    // Matches a part within a single line, so a test can leave out whatever prefix the program
    // puts before its message.
    bool logged(QString const& part) const
    {
        for (QString const& line : lines())
            if (line.contains(part))
                return true;
        return false;
    }
    // Returns everything written since construction, so counts grow over several calls in one row.
    // Empty parts are dropped, so the final line break adds no entry.
    QStringList error_lines() const
    {
        return QString::fromStdString(err.str()).split('\n', Qt::SkipEmptyParts);
    }

private:
    // Qt takes a plain function as its handler, with no object to pass along, hence a static list
    // that the handler can reach.
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    // Lines are kept here and not handed on to the previous handler, so they do not reach the
    // usual output during a capture.
    static void handler(QtMsgType, QMessageLogContext const&, QString const& text) { lines().append(text); }

    QtMessageHandler previous;
    std::ostringstream err;
    std::streambuf* previous_cerr;
};

// Gives each test its own folder with one photo and mask pair and a window listening in remote
// mode. The tests connect the controller themselves, since one of them needs the window while no
// controller is there yet. After that, commands go through call() and the results are read
// straight from the window's members, as both ends live in this process.
class RemoteCommands : public ::testing::Test {
protected:
    // The settings are emptied before the window is built, so nothing stored by an earlier test
    // can reach it. A failed assertion here keeps the test body from running at all.
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("in")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
        // The tests rely on these base names: results start with "p1_hv" from the photo, and the
        // brush side file is "p1_mask.brush" from the mask.
        photo_file = dir.filePath("in/p1.png");
        mask_file = dir.filePath("in/p1_mask.png");
        QImage photo(width, height, QImage::Format_RGB32);
        QImage mask(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                photo.setPixel(x, y, qRgb(5 * x, 7 * y, 100));
                // Black for the columns 0 to 19 and white for 20 to 39. As one half is only 20
                // wide, a result cut to the subject can be told from one at the full 40 x 30.
                mask.setPixel(x, y, x < width / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        ASSERT_TRUE(photo.save(photo_file));
        ASSERT_TRUE(mask.save(mask_file));

        // The list stands for the command line, program name first. The variant matters too: the
        // first edge case expects an AI action to be unknown in it.
        window = test_support::build_main_window(product_variant::photo_and_mask, {"halvern", "--enable-remote"});
        ASSERT_TRUE(window->ipc_server.is_listening());
        // Set directly and not by command, so the slash at the end has to be supplied here; the
        // results' names are appended to this path.
        window->path_save = dir.filePath("out") + "/";
    }

    // The client goes first. Its handlers hold references to locals of the test body, which are
    // gone by now, so nothing may deliver a command between the end of the test and this reset.
    void TearDown() override
    {
        client.reset();
        window.reset();
        // These flags and the display name below belong to the process, not to the window, and
        // would carry over into the next test.
        for (char const* flag : {"in_remote_mode", "remote_auto_mode", "remote_auto_ai_mode"})
            vg::global_storage<std::string, bool>::erase(flag);
        QGuiApplication::setApplicationDisplayName("Velgrain - Halvern");
        QSettings().clear();
    }

    // A controller on the program's port.
    bool connect_controller()
    {
        client = std::make_unique<vg::ipc_v2_client>();
        // Both ends have to agree: the client has started, and the window's server has noticed it.
        // Without the second half a test could act while the window still believes it is alone. A
        // failed start returns at once without the wait.
        return client->start("vg.halvern.ipc") &&
               wait_until([this] { return window->ipc_server.is_connected(); }, answer_ms);
    }

    // Sends a call and waits for its reply; `answered` tells whether one came.
    QVariant call(QString const& command, QVariantMap const& args = {}, bool* answered = nullptr)
    {
        // The guarded pointer turns null if the response is deleted during the wait, which is why
        // it is tested again before its data is read.
        QPointer<vg::ipc_v2_response> response = client->call_async(command, args);
        bool const ok = response->await(20000);
        if (answered != nullptr)
            *answered = ok;
        // A missing reply is recorded as a failure but does not stop the test; the caller then
        // goes on with whatever value is there, possibly an invalid one.
        EXPECT_TRUE(ok) << command.toStdString();
        QVariant value = response ? response->get_data() : QVariant();
        if (response)
            response->deleteLater();
        return value;
    }

    // An invalid answer also turns into false here. Where the difference between "no" and "no such
    // value" counts, tests use call() and look at isValid().
    bool query(QString const& value) { return call("Query", {{"Value", value}}).toBool(); }

    void load_files() { call("LoadFiles", {{"Photo", photo_file}, {"Mask", mask_file}}); }

    // The size is compared first, so the loops below, which run over the photo's size, cannot read
    // past a smaller layer. One byte other than 127 is enough to fail.
    bool brush_layer_is_neutral() const
    {
        vg::image_unified_w8 const& layer = window->brush_layer;
        if (layer.width() != width || layer.height() != height)
            return false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (reinterpret_cast<unsigned char const*>(layer.data_row(y))[x] != 127)
                    return false;
        return true;
    }

    // Declared before the window and the client, so the folder is removed only after both are
    // gone.
    QTemporaryDir dir;
    QString photo_file;
    QString mask_file;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<vg::ipc_v2_client> client;
};

// The edge cases of the commands, one row each, run in order on one window.
TEST_F(RemoteCommands, EdgeCases)
{
    // Fatal on purpose: call() uses the client without checking it.
    ASSERT_TRUE(connect_controller());
    MainWindow& w = *window;
    QString const out = dir.filePath("out");

    struct row {
        char const* what;
        std::function<void(captured_output&)> run;
    };
    // The rows build on each other. The export folder set in one is expected unchanged in the
    // next, the rows about an empty window stand before the one that loads the pair, and the brush
    // and save rows after it need that pair.
    row const rows[] = {
        {"an AI action in the photo-and-mask variant is unknown",
         [&](captured_output& log) {
             call("DoAction", {{"Name", "EnableAutoAIMode"}});
             // Comparing the whole list also shows that nothing else was written to the error
             // stream.
             EXPECT_EQ(log.error_lines(), QStringList{"Unknown action for DoAction IPC Call: \"EnableAutoAIMode\""});
             EXPECT_FALSE(query("AutoModeAIActive"));
         }},
        {"auto mode: false before, true after Enable, false after Disable",
         [&](captured_output&) {
             EXPECT_FALSE(query("AutoModeActive"));
             call("DoAction", {{"Name", "EnableAutoMode"}});
             EXPECT_TRUE(query("AutoModeActive"));
             EXPECT_TRUE(w.cb_auto_save->isChecked());
             call("DoAction", {{"Name", "DisableAutoMode"}});
             EXPECT_FALSE(query("AutoModeActive"));
             EXPECT_FALSE(w.cb_auto_save->isChecked());
         }},
        {"EnableAutoMode with Auto Save checked already: flag set, no toggle",
         [&](captured_output&) {
             w.cb_auto_save->setChecked(true);
             // The spy is created after the box has been checked, so it counts only what the
             // command itself does.
             QSignalSpy toggled(w.cb_auto_save, &QAbstractButton::toggled);
             call("DoAction", {{"Name", "EnableAutoMode"}});
             EXPECT_TRUE(query("AutoModeActive"));
             EXPECT_EQ(toggled.count(), 0);
             call("DoAction", {{"Name", "DisableAutoMode"}});
         }},
        {"IgnoreOrientation without Enabled unchecks the box",
         [&](captured_output& log) {
             w.cb_ignore_orientation->setChecked(true);
             // An absent "Enabled" is read as false, which the 0 in the logged call confirms.
             call("DoAction", {{"Name", "IgnoreOrientation"}});
             EXPECT_FALSE(w.cb_ignore_orientation->isChecked());
             EXPECT_TRUE(log.logged("IPC: IgnoreOrientation(0) called"));
             call("DoAction", {{"Name", "IgnoreOrientation"}, {"Enabled", true}});
             EXPECT_TRUE(w.cb_ignore_orientation->isChecked());
             w.cb_ignore_orientation->setChecked(false);
         }},
        {"DoAction without a name",
         [&](captured_output& log) {
             // Keys are matched by letter case, so "name" counts as absent and the action is not
             // looked at.
             call("DoAction", {{"name", "Quit"}});
             EXPECT_TRUE(log.logged("Invalid IPC message format. Does not contain \"Name\" key"));
         }},
        {"SetPath adds the missing slash and keeps a present one",
         [&](captured_output&) {
             call("SetPath", {{"Name", "ExportLocation"}, {"Value", out + "/a"}});
             EXPECT_EQ(w.path_save, out + "/a/");
             call("SetPath", {{"Name", "ExportLocation"}, {"Value", out + "/b/"}});
             EXPECT_EQ(w.path_save, out + "/b/");
         }},
        {"SetPath with the name in other letter case changes nothing",
         [&](captured_output& log) {
             call("SetPath", {{"Name", "exportLocation"}, {"Value", out + "/c"}});
             EXPECT_EQ(w.path_save, out + "/b/");
             // The logged value ends in "/c/" although "/c" was sent: the slash is added before
             // the name is checked, so it shows up even for a refused name.
             EXPECT_TRUE(log.logged(QString("Unknown path name 'exportLocation'. Value is '%1/c/'").arg(out)));
             call("SetPath", {{"Name", "ExportLocation"}});
             EXPECT_TRUE(log.logged("Does not contain \"Name\" and \"Value\" keys"));
             EXPECT_EQ(w.path_save, out + "/b/");
         }},
        {"LoadFiles without Photo: one line, nothing loaded; without both: two lines",
         [&](captured_output& log) {
             call("LoadFiles", {{"Mask", mask_file}});
             EXPECT_EQ(log.error_lines().size(), 1);
             EXPECT_TRUE(log.error_lines().value(0).endsWith(" Invalid IPC message format. Does not contain \"Photo\" key"));
             call("LoadFiles", {});
             // The capture still holds the line of the first call. One from there and two from
             // this call make three, so index 2 is the complaint about the mask.
             EXPECT_EQ(log.error_lines().size(), 3);
             EXPECT_TRUE(log.error_lines().value(2).endsWith("Does not contain \"Mask\" key"));
             EXPECT_TRUE(w.le_file_photo->text().isEmpty());
             EXPECT_TRUE(w.le_file_mask->text().isEmpty());
         }},
        {"Query: unknown names answer nothing, Version the program's",
         [&](captured_output& log) {
             bool answered = false;
             EXPECT_FALSE(call("Query", {{"Value", "version"}}, &answered).isValid());
             // The reply did come, only without a value; an unknown name must not leave the
             // controller waiting.
             EXPECT_TRUE(answered);
             EXPECT_TRUE(log.logged("Unknow value 'version'."));
             EXPECT_EQ(call("Query", {{"Value", "Version"}}), QVariant("2.6.7"));
             EXPECT_FALSE(call("Query").isValid());
         }},
        {"nothing to save before a folder change without a photo",
         [&](captured_output& log) {
             EXPECT_FALSE(query("NeedsSaveBeforeFolderSwitch"));
             // Auto Save is switched on so that the missing photo is the reason left for the
             // refusal, as the logged line says.
             w.cb_auto_save->setChecked(true);
             EXPECT_EQ(call("SaveBeforeFolderChange"), QVariant(false));
             EXPECT_TRUE(log.logged("Not necessary: No input image."));
             w.cb_auto_save->setChecked(false);
         }},
        {"LoadFiles loads both shots",
         [&](captured_output&) {
             load_files();
             EXPECT_EQ(w.le_file_photo->text(), photo_file);
             EXPECT_EQ(w.le_file_mask->text(), mask_file);
             EXPECT_EQ(w.photo.width(), width);
         }},
        {"LoadBrush with an empty name: the remote brush forgotten, nothing loaded",
         [&](captured_output& log) {
             w.fallback_brush_path = "/somewhere/else.brush";
             // The 9 is a mark. Finding it again below shows that the layer was neither reloaded
             // nor reset to the neutral 127.
             paint(w.brush_layer, 9);
             call("LoadBrush", {{"Filename", ""}, {"ForceKeepBrush", true}});
             EXPECT_TRUE(w.fallback_brush_path.isEmpty());
             // False even though "ForceKeepBrush" was sent: without a file name there is no remote
             // brush to keep.
             EXPECT_FALSE(w.brush_from_remote);
             EXPECT_TRUE(log.logged("Filename is empty or can't be converted to string"));
             EXPECT_EQ(*reinterpret_cast<unsigned char const*>(w.brush_layer.data_row(0)), 9);
         }},
        {"SaveBrush under the key of LoadBrush writes the subject's own side file",
         [&](captured_output&) {
             QString const own = dir.filePath("in/p1_mask.brush");
             QString const named = dir.filePath("out/named.brush");
             w.markings_changed = true;
             // "Filename" is not the key this command reads; it reads "FileName", as the second
             // call shows. The given path is therefore ignored and the file beside the mask is
             // written.
             call("SaveBrush", {{"Filename", named}});
             EXPECT_TRUE(QFile::exists(own));
             EXPECT_FALSE(QFile::exists(named));
             // The reply comes once the file is written: the writer is held
             // until after the command would have answered without waiting.
             test_support::side_file_hold writer;
             writer.release_after(300);
             call("SaveBrush", {{"FileName", named}});
             EXPECT_TRUE(QFile::exists(named));
         }},
        {"busy while a newcomer pair is processed",
         [&](captured_output& log) {
             EXPECT_FALSE(query("IsBusy"));
             // The flag is set by hand, as no pair is really arriving. Either of the two flags in
             // the logged line is enough to be busy; here it is 0 for saving and 1 for the
             // newcomer queue.
             w.ipc_status.is_busy_newcomer_queue = true;
             EXPECT_TRUE(query("IsBusy"));
             EXPECT_TRUE(log.logged("ipc_query IsBusy=1 (is_busy_saving=0, is_busy_newcomer_queue=1)."));
             w.ipc_status.is_busy_newcomer_queue = false;
         }},
        {"save before a folder change: true twice, the single save follows",
         [&](captured_output&) {
             call("SetPath", {{"Name", "ExportLocation"}, {"Value", out}});
             w.cb_auto_save->setChecked(true);
             EXPECT_TRUE(query("NeedsSaveBeforeFolderSwitch"));
             // True means that a save will follow, not that it is done, hence the wait for the
             // file below. Asking again gets the same answer.
             EXPECT_EQ(call("SaveBeforeFolderChange"), QVariant(true));
             EXPECT_EQ(call("SaveBeforeFolderChange"), QVariant(true));
             EXPECT_TRUE(wait_until([&] { return QFile::exists(out + "/p1_hv_transparent_background.png"); },
                                    answer_ms));
             // With this option on, the same subject with Auto Save still checked no longer needs
             // a save before the switch.
             w.settings.setValue("auto_save_only_when_loading", true);
             EXPECT_FALSE(query("NeedsSaveBeforeFolderSwitch"));
             EXPECT_EQ(call("SaveBeforeFolderChange"), QVariant(false));
             w.settings.remove("auto_save_only_when_loading");
             w.cb_auto_save->setChecked(false);
         }},
    };
    for (row const& each : rows) {
        SCOPED_TRACE(each.what);
        // A new capture for each row starts the line counts at zero and puts the real error stream
        // back between rows.
        captured_output log;
        each.run(log);
    }
}

// An export folder set after the photo was loaded names the whole output
// at once, so an auto-save before the next load writes the right name.
TEST_F(RemoteCommands, ExportFolderNamesTheWholeOutput)
{
    ASSERT_TRUE(connect_controller());
    QString const out = dir.filePath("elsewhere");
    // The order is the point: the photo comes first, so the name in the output field has to be put
    // together again when the folder changes.
    load_files();
    call("DoAction", {{"Name", "EnableAutoMode"}});
    call("SetPath", {{"Name", "ExportLocation"}, {"Value", out}});
    // Compared as standard strings, so that a failure prints readable text.
    EXPECT_EQ(window->le_output_file->text().toStdString(), (out + "/p1_hv").toStdString());
    window->auto_save();
    EXPECT_TRUE(QFile::exists(out + "/p1_hv_transparent_background.png"));
    // This is the name that would come out if only the folder were set and the photo's part left
    // empty.
    EXPECT_FALSE(QFile::exists(out + "/_transparent_background.png"));
}

// A brush file that is missing or cannot be decoded leaves a neutral layer
// at the photo's size, never a plane of stale memory.
TEST_F(RemoteCommands, UnusableBrushFileLeavesANeutralLayer)
{
    ASSERT_TRUE(connect_controller());
    load_files();
    // The file has the right ending and can be opened, so it is the decoding that fails; the other
    // file of the loop fails earlier, as it does not exist.
    QString const text_file = dir.filePath("in/notes.brush");
    QFile text(text_file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    for (QString const& file : {dir.filePath("in/missing.brush"), text_file}) {
        SCOPED_TRACE(file.toStdString());
        // A value other than 127, so a layer the command leaves untouched fails the check.
        paint(window->brush_layer, 3);
        call("LoadBrush", {{"Filename", file}});
        EXPECT_TRUE(brush_layer_is_neutral());
        // The path is remembered even though the file could not be used.
        EXPECT_EQ(window->fallback_brush_path, file);
    }
}

// A picked colour goes to the controller's variable; a failed answer shows
// one warning box, success none.
TEST_F(RemoteCommands, PickedColourAndTheAnswer)
{
    window->settings.setValue("pick_bl_color_metadata", true);
    window->settings.setValue("bl_color_metadata", "bg_colour");
    QColor const orange(255, 128, 0);
    {
        // Before the controller has connected nothing is sent.
        test_support::modal_box_answers boxes(QMessageBox::Ok);
        window->colorpicker.picked(orange);
        // That nothing happens has no event to wait for, so a fixed time has to pass before the
        // check.
        spin(100);
        EXPECT_TRUE(boxes.boxes.empty());
    }
    ASSERT_TRUE(connect_controller());

    QVariant answer;
    QList<QVariantMap> received;
    // Registered once for all rows. The handler reads the answer by reference, so each row only
    // has to change the variable before it picks the colour.
    client->register_command("SetMetadata", [&](QVariantMap args) {
        received << args;
        return answer;
    });
    // An unknown code is shown with its number, as with 3. Both 0 and an empty reply count as
    // success and show no box.
    struct row {
        QVariant answer;
        QString shown;  // empty: no box
    } const rows[] = {
        {3, "Unknown error (3)."},
        {0, ""},
        {QVariant(), ""},
        {1, "Metadata variable not found."},
        {2, "Metadata variable not compatible."},
    };
    for (row const& each : rows) {
        SCOPED_TRACE(each.answer.toString().toStdString());
        answer = each.answer;
        // Emptied before the pick, or the wait below would be satisfied by the call of the
        // previous row.
        received.clear();
        test_support::modal_box_answers boxes(QMessageBox::Ok);
        window->colorpicker.picked(orange);
        ASSERT_TRUE(wait_until([&] { return !received.isEmpty(); }, answer_ms));
        EXPECT_EQ(received.value(0).value("Code"), QVariant("bg_colour"));
        EXPECT_EQ(received.value(0).value("Value").value<QColor>(), orange);
        if (each.shown.isEmpty()) {
            // The controller has been asked by now, but a box could only follow its reply, so some
            // time is given for one to appear.
            spin(300);
            EXPECT_TRUE(boxes.boxes.empty());
        } else {
            ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, answer_ms));
            EXPECT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].title, "Can't set metadata");
            EXPECT_EQ(boxes.boxes[0].text,
                      QString("Can't set metadata variable:\n%1\n\nPlease make sure you have selected a valid color "
                              "variable in the settings dialog.")
                          .arg(each.shown));
        }
    }

    // Without the setting nothing goes out.
    window->settings.setValue("pick_bl_color_metadata", false);
    received.clear();
    window->colorpicker.picked(orange);
    spin(200);
    EXPECT_TRUE(received.isEmpty());
}

// Loads and saves a controller asks for open no box: the reply comes as
// usual, the loaders' message is logged, the window keeps its subject, and
// a failed save is reported in its notice.
TEST_F(RemoteCommands, NoBoxStopsTheController)
{
    ASSERT_TRUE(connect_controller());
    QList<QVariantMap> notices;
    // The list is declared before the handler that fills it. Notices are sent by the window on its
    // own, so the test waits for their number and not for a reply.
    client->register_void_command("ActionDone", [&](QVariantMap args) { notices << args; });
    // Answers a box should one come, so that the test ends and says so.
    test_support::modal_box_answers boxes(QMessageBox::Cancel);
    // A good pair is loaded first, so that the failed loads below have a subject they must leave
    // in place.
    load_files();

    QString const garbage = dir.filePath("in/garbage.png");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes begin with a PNG signature but no valid chunk follows, so the file passes for a
    // picture until it is decoded. The missing file beside it in the loop fails on opening, and
    // both must log the same message.
    file.write("\x89PNG\r\n\x1a\n cut short");
    file.close();
    for (QString const& photo : {dir.filePath("in/missing.png"), garbage}) {
        SCOPED_TRACE(photo.toStdString());
        captured_output log;
        bool answered = false;
        call("LoadFiles", {{"Photo", photo}, {"Mask", mask_file}}, &answered);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(log.logged(QString("Couldn't open: %1 (").arg(photo)));
        EXPECT_EQ(window->le_file_photo->text(), photo_file);
        EXPECT_EQ(window->photo.width(), width);
    }
    {
        captured_output log;
        bool answered = false;
        call("LoadBrush", {{"Filename", dir.filePath("in/missing.brush")}}, &answered);
        EXPECT_TRUE(answered);
    }

    // Longer than a path can be: refused with the format error, nothing done.
    {
        captured_output log;
        // The x's alone already number PATH_MAX, so the path is too long wherever the temporary
        // folder lies.
        QString const huge = dir.path() + "/" + QString(PATH_MAX, 'x') + ".png";
        bool answered = false;
        call("LoadFiles", {{"Photo", huge}, {"Mask", mask_file}}, &answered);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(log.logged("void MainWindow::ipc_load_files(const QVariantMap &): Invalid IPC message format. "
                               "\"Photo\" is longer than a path can be"));
        // The length is checked before any attempt to open the file, so the loaders' own message
        // must be absent.
        EXPECT_FALSE(log.logged("Couldn't open"));
        EXPECT_EQ(window->le_file_photo->text(), photo_file);
        call("SetPath", {{"Name", "ExportLocation"}, {"Value", huge}}, &answered);
        EXPECT_TRUE(answered);
        EXPECT_NE(window->path_save, huge + "/");
    }

    // A save that fails (the export folder lies under a file) is reported
    // with the failure box's text; the next one that succeeds plainly.
    QString const blocker = dir.filePath("out/blocker");
    // An ordinary empty file takes the place of a folder, so "results" cannot be created below it.
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    call("SetPath", {{"Name", "ExportLocation"}, {"Value", blocker + "/results"}});
    window->cb_auto_save->setChecked(true);
    // Still true although this save will fail: the reply comes before the outcome, which only the
    // notice carries.
    EXPECT_EQ(call("SaveBeforeFolderChange"), QVariant(true));
    ASSERT_TRUE(wait_until([&] { return notices.size() == 1; }, answer_ms));
    EXPECT_EQ(notices[0].value("Name"), QVariant("ImageSaved"));
    EXPECT_TRUE(notices[0].value("Error").toString().startsWith(
        QString("Can't save at:\n\"%1/results/\"\nIs the dir writeable and reachable?").arg(blocker)))
        << notices[0].value("Error").toString().toStdString();
    call("SetPath", {{"Name", "ExportLocation"}, {"Value", dir.filePath("out")}});
    EXPECT_EQ(call("SaveBeforeFolderChange"), QVariant(true));
    ASSERT_TRUE(wait_until([&] { return notices.size() == 2; }, answer_ms));
    // The whole map is compared, so a success must not carry an "Error" key at all, not even an
    // empty one.
    EXPECT_EQ(notices[1], (QVariantMap{{"Name", "ImageSaved"}}));
    window->cb_auto_save->setChecked(false);
    // The boxes are collected over the whole test and checked once here, each one reported by its
    // title.
    for (auto const& box : boxes.boxes)
        ADD_FAILURE() << "box: " << box.title.toStdString();
}

// With Auto Save on, "LoadFiles" saves the subject it leaves, as the open
// buttons do, unless the controller had it saved for its folder change and
// nothing changed since: one result and one notice per subject.
TEST_F(RemoteCommands, LoadFilesSavesTheSubjectLeftOnce)
{
    ASSERT_TRUE(connect_controller());
    int notices = 0;
    client->register_void_command("ActionDone", [&](QVariantMap) { ++notices; });
    QString const second_photo = dir.filePath("in/p2.png");
    QString const second_mask = dir.filePath("in/p2_mask.png");
    // The second pair has the same pixels as the first under other names, so only the file names
    // tell the results apart.
    ASSERT_TRUE(QFile::copy(photo_file, second_photo));
    ASSERT_TRUE(QFile::copy(mask_file, second_mask));
    QString const first_result = dir.filePath("out/p1_hv_transparent_background.png");
    QString const second_result = dir.filePath("out/p2_hv_transparent_background.png");
    window->cb_auto_save->setChecked(true);
    load_files();
    EXPECT_EQ(notices, 0) << "an empty window has nothing to save";

    call("LoadFiles", {{"Photo", second_photo}, {"Mask", second_mask}});
    // Checked without waiting: the subject left behind has been saved and its notice delivered by
    // the time the load is answered.
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(QFile::exists(first_result));
    EXPECT_FALSE(QFile::exists(second_result));

    // Saved for the folder change, then left unchanged: not saved again.
    EXPECT_EQ(call("SaveBeforeFolderChange"), QVariant(true));
    ASSERT_TRUE(wait_until([&] { return notices == 2; }, answer_ms));
    // The time of this write is kept, since the file alone cannot show whether it was saved a
    // second time.
    QDateTime const written = QFileInfo(second_result).lastModified();
    ASSERT_TRUE(written.isValid());
    load_files();
    // One more round trip, so that a notice still on its way could arrive before the count is
    // checked.
    query("IsBusy");
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(QFileInfo(second_result).lastModified(), written);

    // Changed after that save (a mask blur typed in): saved when left.
    EXPECT_EQ(call("SaveBeforeFolderChange"), QVariant(true));
    ASSERT_TRUE(wait_until([&] { return notices == 3; }, answer_ms));
    QDateTime const saved_before = QFileInfo(first_result).lastModified();
    // Typed as key presses and not set as text, so the field treats it as a change made by the
    // user.
    QTest::keyClicks(window->le_mask_blur, "7");
    call("LoadFiles", {{"Photo", second_photo}, {"Mask", second_mask}});
    EXPECT_EQ(notices, 4);
    EXPECT_NE(QFileInfo(first_result).lastModified(), saved_before);
    window->cb_auto_save->setChecked(false);
}

// "SaveBeforeFolderChange" spares the subject its save on "LoadFiles" only
// when the result it wrote is the one the save would write: a save that
// failed spares nothing, nor does an output option changed since that no
// render of the view took up (the output size, set while another view is
// shown). The export folder moved between the two is the folder change
// the call is for: the subject stays saved where it was.
TEST_F(RemoteCommands, SaveBeforeFolderChangeSparesOnlyTheResultItWrote)
{
    ASSERT_TRUE(connect_controller());
    QList<QVariantMap> notices;
    client->register_void_command("ActionDone", [&](QVariantMap arguments) { notices << arguments; });
    QString const second_photo = dir.filePath("in/p2.png");
    QString const second_mask = dir.filePath("in/p2_mask.png");
    ASSERT_TRUE(QFile::copy(photo_file, second_photo));
    ASSERT_TRUE(QFile::copy(mask_file, second_mask));
    // The photo itself with a slash behind it: no folder can be there, so a save into it fails.
    QString const not_a_folder = dir.filePath("in/p1.png/");
    QString const result_name = "p1_hv_transparent_background.png";
    window->cb_auto_save->setChecked(true);

    // One row describes one switch. An empty switch_folder stands for the folder that cannot be
    // written to, and saved_on_load tells whether leaving the subject must write a second result.
    struct row {
        char const* what;
        QString switch_folder;  // the export folder of the save for the switch
        QString load_folder;    // set before "LoadFiles"
        std::function<void()> between;
        bool option_changed;
        bool saved_on_load;
    };
    std::function<void()> const nothing = [] {};
    row const rows[] = {
        {"unchanged, the folder moved between", "out/a", "out/b", nothing, false, false},
        {"the save for the switch failed", "", "out/c", nothing, false, true},
        {"the output size changed in another view", "out/d", "out/d",
         [&] {
             // With another view shown, the click below changes the output size without a render
             // that would take it up, so the save has to notice the option itself.
             window->view_mode = 1;
             window->rb_output_keep_motive->click();
         },
         true, true},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.what);
        // The last row changes this option, so each row starts by setting it back, before the
        // subject is loaded.
        window->rb_output_keep_size->click();
        load_files();
        // From the second row on, this load leaves the second pair behind with Auto Save on and
        // may send a notice of its own; counting starts after it.
        notices.clear();
        QString const switch_folder = r.switch_folder.isEmpty() ? not_a_folder : dir.filePath(r.switch_folder);
        call("SetPath", {{"Name", "ExportLocation"}, {"Value", switch_folder}});
        EXPECT_EQ(call("SaveBeforeFolderChange"), QVariant(true));
        ASSERT_TRUE(wait_until([&] { return notices.size() == 1; }, answer_ms));
        EXPECT_EQ(notices[0].contains("Error"), r.switch_folder.isEmpty());
        r.between();
        QString const load_folder = dir.filePath(r.load_folder);
        call("SetPath", {{"Name", "ExportLocation"}, {"Value", load_folder}});
        call("LoadFiles", {{"Photo", second_photo}, {"Mask", second_mask}});
        query("IsBusy");
        // One notice for the save before the switch, and a second only if leaving the subject
        // saved it again: 1, 2 and 2 over the three rows. Fatal because the second entry is read
        // below.
        ASSERT_EQ(notices.size(), r.saved_on_load ? 2 : 1);
        // In the first row the subject stays in "out/a", so nothing may appear in "out/b". In the
        // last row both folders are the same and the file is there either way; the size below
        // shows that it was written anew.
        EXPECT_EQ(QFile::exists(load_folder + "/" + result_name), r.saved_on_load || load_folder == switch_folder);
        if (r.saved_on_load) {
            EXPECT_FALSE(notices[1].contains("Error")) << notices[1].value("Error").toString().toStdString();
        }
        // The subject is cut to its bounds once "Keep size of subject" is on.
        QImage const written(load_folder + "/" + result_name);
        if (r.saved_on_load) {
            // The second row must give the full 40 x 30 and the third a different size, which
            // proves that the changed option went into the new result.
            EXPECT_EQ(written.size() == QSize(width, height), !r.option_changed) << written.width() << " x "
                                                                                  << written.height();
        }
        if (!r.switch_folder.isEmpty() && !r.saved_on_load) {
            EXPECT_TRUE(QFile::exists(switch_folder + "/" + result_name));
        }
    }
    window->cb_auto_save->setChecked(false);
}

// "RefreshNewcomer" makes the files there now known and rebuilds the strip.
TEST_F(RemoteCommands, RefreshNewcomerRebuildsTheThumbnailStrip)
{
    ASSERT_TRUE(connect_controller());
    load_files();
    ASSERT_NE(window->thumbnail_layout, nullptr);
    int const before = window->thumbnail_layout->count();
    // The files are only put into the folder; it is the command that has to pick them up.
    ASSERT_TRUE(QFile::copy(photo_file, dir.filePath("in/p2.png")));
    ASSERT_TRUE(QFile::copy(mask_file, dir.filePath("in/p2_mask.png")));
    call("DoAction", {{"Name", "RefreshNewcomer"}});
    // Read right after the reply, so the strip has to be rebuilt before the command is answered.
    EXPECT_GT(window->thumbnail_layout->count(), before);
    // Known files are kept by full path, not by bare name.
    EXPECT_EQ(window->known_photo_files.count(dir.filePath("in/p2.png")), 1u);
}

}  // namespace
