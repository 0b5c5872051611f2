#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

// What a browser session reported, kept after the session is gone so that the next tab of the same
// browser can show the errors of its predecessor.
class HTTPSessionStatus {
public:
    enum MessageKind : int32_t { error = 0, warning = 1, message = 2 };

    struct Message {
        std::chrono::system_clock::time_point time;
        int32_t kind;
        std::string text;
    };

    explicit HTTPSessionStatus(std::string sessionId);

    // An empty text is ignored.
    void addMessage(int32_t kind, const std::string& text);
    // Reads a status command of the browser: a message (format "error", "warning" or "message") or the id of
    // the tab's previous session (format "previousSessionId").
    void parse(const std::string& requestPath);
    void setPreviousSession(const std::string& id);
    // The previous session's id and whether it counts: only an older session (a smaller number) does.
    std::pair<bool, std::string> previousSession() const;
    // One line "[Previous Session Error] <text>" per error, in the order they were added.
    std::string previousSessionMessages() const;

    const std::vector<Message>& messages() const { return messages_; }

private:
    std::string sessionId_;
    std::string previousSessionId_;
    std::vector<Message> messages_;
};

}  // namespace kelvor
