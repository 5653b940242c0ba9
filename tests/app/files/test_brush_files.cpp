// A subject's side file written and read by the window, against the real
// exiftool. The panels that hold the record's controls are built elsewhere:
// the suite makes the controls itself and puts them into the window.

#include "files/brush_record.h"
#include "files/side_file.h"
#include "files/side_file_writer.h"
#include "main_window/main_window.h"
#include "app/support/main_window_builder.h"
#include "app/support/side_file_hold.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/widget_thumbnail.h"

#include "support/log_capture.h"

#include <vg/metadata/exiftool.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using grey_plane = vg::image_unified_w8;

// Photos, mask shots and the planes from plane() share this size, so the last pixel is (63, 47).
// The frames, clamped rectangles and thumbnail sizes expected further down are worked out from it.
constexpr int photo_width = 64;
constexpr int photo_height = 48;

// Builds a window from a fixed argument list in place of the real command line. The seams are
// static, so they are set before the constructor runs and put back right after it. Otherwise the
// next window built would start from them too.
MainWindow* build_window()
{
    MainWindow::test_seams.arguments = QStringList{QStringLiteral("halvern")};
    auto* window = new MainWindow(nullptr);
    MainWindow::test_seams = {};
    return window;
}

template <class T>
T* owned(MainWindow& w, T* widget)
{
    // The parent deletes its children, so the window takes over the control and no test frees one.
    // The widget is returned as its own type, ready to assign to the window's typed member.
    widget->setParent(&w);
    return widget;
}

// The controls a side file's record reaches, as the panels would make them.
void add_record_controls(MainWindow& w)
{
    // These members must be set before set_subject or record_faders runs, since both use them
    // without a null check.
    w.le_file_photo = owned(w, new vg::lineedit);
    w.le_file_mask = owned(w, new vg::lineedit);
    w.le_file_background = owned(w, new vg::lineedit);
    w.le_file_lut = owned(w, new vg::lineedit);
    w.le_background_blur = owned(w, new vg::lineedit);
    w.label_mask_shift_x = owned(w, new vg::label(QString(), nullptr));
    w.label_mask_shift_y = owned(w, new vg::label(QString(), nullptr));
    w.cb_shrink_mask = owned(w, new vg::checkbox(QStringLiteral("Shrink Mask")));
    w.cb_auto_optimize = owned(w, new vg::checkbox(QStringLiteral("Auto Optimize")));
    w.cb_mask_blur_alt = owned(w, new vg::checkbox(QStringLiteral("In")));
    w.cb_artificial_shadow = owned(w, new vg::checkbox(QStringLiteral("Artificial Shadow")));
    w.b_lut_enabled = owned(w, new vg::button_dark);
    w.b_lut_enabled->setCheckable(true);
    w.black_white_point = owned(w, new vg::black_white_point_optimizer(true));
    w.fader_background_blur = owned(w, new vg::fader_normal(false, false, 0, 100, 0));
    w.fader_stain_remover = owned(w, new vg::fader_normal(true, false, 1, 1000, 1));
    w.fader_hole_remover = owned(w, new vg::fader_normal(true, false, 1, 1000, 1));
    w.fader_mask_blur = owned(w, new vg::fader_medium(1, 100, 1, true));
    w.fader_mask_enlarge = owned(w, new vg::fader_normal(true, false, 1, 100, 1));
    w.fader_shadow_blur = owned(w, new vg::fader_normal(false, false, 0, 200, 0));
    w.fader_shadow_strength = owned(w, new vg::fader_normal(false, false, 0, 100, 0));
    w.fader_shadow_vertical_offset = owned(w, new vg::fader_normal(false, true, -100, 100, 0));
    w.dial_chroma_factor = owned(w, new vg_dial(0, 10, 0));
    w.dial_desaturate_key = owned(w, new vg_dial(0, 100, 0));
    w.dial_lut = owned(w, new vg_dial(0, 100, 100));
    w.dial_rotation = owned(w, new vg_dial(-180, 180, 0));
}

std::vector<vg::fader*> record_faders(MainWindow& w)
{
    // The order is a contract: subject_settings::fader_positions and the stored values in
    // expect_record_of are matched to these faders by index. The background blur fader is left out
    // because the record keeps its value with the placement, and it is set and checked on its own.
    return {w.fader_stain_remover, w.fader_hole_remover, w.fader_mask_blur, w.fader_mask_enlarge,
            w.fader_shadow_blur,   w.fader_shadow_strength, w.fader_shadow_vertical_offset};
}

