// Renders every toolkit widget in its states (normal, hover, pressed, checked,
// disabled; faders at minimum, middle and maximum) on the dark window
// background, offscreen, into PNG sheets, one per family of widgets and per
// scale, so that a change to a widget or to a generated image can be looked
// at before it lands:
//
//   render_widget_sheet OUTPUT_DIR            sheets at 1x and 2x
//   render_widget_sheet OUTPUT_DIR 2          one scale only
//   ... --stock-palette                       without the toolkit's palette
//   render_widget_sheet --zoom IN X Y W H N OUT
//                                             a region of a sheet enlarged N
//                                             times, pixel for pixel
//
// Each scale runs in a process of its own (QT_SCALE_FACTOR is read once, when
// the application object is made). The sheets are named <family>_<scale>x.png
// (<family>_<scale>x_stock.png with the stock palette). A dotted grey line
// marks each widget's own rectangle, one pixel outside it, so that clipping
// and overdraw show.
#include <vg/widgets/button.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/button_toggle.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/colorpicker.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/dark_palette.h>
#include <vg/widgets/dial.h>
#include <vg/widgets/dialog_input.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/radio.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QImage>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// ---- states -------------------------------------------------------------------

enum state : unsigned {
    // The values are single bits, so states combine with |: checked | hover is 4 | 1 = 5. normal
    // is the lack of any bit, so it can only be tested with ==, not with &.
    normal = 0,
    hover = 1,
    pressed = 2,
    checked = 4,
    disabled = 8,
    focused = 16,
};

// Turns the bits into a shot's caption. The order of the parts is fixed here and does not follow
// the bit values: 5 gives "checked + hover", and checked | disabled gives "checked + disabled".
// normal has to be answered first, as no bit test below would find it and the caption would be
// empty.
QString state_name(unsigned s)
{
    if (s == normal)
        return "normal";
    QStringList parts;
    if (s & checked)
        parts << "checked";
    if (s & hover)
        parts << "hover";
    if (s & pressed)
        parts << "pressed";
    if (s & focused)
        parts << "focus";
    if (s & disabled)
        parts << "disabled";
    return parts.join(" + ");
}

QColor const window_background(47, 47, 47);
// Darker than window_background, so that the edge of a cell can be told from the sheet around it.
QColor const sheet_background(26, 26, 26);
QColor const caption_colour(160, 168, 165);
QColor const bounds_colour(90, 90, 90);
// Free space on each side of a widget in its cell. It has to leave room for the line one pixel
// outside the widget, and it is as far as overdraw can reach and still be in the picture.
int const pad = 8;
// Cells are shown here; the cursor rests outside them between shots.
QPoint const stage_position(100, 100);
// Must stay outside the area a cell covers. Cells open with their corner at (100, 100) and grow
// right and down, so a point above and left of that is clear of them whatever their size.
QPoint const cursor_rest(2, 2);

// The cell a widget is rendered in: the dark window background and a thin
// line one pixel outside the widget's rectangle.
class stage : public QWidget {
public:
    stage()
    {
        move(stage_position);
        // Starts from the current palette and replaces one role, so that the roles a subject
        // leaves to the application still come from there.
        QPalette p = palette();
        p.setColor(QPalette::Window, window_background);
        setPalette(p);
        setAutoFillBackground(true);
    }

    // Read only for its geometry when the cell paints. Ownership runs through the Qt parent that
    // shoot() sets, not through this pointer. While it is null the cell draws no outline.
    QWidget* subject = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (subject == nullptr)
            return;
        QPainter p(this);
        // A pen of width 0 is cosmetic: it stays one device pixel thin at any scale.
        p.setPen(QPen(bounds_colour, 0, Qt::DotLine));
        // drawRect() puts its right and bottom lines at x + width and y + height, hence the uneven
        // adjustment. A widget of 90 x 24 at (8, 8) covers pixels 8 to 97 and 8 to 31; the
        // adjusted rectangle (7, 7, 91, 25) draws its lines at 7 and 98, and at 7 and 32, just
        // outside on each side.
        p.drawRect(subject->geometry().adjusted(-1, -1, 0, 0));
    }
};

// Handling one event can post others, such as a layout request that leads to a paint, so the queue
// is run several times. It does not wait for time to pass: a timer that is not yet due has no
// effect on the shot.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Puts a widget that is already on screen into the state the bits describe. The order counts:
// hover needs a position on the screen, and the disabled state comes last because Qt gives no
// focus to a disabled widget. For a widget that is no button, the checked and pressed bits change
// nothing.
void apply_state(QWidget* w, unsigned s)
{
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (s & checked) {
        if (auto* toggle = qobject_cast<vg::button_toggle*>(w))
            toggle->setChecked(true);  // the group rules, not the base's
        else if (button != nullptr) {
            // QAbstractButton ignores setChecked() on a button that is not checkable, so this has
            // to come first.
            button->setCheckable(true);
            button->setChecked(true);
        }
    }
    // setDown() changes only the look. It emits no pressed or clicked signal, so nothing connected
    // to the button runs.
    if ((s & pressed) && button != nullptr)
        button->setDown(true);
    if (s & hover) {
        // A real cursor: the styles ask for more than the under-mouse
        // attribute, and restyling widgets wait for the enter event.
        QCursor::setPos(w->mapToGlobal(w->rect().center()));
        // Lets the enter event reach the widget before the later steps, above all before it is
        // disabled.
        settle();
    }
    if (s & focused) {
        // A field in an inactive window is not drawn as focused, so the window is activated first.
        w->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
    }
    if (s & disabled)
        w->setEnabled(false);
}

