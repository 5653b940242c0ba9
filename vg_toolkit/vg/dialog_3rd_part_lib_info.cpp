/*
 * A dark-styled dialog whose size is settled only when it is run.
 */
#include "vg/dialog_3rd_part_lib_info.h"

namespace vg {

dialog_3rd_part_lib_info::dialog_3rd_part_lib_info(QWidget* parent) : QDialog(parent)
{
    setStyleSheet("QDialog{background-color:rgb(47,47,47); color:rgb(198,213,210);}");
}

int dialog_3rd_part_lib_info::exec()
{
    // Measured here because the constructor adds no contents for the hint to cover.
    setFixedSize(sizeHint());
    return QDialog::exec();
}

}  // namespace vg
