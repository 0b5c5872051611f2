// Downloads and uploads: the element named by the request's query writes or takes the file.

#include <ostream>

#include "base/Logging.hpp"
#include "base/UploadedFile.hpp"
#include "model/CmdParser.hpp"
#include "model/SessionContext.hpp"
#include "session/HTMLObjectRoot.hpp"
#include "ui/HTMLIdMap.hpp"

namespace kelvor {
namespace {

constexpr const char* saveFigureAction = "savefigure";

}  // namespace

void HTMLObjectRoot::serveDownload(std::ostream& out, std::string& fileExtension, std::string& fileBaseName,
                                   const std::string& requestTarget) {
    std::string query;
    if (!commandQuery(requestTarget, query)) {
        return;
    }
    const CmdParser command(query);
    QO_LOG(logging::debug) << "Download action on " << command.id << " with target action " << command.action
                           << ".";
    logUICommand(requestTarget);
    const std::shared_ptr<HTMLObjectBase> element = context_.idMap->get(command.id);
    if (command.action == saveFigureAction) {
        element->downloadFigure(out, fileExtension, fileBaseName);
    } else {
        element->downloadData(out, fileExtension, fileBaseName);
    }
}

void HTMLObjectRoot::serveUpload(const UploadedFile& file, const std::string& requestTarget,
                                 std::ostream& response) {
    QO_LOG(logging::status) << "Uploaded file: '" << file.file_name << "' type: " << file.content_type
                            << " size: " << file.content.size() << " bytes";
    response << "Uploaded file: " << file.file_name << '\n'
             << "Type: " << file.content_type << '\n'
             << "Size: " << file.content.size() << " bytes" << '\n';
    std::string query;
    if (!commandQuery(requestTarget, query)) {
        return;
    }
    const CmdParser command(query);
    QO_LOG(logging::debug) << "Upload action on " << command.id << " with target action " << command.action
                           << ".";
    logUICommand(requestTarget);
    const std::shared_ptr<HTMLObjectBase> element = context_.idMap->get(command.id);
    QO_LOG(logging::debug) << "Calling uploadFile on " << element->getId() << ", parent "
                           << element->getParentId();
    element->upload(file, command.action, response);
}

}  // namespace kelvor
