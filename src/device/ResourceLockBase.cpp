/*
 * Marks and releases the resources one unit of the instrument occupies, through a board shared
 * with other locks. A mark call turns the slot's index into a usage path, ignores an index the
 * device does not have, and passes the board this lock and the slot as owner, with the lock's bit.
 * The slot's inUse flag remembers the mark, so that a release without one does nothing.
 */
#include "device/ResourceLockBase.hpp"

#include "model/Device.hpp"

namespace kelvor::detail {

ResourceLockBase::ResourceLockBase(const PageServices& pageServices, const Device& instrumentDevice,
                                   std::shared_ptr<UsageBoard> usageBoard, uint64_t bit, uint64_t unit)
    : SubscriberBase(pageServices, "string"),
      device_(instrumentDevice),
      lockBit(bit),
      unitIndex(unit),
      board(std::move(usageBoard)) {
    setReplaceParam(placeholders, "device", device().getSerial());
    setReplaceParam(placeholders, "index", unit);
}

// The board is shared and may live longer than this lock, so what it holds under this address must
// go now.
ResourceLockBase::~ResourceLockBase() {
    board->releaseOwner(this);
}

std::string ResourceLockBase::nodePath(const std::string& pathTemplate) const {
    return replaceParams(placeholders, pathTemplate);
}

// A release goes to the path of the slot's present index. To move a slot, release it first and
// change the index afterwards, or the mark stays on the old resource.
void ResourceLockBase::markSingle(const std::string& pathTemplate, std::size_t bound, UsageSlot& slot,
                                  bool state) {
    // The sign is tested before the cast, which would turn -1 into a huge number. Marking a slot
    // already in use passes and is sent to the board again.
    if (slot.index < 0 || static_cast<uint64_t>(slot.index) >= bound || (!slot.inUse && !state)) {
        return;
    }
    // A copy, because "index" means the marked resource here, while nodePath must go on finding
    // the lock's own unit in placeholders.
    ReplaceParamMap map = placeholders;
    setReplaceParam(map, "index", static_cast<uint64_t>(slot.index));
    board->mark(replaceParams(map, pathTemplate), {this, &slot}, lockBit, state);
    slot.inUse = state;
}

// The oscillator, demodulator and auxiliary output paths carry no device, unlike those of the
// inputs and signal outputs.
void ResourceLockBase::markOscUsage(UsageSlot& slot, bool state) {
    markSingle("/local/oscs/$index$/oscusage", device().featureCount(Feature_enum::oscs), slot, state);
}

void ResourceLockBase::markDemodUsage(UsageSlot& slot, bool state) {
    markSingle("/local/demods/$index$/demodusage", device().featureCount(Feature_enum::demods), slot, state);
}

void ResourceLockBase::markAuxOutUsage(UsageSlot& slot, bool state) {
    markSingle("/local/auxout/$index$/auxoutusage", device().featureCount(Feature_enum::auxouts), slot, state);
}

void ResourceLockBase::markSigInUsage(UsageSlot& slot, bool state) {
    markSingle("/local/$device$/sigins/$index$/usage", device().featureCount(Feature_enum::sigins), slot, state);
}

void ResourceLockBase::markCurrInUsage(UsageSlot& slot, bool state) {
    markSingle("/local/$device$/currins/$index$/usage", device().featureCount(Feature_enum::currins), slot,
               state);
}

void ResourceLockBase::markSigOutUsage(UsageSlot& slot, bool state) {
    markSingle("/local/$device$/sigouts/$index$/usage", device().featureCount(Feature_enum::sigouts), slot,
               state);
}

// Needs a loop of its own, as one slot covers a path per signal output. The index is checked
// against alldemods, not against the demods count of markDemodUsage.
void ResourceLockBase::markAmplitudeUsage(UsageSlot& slot, bool state, uint64_t outputMask) {
    const std::size_t amplitudes = device().featureCount(Feature_enum::alldemods);
    if (slot.index < 0 || static_cast<uint64_t>(slot.index) >= amplitudes || (!slot.inUse && !state)) {
        return;
    }
    ReplaceParamMap map = placeholders;
    setReplaceParam(map, "index", static_cast<uint64_t>(slot.index));
    const std::size_t outputs = device().featureCount(Feature_enum::sigouts);
    for (std::size_t s = 0; s < outputs; ++s) {
        setReplaceParam(map, "sigout", s);
        // With mask 5 (binary 101) and four outputs, outputs 0 and 2 are marked, 1 and 3 released.
        // The test against 64 comes before the shift, which is undefined from the mask's width on.
        const bool marked = state && s < 64 && ((outputMask >> s) & 1U) != 0;
        board->mark(replaceParams(map, "/local/$device$/sigouts/$sigout$/amplitudeusage/$index$"), {this, &slot},
                    lockBit, marked);
    }
    // Set even if the mask selected no output, so a later release still goes through all outputs.
    slot.inUse = state;
}

}  // namespace kelvor::detail
