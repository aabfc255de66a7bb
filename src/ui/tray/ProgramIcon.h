#pragma once

#include <QIcon>

namespace stowline::ui {

// The program's icon, drawn: a box in blue, in green while a backup runs, and in red
// with an exclamation mark while a preset's last run needs a look (`warning`; the
// running picture wins while a run is under way).
QIcon programIcon(bool running, bool warning = false);

} // namespace stowline::ui
