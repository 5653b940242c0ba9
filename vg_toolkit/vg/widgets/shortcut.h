#pragma once
// A window shortcut of the toolkit; a QShortcut with nothing added.

#include <QShortcut>

namespace vg {

class shortcut : public QShortcut {
public:
    using QShortcut::QShortcut;
    ~shortcut() override;
};

}  // namespace vg