// Everything of a subject that its side file's record restores here.
struct subject_settings {
    bool shrink_mask;
    bool auto_optimize;
    std::uint8_t background_type;
    int key_colour;
    bool mask_blur_alt;
    bool artificial_shadow;
    // Goes straight into the checked state of b_lut_enabled and is compared with the record's
    // lut_disabled, so a checked button means the LUT is off.
    bool lut_off;
    QPoint mask_shift;
    QRectF output;
    int offset_x;
    int offset_y;
    int background_blur;
    // This and the next two are the dials' own integers, which the record stores unchanged.
    int chroma_factor;
    int desaturate_key;
    int lut_intensity;
    // In degrees, while the record holds whole thousandths: 12.345 is stored as 12345.
    float rotation;
    float black;
    float white;
    float midrange;
    // Raw slider positions in the order of record_faders, not the values the record stores. On a
    // logarithmic fader the position divided by 100000 is a power of ten, so 123457 stands for
    // about 17.16.
    int fader_positions[7];
};

subject_settings const first_subject{true,  true,  2,     1,     true,  true,   true,   QPoint(5, -3),
                                     QRectF(3, 4, 50, 30), 17, -9, 42, 4321, 56789, 75000, 12.345f, 0.125f,
                                     0.875f, 0.375f, {123457, 234567, 111111, 98765, 37, 64, -12}};
// Differs from first_subject in every field, so after a load any setting that was not restored
// still shows the value from here.
subject_settings const second_subject{false, false, 0,    3,     false, false, false, QPoint(0, 0),
                                      QRectF(1, 1, 20, 20), 0, 0, 0, 0, 0, 100000, -20.0f, 0.05f,
                                      0.8f, 0.6f, {200000, 50000, 150000, 10, 150, 20, 40}};

void set_subject(MainWindow& w, subject_settings const& s)
{
    // Puts the settings straight into the controls and members without raising markings_changed or
    // settings_changed itself. A test that needs a save to see a change raises the flag on its
    // own.
    w.cb_shrink_mask->setChecked(s.shrink_mask);
    w.cb_auto_optimize->setChecked(s.auto_optimize);
    w.view->background_type = s.background_type;
    w.chromakey_color = s.key_colour;
    w.cb_mask_blur_alt->setChecked(s.mask_blur_alt);
    w.cb_artificial_shadow->setChecked(s.artificial_shadow);
    w.b_lut_enabled->setChecked(s.lut_off);
    w.mask_shift = s.mask_shift;
    w.rect_output = s.output;
    w.scene_photo->offset_x = s.offset_x;
    w.scene_photo->offset_y = s.offset_y;
    w.fader_background_blur->setValue(s.background_blur);
    w.dial_chroma_factor->setValue(s.chroma_factor);
    w.dial_desaturate_key->setValue(s.desaturate_key);
    w.dial_lut->setValue(s.lut_intensity);
    w.dial_rotation->setValue_float(s.rotation, false);
    w.black_white_point->set_value_black_manual(s.black);
    w.black_white_point->set_value_white_manual(s.white);
    w.black_white_point->set_value_midrange(s.midrange);
    // Paired by index with fader_positions, so both must keep the same order and length.
    std::vector<vg::fader*> const faders = record_faders(w);
    for (std::size_t i = 0; i < faders.size(); ++i)
        faders[i]->setValue(s.fader_positions[i]);
}

