/*
 * Turns the data of one event into elements of a node's last chunk, with one appendEvent overload
 * per element type. Fixed-size records mostly take one shared path that caps the count, reserves
 * room, decodes each record and then updates the chunk's time stamp and the node's last value.
 * Tree changes, strings and waves have code of their own, as their layout depends on the value
 * type or an event yields a single element. Vectors are put together in an assembler kept in the
 * node's last value and reach the chunk only when complete.
 */
#include "node/EventAppenders.hpp"

#include <algorithm>
#include <cstring>

#include "base/Logging.hpp"
#include "client/LittleEndian.hpp"
#include "client/QOEvent.hpp"
#include "node/NodeErrors.hpp"

namespace kelvor::detail {

namespace {

// Samples of the given size that the event announces, never more than its data area holds.
uint64_t samplesIn(const QOEvent& event, std::size_t sampleSize) {
    return std::min<uint64_t>(event.count, QOEvent::kDataAreaSize / sampleSize);
}

// The newest time stamp is stored even when it is older than the chunk's, after the call to
// warnIllegalTimestamp. Equal stamps pass without that call.
template <typename T>
void stampChunk(qoDataChunk<T>& chunk, uint64_t newest) {
    if (newest < chunk.timestamp) {
        warnIllegalTimestamp(newest, chunk.timestamp);
    }
    chunk.timestamp = newest;
}

// The appender shared by the samples that are made one by one from fixed-size event records.
template <typename T, typename Make>
void appendRecords(qoData<T>& node, const QOEvent& event, std::size_t recordSize, bool stamped, Make make) {
    auto& chunk = node.lastDataChunk();
    const uint64_t count = samplesIn(event, recordSize);
    // An empty event leaves the chunk and the last value untouched; the calls to back() below need
    // at least one sample.
    if (count == 0) {
        return;
    }
    // Reserved (growing geometrically), not resized: the samples are written once, without zeroing them.
    const std::size_t needed = chunk.data.size() + count;
    if (needed > chunk.data.capacity()) {
        // Reserving just the needed size could reallocate on every event. With 95 of 100 places
        // used and 10 samples coming, 105 are needed and 200 are reserved.
        chunk.data.reserve(std::max<std::size_t>(needed, 2 * chunk.data.capacity()));
    }
    for (uint64_t i = 0; i < count; ++i) {
        chunk.data.push_back(make(event.data + i * recordSize));
    }
    // Bare values carry time stamp 0, and stamping with it would throw the chunk's time back to 0.
    // Of stamped records, only the last is compared with the chunk.
    if (stamped) {
        stampChunk(chunk, chunk.data.back().timestamp);
    }
    node.lastValue = chunk.data.back();
}

// Records whose event layout is the element's own.
template <typename T>
void appendCopies(qoData<T>& node, const QOEvent& event) {
    // The stride and the copy both use sizeof(T), so T must match the event's record byte for
    // byte. memcpy also avoids reading a T at an address that may not be aligned for it.
    appendRecords(node, event, sizeof(T), true, [](const uint8_t* at) {
        T sample;
        std::memcpy(&sample, at, sizeof(T));
        return sample;
    });
}

// A name that fills its whole array has no terminating zero, so the search for one stops at the
// array's size.
std::string boundedName(const char* name, std::size_t size) {
    return std::string(name, strnlen(name, size));
}

}  // namespace

void appendEvent(qoData<CoreDouble>& node, const QOEvent& event) {
    // This value type brings bare doubles without a time; every other one is read as time-stamped
    // records.
    if (event.valueType == QO_VALUE_TYPE_DOUBLE) {
        appendRecords(node, event, sizeof(double), false, [](const uint8_t* at) {
            return CoreDouble{0, readLittleEndian<double>(at)};
        });
        return;
    }
    appendRecords(node, event, sizeof(QODoubleDataTS), true, [](const uint8_t* at) {
        const auto raw = readLittleEndian<QODoubleDataTS>(at);
        return CoreDouble{raw.timeStamp, raw.value};
    });
}

void appendEvent(qoData<CoreInteger>& node, const QOEvent& event) {
    // The same split as for doubles: bare integers get time stamp 0 and leave the chunk's time
    // stamp alone.
    if (event.valueType == QO_VALUE_TYPE_INTEGER) {
        appendRecords(node, event, sizeof(int64_t), false, [](const uint8_t* at) {
            return CoreInteger{0, readLittleEndian<int64_t>(at)};
        });
        return;
    }
    appendRecords(node, event, sizeof(QOIntegerDataTS), true, [](const uint8_t* at) {
        const auto raw = readLittleEndian<QOIntegerDataTS>(at);
        return CoreInteger{raw.timeStamp, raw.value};
    });
}

void appendEvent(qoData<CoreAsyncReply>& node, const QOEvent& event) {
    appendRecords(node, event, sizeof(QOAsyncReply), true, [](const uint8_t* at) {
        const auto raw = readLittleEndian<QOAsyncReply>(at);
        // The braces fill by position, so the order here has to follow CoreAsyncReply.
        return CoreAsyncReply{raw.timeStamp, raw.sampleTimeStamp, raw.command, raw.resultCode, raw.tag};
    });
}

void appendEvent(qoData<CoreCounterSample>& node, const QOEvent& event) {
    appendRecords(node, event, sizeof(QOCounterSample), true, [](const uint8_t* at) {
        const auto raw = readLittleEndian<QOCounterSample>(at);
        return CoreCounterSample{raw.timeStamp, raw.counter, raw.id};
    });
}

void appendEvent(qoData<qoDioSample>& node, const QOEvent& event) {
    appendRecords(node, event, sizeof(QODIOSample), true, [](const uint8_t* at) {
        const auto raw = readLittleEndian<QODIOSample>(at);
        return qoDioSample{raw.timeStamp, raw.bits};
    });
}

void appendEvent(qoData<CoreImpedanceSample>& node, const QOEvent& event) {
    appendCopies(node, event);
}

void appendEvent(qoData<qoAuxInSample>& node, const QOEvent& event) {
    appendCopies(node, event);
}

void appendEvent(qoData<qoTreeChanged>& node, const QOEvent& event) {
    auto& chunk = node.lastDataChunk();
    // The flag decides the record size too, so the count, the stride and the decoding must all
    // follow it.
    const bool old = event.valueType == QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD;
    const uint64_t count = samplesIn(event, old ? sizeof(QOTreeChangeOld) : sizeof(QOTreeChange));
    for (uint64_t i = 0; i < count; ++i) {
        if (old) {
            const auto raw = readLittleEndian<QOTreeChangeOld>(event.data + i * sizeof(QOTreeChangeOld));
            chunk.data.push_back(qoTreeChanged{0, raw.action, boundedName(raw.name, sizeof(raw.name))});
        } else {
            const auto raw = readLittleEndian<QOTreeChange>(event.data + i * sizeof(QOTreeChange));
            chunk.data.push_back(
                qoTreeChanged{raw.timeStamp, raw.action, boundedName(raw.name, sizeof(raw.name))});
        }
    }
    // One step per event, not per change: three old changes in one event move the chunk by 1, and
    // so does an event with none. The elements themselves keep time stamp 0.
    if (old) {
        // Old changes carry no time stamp: successive ones get increasing chunk time stamps.
        chunk.timestamp += 1;
    } else if (count != 0) {
        stampChunk(chunk, chunk.data.back().timestamp);
    }
    if (count != 0) {
        node.lastValue = chunk.data.back();
    }
}

void appendEvent(qoData<std::string>& node, const QOEvent& event) {
    auto& chunk = node.lastDataChunk();
    const bool stamped = event.valueType != QO_VALUE_TYPE_BYTE_ARRAY;
    const std::size_t offset = stamped ? QOByteArrayTS::kBytesOffset : sizeof(QOByteArray);
    // The length stands at the start of the data, or behind the 8-byte time stamp in the stamped
    // form. event.count plays no part: each event adds one string, an empty one for length 0.
    const uint32_t length = readLittleEndian<uint32_t>(event.data + (stamped ? sizeof(uint64_t) : 0));
    // A length beyond the room left after the offset is cut to that room.
    const std::size_t bytes = std::min<std::size_t>(length, QOEvent::kDataAreaSize - offset);
    chunk.data.emplace_back(reinterpret_cast<const char*>(event.data + offset), bytes);
    if (stamped) {
        stampChunk(chunk, readLittleEndian<uint64_t>(event.data));
    }
    node.lastValue = chunk.data.back();
}

void appendEvent(qoData<qoPwaWave>& node, const QOEvent& event) {
    auto& chunk = node.lastDataChunk();
    if (event.count == 0) {
        return;
    }
    // One event gives one wave, however far its count is above zero.
    chunk.data.emplace_back(event);
    stampChunk(chunk, chunk.data.back().timestamp);
    node.lastValue = chunk.data.back();
}

void appendEvent(qoData<qoScopeWave>& node, const QOEvent& event) {
    auto& chunk = node.lastDataChunk();
    // Waves are large: a fresh chunk starts with room for a good number of them.
    if (chunk.data.empty() && chunk.data.capacity() < 100) {
        chunk.data.reserve(100);
    }
    if (event.count == 0) {
        return;
    }
    // The old form returns before stampChunk, so the chunk keeps the time stamp it had.
    if (event.valueType == QO_VALUE_TYPE_SCOPE_WAVE_OLD) {
        chunk.data.emplace_back(event);
        return;
    }
    // Tested before anything is appended, so an event of another type leaves the waves in the
    // chunk as they were.
    if (event.valueType != QO_VALUE_TYPE_SCOPE_WAVE && event.valueType != QO_VALUE_TYPE_SCOPE_WAVE_EX) {
        BOOST_THROW_EXCEPTION(QOException("Attempt to append non-scope event to scope data"));
    }
    chunk.data.emplace_back(event, node.clockBase);
    stampChunk(chunk, chunk.data.back().timestamp);
}

void appendEvent(qoData<CoreVectorData>& node, const QOEvent& event) {
    auto& chunk = node.lastDataChunk();
    // The assembler belongs to the node and outlives this call, so the blocks of one vector can
    // arrive in separate events.
    CoreVectorData::BlockAssembler& assembler = node.lastValue.assembler;
    // An event carries one vector block.
    if (event.count == 0) {
        return;
    }
    // The data area is aligned for the record it carries.
    const auto& block = *reinterpret_cast<const QOVectorData*>(event.data);
    QO_LOG(logging::debug) << "Vector event 1/" << event.count << " on "
                           << boundedName(event.path, QOEvent::kPathSize) << ", block " << block.blockIndex
                           << ", size " << block.totalElements << ", type " << unsigned(block.elementType);
    assembler.addBlock(block);
    // Until the vector is complete, neither the chunk's data nor its time stamp changes.
    if (!assembler.complete) {
        return;
    }
    CoreVectorData& made = chunk.data.emplace_back();
    // The swap hands the finished buffer to the new element without copying its contents. Clearing
    // both flags keeps the next event from finding this vector still marked as complete.
    if (assembler.inProgress) {
        made.data.swap(assembler.buffer);
        assembler.complete = false;
        assembler.inProgress = false;
    }
    made.elementType = assembler.elementType;
    made.timestamp = assembler.timestamp;
    stampChunk(chunk, made.timestamp);
}

}  // namespace kelvor::detail
