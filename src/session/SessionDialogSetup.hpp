#pragma once

#include <memory>

namespace kelvor {

class DirMonitor;

// Puts the element classes of the session layer (the session dialog) into the element factory. Runs once
// per process; later calls return at once.
void registerSessionElementClasses();

// The directory monitor the sessions' dialogs share, or null, with a warning, when the system refuses one:
// the dialogs then do without watching the settings folder.
std::unique_ptr<DirMonitor> startDirMonitor();

}  // namespace kelvor
