/*
 * Keeps a flag that starts false and init() sets.
 */
#include "vg/ml_integration.h"

namespace vg {

ml_integration::ml_integration(QObject* parent) : QObject(parent) {}

void ml_integration::init()
{
    initialised = true;
}

}  // namespace vg
