#pragma once
// The window's state as the output composition reads it: the save panel's
// options, the subject's geometry and the placement over the background,
// read on the GUI thread.

#include "output/output_parameters.h"

class MainWindow;

output::output_parameters output_options(MainWindow& w);
