// The root's command dispatch: the table of page commands, the set loop and the batch of an update poll.

#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <tuple>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/NumberEntry.hpp"
#include "base/SplitText.hpp"
#include "base/XmlEscape.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "dialog/HTMLSessionDialog.hpp"
#include "model/CmdParser.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"
#include "session/HTMLObjectRoot.hpp"
#include "session/LimitedText.hpp"
#include "session/SessionLimits.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HandlerValueText.hpp"

namespace kelvor {
namespace {

constexpr const char* dashLine = "-------------------------------------------------------";
// Set by the server only: the logs and the session's name are built from it.
constexpr const char* sessionIdPath = "/local/sessionid";

void requireNotEmpty(bool present, const char* message) {
    if (!present) {
        BOOST_THROW_EXCEPTION(QOAPIException(message));
    }
}

void statusBanner(const char* text) {
    QO_LOG(logging::status) << dashLine;
    QO_LOG(logging::status) << text;
    QO_LOG(logging::status) << dashLine;
}

// One piece of a batch, parsed as `link` parses it; a piece without "?" is no command. A piece that does
// not parse keeps its error, which is raised when the piece's turn comes.
struct BatchPiece {
    std::string text;
    std::optional<CmdParser> record;
    std::exception_ptr parseError;
};

std::optional<CmdParser> parseCommand(const std::string& text) {
    std::string query;
    if (!commandQuery(text, query)) {
        return std::nullopt;
    }
    return CmdParser(query);
}

// A "set" is pointless when a later "set" of the batch names the same id and the same paths. One pass
// from the back, as a batch can hold hundreds of sets.
std::vector<bool> supersededSets(const std::vector<BatchPiece>& pieces) {
    const auto byTarget = [](const CmdParser* left, const CmdParser* right) {
        return std::tie(left->id, left->path) < std::tie(right->id, right->path);
    };
    std::set<const CmdParser*, decltype(byTarget)> laterSets(byTarget);
    std::vector<bool> superseded(pieces.size(), false);
    for (std::size_t index = pieces.size(); index-- > 0;) {
        const std::optional<CmdParser>& record = pieces[index].record;
        if (record && record->action == "set") {
            superseded[index] = !laterSets.insert(&*record).second;
        }
    }
    return superseded;
}

}  // namespace

void HTMLObjectRoot::link(const std::string& command) {
    std::optional<CmdParser> record = parseCommand(command);
    linkParsed(command, record);
}

void HTMLObjectRoot::linkParsed(const std::string& command, std::optional<CmdParser>& record) {
    if (record) {
        runCommand(*record);
    }
    logUICommand(command);
}

const std::map<std::string, HTMLObjectRoot::PageCommand, std::less<>>& HTMLObjectRoot::pageCommands() {
    static const std::map<std::string, PageCommand, std::less<>> commands = {
        {"select", &HTMLObjectRoot::selectCommand},
        {"reload", &HTMLObjectRoot::reloadCommand},
        {"set", &HTMLObjectRoot::setCommand},
        {"mousewheelh", &HTMLObjectRoot::mouseWheelHCommand},
        {"mousewheelv", &HTMLObjectRoot::mouseWheelVCommand},
        {"resize", &HTMLObjectRoot::resizeCommand},
        {"colorscheme", &HTMLObjectRoot::colorSchemeCommand},
        {"pan", &HTMLObjectRoot::panCommand},
        {"hide", &HTMLObjectRoot::hideCommand},
        {"clicked", &HTMLObjectRoot::clickedCommand},
        {"gesture", &HTMLObjectRoot::gestureCommand},
        {"command", &HTMLObjectRoot::elementCommand},
        {"unload", &HTMLObjectRoot::unloadCommand},
    };
    return commands;
}

void HTMLObjectRoot::runCommand(CmdParser& command) {
    const auto& commands = pageCommands();
    if (const auto entry = commands.find(command.action); entry != commands.end()) {
        (this->*entry->second)(command);
    } else if (sessionDialog_ && command.id == sessionDialog_->getId()) {
        runSessionDialogAction(command);
    } else if (context_.page.ids.contains(command.id)) {
        // Elements with words of their own (the file manager's) take them directly.
        context_.page.ids.get(command.id)->action(command);
    }
}

void HTMLObjectRoot::selectCommand(CmdParser& command) {
    requireNotEmpty(!command.path.empty(), "Path is empty for select command.");
    QO_LOG(logging::debug) << "Action select on path " << command.path[0] << ".";
}

void HTMLObjectRoot::reloadCommand(CmdParser& command) {
    statusBanner("Page reload detected.");
    resize(command.x, command.y);
}

void HTMLObjectRoot::mouseWheelHCommand(CmdParser& command) {
    mouseWheelCommand(command, true);
}

void HTMLObjectRoot::mouseWheelVCommand(CmdParser& command) {
    mouseWheelCommand(command, false);
}

void HTMLObjectRoot::mouseWheelCommand(CmdParser& command, bool horizontal) {
    requireNotEmpty(!command.id.empty() && !command.data.empty(),
                    horizontal ? "Path or data is empty for mousewheelh command."
                               : "Path or data is empty for mousewheelv command.");
    QO_LOG(logging::debug) << "Action " << command.action << " on " << command.id << " with value "
                           << command.data[0];
    const double wheel = boost::lexical_cast<double>(command.data[0]);
    if (const auto element = findElement(command.id)) {
        if (horizontal) {
            element->mouseWheelH(wheel, command.x);
        } else {
            element->mouseWheelV(wheel, command.y);
        }
    }
}

void HTMLObjectRoot::resizeCommand(CmdParser& command) {
    QO_LOG(logging::debug) << "Action resize with size (" << command.x << ", " << command.y << ").";
    resize(command.x, command.y);
}

void HTMLObjectRoot::colorSchemeCommand(CmdParser& command) {
    requireNotEmpty(!command.data.empty(), "Data is empty for colorscheme command.");
    SessionDisplaySettings& display = context_.page.settings.display;
    const int32_t shown = display.screenTheme();
    display.systemTheme = command.data[0] == "dark" ? 1 : 0;
    if (display.screenTheme() != shown) {
        // The plots draw their colours and icons when they render.
        markChanged();
    }
}

void HTMLObjectRoot::panCommand(CmdParser& command) {
    requireNotEmpty(!command.path.empty(), "Path is empty for pan command.");
    if (const auto element = findElement(command.path[0])) {
        element->pan(command.x, command.y, command.id, command.velocity, command.live);
    }
}

void HTMLObjectRoot::hideCommand(CmdParser& command) {
    requireNotEmpty(!command.data.empty() && !command.path.empty(),
                    "Path or data is empty for hide command.");
    const bool flag = boost::lexical_cast<bool>(command.data[0]);
    QO_LOG(logging::debug) << "Changing inactive of " << command.path[0] << " to " << (flag ? "1" : "0")
                           << ".";
    if (const auto element = findElement(command.path[0])) {
        element->setInactive(flag);
    }
}

void HTMLObjectRoot::clickedCommand(CmdParser& command) {
    requireNotEmpty(!command.data.empty(), "Data is empty for clicked command.");
    if (const auto element = findElement(command.id)) {
        element->clicked(command.data[0], command.x, command.y);
    }
}

void HTMLObjectRoot::gestureCommand(CmdParser& command) {
    requireNotEmpty(!command.path.empty(), "Path is empty for gesture command.");
    if (const auto element = findElement(command.path[0])) {
        element->gesture(command.scale, command.rotation);
    }
}

void HTMLObjectRoot::elementCommand(CmdParser& command) {
    if (const auto element = findElement(command.id)) {
        element->action(command);
    }
}

void HTMLObjectRoot::unloadCommand(CmdParser& /*command*/) {
    if (sessionId_.empty()) {
        return;
    }
    // A normal end of the session, not a failure: the session stops itself once the command ran.
    statusBanner("Page unload detected.");
    pageClosed_ = true;
}

void HTMLObjectRoot::setCommand(CmdParser& command) {
    const std::vector<std::string>& targets = command.path;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets.size() >= 2 && i >= command.data.size()) {
            QO_LOG(logging::error)
                << "Path string number to small for the given data. This error should be fixed.";
            continue;
        }
        const std::string& path = targets[i];
        // Session and module values keep the text as typed: they name files ("R&D") and go into settings
        // files, and what shows them escapes them.
        const bool local = path.starts_with("/module/") || path.starts_with("/local/");
        // A single path without data is a malformed command: at() raises.
        const std::optional<std::string> value =
            readEntry(command, path, local ? command.typedData.at(i) : command.data.at(i));
        if (!value) {
            continue;
        }
        if (local) {
            setLocalValue(path, *value);
        } else {
            setInstrumentValue(path, *value, command.format, command.id);
        }
    }
}