// The record a window with these settings writes, field by field.
void expect_record_of(brush_file::record const& r, subject_settings const& s, std::vector<vg::fader*> const& faders)
{
    EXPECT_EQ(r.shrink_mask, s.shrink_mask);
    EXPECT_EQ(r.auto_optimize, s.auto_optimize);
    EXPECT_EQ(r.background_type, s.background_type);
    EXPECT_EQ(r.chromakey_color, s.key_colour);
    EXPECT_EQ(r.mask_blur_alt, s.mask_blur_alt);
    EXPECT_EQ(r.artificial_shadow, s.artificial_shadow);
    EXPECT_EQ(r.lut_disabled, s.lut_off);
    // The optional groups are dereferenced below, so a missing one has to end the check here.
    // ASSERT returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(r.mask_shift && r.output_rect && r.placement && r.optimizer);
    EXPECT_EQ(r.mask_shift->x, s.mask_shift.x());
    EXPECT_EQ(r.mask_shift->y, s.mask_shift.y());
    // The record holds edges as left, right, top, bottom, and rect_of makes position and size of
    // them: 10, 40, 5, 30 becomes a rectangle at (10, 5), 30 wide and 25 high.
    EXPECT_EQ(brush_file::rect_of(*r.output_rect), s.output);
    EXPECT_EQ(r.placement->offset_x, s.offset_x);
    EXPECT_EQ(r.placement->offset_y, s.offset_y);
    EXPECT_EQ(r.placement->background_blur, s.background_blur);
    EXPECT_EQ(r.chroma_factor, s.chroma_factor);
    EXPECT_EQ(r.desaturate_key, s.desaturate_key);
    EXPECT_EQ(r.lut_intensity, s.lut_intensity);
    // The cast cuts off rather than rounds, so the expected value is made with the same float
    // product.
    EXPECT_EQ(r.rotation, static_cast<int>(s.rotation * 1000.0f));
    EXPECT_EQ(r.optimizer->black, s.black);
    EXPECT_EQ(r.optimizer->white, s.white);
    EXPECT_EQ(r.optimizer->midrange, s.midrange);
    // Same order as record_faders. The values are optional floats, and an empty one equals no
    // number, so a field missing from the record fails the comparison below.
    std::optional<float> const stored[] = {r.stain_remover, r.hole_remover,    r.mask_blur,
                                           r.mask_enlarge,  r.shadow_blur,     r.shadow_strength,
                                           r.shadow_vertical_offset};
    for (std::size_t i = 0; i < faders.size(); ++i) {
        int const p = s.fader_positions[i];
        // The record stores the value a fader stands for, not its position: 200000 on a
        // logarithmic fader gives 10 to the power 2, that is 100, while 37 on a linear one stays
        // 37.
        float const shown = faders[i]->logarithmic ? static_cast<float>(std::pow(10.0, p / 100000.0))
                                                   : static_cast<float>(p);
        EXPECT_EQ(stored[i], shown) << "fader " << i;
    }
}

grey_plane plane(int seed, bool uniform = false)
{
    // With `uniform` every pixel is the seed itself. Otherwise the value depends on column, row
    // and seed, so shifted or swapped rows show up: plane(1) has 14 + 13 + 31 = 58 at (2, 1). Two
    // different small seeds differ at every pixel.
    grey_plane p(photo_width, photo_height, false);
    for (int y = 0; y < photo_height; ++y)
        for (int x = 0; x < photo_width; ++x)
            p.data_row(y)[x] = uniform ? static_cast<unsigned char>(seed)
                                       : static_cast<unsigned char>((x * 7 + y * 13 + seed * 31) & 255);
    return p;
}

void expect_same_plane(grey_plane const& a, grey_plane const& b)
{
    // The sizes are settled first because the comparison reads width times height bytes from both
    // planes. It takes the rows as one unbroken block.
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.width()) * a.height()), 0);
}

std::string record_hex(MainWindow& w, bool with_thumbnail)
{
    // Turns the window's present state into the text form of a record, so two states can be
    // compared in one go. Both sides of a comparison need the same `with_thumbnail`.
    return brush_file::hex_text(w.make_brush_settings(with_thumbnail).serialize(false));
}

