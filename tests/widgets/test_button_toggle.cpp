/*
 * Checks that grouped toggle buttons keep at most one member checked, and that the switch variant
 * shows the right picture for its state. The group tests build three buttons on one host widget,
 * change them through setters, clicks or deletion, and compare the checked states in construction
 * order. The painting tests render a widget with grab() and read pixels or the style sheet
 * afterwards. Since some state is only brought up to date by a paint, the order of setter, grab()
 * and expectation matters there.
 */
#include <vg/widgets/button_toggle.h>

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Three members of one toggle group.
struct trio {
    QWidget host;
    // The host owns the three buttons as their Qt parent. Deleting one by hand also detaches it
    // from the host, so it is not deleted again with the trio.
    vg::button_toggle* a;
    vg::button_toggle* b;
    vg::button_toggle* c;

    explicit trio(bool keep_one_checked)
    {
        a = new vg::button_toggle("a", &host);
        // The first button has to exist before the others, because they join the group by being
        // given its list.
        b = new vg::button_toggle("b", &host, a->toggle_group);
        c = new vg::button_toggle("c", &host, a->toggle_group);
        int x = 0;
        for (auto* m : {a, b, c}) {
            // The rule is stored per button, not in the shared list, so it is set on each member.
            m->keep_one_checked = keep_one_checked;
            m->setGeometry(x, 0, 40, 20);
            x += 50;
        }
        host.resize(200, 40);
    }
    std::vector<bool> state() const { return {a->isChecked(), b->isChecked(), c->isChecked()}; }
};

}  // namespace

TEST(ButtonToggle, MembersShareOneList)
{
    trio t(false);
    EXPECT_EQ(t.a->toggle_group, t.c->toggle_group);
    EXPECT_EQ(*t.a->toggle_group, (vg::button_toggle::group_list{t.a, t.b, t.c}));
    EXPECT_TRUE(t.a->isCheckable());
}

TEST(ButtonToggle, SetCheckedKeepsTheGroupConsistent)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        trio t(keep);
        t.a->setChecked(true);
        EXPECT_EQ(t.state(), (std::vector<bool>{true, false, false}));
        t.b->setChecked(true);
        EXPECT_EQ(t.state(), (std::vector<bool>{false, true, false}));
        // Unchecking the only checked member: refused only with keep_one_checked.
        t.b->setChecked(false);
        // With keep false the result is {false, false, false}; with keep true b stays on and it is
        // {false, true, false}.
        EXPECT_EQ(t.state(), (std::vector<bool>{false, keep, false}));
    }
}