std::optional<std::string> HTMLObjectRoot::readEntry(const CmdParser& command, const std::string& path,
                                                     const std::string& text) {
    try {
        if (command.format == "double") {
            return doubleText(readNumberEntry(text));
        }
        if (command.format == "int") {
            return std::to_string(readWholeNumberEntry(text));
        }
    } catch (const RefusedNumberEntry& refusal) {
        QO_LOG(logging::warning) << "Refused the entry for " << path << ": " << refusal.what();
        refuseEntry(command.id, refusal.what());
        return std::nullopt;
    }
    return text;
}

void HTMLObjectRoot::refuseEntry(const std::string& controlId, const std::string& reason) {
    if (controlId.empty() || controlId == id) {
        showMessage(reason);
        return;
    }
    if (refusedEntries_.size() >= session_limits::kMaxUserMessages) {
        refusedEntries_.pop_front();
    }
    refusedEntries_.emplace_back(controlId, limitedText(reason, session_limits::kMaxUserMessageLength, "..."));
}

void HTMLObjectRoot::setLocalValue(const std::string& path, const std::string& value) {
    if (path == sessionIdPath && value != sessionId_) {
        QO_LOG(logging::warning) << "Refused to set " << sessionIdPath << ": it is set by the server only.";
        showMessage("The session id cannot be changed by the page.");
        return;
    }
    context_.page.paths.enter(path, value);
}

