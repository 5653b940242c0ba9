// A step of taking a subject in that runs out of memory (a block, a picture
// the image model cannot make, a thread that will not start): the window
// lets go of the subject, keeps no path a save could write half of it to,
// says what could not be loaded and why in the loaders' words (a box, or
// the log on unattended work), and loads the next subject as usual.

#include "app/support/main_window_builder.h"
#include "app/support/shot_files.h"
#include "files/memory_shortfall.h"
#include "files/side_file_writer.h"

#include "support/log_capture.h"
#include "support/modal_boxes.h"

#include <vg/image/image_unified.h>
#include <vg/widgets/message_box.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <new>
#include <system_error>

namespace {

class MemoryShortfall : public test_support::new_window_test {
protected:
    void SetUp() override
    {
        new_window_test::SetUp();
        ASSERT_TRUE(dir.isValid());
        test_support::write_file(file("shot.png"), test_support::png_bytes(test_support::noisy_picture(24, 16, 1)));
        test_support::write_file(file("shot_mask.png"),
                                 test_support::png_bytes(test_support::noisy_picture(24, 16, 2)));
    }

    QString file(QString const& name) const { return dir.filePath(name); }

    void load_subject()
    {
        window->load_photo(file("shot.png"), true, false, true, false);
        ASSERT_TRUE(window->load_mask(file("shot_mask.png"), true, false, true, false));
        ASSERT_EQ(window->photo.width(), 24);
    }

    void expect_no_subject()
    {
        EXPECT_FALSE(window->photo);
        EXPECT_FALSE(window->photo_original);
        EXPECT_FALSE(window->mask_photo);
        EXPECT_EQ(window->image_mask_rotated.width(), 0);
        EXPECT_EQ(window->brush_layer.width(), 0);
        EXPECT_TRUE(window->photo_path.isEmpty());
        EXPECT_TRUE(window->mask_path.isEmpty());
        EXPECT_TRUE(window->le_file_photo->text().isEmpty());
        EXPECT_TRUE(window->le_file_mask->text().isEmpty());
        EXPECT_TRUE(window->image_view.impl.isNull());
    }

    QString why() const
    {
        return "Couldn't open: " + file("shot_mask.png") +
               "\nIt is 24 x 16 pixels (0 megapixels); there was not enough memory to work on it.";
    }

    QTemporaryDir dir;
};

// What runs out, each as the system or the image model reports it.
void picture_too_large()
{
    vg::image_unified<vg::image_crossbreed> huge(200000, 200000, true);
}
void block_too_large()
{
    // More than any allocator can give: refused before the heap is asked.
    (void)std::allocator<char>().allocate(std::numeric_limits<std::size_t>::max() / 2 + 1);
}
void no_thread()
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace

TEST_F(MemoryShortfall, TheWindowLetsGoOfTheSubjectAndSaysWhy)
{
    for (auto step : {picture_too_large, block_too_large, no_thread}) {
        test_support::modal_box_answers boxes(QMessageBox::Ok);
        load_subject();
        ASSERT_TRUE(boxes.boxes.empty());
        window->markings_changed = true;
        EXPECT_FALSE(memory_shortfall::within(*window, file("shot_mask.png"), step));
        expect_no_subject();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Error: Couldn't open shot_mask");
        EXPECT_EQ(boxes.boxes[0].text, why());

        // Nothing of the subject left to save: its side file is not written.
        window->save_brush(false, QString());
        brush_file::side_files().wait_for_all();
        EXPECT_FALSE(QFile::exists(file("shot_mask.brush")));
    }
    // The next subject loads as ever.
    load_subject();
    EXPECT_EQ(window->le_file_mask->text(), file("shot_mask.png"));
}

TEST_F(MemoryShortfall, UnattendedTheLogSaysIt)
{
    load_subject();
    test_support::no_box_expected const no_box;
    test_support::log_capture const log;
    {
        vg::message_box::unattended_scope const nobody;
        EXPECT_FALSE(memory_shortfall::within(*window, file("shot_mask.png"), picture_too_large));
    }
    expect_no_subject();
    EXPECT_TRUE(log.contains("Not shown, nobody is there to answer: \"Error: Couldn't open shot_mask\" \"" + why()));
    EXPECT_FALSE(log.contains("Out Of Memory while creating an image."));
}

TEST_F(MemoryShortfall, OnlyTheOutermostStepAnswers)
{
    load_subject();
    test_support::modal_box_answers boxes(QMessageBox::Ok);
    bool inner_came_back = false;
    EXPECT_FALSE(memory_shortfall::within(*window, file("shot_mask.png"), [&] {
        memory_shortfall::within(*window, file("shot.png"), block_too_large);
        inner_came_back = true;
    }));
    EXPECT_FALSE(inner_came_back);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    expect_no_subject();

    // A step that gets its memory changes nothing.
    load_subject();
    EXPECT_TRUE(memory_shortfall::within(*window, file("shot.png"), [] {}));
    EXPECT_EQ(window->photo.width(), 24);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}
