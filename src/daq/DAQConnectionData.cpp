// Reading the event stream into node trees: get, poll and the settling of asynchronous replies.

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/LittleEndian.hpp"
#include "client/QOAPIException.hpp"
#include "client/QOSamples.hpp"
#include "daq/CommandLogCodes.hpp"
#include "daq/DAQConnection.hpp"
#include "daq/EventNodeFactory.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <utility>

namespace kelvor {

namespace {

constexpr std::chrono::seconds kGetWait{10};
constexpr std::int32_t kGetPollMilliseconds = 100;

bool received(const QOEvent& event) {
    return event.valueType != QO_VALUE_TYPE_NONE && event.count != 0;
}

void lowerCase(std::string& text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
}

// The recording time counted in whole microseconds; refused when the end of the recording would not fit
// the clock.
Clock::duration recordingSpan(double recordingTime, Clock::time_point start) {
    const double microseconds = recordingTime * 1e6;
    // Measured from the later of start and the epoch, because max() minus a start before the epoch
    // would overflow the duration.
    const auto room = Clock::time_point::max() - std::max(start, Clock::time_point());
    const double limit =
        static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(room).count());
    // The negated comparison also refuses NaN, for which every comparison is false. Negative times
    // do not get here, since poll refuses them first.
    if (!(microseconds < limit)) {
        std::ostringstream text;
        text << "Recording time " << recordingTime << " s is too long.";
        BOOST_THROW_EXCEPTION(QOAPIException(text.str()));
    }
    // Fractions of a microsecond are cut off: 0.0000025 s is 2.5 and becomes 2 microseconds. Below
    // one microsecond the span is zero and poll's loop does not run.
    return std::chrono::microseconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(microseconds)));
}

}  // namespace

// The path may fill its array without a terminating zero, hence strnlen. The result refers to
// eventPath_, so the next call overwrites it.
const std::string& DAQConnection::eventPath() {
    eventPath_.assign(event_->path, strnlen(event_->path, QOEvent::kPathSize));
    lowerCase(eventPath_);
    return eventPath_;
}

void DAQConnection::get(const std::string& path, DAQNodeTree& tree, int flags) {
    Exchange exchange(*this);
    // The listing is read whole, however long: a listing that fits no guessed buffer must not silently
    // store nothing.
    std::vector<std::string> listing;
    // Of the caller's flags just bit 8 gets through, while bits 1, 2 and 4 are always set: flags 0
    // gives 7, flags 8 gives 15 and flags 16 gives 7.
    state_->listNodes(path, (static_cast<std::uint32_t>(flags) & 8u) | 7u, listing);

    std::set<std::string> pending;
    std::string candidate;
    // Events of other paths (subscriptions streaming meanwhile) stay queued for the next poll.
    const ConnectionState::EventPathFilter isPending = [&](std::string_view eventPathText) {
        candidate.assign(eventPathText);
        lowerCase(candidate);
        return pending.count(candidate) != 0;
    };
    for (std::string& node : listing) {
        if (node.empty()) {
            continue;
        }
        lowerCase(node);
        state_->getValueAsPollData(node.c_str());
        // The path must be in pending before the poll, or isPending would refuse its reply.
        // Polling here with timeout 0 picks up what has already arrived while further requests
        // still go out.
        pending.insert(node);
        state_->poll(event_.get(), 0, isPending);
        storeGetEvent(pending, tree);
    }

    // The wait starts after the last request, so a long listing does not use it up. On expiry get
    // returns normally, and the tree keeps what arrived.
    const Clock::time_point deadline = trackingClock_.now() + kGetWait;
    while (!pending.empty()) {
        if (trackingClock_.now() >= deadline) {
            std::string missing;
            for (const std::string& node : pending) {
                missing += node + " ";
            }
            QO_LOG(logging::warning) << "Missing nodes during get command. " << missing;
            return;
        }
        state_->poll(event_.get(), kGetPollMilliseconds, isPending);
        storeGetEvent(pending, tree);
    }
}

