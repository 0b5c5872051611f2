#pragma once

#include <memory>
#include <string>

namespace kelvor {

class LocalParameterThreadSync;

// Wakes a session parameter when names change in a folder (a file created, deleted, renamed or closed after
// writing); the parameter's callback then runs on the session's thread. The watch lasts while the returned
// handle lives. The directory monitor that all sessions share serves it, which the layers below it reach
// only through this view.
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    // Creates the folder when missing.
    virtual std::shared_ptr<void> watchFolder(const std::string& folder,
                                              std::weak_ptr<LocalParameterThreadSync> wake) = 0;
};

}  // namespace kelvor