QByteArray bytes_of(QString const& path)
{
    QFile f(path);
    // A file that cannot be opened gives empty bytes, the same as an empty file, so the tests make
    // sure the side file exists before they compare.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Leaving a subject hands its side file to the writer; the checks below
// look at the drive once it is written.
void on_the_drive()
{
    brush_file::side_files().wait_for_all();
}

brush_file::record record_on_drive(QString const& path)
{
    // Reads the file through exiftool and not through the window, so it shows what was really
    // written. With no description, or one that cannot be parsed, the record comes back empty and
    // a check for a particular value fails.
    vg::exif_tag_map const tags = vg::exiftool::read_tags(path);
    auto const found = tags.find(QStringLiteral("Description"));
    if (found == tags.end())
        return {};
    std::optional<brush_file::description_contents> const contents =
        brush_file::read_description(found->second.toStdString());
    return contents ? contents->fields : brush_file::record{};
}

grey_plane brush_on_drive(QString const& path)
{
    grey_plane brush;
    grey_plane mask;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. The
    // mask plane is read along with the brush and dropped.
    EXPECT_TRUE(brush_file::read_side_file_picture(path, brush, mask));
    return brush;
}

// One window serves the whole suite, while the folder is new for each test. SetUp therefore has to
// undo whatever a test leaves in the window. Of the record's controls it sets back only the
// rotation, so a test that depends on the others must set them itself.
class BrushFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        window = build_window();
        add_record_controls(*window);
    }
    static void TearDownTestSuite() { test_support::end_shared_window(window); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MainWindow& w = *window;
        w.photo = vg::image_unified<vg::image_freeimage>(photo_width, photo_height, true);
        // The aligned mask is made from the mask shot, as the loaders do.
        w.dial_rotation->setValue_float(0, false);
        // An opaque black mask shot of the photo's size. The rotation was set to 0 just before, so
        // the aligned mask made from it in the next step is not turned by the angle of an earlier
        // test.
        w.mask_photo = vg::image_unified<vg::image_freeimage>(std::in_place, photo_width, photo_height,
                                                               vg::pixel_argb(0xFF000000u));
        w.update_image_mask_combined_rotated();
        w.brush_layer = grey_plane();
        w.mask_plane = grey_plane();
        w.polygons.clear();
        w.rect_subject = QRect();
        w.rect_output_user_set = false;
        // The caches, the last record and the last file name describe subjects of an earlier test.
        // Tests here count cache entries and compare these members, so they must start empty.
        w.brush_cache.clear();
        w.thumbnail_brush_base.clear();
        w.image_buffer.clear();
        w.image_buffer_limit = 0;
        w.last_brush_record.clear();
        w.last_brush_file.clear();
        w.fallback_brush_path.clear();
        w.brush_from_remote = false;
        // Leaving a subject already read writes its file again when one of these flags is up, so a
        // flag left over would turn an unchanged subject into a changed one.
        w.markings_changed = false;
        w.settings_changed = false;
        // SubjectWithoutSideFile sets this key, and a value left behind would decide which brush a
        // later test begins with.
        w.settings.remove(QStringLiteral("settings_keep_brush"));
        w.settings.remove(QStringLiteral("settings_fallback_brush"));
        enter(QStringLiteral("shot"));
    }

    // Makes `name`.tif the subject's mask shot; returns its side file.
    QString enter(QString const& name)
    {
        // Only the path field changes: no .tif is created and nothing is loaded or saved. The
        // tests call save_brush and load_brush themselves.
        window->le_file_mask->setText(dir.filePath(name + QStringLiteral(".tif")));
        return dir.filePath(name + QStringLiteral(".brush"));
    }

    // The first subject with brush strokes and a subject frame over the
    // whole photo; returns its side file.
    QString start_first_subject()
    {
        MainWindow& w = *window;
        set_subject(w, first_subject);
        w.brush_layer = plane(4);
        // A QRect made from two corners includes both, so this is 64 by 48. The path returned
        // below counts on SetUp having entered "shot".
        w.rect_subject = QRect(QPoint(0, 0), QPoint(63, 47));
        return dir.filePath(QStringLiteral("shot.brush"));
    }

    static MainWindow* window;
    QTemporaryDir dir;
};
MainWindow* BrushFiles::window = nullptr;

}  // namespace