// Stores one reply to a get and takes its path off pending. Except for vectors, a node already
// under the path is replaced, so a repeated get does not add to old values.
void DAQConnection::storeGetEvent(std::set<std::string>& pending, DAQNodeTree& tree) {
    if (!received(*event_)) {
        return;
    }
    const auto waiting = pending.find(eventPath());
    if (waiting == pending.end()) {
        return;
    }
    const std::string path = *waiting;
    qoNodePtr node;
    if (event_->valueType == QO_VALUE_TYPE_VECTOR_DATA) {
        // A vector may arrive in several events: they go into the node already in the tree.
        const auto existing = tree.find(path);
        if (existing != tree.end() &&
            dynamic_cast<qoData<CoreVectorData>*>(existing->second.get()) != nullptr) {
            node = existing->second;
        } else {
            node = boost::make_shared<qoData<CoreVectorData>>(1);
        }
    } else {
        node = createEventNode(event_->valueType);
    }
    fillGetNode(*node, path);
    tree[path] = node;
    // A vector stays pending while its last chunk holds no data, which lets isPending accept the
    // further events that complete it.
    if (event_->valueType != QO_VALUE_TYPE_VECTOR_DATA ||
        !static_cast<qoData<CoreVectorData>&>(*node).lastDataChunk().data.empty()) {
        pending.erase(path);
    }
}

void DAQConnection::fillGetNode(qoNode& node, const std::string& path) {
    node.resizeChunks(1);
    node.clockBase = timeBaseOf(path);
    node.appendData(*event_);
    if (!node.timestamped) {
        node.setLastTimestamp(lastTimestamp_);
    }
}

// Reads events into the tree until recordingTime seconds have passed. If pollTimeout yields a
// negative timeout, the first empty read ends the call early; otherwise empty reads are waited out
// until the end time.
void DAQConnection::poll(double recordingTime, std::int64_t timeoutMs, DAQNodeTree& tree, std::uint32_t flags,
                         std::uint64_t chunkCount) {
    Exchange exchange(*this);
    logCall(command_log::poll, recordingTime, timeoutMs);
    // Written as a negation so that NaN is refused along with zero and negative times.
    if (!(recordingTime > 0)) {
        BOOST_THROW_EXCEPTION(QOException("Recording time must be positive."));
    }
    const Clock::time_point start = trackingClock_.now();
    const Clock::time_point end = start + recordingSpan(recordingTime, start);
    const std::int32_t timeout = pollTimeout(timeoutMs);
    bool aligned = false;
    bool drained = false;
    for (Clock::time_point now = start; now < end;) {
        state_->poll(event_.get(), timeout);
        const bool took = received(*event_);
        // Holds the result of the latest read alone: a call that ends right after an event leaves
        // readToTheEnd_ false, since more events may be queued.
        drained = !took;
        if (took) {
            storePollEvent(tree, flags, chunkCount, aligned);
        }
        now = trackingClock_.now();
        lastPollTime_ = nanosecondsSinceEpoch(now);
        if (!took) {
            caughtUpAt_ = lastPollTime_;
            if (timeout < 0) {
                break;
            }
        }
    }
    readToTheEnd_ = drained;
    asyncTracker_.prune(trackingClock_.now());
}

void DAQConnection::storePollEvent(DAQNodeTree& tree, std::uint32_t flags, std::uint64_t chunkCount,
                                   bool& aligned) {
    const std::string& path = eventPath();
    auto entry = tree.find(path);
    if (entry == tree.end()) {
        qoNodePtr created = createEventNode(event_->valueType);
        // These settings are applied on creation, so a node already in the tree keeps the ones it
        // has. Flags 5, which is 4 + 1, fills gaps and throws on sample loss but does not align.
        created->resizeChunks(chunkCount);
        // Replies to asynchronous requests carry no samples: reading a clock base for them would make the
        // poll wait on a server that may just have stopped answering.
        if (event_->valueType != QO_VALUE_TYPE_ASYNC_REPLY) {
            created->clockBase = timeBaseOf(path);
        }
        created->setFillGapsOfAllChunks((flags & 1u) != 0);
        created->setThrowOnSampleLossOfAllChunks((flags & 4u) != 0);
        entry = tree.insert({path, created}).first;
        // The new node has not been aligned with the others, so alignment is due again.
        aligned = false;
    }
    qoNode& node = *entry->second;
    if (event_->valueType == QO_VALUE_TYPE_VECTOR_DATA) {
        appendVectorBlock(node, path);
    } else {
        node.appendData(*event_);
    }
    tree.markFilled(path);
    if (!node.timestamped) {
        stampUntimedValue(node, path);
    } else if (dynamic_cast<qoData<qoDemodSample>*>(&node) != nullptr) {
        // Demodulator samples supply the stamps for untimed values, so their newest stamp is read
        // here, after the append.
        lastTimestamp_ = node.getLastChunkTimestamp();
    }
    if ((flags & 2u) != 0 && !aligned) {
        aligned = alignTreeTimestamps(tree);
    }
    if (event_->valueType == QO_VALUE_TYPE_ASYNC_REPLY) {
        settleAsyncReplies();
    }
}