TEST(ButtonToggle, ClicksFollowTheRules)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        trio t(keep);
        t.host.show();
        // The position is relative to the clicked button, so (5, 5) lies inside each 40 by 20
        // member wherever it sits in the host.
        QTest::mouseClick(t.a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(t.state(), (std::vector<bool>{true, false, false}));
        QTest::mouseClick(t.c, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(t.state(), (std::vector<bool>{false, false, true}));
        QTest::mouseClick(t.c, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(t.state(), (std::vector<bool>{false, false, keep}));
    }
}

TEST(ButtonToggle, IntegrityCheck)
{
    trio t(true);
    t.b->group_integrity_check(false);  // nothing checked: b takes it
    EXPECT_EQ(t.state(), (std::vector<bool>{false, true, false}));

    // Two checked behind the group's back (base setter): the check repairs it.
    for (auto* m : {t.a, t.b, t.c}) {
        // Blocked signals and the qualified base call together keep the group from reacting, so a
        // and c become checked beside b.
        QSignalBlocker quiet(m);
        m->QAbstractButton::setChecked(true);
    }
    // The member the check is called on is the one that stays checked; a and c give way.
    t.b->group_integrity_check(false);
    EXPECT_EQ(t.state(), (std::vector<bool>{false, true, false}));
}

TEST(ButtonToggle, DestroyedMemberLeavesItsGroup)
{
    trio t(false);
    // This copy shares ownership of the list, so the list can still be inspected after members are
    // deleted.
    auto group = t.a->toggle_group;
    t.b->setChecked(true);
    // Kept only to compare addresses; it is not dereferenced after the delete. t.state() must not
    // be called from here on either, since it reads b.
    vg::button_toggle* gone = t.b;
    delete t.b;
    EXPECT_EQ(std::count(group->begin(), group->end(), gone), 0);
    EXPECT_EQ(*group, (vg::button_toggle::group_list{t.a, t.c}));
    // The survivors walk the list without touching the destroyed member.
    t.c->setChecked(true);
    t.a->setChecked(true);
    EXPECT_FALSE(t.c->isChecked());

    // The list outlives the members that held it only as long as one remains.
    std::weak_ptr<vg::button_toggle::group_list> weak = group;
    // The local owner has to go first, otherwise it alone would keep the list alive and the weak
    // pointer would not expire.
    group.reset();
    delete t.a;
    delete t.c;
    EXPECT_TRUE(weak.expired());
}

TEST(ButtonToggle, HighlightOutlineFollowsTheCheckedState)
{
    vg::button_toggle b("x", nullptr);
    b.resize(40, 20);
    EXPECT_TRUE(b.highlight_rect.isNull());
    QImage const off = b.grab().toImage();
    // The corners are inclusive, so the rectangle is 40 by 20 but shifted by one pixel: its right
    // column 40 and bottom row 20 fall just outside the widget, whose last pixel is (39, 19).
    EXPECT_EQ(b.highlight_rect, QRect(QPoint(1, 1), QPoint(40, 20)));
    EXPECT_FALSE(b.highlight_active);

    b.setChecked(true);
    EXPECT_TRUE(b.highlight_active);
    QImage const on = b.grab().toImage();
    EXPECT_EQ(on.pixel(1, 10), qRgb(222, 222, 222));
    EXPECT_NE(off.pixel(1, 10), qRgb(222, 222, 222));

    // All four edges: the right and bottom lines lie half outside.
    EXPECT_EQ(on.pixel(39, 10), qRgb(222, 222, 222));
    EXPECT_EQ(on.pixel(20, 1), qRgb(222, 222, 222));
    EXPECT_EQ(on.pixel(20, 19), qRgb(222, 222, 222));
    EXPECT_NE(on.pixel(38, 10), qRgb(222, 222, 222));

    // Checked and disabled, the outline is dimmed with the rest.
    b.setEnabled(false);
    QImage const dimmed = b.grab().toImage();
    // qGray of (222, 222, 222) is 222, so the dimmed edge must lie strictly between the unchecked
    // grey and 222.
    EXPECT_LT(qGray(dimmed.pixel(1, 10)), qGray(qRgb(222, 222, 222)));
    EXPECT_GT(qGray(dimmed.pixel(1, 10)), qGray(off.pixel(1, 10)));
    b.setEnabled(true);

    // The button is still checked and enabled again, so a missing outline can only come from the
    // cleared flag. Following is switched off first so that the checked state no longer drives
    // that flag.
    b.highlight_follows_checked = false;
    b.highlight_active = false;
    EXPECT_NE(b.grab().toImage().pixel(1, 10), qRgb(222, 222, 222));
}

// Every opaque pixel of the picture is shown, at one offset for all.
bool shows_whole_picture(QImage const& shown, QImage const& picture)
{
    // Tries each offset at which the picture fits: a 36 by 18 picture in a 40 by 20 image gives 5
    // times 3 placements. A picture larger than the image in either direction gives none, and the
    // result is false.
    for (int oy = 0; oy <= shown.height() - picture.height(); ++oy)
        for (int ox = 0; ox <= shown.width() - picture.width(); ++ox) {
            // Pixels that are not fully opaque are skipped, as they blend with what lies behind
            // them. The first mismatch ends both inner loops and moves on to the next offset.
            bool all = true;
            for (int y = 0; y < picture.height() && all; ++y)
                for (int x = 0; x < picture.width() && all; ++x)
                    if (qAlpha(picture.pixel(x, y)) == 255)
                        all = shown.pixel(x + ox, y + oy) == picture.pixel(x, y);
            if (all)
                return true;
        }
    return false;
}

TEST(ButtonToggleSwitch, ShowsItsWholePicture)
{
    vg::button_toggle_switch s(nullptr);
    for (bool on : {false, true}) {
        s.setChecked(on);
        s.grab();  // the sheet follows at the next paint
        // The first grab is discarded because its paint is what brings the sheet up to date; this
        // second one shows the new picture. Both images are converted to one format so their
        // pixels compare directly.
        QImage const shown = s.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QImage const picture =
            QImage(on ? ":/gui/switch/on.png" : ":/gui/switch/off.png").convertToFormat(QImage::Format_ARGB32);
        EXPECT_TRUE(shows_whole_picture(shown, picture)) << on;
        // The button's outermost pixels show nothing of the picture.
        QRgb const corner = shown.pixel(0, 0);
        for (int x = 0; x < shown.width(); ++x) {
            EXPECT_EQ(shown.pixel(x, 0), corner) << on << " top " << x;
            EXPECT_EQ(shown.pixel(x, shown.height() - 1), corner) << on << " bottom " << x;
        }
        for (int y = 0; y < shown.height(); ++y) {
            EXPECT_EQ(shown.pixel(0, y), corner) << on << " left " << y;
            EXPECT_EQ(shown.pixel(shown.width() - 1, y), corner) << on << " right " << y;
        }
    }
}

TEST(ButtonToggleSwitch, SheetFollowsTheStateAtTheNextPaint)
{
    // Builds the exact sheet text expected for one picture. The comparison is by string, so even a
    // changed space or rule order in the widget fails the test.
    auto sheet = [](char const* image) {
        return QString("QPushButton{background-image:url(") + image +
               ");}QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
    };
    vg::button_toggle_switch s(nullptr, nullptr, ":/u.png", ":/c.png");
    EXPECT_EQ(s.styleSheet(), sheet(":/u.png"));
    s.setChecked(true);
    // Checking alone leaves the old sheet in place; the grab() below triggers the paint that swaps
    // it.
    EXPECT_EQ(s.styleSheet(), sheet(":/u.png"));
    s.grab();
    EXPECT_EQ(s.styleSheet(), sheet(":/c.png"));

    vg::button_toggle_switch d(nullptr);
    d.show();
    QTest::mouseClick(&d, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(d.isChecked());
    // The toolkit's own pictures come with a muted form for the disabled switch.
    EXPECT_EQ(d.styleSheet(), QString("QPushButton{background-image:url(:/gui/switch/on.png);}QPushButton:disabled{"
                                      "background-image:url(:/gui/switch/on_disabled.png);}QToolTip{border:1px "
                                      "solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"));
}

TEST(ButtonToggleSwitch, RightPressTogglesWhenAsked)
{
    vg::button_toggle_switch s(nullptr);
    s.toggle_on_press = true;
    s.show();
    // A plain Qt button reacts to the left button only, so this toggle comes from toggle_on_press.
    // It must already show before the release, and the release must not toggle back.
    QTest::mousePress(&s, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(s.isChecked());
    QTest::mouseRelease(&s, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(s.isChecked());
    // A left press on a checked switch leaves the toggling to the click.
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(s.isChecked());
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(s.isChecked());
}
