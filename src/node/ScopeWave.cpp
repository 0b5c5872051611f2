/*
 * Turns raw scope events into qoScopeWave records, with one constructor for the multi-channel shot
 * and one for the older single-channel form. Both copy the header fields first, then limit the
 * announced sample count to what an event can hold, and copy the samples last. The multi-channel
 * path derives the channel count and the sample width from the header before it sizes that copy.
 * At the end sampleCount is the number of samples per channel that were really stored.
 */
#include "node/ScopeWave.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Logging.hpp"
#include "client/QOEvent.hpp"

namespace kelvor {

namespace {

// Sample bytes that an event may announce; the rest of the 4 MiB data area is the shot header.
constexpr uint64_t kMaxSampleBytes = 0x3fffa0;
// At two bytes a sample this is 4194280 bytes, 24 short of 4 MiB.
constexpr uint64_t kMaxV1Samples = 0x1ffff4;

// trunc(dt / clockBase) as the signed tick count it stands for; 0 where that is not a number.
int64_t ticksPerSample(double dt, double clockBase) {
    // A dt of 2.5 ticks gives 2. The limit lies just below 2^63, since casting a larger double to
    // int64_t is undefined; a NaN dt or a zero clock base also ends as 0.
    const double ticks = std::trunc(dt / clockBase);
    if (!std::isfinite(ticks) || std::fabs(ticks) >= 9.2e18) {
        return 0;
    }
    return static_cast<int64_t>(ticks);
}

// Reads n samples without a bounds check, so the caller must have limited n to the data area.
// memcpy spares the source any alignment.
template <typename Sample>
std::vector<Sample> copySamples(const uint8_t* from, uint64_t n) {
    std::vector<Sample> samples(n);
    std::memcpy(samples.data(), from, n * sizeof(Sample));
    return samples;
}

}  // namespace

qoScopeWave::qoScopeWave(const QOEvent& event, double secondsPerTick) : clockBase(secondsPerTick) {
    const bool withOffsets = event.valueType == QO_VALUE_TYPE_SCOPE_WAVE_EX;
    QOScopeShotEx record{};
    // Only the longer header carries channel offsets. For the shorter one just the shot part is
    // filled, and the offsets below are set to 0 instead of being read from the record.
    std::memcpy(&record, event.data, withOffsets ? sizeof(QOScopeShotEx) : sizeof(QOScopeShot));
    const QOScopeShot& shot = record.shot;
    const uint8_t* samples = event.data + (withOffsets ? sizeof(QOScopeShotEx) : sizeof(QOScopeShot));

    timestamp = shot.timeStamp;
    triggertimestamp = shot.triggerTimeStamp;
    dt = shot.dt;
    triggerenable = shot.triggerEnable;
    triggerinput = shot.triggerInput;
    sequencenumber = shot.sequenceNumber;
    segmentnumber = shot.segmentNumber;
    blocknumber = shot.blockNumber;
    totalsamples = shot.totalSamples;
    datatransfermode = shot.dataTransferMode;
    blockmarker = shot.blockMarker;
    flags = shot.flags;
    sampleFormat = shot.sampleFormat;
    sampleCount = shot.sampleCount;
    // The time stamp is that of the block's last sample.
    firstSampleTimestamp = timestamp - static_cast<uint64_t>(ticksPerSample(dt, secondsPerTick)) *
                                           (sampleCount == 0 ? 0 : sampleCount - 1);

    channelCount = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        channelenable[c] = shot.channelEnable[c];
        if (channelenable[c] != 0) {
            ++channelCount;
        }
        channelinput[c] = shot.channelInput[c];
        channelbwlimit[c] = shot.channelBWLimit[c];
        channelmath[c] = shot.channelMath[c];
        channelscaling[c] = shot.channelScaling[c];
        channeloffset[c] = withOffsets ? record.channelOffset[c] : 0.0;
    }
    // Samples without an enabled channel count as one channel; otherwise the product below would
    // be 0 and drop them.
    if (channelCount == 0 && sampleCount != 0) {
        channelCount = 1;
    }

    const unsigned kind = sampleFormat & 3u;
    uint64_t bytesPerSample = 2;
    if (kind == 1 || kind == 2) {
        bytesPerSample = 4;
    } else if (kind == 3) {
        QO_LOG(logging::error) << "Unknown sample format " << unsigned(sampleFormat)
                               << ", assuming Int16 = 0.";
    }
    // From here n counts samples over all channels together, so the limits below apply to the
    // whole interleaved block.
    uint64_t n = sampleCount * channelCount;
    const uint64_t maximum = kMaxSampleBytes / bytesPerSample;
    if (n > maximum) {
        QO_LOG(logging::warning) << "Bad sample count " << n
                                 << " in scope event, truncating to the max event size.";
        n = maximum;
    }
    // The longer header of value type 36 leaves less room than the announced maximum.
    const uint64_t room =
        (QOEvent::kDataAreaSize - static_cast<uint64_t>(samples - event.data)) / bytesPerSample;
    n = std::min(n, room);
    // A cut keeps whole samples of every channel, and the count says what the record holds.
    if (channelCount != 0) {
        // With 3 channels, a cut to 10 samples drops one more and leaves 9, which makes
        // sampleCount 3.
        n -= n % channelCount;
    }
    switch (kind) {
        case 0:
            data16 = copySamples<int16_t>(samples, n);
            break;
        case 1:
            data32 = copySamples<int32_t>(samples, n);
            break;
        case 2:
            QO_LOG(logging::error) << "Float sample type is not yet supported, data was not processed.";
            // No samples are stored, so sampleCount has to come out as 0 below.
            n = 0;
            break;
        default:
            QO_LOG(logging::error) << "Unknown sampleFormat " << unsigned(sampleFormat)
                                   << ", data was not processed.";
            n = 0;
    }
    sampleCount = channelCount == 0 ? 0 : n / channelCount;
}

// Fields that this constructor does not set, such as the time stamps and the channel scaling, keep
// their defaults of 0 and NaN.
qoScopeWave::qoScopeWave(const QOEvent& event) {
    QOScopeShotV1 shot;
    std::memcpy(&shot, event.data, sizeof(shot));
    dt = shot.dt;
    triggerinput = static_cast<uint8_t>(shot.triggerChannel);
    channelCount = 1;
    channelenable[0] = 1;
    channelinput[0] = static_cast<uint8_t>(shot.channel);
    channelbwlimit[0] = static_cast<uint8_t>(shot.marker);
    channeloffset[0] = 0.0;
    blockmarker = 1;
    flags = shot.marker == QOScopeShotV1::kFilledMarker ? 1 : 0;
    uint64_t n = shot.sampleCount;
    if (n > kMaxV1Samples) {
        QO_LOG(logging::error) << "Bad sample count " << n
                               << " in scope event (v1), truncating to the max event size.";
        n = kMaxV1Samples;
    }
    data16 = copySamples<int16_t>(event.data + sizeof(QOScopeShotV1), n);
    totalsamples = sampleCount = n;
}

}  // namespace kelvor