TEST_F(BrushFiles, SavedSubjectReadsBackWhole)
{
    MainWindow& w = *window;
    QString const side = dir.filePath(QStringLiteral("shot.brush"));
    set_subject(w, first_subject);
    w.brush_layer = plane(1);
    // A mask plane that is not blank makes the writer pack brush and mask into one 32-bit picture,
    // which the depth check below relies on.
    w.mask_plane = plane(2);
    w.polygons = {{{{0.1f, 0.2f}, {1.25f, -0.5f}}, true}, {{{0.5f, 0.5f}, {0.75f, 0.25f}, {0.3f, 0.9f}}, false}};
    w.rect_subject = QRect(QPoint(8, 6), QPoint(55, 40));

    // Checks the record before anything is written, so a wrong value made by the window is told
    // apart from one damaged on its way through the file.
    expect_record_of(brush_file::from_packet(w.make_brush_settings(false)), first_subject, record_faders(w));
    std::string const settings_saved = record_hex(w, false);
    grey_plane const brush = w.brush_layer;
    grey_plane const mask = w.mask_plane;
    std::vector<MainWindow::mask_polygon> const polygons = w.polygons;

    w.save_brush(false, QString());
    on_the_drive();
    ASSERT_TRUE(QFileInfo::exists(side));
    EXPECT_EQ(QImage(side).depth(), 32);  // packed with the mask plane

    // Another subject's state everywhere, then back.
    set_subject(w, second_subject);
    // Both planes, the polygons and all settings are replaced before the load, so whatever matches
    // afterwards can only have come from the side file.
    w.brush_layer = plane(9, true);
    w.mask_plane = plane(0, true);
    w.polygons = {{{{0.9f, 0.9f}}, false}};
    w.load_brush(true, QString());

    expect_same_plane(w.brush_layer, brush);
    expect_same_plane(w.mask_plane, mask);
    EXPECT_EQ(record_hex(w, false), settings_saved);
    ASSERT_EQ(w.polygons.size(), polygons.size());
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        EXPECT_EQ(w.polygons[i].white, polygons[i].white);
        ASSERT_EQ(w.polygons[i].points.size(), polygons[i].points.size());
        for (std::size_t k = 0; k < polygons[i].points.size(); ++k) {
            EXPECT_EQ(w.polygons[i].points[k].x, polygons[i].points[k].x);
            EXPECT_EQ(w.polygons[i].points[k].y, polygons[i].points[k].y);
        }
    }
    // The applied offset is checked as well as the stored one: loading has to move the photo in
    // the scene, not just note the number.
    EXPECT_EQ(w.scene_photo->applied_offset_x, first_subject.offset_x);
    EXPECT_EQ(w.le_background_blur->text(), "42");
    // The labels show the shift with its sign turned: (5, -3) reads as -5 and 3.
    EXPECT_EQ(w.label_mask_shift_x->text(), "-5");
    EXPECT_EQ(w.label_mask_shift_y->text(), "3");
    EXPECT_TRUE(w.rect_output_user_set);
    EXPECT_EQ(w.last_brush_file, side);

    // The thumbnail, filed under the subject's key: the subject box at most
    // 75 x 50, black while nothing draws into it.
    QString const key = dir.filePath(QStringLiteral("shot"));
    ASSERT_EQ(w.brush_cache.count(key), 1u);
    QImage const thumbnail = w.brush_cache.at(key);
    // The frame from (8, 6) to (55, 40) is 48 by 35. Height is the tighter limit, 50 / 35 = 1.43
    // against 75 / 48 = 1.56, and 48 times 1.43 is 68.57, cut to 68.
    EXPECT_EQ(thumbnail.size(), QSize(68, 50));
    EXPECT_EQ(thumbnail.pixel(10, 10), 0xff000000u);
    EXPECT_EQ(w.thumbnail_brush_base, key);

    // What the window makes of the restored state is the file's record.
    EXPECT_EQ(record_hex(w, true), w.last_brush_record);
    // Loading moves many controls, yet that must not count as a change by the user, or merely
    // visiting a subject would write its file again.
    EXPECT_FALSE(w.markings_changed);
    EXPECT_FALSE(w.settings_changed);
}

TEST_F(BrushFiles, LeavingAgainWritesOnlyWhatChanged)
{
    MainWindow& w = *window;
    QString const side = start_first_subject();
    grey_plane const brush = w.brush_layer;
    w.save_brush(false, QString());  // a first visit writes both
    on_the_drive();
    ASSERT_TRUE(QFileInfo::exists(side));

    // The load makes the file's record the one the window compares with when the subject is left,
    // so the next save finds nothing to write.
    w.load_brush(true, QString());
    QByteArray const entered = bytes_of(side);
    w.save_brush(false, QString());
    on_the_drive();
    EXPECT_EQ(bytes_of(side), entered) << "unchanged subject written again";

    w.dial_rotation->setValue_float(-7.5f, true);
    w.settings_changed = true;
    w.save_brush(false, QString());
    on_the_drive();
    EXPECT_NE(bytes_of(side), entered);
    // -7.5 degrees in thousandths. The strokes are compared too, since a change of settings alone
    // must leave the picture as it was.
    EXPECT_EQ(record_on_drive(side).rotation, -7500);
    expect_same_plane(brush_on_drive(side), brush);

    // The pixel was 124 before (4 times 31), so 255 on the drive proves that the new strokes were
    // written. The rotation check after it shows that the record from the save before is kept.
    w.brush_layer.data()[0] = 255;
    w.markings_changed = true;
    w.save_brush(false, QString());
    on_the_drive();
    EXPECT_EQ(brush_on_drive(side).data()[0], 255);
    EXPECT_EQ(record_on_drive(side).rotation, -7500);
}

// While a step chain moves the path fields ahead of the pixels, a save is
// skipped whole: no side file, and no thumbnail filed under the moved path.
TEST_F(BrushFiles, SkippedSaveLeavesNoFileAndNoThumbnail)
{
    MainWindow& w = *window;
    QString const side = start_first_subject();
    // With a change pending and no side file yet, a save would normally write, so only the skip
    // flag can hold it back.
    w.markings_changed = true;

    w.skip_brush_saving = true;
    w.save_brush(false, QString());
    on_the_drive();
    // SetUp does not touch this flag, and the window is shared: left up, it would stop the saves
    // of the tests that follow.
    w.skip_brush_saving = false;

    EXPECT_FALSE(QFileInfo::exists(side));
    EXPECT_TRUE(w.brush_cache.empty());
    EXPECT_TRUE(w.thumbnail_brush_base.isEmpty());
}

