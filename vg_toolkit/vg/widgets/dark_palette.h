#pragma once
// The toolkit's dark palette for the whole application.
//
// The toolkit's style sheets set the colours they care about and leave the
// rest to the palette: the text of plain labels, push buttons and closed
// combo boxes, tool-tip text, the selection of fields without a selection
// rule, the background of scroll areas. Qt's default palette fills those with
// black text and light grey fields; this one fills them as the style sheets
// would: window rgb(47,47,47), text rgb(198,213,210), fields rgb(38,38,38),
// frames rgb(99,99,99), the pale selection of the line edits with black text,
// disabled text rgba(129,136,133,50%).
//
// Start-up installs it once, after the application style and before the
// first widget is made.

#include <QPalette>

namespace vg {

QPalette dark_palette();

// Sets dark_palette() as the application's palette and as the tool tips'
// palette (tool tips keep a palette of their own).
void install_dark_palette();

}  // namespace vg
