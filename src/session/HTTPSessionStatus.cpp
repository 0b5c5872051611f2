/*
 * Keeps a bounded log of a session's reports and links it to the tab's previous session. A status
 * request is reduced to its query, parsed as a command and sent by its format either to the
 * message log or to the previous session's id; other formats change nothing. The log is read back
 * as text holding the errors alone.
 */
#include "session/HTTPSessionStatus.hpp"

#include <charconv>
#include <optional>

#include "model/CmdParser.hpp"
#include "session/LimitedText.hpp"

namespace kelvor {
namespace {

std::optional<int64_t> sessionNumber(const std::string& id) {
    int64_t number = 0;
    // `from_chars` takes a minus sign but no plus, so one leading plus is skipped: "+12" gives 12.
    const char* begin = id.data() + (!id.empty() && id.front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, id.data() + id.size(), number);
    // The whole id must be consumed: "12a" stops at the "a" and is refused, as is a number too
    // large for 64 bits.
    if (error != std::errc() || end != id.data() + id.size() || begin == end) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

HTTPSessionStatus::HTTPSessionStatus(std::string sessionId) : sessionId_(std::move(sessionId)) {}

const char* HTTPSessionStatus::levelName(int32_t kind) {
    switch (kind) {
        case error:
            return "Error";
        case warning:
            return "Warning";
        default:
            return "Message";
    }
}

void HTTPSessionStatus::addMessage(int32_t kind, const std::string& text) {
    if (text.empty()) {
        return;
    }
    // Making room before the append keeps the log from ever exceeding the limit.
    if (messages_.size() >= kMaxMessages) {
        messages_.pop_front();
    }
    messages_.push_back(
        {std::chrono::system_clock::now(), kind, limitedText(text, kMaxMessageLength, kCutMark)});
}

void HTTPSessionStatus::parse(const std::string& requestPath) {
    std::string query;
    if (!commandQuery(requestPath, query)) {
        return;
    }
    const CmdParser command(query);
    // A request without data adds nothing, like one with empty data.
    const std::string first = command.data.empty() ? std::string() : command.data.front();
    if (command.format == "error") {
        addMessage(error, first);
    } else if (command.format == "warning") {
        addMessage(warning, first);
    } else if (command.format == "message") {
        addMessage(message, first);
    } else if (command.format == "previousSessionId") {
        setPreviousSession(first);
    }
}

void HTTPSessionStatus::setPreviousSession(const std::string& id) {
    const auto previous = sessionNumber(id);
    const auto own = sessionNumber(sessionId_);
    // Leaves an earlier accepted id and its flag as they were.
    if (!previous || !own) {
        return;
    }
    // Compared as numbers, since as text "10" would sort before "9"; an equal id is not older.
    previousIsOlder_ = *previous < *own;
    previousSessionId_ = id;
}

std::pair<bool, std::string> HTTPSessionStatus::previousSession() const {
    return {previousIsOlder_, previousSessionId_};
}

std::string HTTPSessionStatus::previousSessionMessages() const {
    std::string text;
    for (const Message& entry : messages_) {
        if (entry.kind == error) {
            text += std::string("[Previous Session ") + levelName(entry.kind) + "] " + entry.text + "\n";
        }
    }
    return text;
}

}  // namespace kelvor