// A record that cannot be read, or one cut short (its int32 list announces
// 13 values with 4 bytes left), is named in a warning, and leaving the
// subject (as closing the window does) writes nothing until the user changes
// something.
TEST_F(BrushFiles, UnreadableRecordIsLeftAloneUntilSomethingChanges)
{
    MainWindow& w = *window;
    std::string const whole = brush_file::description_text(brush_file::record{});
    // The record is cut right behind the first "150D" and closed with eight hex digits, the 4
    // bytes that the warning counts as left.
    std::string const cut = whole.substr(0, whole.find("150D") + 4) + "00656E64";
    struct record_case {
        char const* name;
        std::string description;
        char const* warning;
    };
    for (record_case const& c :
         {record_case{"no record", "written by something else", "skipped settings (no record in its description)"},
          record_case{"cut short", cut,
                      "skipped settings from byte 11 on (the record is cut short: its int32 list announces 13 "
                      "values with only 4 bytes left)"}}) {
        SCOPED_TRACE(c.name);
        // The case's name also names its file, so the two cases never share a side file.
        QString const side = enter(QString::fromLatin1(c.name));
        grey_plane const brush = plane(6);
        ASSERT_TRUE(brush_file::write_side_file(side, &brush, nullptr, c.description));
        // A polygon of an earlier subject. It must be gone after the load even though the new
        // record gives none.
        w.polygons = {{{{0.5f, 0.5f}}, true}};

        // Made before the load and anew for each case, so that it catches this case's warning.
        test_support::log_capture log;
        w.load_brush(true, QString());
        EXPECT_TRUE(log.contains("Side file " + side + ": " + c.warning));
        expect_same_plane(w.brush_layer, brush);
        EXPECT_TRUE(w.polygons.empty());
        EXPECT_TRUE(w.brush_read_incomplete);
        QByteArray const before = bytes_of(side);
        w.save_brush(false, QString());
        on_the_drive();
        EXPECT_EQ(bytes_of(side), before);

        w.settings_changed = true;
        w.save_brush(false, QString());
        on_the_drive();
        // Once something has changed, the window writes a full record of its own in place of the
        // unreadable one, and the strokes read from the file stay.
        EXPECT_TRUE(record_on_drive(side).rotation.has_value());
        expect_same_plane(brush_on_drive(side), brush);
    }
}

TEST_F(BrushFiles, StoredValuesAreKeptInsideThePhoto)
{
    MainWindow& w = *window;
    QString const side = dir.filePath(QStringLiteral("shot.brush"));
    brush_file::record stored;
    // Left and top lie before the photo, right and bottom far behind it. Each edge is brought to
    // the nearest one inside, which gives 0, 63, 0 and 47.
    stored.output_rect = brush_file::rect_edges{-50, 100000, -7, 100000};
    stored.background_type = 9;
    stored.optimizer = brush_file::optimizer_points{std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.5f};
    grey_plane const brush = plane(127, true);
    ASSERT_TRUE(brush_file::write_side_file(side, &brush, nullptr, brush_file::description_text(stored)));
    // Known values to fall back on: the stored type 9 and the stored black point, which is not a
    // number, are both refused, so these two must still stand after the load.
    w.view->background_type = 1;
    w.black_white_point->set_value_black_manual(0.25f);

    w.load_brush(true, QString());
    EXPECT_EQ(w.rect_output, QRectF(0, 0, 63, 47));
    EXPECT_EQ(w.view->background_type, 1);
    EXPECT_EQ(w.black_white_point->value_black_manual, 0.25f);

    // Before the mask is aligned there is no size to fit into: the stored
    // rectangle is taken as it is and survives the next save.
    QString const unaligned = enter(QStringLiteral("unaligned"));
    brush_file::record kept;
    kept.output_rect = brush_file::rect_edges{10, 40, 5, 30};
    ASSERT_TRUE(brush_file::write_side_file(unaligned, &brush, nullptr, brush_file::description_text(kept)));
    // Mask shot and aligned mask are both emptied, so there is no size to clamp to. SetUp makes
    // them again for the next test.
    w.mask_photo = vg::image_unified<vg::image_freeimage>();
    w.image_mask_rotated = grey_plane();
    w.load_brush(true, QString());
    EXPECT_EQ(w.rect_output, QRectF(10, 5, 30, 25));
    w.settings_changed = true;
    w.save_brush(false, QString());
    on_the_drive();
    brush_file::record const saved = record_on_drive(unaligned);
    ASSERT_TRUE(saved.output_rect.has_value());
    EXPECT_EQ(brush_file::rect_of(*saved.output_rect), QRectF(10, 5, 30, 25));
}

