#pragma once

#include <string>

namespace kelvor {

class WebServerProperties;

// The "Log" folder below the data folder, made when missing; a failure is logged, not raised.
std::string logFolderPath(const WebServerProperties& settings);
// True when the folder, once resolved, lies inside the data folder or the media root: the only places a
// page may choose for recordings.
bool isRecordingFolderAllowed(const WebServerProperties& settings, const std::string& folder);

}  // namespace kelvor
