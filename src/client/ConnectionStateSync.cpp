/*
 * Brings the client level with its data server by one of two routes, chosen by legacyServer_. A
 * server that is not legacy answers one request, and messages queued ahead of that reply are
 * marked done. A legacy server is probed per device: a random value is written to an echo node and
 * polled for on a matching read node. That route runs subscribe, write, wait and unsubscribe in
 * this order, and it expects device names in lower case.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

#include "client/ConnectionStateImpl.hpp"
#include "client/EchoValue.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor {

namespace {

constexpr uint16_t syncRequest = 26;
constexpr uint16_t syncReply = 27;
constexpr int32_t echoPollSliceMilliseconds = 2;
constexpr auto echoSettlingPause = std::chrono::milliseconds(40);

std::string toLower(std::string text) {
    // The unsigned char parameter keeps bytes above 127 from reaching std::tolower as negative
    // values, which would be undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string echoReadPath(const std::string& device) {
    return "/" + device + "/status/echoread";
}
std::string echoWritePath(const std::string& device) {
    return "/" + device + "/status/echowrite";
}

}  // namespace

void ConnectionStateImpl::sync() {
    checkConnected();
    if (!legacyServer_) {
        synchroniseWithServer();
        return;
    }
    std::vector<std::string> listing;
    listNodes(std::string(), 0, listing);
    std::vector<std::string> devices;
    for (const std::string& entry : listing) {
        // The prefix test is case-sensitive, and an entry shorter than three characters simply
        // fails it. DEV12 becomes dev12, whose read path is /dev12/status/echoread.
        if (entry.compare(0, 3, "DEV") == 0) {
            devices.push_back(toLower(entry));
        }
    }
    echoSynchronise(devices);
}

void ConnectionStateImpl::echoDevice(const char* device) {
    checkConnected();
    if (device == nullptr) {
        BOOST_THROW_EXCEPTION(QOAPILengthException());
    }
    if (legacyServer_) {
        echoSynchronise({toLower(device)});
    } else {
        synchroniseWithServer();
    }
}

void ConnectionStateImpl::synchroniseWithServer() {
    sendBuffer_.clear();
    request(syncRequest, syncReply, timeouts_.reply);
    // Everything that arrived before the reply belongs to the time before the synchronisation point.
    pollCursor_.adjust(messages_);
    replyCursor_.adjust(messages_);
    // The bound keeps the loop inside messages_ should the cursor stand past its end.
    const uint64_t end = std::min<uint64_t>(replyCursor_.index, messages_.size());
    while (pollCursor_.index < end) {
        messages_[pollCursor_.index++].markDone();
    }
}

void ConnectionStateImpl::echoSynchronise(const std::vector<std::string>& devices) {
    const uint32_t echoValue = drawEchoValue();
    // Widening from unsigned keeps large draws positive: 0xFFFFFFFF is sent as 4294967295, not -1,
    // and the wait compares the same way.
    const int64_t value = echoValue;
    for (const std::string& device : devices) {
        // Subscribing precedes the write so that the change it causes can arrive as an event.
        subscribe(echoReadPath(device).c_str(), true);
        setInteger(echoWritePath(device).c_str(), value, SET_NO_WAIT);
    }
    waitResponseKX2(devices, echoValue);
    for (const std::string& device : devices) {
        subscribe(echoReadPath(device).c_str(), false);
    }
    std::this_thread::sleep_for(echoSettlingPause);
}

void ConnectionStateImpl::waitResponseKX2(const std::vector<std::string>& devices, std::uint32_t echoValue) {
    auto event = std::make_unique<QOEvent>();
    std::vector<std::string> readPaths;
    for (const std::string& device : devices) {
        readPaths.push_back(echoReadPath(device));
    }
    // Only the echo nodes' events are taken; data of other nodes stays for the caller's next poll.
    const EventPathFilter echoPaths = [&readPaths](std::string_view path) {
        return std::find(readPaths.begin(), readPaths.end(), toLower(std::string(path))) != readPaths.end();
    };
    std::vector<bool> answered(devices.size(), false);
    const Clock::time_point deadline = clock_.now() + timeouts_.reply;
    for (;;) {
        poll(event.get(), echoPollSliceMilliseconds, echoPaths);
        if (event->valueType == QO_VALUE_TYPE_INTEGER && event->count > 0) {
            for (uint32_t i = 0; i < event->count; ++i) {
                int64_t value;
                std::memcpy(&value, event->dataArea + i * sizeof(value), sizeof(value));
                if (value != int64_t(echoValue)) {
                    continue;
                }
                const std::string path = toLower(event->path);
                for (std::size_t d = 0; d < devices.size(); ++d) {
                    if (!answered[d] && readPaths[d] == path) {
                        answered[d] = true;
                        break;
                    }
                }
                break;
            }
        }
        // With no devices this holds at once, so the wait ends after a single poll.
        if (std::all_of(answered.begin(), answered.end(), [](bool a) { return a; })) {
            return;
        }
        // Tested after the answers, so a reply taken by the last poll still counts even if the
        // deadline has passed.
        if (deadline < clock_.now()) {
            BOOST_THROW_EXCEPTION(QOAPITimeoutException());
        }
    }
}

}  // namespace kelvor