// Renders the widget alone in a cell. A size of (0, 0) keeps the widget's
// fixed size, or its natural size when it has none.
QPixmap shoot(QWidget* w, unsigned s = normal, QSize size = QSize(), std::function<void(QWidget*)> after = {})
{
    // The cell lives on the stack and becomes the widget's parent, so it deletes the widget on
    // return. Callers pass a widget made with new, must not use it afterwards and cannot shoot it
    // twice.
    stage cell;
    cell.subject = w;
    // Has to come before cell.show(): children are shown along with their parent, while one added
    // to a visible parent stays hidden until it is shown itself.
    w->setParent(&cell);
    // isValid() asks for both sides to be at least 0. The default QSize() is -1 by -1, and that is
    // what leads to the natural size below. There the hint is held between the widget's minimum
    // and maximum: with a fixed width of 140 both are 140, so the hint's own width drops out.
    if (size.isValid())
        w->resize(size);
    else
        w->resize(w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize()));
    w->move(pad, pad);
    // A widget of 90 x 24 gets a cell of 106 x 40.
    cell.resize(w->width() + 2 * pad, w->height() + 2 * pad);
    cell.show();
    settle();
    // A window gives its first field the focus; only the focus state keeps it.
    if (QWidget* focus = cell.focusWidget())
        focus->clearFocus();
    // Only now, with the cell shown and the stray focus cleared: hovering needs the widget's place
    // on the screen, and a focus given earlier would have been taken away again.
    apply_state(w, s);
    // Runs with the state in place, so that a step such as selecting a field's text works on a
    // field that already has the focus.
    if (after)
        after(w);
    settle();
    w->repaint();
    // Grabs the cell and not the widget, so that the outline and anything painted beyond the
    // widget's edge are in the picture.
    QPixmap const shot = cell.grab();
    // The next cell opens at the same place. A cursor left there would show its widget as hovered
    // in the normal state too.
    QCursor::setPos(cursor_rest);
    settle();
    return shot;
}

// ---- the sheet ---------------------------------------------------------------

struct shot {
    QString caption;
    // Holds device pixels and carries its own pixel ratio, so its size() is not its size on the
    // sheet; compose() converts it.
    QPixmap pixmap;
};

// One titled line of the sheet, its shots running from left to right.
struct row {
    QString title;
    std::vector<shot> shots;
};

struct sheet {
    // The family, which becomes the first part of the file name.
    QString name;
    std::vector<row> rows;
};

