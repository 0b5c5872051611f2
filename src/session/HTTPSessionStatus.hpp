#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace kelvor {

// What a browser session reported, kept after the session is gone so that the next tab of the same
// browser can show the errors of its predecessor. Both the browser and the server add to it, so it keeps
// only the newest messages and cuts long texts.
class HTTPSessionStatus {
public:
    enum MessageKind : int32_t { error = 0, warning = 1, message = 2 };

    static constexpr std::size_t kMaxMessages = 64;
    static constexpr std::size_t kMaxMessageLength = 2048;
    static constexpr const char* kCutMark = " [...]";

    struct Message {
        std::chrono::system_clock::time_point time;
        int32_t kind;
        std::string text;
    };

    explicit HTTPSessionStatus(std::string sessionId);
    virtual ~HTTPSessionStatus() = default;

    // An empty text is ignored; beyond kMaxMessages the oldest message is dropped.
    void addMessage(int32_t kind, const std::string& text);
    // Reads a status command of the browser: a message (format "error", "warning" or "message") or the id of
    // the tab's previous session (format "previousSessionId").
    void parse(const std::string& requestPath);
    // An id that is not a decimal number is ignored.
    void setPreviousSession(const std::string& id);
    // The previous session's id and whether it counts: only an older session (a smaller number) does.
    std::pair<bool, std::string> previousSession() const;
    // One line "[Previous Session Error] <text>" per error, in the order they were added.
    std::string previousSessionMessages() const;

    const std::deque<Message>& messages() const { return messages_; }

    // "Error", "Warning", and "Message" for any other kind.
    static const char* levelName(int32_t kind);

private:
    std::string sessionId_;
    std::deque<Message> messages_;
    bool previousIsOlder_ = false;
    std::string previousSessionId_;
};

}  // namespace kelvor