// A block may be split over several events, and its next part may come in a later poll with
// another tree. The assembly state is therefore parked in unfinishedVectors_ under the path: moved
// into the node before the append, and moved out again if the block is still incomplete.
void DAQConnection::appendVectorBlock(qoNode& node, const std::string& path) {
    auto* vectors = dynamic_cast<qoData<CoreVectorData>*>(&node);
    if (vectors == nullptr) {
        node.appendData(*event_);
        return;
    }
    CoreVectorData::BlockAssembler& assembler = vectors->lastValue.assembler;
    if (const auto waiting = unfinishedVectors_.find(path); waiting != unfinishedVectors_.end()) {
        assembler = std::move(waiting->second);
        unfinishedVectors_.erase(waiting);
    }
    node.appendData(*event_);
    if (assembler.inProgress) {
        unfinishedVectors_[path] = std::exchange(assembler, {});
    }
}

// Values without time stamps of their own take the newest demodulator time stamp; several of them between
// two demodulator updates get consecutive stamps.
void DAQConnection::stampUntimedValue(qoNode& node, const std::string& path) {
    const std::uint64_t ts = node.getLastChunkTimestamp();
    // With the node's stamp and lastTimestamp_ both at 500, the value gets 501. A node that is
    // ahead is merely logged, and its value still gets the smaller lastTimestamp_.
    if (ts == lastTimestamp_) {
        ++lastTimestamp_;
    } else if (ts > lastTimestamp_) {
        QO_LOG(logging::status) << "Timestamp inversion on path " << path;
    }
    node.setLastTimestamp(lastTimestamp_);
}

void DAQConnection::settleAsyncReplies() {
    // The count comes with the event, so it is capped at the number of whole replies that fit the
    // data area; a larger count would read past it.
    const std::size_t count =
        std::min<std::size_t>(event_->count, QOEvent::kDataAreaSize / sizeof(QOAsyncReply));
    for (std::size_t i = 0; i < count; ++i) {
        handleAsyncReplyLocked(readLittleEndian<QOAsyncReply>(event_->data + i * sizeof(QOAsyncReply)));
    }
}

void DAQConnection::handleAsyncReply(const QOAsyncReply& reply) {
    std::lock_guard lock(mutex_);
    handleAsyncReplyLocked(reply);
}

void DAQConnection::handleAsyncReplyLocked(const QOAsyncReply& reply) {
    // Checked before the tracker lookup, so the question is forgotten even when no request record
    // exists for its tag.
    if (reply.tag == questionTag_) {
        forgetQuestion();
    }
    const AsyncRequestRecord& record = asyncTracker_.find(reply.tag);
    if (record.tag == 0) {
        QO_LOG(logging::error) << "ASYNC: no request tracking with tag=" << reply.tag
                               << ", cmd=" << reply.command;
        return;
    }
    // A mismatched command or an error code is logged but does not stop the settling: the record
    // is erased either way.
    if (reply.command != record.command) {
        QO_LOG(logging::error) << "ASYNC: cmd=" << reply.command << " in reply with tag=" << reply.tag
                               << " does not match cmd=" << record.command
                               << " in the request with the same tag";
    }
    if (reply.resultCode != 0) {
        QO_LOG(logging::error) << "ASYNC: got error=" << reply.resultCode
                               << " reply for request with tag=" << reply.tag << ", cmd=" << reply.command
                               << ", path=" << record.path;
    }
    // Erased last, because record is a reference that the messages above still read.
    asyncTracker_.erase(reply.tag);
}

}  // namespace kelvor