// Works in two passes over the same rows: the first measures, the second draws. Both must step x
// and y by the same amounts, or shots run off the image. One row with a single cell of 106 x 40
// and a short caption gives a width of 12 + 106 + 12 + 12 = 142 and a height of 12 + 20 + 16 + 40
// + 12 + 12 = 112, which at ratio 2 is an image of 284 x 224 pixels.
QImage compose(sheet const& s, qreal ratio)
{
    QFont caption_font = QApplication::font();
    caption_font.setPixelSize(11);
    QFont title_font = caption_font;
    title_font.setBold(true);
    title_font.setPixelSize(12);
    int const caption_h = 16, title_h = 20, gap = 12, margin = 12;

    // Size in layout units: a cell of 106 x 40 grabbed at 2x has 212 x 80 pixels and comes back as
    // 106 x 40.
    auto logical = [ratio](QPixmap const& p) { return QSizeF(p.size()) / p.devicePixelRatio(); };
    auto caption_width = [&](QString const& text) { return QFontMetrics(caption_font).horizontalAdvance(text); };

    int width = 0, height = margin;
    for (row const& r : s.rows) {
        int x = margin, h = 0;
        for (shot const& sh : r.shots) {
            QSizeF const size = logical(sh.pixmap);
            // The wider of picture and caption sets the column, so that a long caption over a
            // small widget does not run into the next one.
            x += std::max(int(std::ceil(size.width())), caption_width(sh.caption)) + gap;
            h = std::max(h, int(std::ceil(size.height())));
        }
        width = std::max(width, x + margin);
        height += title_h + caption_h + h + gap;
    }
    height += margin;

    QImage image(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that the drawing below uses the same units at each scale.
    // The 11 pixel caption font then takes 22 device pixels at 2x.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so the whole of it has to be filled.
    image.fill(sheet_background);
    QPainter p(&image);
    int y = margin;
    for (row const& r : s.rows) {
        p.setFont(title_font);
        p.setPen(QColor(210, 210, 210));
        p.drawText(QRect(margin, y, width, title_h), Qt::AlignLeft | Qt::AlignVCenter, r.title);
        y += title_h;
        int x = margin, h = 0;
        p.setFont(caption_font);
        for (shot const& sh : r.shots) {
            QSizeF const size = logical(sh.pixmap);
            // The same width as in the measuring pass; change the two together.
            int const w = std::max(int(std::ceil(size.width())), caption_width(sh.caption));
            p.setPen(caption_colour);
            p.drawText(QRect(x, y, w + gap, caption_h), Qt::AlignLeft | Qt::AlignVCenter, sh.caption);
            // The painter honours the pixmap's own ratio. As the image has the same one, the
            // shot's pixels land one to one, without resampling.
            p.drawPixmap(QPointF(x, y + caption_h), sh.pixmap);
            x += w + gap;
            h = std::max(h, int(std::ceil(size.height())));
        }
        y += caption_h + h + gap;
    }
    return image;
}

// One row: a fresh widget per state, made by `make`.
row states(QString const& title, std::function<QWidget*()> const& make, std::vector<unsigned> const& list,
           QSize size = QSize())
{
    row r{title, {}};
    // make() has to return a new widget at each call, because shoot() destroys the one it is
    // given. A size passed here applies to each state in the row.
    for (unsigned s : list)
        r.shots.push_back({state_name(s), shoot(make(), s, size)});
    return r;
}

// Also the order of the shots in a row, from left to right.
std::vector<unsigned> const button_states = {normal, hover, pressed, checked, checked | hover, disabled,
                                             checked | disabled};

// A small icon drawn here, so that the sheet needs no image of the product.
QString icon_path()
{
    // Both statics are set on the first call, so the icon is drawn and written once per process
    // and later calls only return its path. If it cannot be written, the result is an empty
    // string.
    static QString const path = QDir::temp().filePath("render_widget_sheet_icon.png");
    static bool const made = [] {
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setBrush(Qt::transparent);
        // Clear mode erases instead of painting, so the inner circle becomes a transparent hole
        // whatever the brush is. With circles of 14 and 6 pixels the ring is 4 pixels wide.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QRectF(5, 5, 6, 6));
        // Painting has to be over before the image is saved.
        p.end();
        return icon.save(path, "PNG");
    }();
    return made ? path : QString();
}

QImage flat_picture(QColor const& colour)
{
    QImage picture(28, 14, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(colour);
    // The half-pixel offset puts the one pixel pen on whole pixels, so the outline fills the 28 x
    // 14 picture right to its edge. The radius of 6.5 is half the height of 13, which makes the
    // two ends half circles.
    p.drawRoundedRect(QRectF(0.5, 0.5, 27, 13), 6.5, 6.5);
    return picture;
}

// ---- families ----------------------------------------------------------------

sheet buttons()
{
    sheet s{"buttons", {}};
    vg::pixel_argb const highlight(0xfff0f0f0u), normal_icon(0xff818885u);

    s.rows.push_back(states("vg::button", [] { return new vg::button("Button", nullptr); },
                            {normal, hover, pressed, checked, disabled}));
    {
        row r{"vg::button, release highlight (style sheet / painted frame)", {}};
        // Sends a left release with no press before it, at (3, 3) inside the button. sendEvent()
        // returns after the widget has handled it, and shoot() calls this as its last step, so the
        // grab shows what the release leaves behind.
        auto release = [](QWidget* w) {
            QMouseEvent e(QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        };
        r.shots.push_back({"sheet", shoot(new vg::button("Button", nullptr), normal, QSize(), release)});
        r.shots.push_back(
            {"rectangle", shoot(new vg::button(nullptr, QRect(0, 0, 60, 24)), normal, QSize(64, 28), release)});
        s.rows.push_back(r);
    }
    s.rows.push_back(states("vg::button_html",
                            [] { return new vg::button_html("<b>Bold</b> and <i>italic</i>", nullptr); },
                            {normal, hover, pressed, disabled}));
    {
        row r{"vg::button_custom (owner paint / none)", {}};
        auto* painted = new vg::button_custom("custom", nullptr);
        // The function is kept in the button whose pointer it captures, so the pointer is good for
        // as long as the function can be called.
        painted->custom_paint = [painted](QPainter& p) {
            p.setPen(QColor(198, 213, 210));
            // drawRoundedRect() also draws its far lines at x + width. On 120 x 50 this gives (1,
            // 1, 117, 47) with lines at 1 and 118, leaving one free pixel on each side.
            p.drawRoundedRect(painted->rect().adjusted(1, 1, -2, -2), 4, 4);
            p.drawText(painted->rect(), Qt::AlignCenter, "owner paint");
        };
        r.shots.push_back({"painted", shoot(painted, normal, QSize(120, 50))});
        r.shots.push_back({"no paint", shoot(new vg::button_custom("custom", nullptr), normal, QSize(120, 50))});
        s.rows.push_back(r);
    }

    // A static switch shared by the dark buttons of the whole process, so it has to be set before
    // each group of rows. states() makes, shoots and destroys its buttons before it returns, so a
    // row is done entirely under the value set ahead of it.
    vg::button_dark::enable_padding = true;
    s.rows.push_back(states("vg::button_dark, padding on, natural size",
                            [] { return new vg::button_dark("Dark button", nullptr); }, button_states));
    // Holds for the rows below until it is switched on again for the flat and round buttons.
    vg::button_dark::enable_padding = false;
    s.rows.push_back(states("vg::button_dark, padding off (the application's), natural size",
                            [] { return new vg::button_dark("Dark gypsy", nullptr); }, button_states));
    s.rows.push_back(states("vg::button_dark, padding off, 90 x 24",
                            [] { return new vg::button_dark("Dark gypsy", nullptr); }, button_states, QSize(90, 24)));
    s.rows.push_back(states(
        "vg::button_dark with icon, 23 x 22",
        [=] {
            // The lambda copies the two colours with [=], and a new button is set up for each
            // state.
            auto* b = new vg::button_dark(nullptr);
            b->set_icon(icon_path(), -1, -1, highlight, normal_icon);
            // A fixed size makes minimum and maximum equal, so shoot() ends up at 23 x 22 without
            // being given a size.
            b->setFixedSize(23, 22);
            return b;
        },
        button_states));
    s.rows.push_back(states(
        "vg::button_dark type header, icon, checked frame, 68 x 46",
        [=] {
            auto* b = new vg::button_dark(nullptr);
            b->set_type("header");
            b->set_style(true, true, true, true);
            b->set_icon(icon_path(), -1, -1, highlight, normal_icon);
            b->setFixedSize(68, 46);
            return b;
        },
        button_states));
    s.rows.push_back(states(
        "vg::button_dark, text colour set",
        [] {
            auto* b = new vg::button_dark("Coloured", nullptr);
            b->set_text_color(vg::pixel_argb(0xffe08040u));
            b->set_extra_padding(6);
            return b;
        },
        {normal, hover, disabled}));
    // Stays on when this function returns. render() builds this sheet first, so the dark buttons
    // in the later families are made with padding on.
    vg::button_dark::enable_padding = true;
    s.rows.push_back(states("vg::button_dark_flat, natural size",
                            [] { return new vg::button_dark_flat("Flat gypsy", nullptr); }, button_states));
    s.rows.push_back(states("vg::button_dark_round, natural size",
                            [] { return new vg::button_dark_round("Round gypsy", nullptr); }, button_states));
    s.rows.push_back(states("vg::button_dark_round, 90 x 24",
                            [] { return new vg::button_dark_round("Round gypsy", nullptr); }, button_states,
                            QSize(90, 24)));
    return s;
}

sheet toggles()
{
    sheet s{"toggles", {}};
    s.rows.push_back(states("vg::button_toggle", [] { return new vg::button_toggle("Toggle"); },
                            {normal, hover, pressed, checked, checked | hover, disabled, checked | disabled}));
    s.rows.push_back(states("vg::button_toggle, 90 x 28", [] { return new vg::button_toggle("Toggle"); },
                            {normal, checked, checked | disabled}, QSize(90, 28)));
    s.rows.push_back(states("vg::button_toggle_switch", [] { return new vg::button_toggle_switch(); },
                            {normal, hover, pressed, checked, checked | hover, disabled, checked | disabled}));

    // No pressed state, unlike the toggles above; the rows for check boxes and radio buttons share
    // this list.
    std::vector<unsigned> const check_states = {normal, hover, checked, checked | hover, disabled,
                                                checked | disabled};
    s.rows.push_back(states("vg::checkbox", [] { return new vg::checkbox("Check gypsy"); }, check_states));
    s.rows.push_back(states(
        "vg::checkbox, indicator colour",
        [] {
            auto* c = new vg::checkbox("Colour");
            c->init(6, QColor(200, 60, 40), QString(), QString(), QColor(255, 255, 255));
            return c;
        },
        check_states));
    s.rows.push_back(states(
        "vg::checkbox, owner images (radio pictures)",
        [] {
            auto* c = new vg::checkbox("Images");
            // Paths that begin with ":/" name Qt resources, so these pictures come from the
            // program itself and not from the disk.
            c->init(4, QColor(0, 0, 0, 0), ":/gui/radio/checked.png", ":/gui/radio/unchecked.png",
                    QColor(198, 213, 210));
            return c;
        },
        check_states));
    s.rows.push_back(states(
        "vg::checkbox_flat, 28 x 14 pictures",
        [] {
            // The pictures are drawn on the spot in three colours, which makes it plain in each
            // shot which of the three the widget chose.
            return new vg::checkbox_flat("Flat on", flat_picture(QColor(120, 200, 120)),
                                         flat_picture(QColor(90, 90, 90)), flat_picture(QColor(60, 60, 60)));
        },
        check_states));
    s.rows.push_back(states("vg::radio", [] { return new vg::radio("Radio gypsy"); }, check_states));
    return s;
}

sheet fields()
{
    sheet s{"fields", {}};
    s.rows.push_back(states("vg::label", [] { return new vg::label("Label gypsy"); }, {normal, disabled}));
    s.rows.push_back(states(
        "vg::label, owner paint",
        [] {
            auto* l = new vg::label("hidden");
            l->on_paint = [l](QPainter& p) {
                p.fillRect(l->rect(), QColor(36, 36, 36));
                p.setPen(QColor(198, 213, 210));
                p.drawText(l->rect(), Qt::AlignCenter, "painted");
            };
            return l;
        },
        {normal}, QSize(80, 20)));
    s.rows.push_back(states("vg::clickable_label", [] { return new vg::clickable_label("Clickable gypsy", true); },
                            {normal, hover, disabled}));
    // A bare Qt label has no toolkit code of its own, so this row shows the application's palette
    // directly. Compare it between a normal sheet and one with --stock-palette.
    s.rows.push_back(states("QLabel under the application palette", [] { return new QLabel("Plain QLabel"); },
                            {normal, disabled}));

    std::vector<unsigned> const edit_states = {normal, focused, disabled};
    {
        // Built by hand and not with states(), because each shot needs its own text and settings
        // as well as a state.
        row r{"vg::lineedit (placeholder, text, selection, red border, disabled)", {}};
        auto field = [] {
            auto* e = new vg::lineedit(nullptr);
            e->setFixedWidth(140);
            return e;
        };
        auto* empty = field();
        empty->setPlaceholderText("Placeholder");
        r.shots.push_back({"empty, placeholder", shoot(empty)});
        auto* filled = field();
        filled->setText("Entered gypsy");
        r.shots.push_back({"text", shoot(filled)});
        auto* selected = field();
        selected->setText("Selected gypsy");
        // The selection is made after the focus has been given, so the shot shows it in the
        // colours of an active field.
        r.shots.push_back({"selection, focus", shoot(selected, focused, QSize(), [](QWidget* w) {
                               static_cast<QLineEdit*>(w)->selectAll();
                           })});
        auto* red = field();
        red->setText("Red border");
        red->color_border = QColor(200, 30, 30);
        // Called after the border colour is assigned, so that the style is made with the new
        // colour.
        red->update_style();
        r.shots.push_back({"border colour", shoot(red)});
        auto* off = field();
        off->setText("Disabled");
        r.shots.push_back({"disabled", shoot(off, disabled)});
        auto* off_empty = field();
        off_empty->setPlaceholderText("Placeholder");
        r.shots.push_back({"disabled, placeholder", shoot(off_empty, disabled)});
        s.rows.push_back(r);
    }
    s.rows.push_back(states(
        "vg::combobox_lineedit",
        [] {
            auto* e = new vg::combobox_lineedit;
            e->setText("Combo field");
            return e;
        },
        edit_states));

    auto make_combo = [] {
        auto* c = new vg::combobox(true);
        c->addItems({"First item", "Second item", "Third gypsy"});
        c->setFixedWidth(140);
        return c;
    };
    s.rows.push_back(states("vg::combobox", make_combo, {normal, hover, disabled}));
    {
        // The open list is a window of its own, which a grab of the cell would miss. So this row
        // does by hand what shoot() does, and grabs the list's window instead.
        row r{"vg::combobox, open list", {}};
        auto* c = make_combo();
        // Given no subject, so it draws no outline. It owns the combo box and deletes it at the
        // end of this block, after the list has been closed.
        stage cell;
        c->setParent(&cell);
        c->move(pad, pad);
        cell.resize(c->width() + 2 * pad, c->height() + 2 * pad);
        cell.show();
        settle();
        // Picks the second entry before opening, so that the list shows a current item that is not
        // simply the first.
        c->setCurrentIndex(1);
        c->showPopup();
        settle();
        QWidget* popup = c->view()->window();
        r.shots.push_back({"list", popup->grab()});
        c->hidePopup();
        s.rows.push_back(r);
    }
    s.rows.push_back(states(
        "vg::button_combobox (owner paint)",
        [] {
            auto* c = new vg::button_combobox("Button combo");
            c->on_paint = [c](QPainter& p) {
                p.setPen(QColor(198, 213, 210));
                p.drawRect(c->rect().adjusted(0, 0, -1, -1));
                p.drawText(c->rect(), Qt::AlignCenter, c->text);
            };
            c->setFixedSize(120, 24);
            return c;
        },
        {normal, disabled}));

    // Dials: the knob alone and with its number field.
    auto dial_pair = [](double value, QSize size) {
        // A plain container, so that shoot() can treat knob and field as one widget. The layout
        // gives it its natural size, disabling it disables both children, and deleting it deletes
        // them.
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        auto* d = new vg::dial(0, 360, value, nullptr);
        d->setFixedSize(size);
        auto* t = new vg::dial_text(0, 360, "%1°");
        // At least 48 wide, so that the number fits under a small knob: a knob of 33 gets a field
        // of 48, one of 60 a field of 60.
        t->setFixedWidth(std::max(size.width(), 48));
        d->set_line_edit(t);
        layout->addWidget(d);
        layout->addWidget(t);
        return holder;
    };
    {
        row r{"vg::dial with vg::dial_text, 0 .. 360 (33 x 40)", {}};
        for (double v : {0.0, 90.0, 180.0, 360.0})
            r.shots.push_back({QString("value %1").arg(v), shoot(dial_pair(v, QSize(33, 40)))});
        // Made at 90 and then moved while on screen, so it shows whether knob and field follow a
        // later change and not just the value given at construction. shoot() knows only the
        // container, so the dial is looked up among its children.
        r.shots.push_back({"moved to 45", shoot(dial_pair(90, QSize(33, 40)), normal, QSize(), [](QWidget* w) {
                               w->findChild<vg::dial*>()->setValue_float(45);
                           })});
        r.shots.push_back({"disabled", shoot(dial_pair(180, QSize(33, 40)), disabled)});
        r.shots.push_back({"60 x 60", shoot(dial_pair(180, QSize(60, 60)))});
        s.rows.push_back(r);
    }
    {
        row r{"tool tips of vg::label, vg::button_dark, vg::button_dark_flat, vg::lineedit", {}};
        // Shows a tip over one widget and adds a picture of the tip alone to the row. The widget
        // is handed to showText() as well, since a style sheet set on it also reaches its tip;
        // that is why the row has one tip per kind of widget.
        auto tip_of = [&r](QWidget* w, QString const& name) {
            stage cell;
            w->setParent(&cell);
            w->resize(w->sizeHint());
            cell.resize(200, 60);
            cell.show();
            settle();
            QToolTip::showText(w->mapToGlobal(QPoint(2, 2)), "Tool tip gypsy", w);
            settle();
            // The tip's class is private to Qt and can only be asked for by name. The visibility
            // test passes over tips already put away. If no tip comes up, the row just lacks that
            // shot.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->inherits("QTipLabel") && top->isVisible())
                    r.shots.push_back({name, top->grab()});
            QToolTip::hideText();
            settle();
            // Deleting a child takes it out of its parent, so the cell does not delete it a second
            // time.
            delete w;
        };
        tip_of(new vg::label("Label"), "vg::label");
        tip_of(new vg::button_dark("Dark", nullptr), "vg::button_dark");
        tip_of(new vg::button_dark_flat("Flat", nullptr), "vg::button_dark_flat");
        tip_of(new vg::lineedit(nullptr), "vg::lineedit");
        s.rows.push_back(r);
    }
    return s;
}

sheet faders()
{
    sheet s{"faders", {}};
    // Makes a row for one kind of fader: both ends and the middle of the 0 to 100 range, then a
    // disabled one at 50. make is called anew for each shot, as shoot() destroys what it gets.
    auto at = [](auto make, QString const& title, QSize size = QSize()) {
        row r{title, {}};
        for (double v : {0.0, 50.0, 100.0})
            r.shots.push_back({QString("value %1").arg(v), shoot(make(v), normal, size)});
        r.shots.push_back({"disabled, 50", shoot(make(50), disabled, size)});
        return r;
    };
    s.rows.push_back(at(
        [](double v) { return new vg::fader(0, 100, v, false, ":/gui/fader/fader_medium_no_center_mark.png"); },
        "vg::fader (no kind; the medium strip, 200 x 40)", QSize(200, 40)));
    s.rows.push_back(at([](double v) { return new vg::fader_small(0, 100, v, false); }, "vg::fader_small"));
    s.rows.push_back(at([](double v) { return new vg::fader_medium(0, 100, v, false); }, "vg::fader_medium"));
    s.rows.push_back(at(
        [](double v) {
            auto* f = new vg::fader_long_round(0, 100, v, false, ":/gui/fader/knob_round.png", 200, 45);
            f->text = "Strength: %1 %";
            f->decimals = 1;
            return f;
        },
        "vg::fader_long_round with caption, 200 x 45"));
    {
        // Built by hand, because it mixes two classes and both settings of the mark in one row.
        row r{"vg::fader_normal_vertical (centre mark / none) and vg::fader_normal_vertical_texts", {}};
        for (double v : {0.0, 50.0, 100.0})
            r.shots.push_back(
                {QString("mark, %1").arg(v), shoot(new vg::fader_normal_vertical(0, 100, v, false, true))});
        r.shots.push_back(
            {"no mark, 50", shoot(new vg::fader_normal_vertical(0, 100, 50, false, false))});
        r.shots.push_back(
            {"disabled", shoot(new vg::fader_normal_vertical(0, 100, 50, false, true), disabled)});
        r.shots.push_back({"captions", shoot(new vg::fader_normal_vertical_texts(0, 100, 30, false, true, "Top",
                                                                               "Bottom"))});
        r.shots.push_back({"captions, disabled",
                           shoot(new vg::fader_normal_vertical_texts(0, 100, 30, false, true, "Top", "Bottom"),
                                 disabled)});
        s.rows.push_back(r);
    }
    return s;
}

// A panel with one of each common control in it, to show how they sit together on the panel's own
// background. The caller owns the result, which shoot() then takes over.
QWidget* fold_content(bool open)
{
    auto* fold = new vg::widget_fold("Mask", nullptr, 300, open);
    // Made without a parent. Widgets added to such a layout have no parent either until the layout
    // is installed on a widget, so the grid must be handed to the panel below.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 0, 15, 10);
    grid->setSpacing(4);
    grid->addWidget(new vg::label("Caption"), 0, 0);
    auto* field = new vg::lineedit(nullptr);
    field->setText("12");
    field->setFixedWidth(30);
    grid->addWidget(field, 0, 1);
    // Row 1, column 0, one row high and two columns wide, so that the caption does not widen the
    // first column.
    grid->addWidget(new vg::checkbox("Check box"), 1, 0, 1, 2);
    grid->addWidget(new vg::radio("Radio"), 2, 0, 1, 2);
    grid->addWidget(new QLabel("Plain QLabel"), 3, 0, 1, 2);
    fold->set_content_layout(grid);
    fold->setFixedWidth(300);
    return fold;
}

sheet panels()
{
    sheet s{"panels", {}};
    {
        row r{"vg::widget_fold (open / closed / alternate design)", {}};
        r.shots.push_back({"open", shoot(fold_content(true))});
        r.shots.push_back({"closed", shoot(fold_content(false))});
        // The cast holds because fold_content() creates exactly this class and only returns it as
        // a QWidget.
        auto* alternate = static_cast<vg::widget_fold*>(fold_content(false));
        alternate->set_alternate_button_design();
        r.shots.push_back({"alternate, closed", shoot(alternate)});
        s.rows.push_back(r);
    }
    {
        row r{"vg::qt::widget_fold (default fold button)", {}};
        auto* fold = new vg::qt::widget_fold("Section");
        fold->content_grid->add(new vg::label("Content"));
        r.shots.push_back({"default", shoot(fold, normal, QSize(200, 80))});
        s.rows.push_back(r);
    }
    {
        row r{"vg::black_white_point_optimizer (with midrange / without)", {}};
        auto filled = [](bool midrange) {
            auto* o = new vg::black_white_point_optimizer(midrange);
            // Two bell curves: a wide one with its peak of 0.8 at bin 90 and a narrow one with 0.5
            // at bin 200. At bin 120 the first has fallen to 0.8 * exp(-900 / 900), about 0.29,
            // and the second is practically 0. The divisors are floating point on purpose, as
            // whole-number division would turn the curves into steps.
            for (int i = 0; i < 256; ++i)
                o->histogram.bins[i] = float(std::exp(-((i - 90) * (i - 90)) / 900.0) * 0.8 +
                                             std::exp(-((i - 200) * (i - 200)) / 200.0) * 0.5);
            o->set_value_black(0.2f);
            o->set_value_white(0.85f);
            o->update_value_midrange_by_value();
            return o;
        };
        r.shots.push_back({"with midrange", shoot(filled(true))});
        r.shots.push_back({"without midrange", shoot(filled(false))});
        // Its bins are left as the constructor makes them, to show the widget before any image has
        // filled it.
        r.shots.push_back({"empty histogram", shoot(new vg::black_white_point_optimizer(true))});
        s.rows.push_back(r);
    }
    {
        row r{"vg::colorpicking_overlay (the picker's magnifier)", {}};
        QPixmap sample(5, 5);
        QPainter p(&sample);
        // Red grows with x and green with y, from 30 to 190 in steps of 40, so no two of the 25
        // pixels are alike and a mirrored or turned sample would show. Pixel (2, 0) is (110, 30,
        // 120). The loops cover the whole pixmap, whose contents are undefined until painted.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                p.fillRect(x, y, 1, 1, QColor(40 * x + 30, 40 * y + 30, 120));
        // The painter has to let go of the pixmap before it is passed on.
        p.end();
        auto* overlay = new vg::colorpicking_overlay;
        overlay->set_data(sample, QColor(110, 110, 120));
        r.shots.push_back({"5 x 5 sample", shoot(overlay)});
        s.rows.push_back(r);
    }
    return s;
}

// Dialogs are grabbed as top-level windows, as they are shown.
QPixmap shoot_window(QWidget* w, std::function<void(QWidget*)> before = {})
{
    w->move(stage_position);
    // show() returns at once where exec() would wait for an answer, so no dialog holds up the run.
    w->show();
    settle();
    // Runs once the window is up, since a field can only take the focus visibly in a window that
    // is shown and active.
    if (before)
        before(w);
    settle();
    QPixmap const shot = w->grab();
    // Takes ownership, as shoot() does: the caller's pointer is dead after this call.
    delete w;
    return shot;
}

// Makes an input dialog with one of the two styles and no kind of input chosen yet. The caller
// sets that by giving a value, and passes the dialog to shoot_window(), which deletes it.
QInputDialog* input(bool flat)
{
    auto* d = new QInputDialog(nullptr);
    if (flat)
        vg::style_dialog_flat(*d);
    else
        vg::style_dialog(*d);
    d->setWindowTitle("Title");
    d->setLabelText("Label gypsy:");
    return d;
}

sheet dialogs()
{
    sheet s{"dialogs", {}};
    for (bool flat : {false, true}) {
        row r{flat ? "vg::style_dialog_flat" : "vg::style_dialog (the input dialogs)", {}};
        auto* d = input(flat);
        // Giving a QInputDialog a value of some type also switches it to that type's field, so no
        // input mode is set here. With two decimals, 12.5 is shown as 12.50.
        d->setDoubleDecimals(2);
        d->setDoubleRange(0, 100);
        d->setDoubleValue(12.5);
        r.shots.push_back({"double", shoot_window(d)});
        auto* i = input(flat);
        i->setIntRange(0, 100);
        i->setIntValue(42);
        r.shots.push_back({"int, spin box focused", shoot_window(i, [](QWidget* w) {
                               // The spin box keeps its text in a line edit of its own, which
                               // findChild() reaches because it searches through nested children.
                               if (auto* edit = w->findChild<QLineEdit*>()) {
                                   w->activateWindow();
                                   edit->setFocus();
                                   edit->selectAll();
                               }
                           })});
        auto* item = input(flat);
        // The items come first, so that the text set next can select the matching entry, "Second".
        item->setComboBoxItems({"First", "Second", "Third"});
        item->setTextValue("Second");
        r.shots.push_back({"item", shoot_window(item)});
        auto* text = input(flat);
        text->setTextValue("Selected text");
        r.shots.push_back({"text, selection", shoot_window(text, [](QWidget* w) {
                               if (auto* edit = w->findChild<QLineEdit*>()) {
                                   w->activateWindow();
                                   edit->setFocus();
                                   edit->selectAll();
                               }
                           })});
        auto* multi = input(flat);
        // Swaps the single-line field for a multi-line one, which can show the line break in the
        // text below.
        multi->setOption(QInputDialog::UsePlainTextEditForTextInput);
        multi->setTextValue("Line one\nLine two");
        r.shots.push_back({"multi-line", shoot_window(multi)});
        s.rows.push_back(r);
    }
    {
        row r{"vg::message_box", {}};
        auto* box = new vg::message_box(QMessageBox::Question, "Question", "Save current image?",
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort);
        r.shots.push_back({"question", shoot_window(box)});
        auto* warning = new vg::message_box(QMessageBox::Warning, "Warning", "The file could not be read.",
                                            QMessageBox::Ok);
        r.shots.push_back({"warning", shoot_window(warning)});
        s.rows.push_back(r);
    }
    return s;
}

// Builds the six sheets and writes one file for each. A file that cannot be written is reported
// and counted, the others are still written, and the result is then 1.
int render(QString const& out_dir, QString const& suffix)
{
    // The ratio the shots were grabbed at, so that compose() copies them without scaling.
    qreal const ratio = qApp->devicePixelRatio();
    // Elements of a braced list are evaluated from left to right, so buttons() runs first, and
    // later families inherit the padding switch as it leaves it. The six sheets are complete in
    // memory before the first file is written.
    std::vector<sheet> const all = {buttons(), toggles(), fields(), faders(), panels(), dialogs()};
    int failures = 0;
    // The result is not looked at here: without the folder, the saves below fail and are counted.
    QDir().mkpath(out_dir);
    for (sheet const& s : all) {
        QString const path = out_dir + "/" + s.name + "_" + suffix + ".png";
        if (!compose(s, ratio).save(path, "PNG")) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    return failures == 0 ? 0 : 1;
}

// Works on the file's own pixels: a point 50 units from the left of a 2x sheet is at X = 100.
// Returns 2 for a wrong number of arguments and 1 when reading or writing fails.
int zoom(int argc, char** argv)
{
    // The program name, --zoom and seven values make nine.
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s --zoom IN X Y W H N OUT\n", argv[0]);
        return 2;
    }
    QImage const in(QString::fromLocal8Bit(argv[2]));
    if (in.isNull()) {
        std::fprintf(stderr, "could not read %s\n", argv[2]);
        return 1;
    }
    QRect const region(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    // atoi() gives 0 for text that is no number, and max() raises that to 1, which copies the
    // region at its own size.
    int const n = std::max(1, std::atoi(argv[7]));
    // The fast transformation takes the nearest pixel and does not blend, so each pixel becomes an
    // even block: a region of 20 x 10 with N = 8 gives 160 x 80.
    QImage const out = in.copy(region).scaled(region.size() * n, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return out.save(QString::fromLocal8Bit(argv[8]), "PNG") ? 0 : 1;
}

// The offscreen platform reports each window call it does not support.
void quiet_platform(QtMsgType type, QMessageLogContext const&, QString const& message)
{
    // An installed handler replaces Qt's own output, so whatever is not dropped here has to be
    // printed below.
    if (message.contains("This plugin does not support") || message.startsWith("QStandardPaths:"))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::abort();
}

}  // namespace

int main(int argc, char** argv)
{
    // Installed before any application object exists, because the platform plugin can already
    // report while that object is being made.
    qInstallMessageHandler(quiet_platform);
    // Looked for before the other arguments are read, as this mode has its own count of them. It
    // shows no widgets, so the lighter QGuiApplication is enough.
    if (argc >= 2 && QByteArray(argv[1]) == "--zoom") {
        // The platform is chosen when the application object is made, so this has to come before
        // it. A platform already set in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return zoom(argc, argv);
    }

    QStringList args;
    bool stock_palette = false;
    // The flag may stand anywhere; what is left over counts by position, folder first and then
    // scale.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--stock-palette")
            stock_palette = true;
        else
            args << QString::fromLocal8Bit(argv[i]);
    }
    if (args.size() != 1 && args.size() != 2) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT_DIR [SCALE] [--stock-palette]\n"
                     "       %s --zoom IN X Y W H N OUT\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (args.size() == 1) {
        // One process per scale.
        int status = 0;
        for (char const* scale : {"1", "2"}) {
            // A child gets a scale as its second argument, so it takes the path further down and
            // starts no processes of its own.
            QStringList child = {args[0], scale};
            if (stock_palette)
                child << "--stock-palette";
            // execute() waits for the child and returns its exit code, or a negative value if it
            // could not be started or crashed. Or-ing the results keeps a failure at 1x visible
            // after a success at 2x, and the second scale runs either way.
            status |= QProcess::execute(QString::fromLocal8Bit(argv[0]), child);
        }
        return status == 0 ? 0 : 1;
    }

    // The scale is passed on as typed and also becomes part of the file names. It must be set
    // before the application object is made.
    qputenv("QT_SCALE_FACTOR", args[1].toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the application starts: high-DPI scaling before the application
    // object, then the toolkit's palette (unless the stock one is asked for,
    // to see what a widget leaves to it), FreeSans where it is installed.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    if (!stock_palette)
        vg::install_dark_palette();
    // Set before any widget exists, so that natural sizes are measured with this font. Without
    // FreeSans the default font stays, and sizes and line widths can differ from one machine to
    // another.
    if (QFontDatabase().families().contains("FreeSans"))
        QApplication::setFont(QFont("FreeSans", 12));
    // For scale 2 with the stock palette the suffix is "2x_stock", which gives
    // buttons_2x_stock.png, so the two palettes do not overwrite each other's sheets.
    return render(args[0], args[1] + "x" + (stock_palette ? "_stock" : ""));
}
