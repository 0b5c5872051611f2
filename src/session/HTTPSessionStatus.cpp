#include "session/HTTPSessionStatus.hpp"

#include <charconv>
#include <optional>

#include "session/CmdParser.hpp"

namespace kelvor {
namespace {

std::optional<uint64_t> sessionNumber(const std::string& id) {
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
    if (error != std::errc() || end != id.data() + id.size() || id.empty()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

HTTPSessionStatus::HTTPSessionStatus(std::string sessionId) : sessionId_(std::move(sessionId)) {}

void HTTPSessionStatus::addMessage(int32_t kind, const std::string& text) {
    if (text.empty()) {
        return;
    }
    messages_.push_back({std::chrono::system_clock::now(), kind, text});
}

void HTTPSessionStatus::parse(const std::string& requestPath) {
    std::string query;
    if (!commandQuery(requestPath, query)) {
        return;
    }
    const CmdParser command(query);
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
    previousSessionId_ = id;
}

std::pair<bool, std::string> HTTPSessionStatus::previousSession() const {
    const auto previous = sessionNumber(previousSessionId_);
    const auto own = sessionNumber(sessionId_);
    const bool counts = previous && own && *previous < *own;
    return {counts, previousSessionId_};
}

std::string HTTPSessionStatus::previousSessionMessages() const {
    std::string text;
    for (const Message& entry : messages_) {
        if (entry.kind == error) {
            text += "[Previous Session Error] " + entry.text + "\n";
        }
    }
    return text;
}

}  // namespace kelvor