// Written by the node's handler in the path subscription, as a "/local/" path is. A control of the page that
// no element of the server stands for follows the node from then on, so that it never shows a value the
// instrument refused or rounded.
void HTMLObjectRoot::setInstrumentValue(const std::string& path, const std::string& value,
                                        const std::string& format, const std::string& controlId) {
    if (!controlId.empty() && !context_.page.ids.contains(controlId)) {
        controls_.follow(controlId, path, format);
    }
    context_.page.paths.setNode(path, value, format);
}

std::shared_ptr<HTMLObjectBase> HTMLObjectRoot::findElement(const std::string& elementId) const {
    if (context_.page.ids.contains(elementId)) {
        return context_.page.ids.get(elementId);
    }
    QO_LOG(logging::warning) << "No element found with id " << elementId;
    return nullptr;
}

void HTMLObjectRoot::processCommandBatch(const std::string& batch) {
    runCommands(batch, [](const std::string& /*command*/, const std::function<void()>& run) { run(); });
}

void HTMLObjectRoot::runCommands(const std::string& batch, const CommandGuard& guard) {
    if (batch.empty()) {
        bool served = false;
        guard("(queued)", [this, &served] { served = serveQueuedCommand(); });
        if (!served) {
            // Nothing ran that could have logged: the connection stays free for the update thread.
            return;
        }
    } else {
        std::vector<std::string> texts = splitAtAny(batch, ";");
        // Each piece is parsed once, for the comparisons and the run; empty pieces are skipped.
        std::vector<BatchPiece> pieces;
        pieces.reserve(texts.size());
        for (std::string& text : texts) {
            boost::trim(text);
            if (text.empty()) {
                continue;
            }
            BatchPiece piece{std::move(text), std::nullopt, nullptr};
            try {
                piece.record = parseCommand(piece.text);
            } catch (...) {
                piece.parseError = std::current_exception();
            }
            pieces.push_back(std::move(piece));
        }
        const std::vector<bool> superseded = supersededSets(pieces);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            BatchPiece& piece = pieces[i];
            if (superseded[i]) {
                continue;
            }
            guard(piece.text, [this, &piece] {
                if (piece.parseError) {
                    std::rethrow_exception(piece.parseError);
                }
                linkParsed(piece.text, piece.record);
            });
        }
    }
    showLastScriptLine();
}

// Each command of a poll stands alone: one that cannot be applied is refused with a message to the user,
// and the others of the batch still run. Only a failure of the session itself leaves the batch.
void HTMLObjectRoot::runBatch(const std::string& batch) {
    runCommands(batch, [this](const std::string& command, const std::function<void()>& run) {
        try {
            run();
        } catch (const DORUZOSessionException&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            refuseCommand(command);
        }
    });
}

void HTMLObjectRoot::refuseCommand(const std::string& command) {
    try {
        throw;
    } catch (const std::out_of_range&) {
        QO_LOG(logging::warning) << "Refused malformed command " << command << ": a key has no value.";
        showMessage("A command of the page was malformed and is ignored.");
    } catch (const std::bad_cast&) {
        QO_LOG(logging::warning) << "Refused command " << command << ": a number or flag does not read.";
        showMessage("A command of the page carried an unreadable number and is ignored.");
    } catch (const BadCommandValue& error) {
        QO_LOG(logging::warning) << "Refused command " << command << ": " << error.what();
        showMessage("A command of the page carried a number out of range and is ignored.");
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << "Refused command " << command << ": " << error.getMessage();
        showMessage("A command of the page could not be applied and is ignored: " + error.getMessage());
    } catch (const std::exception& error) {
        QO_LOG(logging::warning) << "Refused command " << command << ": " << error.what();
        showMessage("A command of the page could not be applied and is ignored.");
    }
}

// The footer shows the script line of the last logged action.
void HTMLObjectRoot::showLastScriptLine() {
    std::string line = context_.instrument.connection.takeLastLogLine();
    if (!line.empty()) {
        escapeXml(line);
        setLocalIfChanged("/local/footermessage", line);
    }
}

void HTMLObjectRoot::setLocalIfChanged(const std::string& path, const std::string& value) {
    context_.page.paths.setIfChanged(path, value);
}

bool HTMLObjectRoot::serveQueuedCommand() {
    std::deque<std::shared_ptr<CmdParser>>& queue = context_.page.delayedCommands;
    if (queue.empty()) {
        return false;
    }
    const std::shared_ptr<CmdParser> record = queue.front();
    queue.pop_front();
    context_.page.ids.get(record->id)->action(*record);
    if (queue.empty()) {
        context_.page.paths.setIfChanged("/local/seshdialog/show", int64_t{0});
    }
    return true;
}

}  // namespace kelvor
