#pragma once

#include <memory>

namespace kelvor {

class DirMonitor;

// Puts the element classes of the layers below the session that templates name (file manager, signal
// grouping, figures) into the element factory. Runs once per process; later calls return at once.
void registerSessionElementClasses();

// The directory monitor the sessions' dialogs share, or null, with a warning, when the system refuses one:
// the dialogs then do without watching the settings folder.
std::unique_ptr<DirMonitor> startDirMonitor();

}  // namespace kelvor
