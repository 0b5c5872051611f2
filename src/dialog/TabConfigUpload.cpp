// Uploads to the Config tab: a settings file is stored in the settings folder, whose watcher then lists it.
#include "dialog/HTMLTabConfig.hpp"

#include "base/HTTPUpload.hpp"
#include "base/WebServerProperties.hpp"
#include "dialog/SettingsUpload.hpp"
#include "model/Device.hpp"

#include <sstream>

namespace kelvor::detail {

// The answer is collected in a stream of its own because the same text is needed twice, in the
// HTTP reply and in the report shown on the page.
UploadOutcome HTMLTabConfig::upload(const HTTPUpload& file, const std::string& targetAction,
                                    std::ostream& reply) {
    SettingsUploadResult result;
    std::ostringstream answer;
    if (targetAction != "swupdate_settings") {
        // The two refusing branches do not reach takeSettingsUpload, so the outcome returned for
        // them is the one a default SettingsUploadResult carries.
        answer << "Unknown upload action: \"" << targetAction << "\".\n";
    } else if (file.isSoftwareUpdate() && !instrument_.device.isFamily(device_family::rq)) {
        result.title = "Velmar Software Update Failed";
        answer << "Velmar software update is not supported for device type "
               << instrument_.device.getDeviceType() << ".\n";
    } else {
        result = takeSettingsUpload(page().settings.server.settingPath, file, answer);
        // takeSettingsUpload writes its own text to the answer; this sentence is added to it when
        // the file type was not recognised.
        if (!result.recognised) {
            answer << "Uploaded file type '" << file.contentType()
                   << "' with provided filename is not supported.\n";
        }
    }
    reply << answer.str();
    showUploadReport(pathSubscription(), result.title, file, answer.str());
    return result.outcome;
}

}  // namespace kelvor::detail
