// Downloads and uploads: the element named by the request's query writes or takes the file.

#include <optional>
#include <ostream>

#include "base/DownloadBody.hpp"
#include "base/Logging.hpp"
#include "base/HTTPUpload.hpp"
#include "model/CmdParser.hpp"
#include "model/SessionContext.hpp"
#include "session/HTMLObjectRoot.hpp"
#include "ui/HTMLIdMap.hpp"

namespace kelvor {
namespace {

// Compared by exact match in serveDownload: any other action, an empty one included, takes the
// data branch.
constexpr const char* saveFigureAction = "savefigure";

}  // namespace

// Shared first step of both directions: it cuts the query out of the request target, parses it as
// a command and looks its id up among the page's elements. A request without a command query gives
// nullopt, and then nothing is logged or looked up.
std::optional<HTMLObjectRoot::TransferTarget> HTMLObjectRoot::transferTarget(const std::string& requestTarget,
                                                                             const char* kind) {
    std::string query;
    if (!commandQuery(requestTarget, query)) {
        return std::nullopt;
    }
    CmdParser command(query);
    QO_LOG(logging::debug) << kind << " action on " << command.id << " with target action " << command.action
                           << ".";
    logUICommand(requestTarget);
    std::shared_ptr<HTMLObjectBase> element = context_.page.ids.get(command.id);
    // The action is moved out only here, after the log line above has used it.
    return TransferTarget{std::move(command.action), std::move(element)};
}

// HTTPSession::download calls this with the session mutex held. Without a target it returns with
// the body, extension and base name just as the caller passed them.
void HTMLObjectRoot::serveDownload(DownloadBody& out, std::string& fileExtension, std::string& fileBaseName,
                                   const std::string& requestTarget) {
    const auto target = transferTarget(requestTarget, "Download");
    if (!target) {
        return;
    }
    if (target->action == saveFigureAction) {
        target->element->downloadFigure(out, fileExtension, fileBaseName);
    } else {
        target->element->downloadData(out, fileExtension, fileBaseName);
    }
}

// Runs under the session mutex, taken by HTTPSession::upload. The outcome is the element's own,
// except that a request without a target is refused here.
UploadOutcome HTMLObjectRoot::serveUpload(const HTTPUpload& file, const std::string& requestTarget,
                                          std::ostream& response) {
    QO_LOG(logging::status) << "Uploaded file: '" << file.fileName() << "' type: " << file.contentType()
                            << " size: " << file.body().size() << " bytes";
    // Written before the target is looked up, so that the answer to a refused upload starts with
    // the file's report too.
    response << file.reportHead();
    const auto target = transferTarget(requestTarget, "Upload");
    if (!target) {
        response << "The upload names no element. Ignoring upload.\n";
        return UploadOutcome::refused;
    }
    QO_LOG(logging::debug) << "Calling uploadFile on " << target->element->getId() << ", parent "
                           << target->element->getParentId();
    return target->element->upload(file, target->action, response);
}

}  // namespace kelvor