TEST_F(BrushFiles, PackedSideFileKeepsItsMaskPlaneThroughTheBuffer)
{
    MainWindow& w = *window;
    // SetUp sets the limit to 0, so the buffer has to be given room here.
    w.image_buffer_limit = std::int64_t{1} << 30;
    QString const packed = enter(QStringLiteral("a"));
    w.brush_layer = plane(1);
    w.mask_plane = plane(2);
    w.save_brush(false, QString());
    QString const single = enter(QStringLiteral("b"));
    w.brush_layer = plane(3);
    // A mask plane of zeros needs no packing, so this file has one channel, unlike the one before.
    w.mask_plane = plane(0, true);
    w.save_brush(false, QString());

    // The second round comes when layers may already be buffered. The packed subject must get its
    // mask plane back then too, and the other must not keep the mask of the subject visited before
    // it.
    for (int round = 0; round < 2; ++round) {
        enter(QStringLiteral("a"));
        w.load_brush(true, QString());
        expect_same_plane(w.brush_layer, plane(1));
        expect_same_plane(w.mask_plane, plane(2));
        enter(QStringLiteral("b"));
        w.load_brush(true, QString());
        expect_same_plane(w.brush_layer, plane(3));
        expect_same_plane(w.mask_plane, plane(0, true));
    }
    // Only the one-channel file's layer is buffered.
    int packed_entries = 0;
    int single_entries = 0;
    for (MainWindow::buffered_image const& e : w.image_buffer) {
        packed_entries += e.path == packed;
        single_entries += e.path == single;
    }
    EXPECT_EQ(packed_entries, 0);
    // Exactly one after two visits: the second load uses or replaces the entry and does not add
    // another.
    EXPECT_EQ(single_entries, 1);
}

TEST_F(BrushFiles, SubjectWithoutSideFile)
{
    MainWindow& w = *window;
    QString const fallback = dir.filePath(QStringLiteral("fallback.brush"));
    brush_file::record fallback_record;
    fallback_record.rotation = 30000;
    // Its first pixel is 5 times 31 = 155, which differs from the neutral 127 and from the 200 of
    // the kept layer, so one pixel tells which brush was taken.
    grey_plane const fallback_brush = plane(5);
    ASSERT_TRUE(brush_file::write_side_file(fallback, &fallback_brush, nullptr,
                                            brush_file::description_text(fallback_record)));

    struct without_case {
        char const* name;
        bool keep_setting;
        bool from_remote;
        QString fallback;
        unsigned char value;  // of the brush layer's first pixel
    };
    without_case const cases[] = {
        {"neutral", false, false, QString(), 127},
        {"kept by the setting, scaled", true, false, QString(), 200},
        {"kept for the remote command", false, true, QString(), 200},
        {"the remote command's brush", false, false, fallback, fallback_brush.data()[0]},
    };
    for (without_case const& c : cases) {
        SCOPED_TRACE(c.name);
        w.settings.setValue(QStringLiteral("settings_keep_brush"), c.keep_setting);
        w.brush_from_remote = c.from_remote;
        w.fallback_brush_path = c.fallback;
        // Half the photo's size each way, so a layer that is kept has to be scaled up to 64 by 48
        // before it fits.
        w.brush_layer = grey_plane(32, 24, false);
        std::memset(w.brush_layer.data(), 200, 32 * 24);
        w.polygons = {{{{0.5f, 0.5f}}, true}};
        w.dial_rotation->setValue_float(0.0f, false);

        w.load_brush(true, QString());
        EXPECT_EQ(w.brush_layer.width(), photo_width);
        EXPECT_EQ(w.brush_layer.height(), photo_height);
        EXPECT_EQ(w.brush_layer.data()[0], c.value);
        EXPECT_EQ(w.stains_layer.data()[photo_width * photo_height - 1], 127);
        // The remote flag holds for one load only and is used up by it, whichever brush was
        // chosen.
        EXPECT_FALSE(w.brush_from_remote);
        // Without a file to read, the polygons stay and no record or file is noted. The fallback
        // is read like a side file: it has no polygons, so the old one goes, and its path becomes
        // the last file.
        if (c.fallback.isEmpty()) {
            EXPECT_EQ(w.polygons.size(), 1u);
            EXPECT_TRUE(w.last_brush_file.isEmpty());
            EXPECT_TRUE(w.last_brush_record.empty());
        } else {
            EXPECT_TRUE(w.polygons.empty());
            EXPECT_EQ(w.last_brush_file, fallback);
            // Asks the base class for the slider's own integer, in thousandths of a degree: 30000
            // is the 30 degrees of the fallback's record.
            EXPECT_EQ(w.dial_rotation->QAbstractSlider::value(), 30000);
        }
    }
}

