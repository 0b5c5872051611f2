// The root's page rendering: the whole-page fragment, the answer of an update poll and the index page.

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <ostream>
#include <sstream>
#include <string_view>

#include "base/BoundedMarkup.hpp"
#include "base/Logging.hpp"
#include "base/ProductInfo.hpp"
#include "base/WebServerProperties.hpp"
#include "base/XmlEscape.hpp"
#include "model/CmdParser.hpp"
#include "model/Device.hpp"
#include "model/LocalizeMap.hpp"
#include "model/SessionContext.hpp"
#include "session/HTMLObjectRoot.hpp"
#include "session/UpdateAnswer.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLTag.hpp"
#include "ui/TemplateLimits.hpp"
#include "ui/UpdateFragment.hpp"

namespace kelvor {
namespace {

constexpr const char* indexPageResource = "index.html";
// Has to match the writer's output character for character, encoding name included, or
// renderIndexHtml finds nothing to erase.
constexpr const char* xmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

}  // namespace

void HTMLObjectRoot::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // Replacing the whole page also replaces the place that shows the state, so a known state is
    // due again even if it has not changed. An empty one has never been set and stays unsent.
    dataServerStateDue_ = !dataServerState_.empty();
    renderSessionDialogApart(chunks);
    DataBlock block(chunk, id, "replace", true);
    {
        HTMLTag page("div", chunk.stream, id, true);
        page.addClass("mainframe");
        page.closeStartTag();
        chunk.stream << sessionDialogXhtml_;
        renderChildren(chunk, chunks);
        chunk.stream << sideBarXhtml_;
    }
}

// Only marks the root; the markup itself is written by a later renderUpdate, through
// renderIfChanged. Other formats are ignored.
void HTMLObjectRoot::action(CmdParser& command) {
    if (command.format == "rerender") {
        markChanged();
    }
}

// Writes one complete poll answer: head, chunks, tail. HTTPSession::pollUpdates passes null frames
// when its client takes no binary output, and the chunk list is told so at its construction.
void HTMLObjectRoot::renderUpdate(std::ostream& answer, BinaryFrames* frames,
                                  const std::array<float, 4>& perfFigures) {
    const std::streampos start = answer.tellp();
    answer << kUpdateAnswerHead;
    ResponseChunkList chunks(frames != nullptr);
    ResponseChunk& first = chunks.addChunk();
    logPerformance(0, 0, perfFigures, "");
    renderIfChanged(first, chunks);
    // Has to follow renderIfChanged: a render of the whole page makes the data server state due,
    // and the notes then carry it in the same answer.
    renderNotes(first);
    chunks.writeTo(answer, frames);
    answer << kUpdateAnswerTail;
    const std::streampos end = answer.tellp();
    // tellp gives -1 on a failed stream, which is logged as size 0. With start 0 and end 512 the
    // size is 512.
    logPerformance(1, start >= 0 && end >= start ? static_cast<uint64_t>(end - start) : 0, perfFigures, "");
    // Cleared only once the answer is written: an exception further up leaves messages and
    // refusals in place for the next poll.
    messages_.clear();
    refusedEntries_.clear();
}

// Messages and the values of page controls: small fragments of the root's own, apart from the element tree.
void HTMLObjectRoot::setDataServerReached(bool reached) {
    showDataServerState(reached ? "reached" : "not reached");
}

void HTMLObjectRoot::setDataServerConnecting() {
    showDataServerState("connecting");
}

void HTMLObjectRoot::setDataServerNotAnswering() {
    showDataServerState("not answering");
}

void HTMLObjectRoot::setDataServerNotConnected() {
    showDataServerState("not connected");
}

void HTMLObjectRoot::showDataServerState(std::string_view state) {
    // Compares before the assignment below overwrites the old state. The flag holds until
    // renderNotes sends the state: going from "reached" to "connecting" and back between two polls
    // still sends "reached" once.
    dataServerStateDue_ = dataServerStateDue_ || dataServerState_ != state;
    dataServerState_ = state;
}

// Adds what lies outside the element tree. The state goes out unescaped because the setters above
// pass fixed words without markup; messages can hold any text, such as a server's failure reason,
// and are escaped.
void HTMLObjectRoot::renderNotes(ResponseChunk& chunk) {
    if (dataServerStateDue_) {
        DataBlock block(chunk, kDataServerTarget, "string", false);
        chunk.stream << dataServerState_;
        dataServerStateDue_ = false;
    }
    for (const std::string& text : messages_) {
        // Escapes a copy, since the message itself stays queued until renderUpdate clears the
        // list.
        std::string escaped = text;
        escapeXml(escaped);
        DataBlock block(chunk, kMessageTarget, "replace", false);
        chunk.stream << escaped;
    }
    for (const auto& [control, reason] : refusedEntries_) {
        writeUpdateFragmentText(chunk.stream, control, "refused", reason);
    }
    controls_.render(chunk);
}

// Fills the page template through a property tree and keeps the text in indexHtml_, which
// HTTPSession::init reads right afterwards under the same lock. A template that cannot be parsed
// throws, and init turns that into a session exception.
void HTMLObjectRoot::renderIndexHtml() {
    namespace pt = boost::property_tree;
    const WebServerProperties& settings = context_.page.settings.server;
    pt::ptree page;
    readBoundedXmlFile(settings.getResourceFilePath(indexPageResource), page,
                       pt::xml_parser::no_comments | pt::xml_parser::trim_whitespace, TemplateLimits::file);

    const Device& device = context_.instrument.device;
    const std::map<std::string, std::string> values = {
        {"device", device.getSerial()},
        {"sessionId", sessionId_},
        {"sessionToken", sessionToken_},
        {"websrvrev", std::to_string(PRODUCT_REVISION)},
        {"webSocketEnabled", settings.webSocket ? "true" : "false"},
    };
    replaceLocalizeParams(page, values, context_.page.texts, device.deviceFamilyName(), device.getOptions());
    createSessionDialog();
    notifyChildrenConstructed();

    std::ostringstream text;
    // An indent of 0 makes the writer add no line breaks or indentation of its own.
    pt::write_xml(text, page, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    indexHtml_ = text.str();
    // Erasing moves the following text to the same position, so the search resumes there without
    // skipping anything. A declaration at 0 loses its 38 characters, and the next find starts at 0
    // again.
    for (auto at = indexHtml_.find(xmlDeclaration); at != std::string::npos;
         at = indexHtml_.find(xmlDeclaration, at)) {
        indexHtml_.erase(at, std::string_view(xmlDeclaration).size());
    }
}

}  // namespace kelvor
