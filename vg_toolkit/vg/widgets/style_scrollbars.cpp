#include <vg/widgets/style_scrollbars.h>

namespace vg {

// The handle in the toolkit's icon grey, so that it stands out from the
// track; its border in the track's colour keeps it clear of the edges.

char const* const scrollbar_style_vertical =
    "QScrollBar:vertical {    border: none;    background-color:rgb(47,47,47);    width:11px;        "
    "margin: 0px 0px 0px 0px;}QScrollBar::handle:vertical {    border: 1px solid rgb(47,47,47);    "
    "border-radius: 5px;    background: rgb(129,136,133);    min-height: 20px;}QScrollBar::add-line:vertical "
    "{    background: black;    height: 0px;    subcontrol-position: bottom;    subcontrol-origin: "
    "margin;}QScrollBar::sub-line:vertical {    background: black;    height: 0px;    "
    "subcontrol-position: top;    subcontrol-origin: margin;}";

char const* const scrollbar_style_horizontal =
    "QScrollBar:horizontal {    border: none;    background-color:rgb(47,47,47);    height:11px;        "
    "margin: 0px 0px 0px 0px;}QScrollBar::handle:horizontal {    border: 1px solid rgb(47,47,47);    "
    "border-radius: 5px;    background: rgb(129,136,133);    min-width: 20px;}QScrollBar::add-line:horizontal "
    "{    background: black;    width: 0px;    subcontrol-position: left;    subcontrol-origin: "
    "margin;}QScrollBar::sub-line:horizontal {    background: black;    width: 0px;    "
    "subcontrol-position: right;    subcontrol-origin: margin;}";

}  // namespace vg