TEST_F(BrushFiles, OutsideThePhotoAndMaskVariantTheSideFileFollowsThePhoto)
{
    // The variant is taken up in the constructor, so this test needs a window of its own, and the
    // seams are put back before anything else can be built with them.
    MainWindow::test_seams.variant = product_variant::ai;
    MainWindow::test_seams.arguments = QStringList{QStringLiteral("halvern")};
    std::unique_ptr<MainWindow> w(new MainWindow(nullptr));
    MainWindow::test_seams = {};
    // Both path fields exist in every variant; the mask's stays empty here.
    w->le_file_mask = owned(*w, new vg::lineedit);
    w->le_file_photo = owned(*w, new vg::lineedit(dir.filePath(QStringLiteral("portrait.jpg")), nullptr));
    w->photo = vg::image_unified<vg::image_freeimage>(photo_width, photo_height, true);
    w->rect_subject = QRect(0, 0, photo_width, photo_height);
    w->brush_layer = plane(8);

    w->save_brush(false, QString());
    on_the_drive();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("portrait.brush"))));
    QString const key = dir.filePath(QStringLiteral("portrait"));
    EXPECT_EQ(w->brush_cache.count(key), 1u);
    EXPECT_EQ(w->thumbnail_brush_base, key);

    // The save already filed a thumbnail. With the cache emptied, the count below shows that
    // loading files one as well.
    w->brush_cache.clear();
    w->load_brush(true, QString());
    expect_same_plane(w->brush_layer, plane(8));
    EXPECT_EQ(w->brush_cache.count(key), 1u);
    w->le_file_photo->clear();
}

// A side file read right after its subject was left is read once the
// write is on the drive: neither the file that was there before nor, on a
// first visit, no file at all.
TEST_F(BrushFiles, ReadRightAfterLeavingWaitsForTheWrite)
{
    MainWindow& w = *window;
    test_support::side_file_hold writer;
    for (bool const first_visit : {true, false}) {
        SCOPED_TRACE(first_visit ? "first visit" : "a side file there before");
        QString const name = first_visit ? QStringLiteral("new") : QStringLiteral("old");
        QString const side = enter(name);
        if (!first_visit) {
            brush_file::record before;
            before.rotation = 1000;
            grey_plane const brush = plane(6);
            ASSERT_TRUE(brush_file::write_side_file(side, &brush, nullptr, brush_file::description_text(before)));
            // The window has now read the older file, with plane(6) and a rotation of 1000. A load
            // that did not wait would bring these back.
            w.load_brush(true, QString());
        }
        set_subject(w, first_subject);
        w.brush_layer = plane(1);
        w.mask_plane = plane(2);
        w.markings_changed = true;
        std::string const settings_left = record_hex(w, false);

        writer.hold();
        w.save_brush(false, QString());
        // If the write were already done, the load below would have nothing to wait for and the
        // test would prove nothing.
        ASSERT_TRUE(brush_file::side_files().pending(side));
        EXPECT_EQ(QFileInfo::exists(side), !first_visit);
        set_subject(w, second_subject);
        w.brush_layer = plane(9, true);
        w.mask_plane = plane(0, true);
        // Arranged before the load, because the load blocks this thread until the held write is
        // through and nothing after it could let the writer go.
        writer.release_after(100);
        w.load_brush(true, QString());
        expect_same_plane(w.brush_layer, plane(1));
        expect_same_plane(w.mask_plane, plane(2));
        EXPECT_EQ(record_hex(w, false), settings_left);
        EXPECT_EQ(w.last_brush_file, side);
    }

    // The strip's check of a photo's side file reads its picture's colour
    // type: a mask plane written with the picture makes it a colour one.
    enter(QStringLiteral("ai"));
    w.brush_layer = plane(1);
    w.mask_plane = plane(2);
    writer.hold();
    w.save_brush(false, QString());
    writer.release_after(100);
    // Takes the path of the mask shot, not of the side file, and has to wait for the pending write
    // like a load: asked too early, it would find no file.
    EXPECT_TRUE(side_file_holds_ai_mask(dir.filePath(QStringLiteral("ai.tif"))));
}
