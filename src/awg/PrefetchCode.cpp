// The prefetch planner's configuration propagation and code emission: "prf"/"wprf" for loads, "cwvf"
// where the playback configuration changes, "wvf"/"wvfi" for plays.
#include "awg/AsmCommands.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Prefetch.hpp"
#include "awg/Resources.hpp"
#include "awg/Wavetable.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

// The configuration in effect after x reaches its successor y.
void handOn(const Node& x, Node& y) {
    // A play keeps the configuration it was built with, and a RATE node keeps its own rate.
    // Overwriting either would lose the values that later comparisons and emitted CWVF entries are
    // made from.
    if (y.type != Node::PLAY) {
        setPlayConfig(y, playConfig(x));
    }
    if (y.type != Node::RATE) {
        y.rate = x.rate;
    }
}

// The rate in force at the end of a sequence of nodes.
int32_t endRate(const Node& first) {
    // Follows only the next links, so a RATE inside a nested loop or branch does not show up here.
    // propagateConfig makes the same comparison for each nested sequence it descends into.
    const Node* node = &first;
    while (node->next) {
        node = node->next.get();
    }
    return node->rate;
}

// Never less than 1, so the unit counts multiplied by it stay nonzero for a nonzero length, and
// the shift loops that start at c = 1 add nothing for a node without a waveform.
int32_t channelsOf(const Node& node) {
    return node.waveform ? std::max<int32_t>(node.waveform->channels, 1) : 1;
}

// The position of the first entry of each id in a list. The ids of one compile are dense, as the
// process-wide counter hands them out: a table indexed by id takes one pass, where sorting the pairs cost
// n log n of a long program. Ids spread wider than that are looked up in the sorted pairs.
class AnchorTable {
public:
    explicit AnchorTable(const AsmList& list) {
        if (list.empty()) {
            return;
        }
        // The ids are read from the list once; the passes that size and fill the table read the copy.
        std::vector<int32_t> ids(list.size());
        std::transform(list.begin(), list.end(), ids.begin(), [](const Asm& entry) { return entry.id; });
        const auto [lowest, highest] = std::minmax_element(ids.begin(), ids.end());
        // The difference is taken in 64 bits, as two int32_t ids far apart would overflow. With
        // three ids from 100 to 111 the span is 12, which is still within 4 * 3 and gets the
        // table; 100 to 112 gives 13 and goes to the sorted pairs.
        const auto span = static_cast<std::size_t>(static_cast<int64_t>(*highest) - *lowest) + 1;
        if (span <= 4 * ids.size()) {
            lowest_ = *lowest;
            firstPosition_.assign(span, -1);
            // Runs backward so that the earliest position is written last and wins. For ids 7, 5,
            // 7 the slot of id 7 first receives 2 and is then overwritten with 0.
            for (std::size_t i = ids.size(); i-- > 0;) {
                firstPosition_[static_cast<std::size_t>(ids[i] - lowest_)] = static_cast<int64_t>(i);
            }
            return;
        }
        sorted_.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            sorted_.emplace_back(ids[i], i);
        }
        // Pairs order by id and then by position, so the lower bound of (id, 0) in find() is the
        // first entry with that id.
        std::sort(sorted_.begin(), sorted_.end());
    }

    // Gives no value for an id that the list lacks. An empty list leaves both containers empty,
    // and the search then falls through to the sorted pairs and finds nothing.
    std::optional<std::size_t> find(int32_t id) const {
        if (!firstPosition_.empty()) {
            const int64_t index = static_cast<int64_t>(id) - lowest_;
            if (index < 0 || index >= static_cast<int64_t>(firstPosition_.size()) ||
                firstPosition_[static_cast<std::size_t>(index)] < 0) {
                return std::nullopt;
            }
            return static_cast<std::size_t>(firstPosition_[static_cast<std::size_t>(index)]);
        }
        const auto found = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<int32_t, std::size_t>(id, 0));
        return found != sorted_.end() && found->first == id ? std::optional<std::size_t>(found->second)
                                                            : std::nullopt;
    }

private:
    // The id that slot 0 of firstPosition_ stands for.
    int32_t lowest_ = 0;
    // Holds -1 for ids within the span that do not occur in the list. It is empty when sorted_
    // serves the lookups, and find() chooses between the two by that.
    std::vector<int64_t> firstPosition_;
    std::vector<std::pair<int32_t, std::size_t>> sorted_;
};

}  // namespace

// Stores on the nodes the configuration and rate that reach them, and returns the configuration
// the sequence leaves behind. It also sets pathDependentRate_ when a loop body or an alternative
// ends at a rate other than the one it started with; the flag is never cleared here. An empty
// start returns a default PlayConfig.
PlayConfig Prefetch::propagateConfig(const std::shared_ptr<Node>& start) {
    // A sequence is walked forward, handing the configuration on; each node's result depends on its
    // successor's, so the results are then taken backward. Recursion goes only as deep as the nesting.
    std::vector<Node*> chain;
    PlayConfig result;
    for (Node* node = start.get(); node; node = node->next.get()) {
        // Any other node type ends the walk. Its stored configuration becomes the starting value
        // for the backward pass over the nodes before it.
        if (node->type != Node::LOAD && node->type != Node::PLAY && node->type != Node::BRANCH &&
            node->type != Node::LOOP && node->type != Node::SETVAR && node->type != Node::RATE) {
            result = playConfig(*node);
            break;
        }
        chain.push_back(node);
        if (node->type == Node::BRANCH) {
            PlayConfig common;
            bool agree = true;
            for (const auto& alternative : node->children) {
                if (!alternative) {
                    // An empty alternative takes no part in the vote on a common configuration.
                    continue;
                }
                // The alternative starts from what was in effect ahead of the branch, which is
                // read from the branch's parent. The branch's own configuration is replaced below
                // by the one its alternatives end with.
                if (alternative->type != Node::PLAY && node->parent) {
                    setPlayConfig(*alternative, playConfig(*node->parent));
                }
                if (alternative->type != Node::RATE) {
                    alternative->rate = node->rate;
                }
                const PlayConfig r = propagateConfig(alternative);
                pathDependentRate_ = pathDependentRate_ || endRate(*alternative) != node->rate;
                // An undetermined result at the start is replaced by the next one. Once a
                // determined configuration is held, a single differing alternative settles the
                // matter, as agree is not set back to true.
                if (common.undetermined() || common == r) {
                    common = r;
                } else {
                    agree = false;
                }
            }
            // Without agreement, what follows the branch cannot rely on one configuration, so a
            // default PlayConfig is stored and handed on to the next node.
            setPlayConfig(*node, agree ? common : PlayConfig());
        } else if (node->type == Node::LOOP && node->body) {
            Node& body = *node->body;
            // Remembered to detect whether one pass through the body changes the configuration
            // that the body was entered with.
            const PlayConfig before = node->parent ? playConfig(*node->parent) : PlayConfig();
            if (body.type != Node::PLAY) {
                setPlayConfig(body, before);
            }
            if (body.type != Node::RATE) {
                body.rate = node->rate;
            }
            // From here on the loop node carries the configuration at the end of its body.
            // needsConfig() compares against it for the jump back, and handOn passes it to the
            // node after the loop.
            setPlayConfig(*node, propagateConfig(node->body));
            pathDependentRate_ = pathDependentRate_ || endRate(body) != node->rate;
            if (!(playConfig(*node) == before)) {
                // The body's end feeds its start again: its first play cannot rely on what came before.
                if (body.type != Node::PLAY) {
                    setPlayConfig(body, PlayConfig());
                }
                if (body.type != Node::RATE) {
                    body.rate = node->rate;
                }
                // This second pass only refreshes what the body's nodes store; its result is
                // dropped and the loop keeps the one from the first pass. Inner loops are
                // therefore walked again for each enclosing loop that repeats its body.
                propagateConfig(node->body);
            }
        }
        if (node->next) {
            // Has to come after the branch and loop handling above, so that the successor receives
            // the configuration at the end of the statement and not the one at its start.
            handOn(*node, *node->next);
        }
    }
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
        const Node& x = **node;
        const bool last = !x.next;
        switch (x.type) {
            case Node::PLAY:
                // A later play's determined configuration wins, since it is the one in effect at
                // the end. The play's own counts only if nothing follows it or what follows leaves
                // the result undetermined.
                result = !last && !result.undetermined() ? result : playConfig(x);
                break;
            case Node::LOAD:
            case Node::SETVAR:
            case Node::RATE:
                result = last ? playConfig(x) : result;
                break;
            default:
                // A branch or loop answers with the configuration stored on it during the forward
                // walk.
                result = playConfig(x);
                break;
        }
    }
    return result;
}

// Decides whether a play must emit its own CWVF, by comparing its configuration with the one on
// every way that control can reach it. It reads what propagateConfig stored, so that has to run
// first. When no predecessor can be found the answer is true, as an extra entry is harmless to the
// comparison while an omitted one is not.
bool Prefetch::needsConfig(const Node& x) const {
    const Node* p = x.parent.get();
    if (!p) {
        return true;
    }
    const PlayConfig own = playConfig(x);
    const auto differs = [&own](const Node* other) { return !other || !(own == playConfig(*other)); };
    if (p->next.get() == &x) {
        return differs(p);
    }
    const Node* grand = p->parent.get();
    if (p->type == Node::LOOP && p->body.get() == &x) {
        // The first node of a loop body is reached from the end of the body as well as from ahead
        // of the loop, and both must match. The loop node stands for the end of the body.
        if (differs(p)) {
            return true;
        }
        if (grand && grand->next.get() == p) {
            return differs(grand);
        }
        // The loop itself opens an enclosing body or alternative. Its configuration equals this
        // node's at this point, so the same question asked of the loop gives the answer for the
        // node.
        return needsConfig(*p);
    }
    if (p->type == Node::BRANCH) {
        if (grand && grand->next.get() == p) {
            return differs(grand);
        }
        // The branch opens an enclosing statement too, so the search climbs until it meets either
        // a loop body that it heads or a node that precedes it in sequence. At a loop, both the
        // end of the body and what lies ahead of the loop must agree.
        for (const Node* c = p; c->parent;) {
            const Node* q = c->parent.get();
            if (q->type == Node::LOOP && q->body.get() == c) {
                return differs(q) || differs(q->parent.get());
            }
            if (q->parent && q->parent->next.get() == q) {
                return differs(q->parent.get());
            }
            c = q;
        }
    }
    return true;
}

AsmList Prefetch::rewrite(AsmList list) {
    emitCode(list);
    return list;
}

void Prefetch::emitCode(AsmList& list) {
    if (!root_) {
        return;
    }
    // The first entry of an id is a node's anchor; the code of all nodes is gathered per anchor and
    // the list is rebuilt once.
    const AnchorTable anchors(list);
    std::unordered_map<int32_t, AsmList> code;
    // Only the nodes that add code read their anchor's line and take a place in `code`: most nodes of a
    // long program add none, and their anchors lie all over a list far larger than the cache. The line
    // of the last node visited is set at the end, as code made after the walk takes it.
    std::size_t lastAnchor = 0;
    // Must be called before the node's code is generated, because it sets the line number that the
    // new entries take. The returned reference stays valid when the map grows. It may leave an
    // empty list under the id, hence the check for non-empty lists after the walk.
    const auto codeAt = [&](const Node& node) -> AsmList& {
        asmCommands_->setLineNr(list[lastAnchor].line);
        return code[node.asmId];
    };
    // Used as a stack, with next pushed before the inner nodes so that a body or the alternatives
    // are finished before what follows them. This order decides how code of nodes with the same
    // anchor is joined, and a load met earlier has set its source register by the time its play
    // reads it.
    std::vector<std::shared_ptr<Node>> pending{root_};
    while (!pending.empty()) {
        const std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (!node) {
            continue;
        }
        // Required of each node visited, even one that adds no code.
        const std::optional<std::size_t> anchor = anchors.find(node->asmId);
        if (!anchor) {
            throw PrefetchException(formatMessage(135));
        }
        lastAnchor = *anchor;
        switch (node->type) {
            case Node::LOAD: {
                AsmList& inserted = codeAt(*node);
                inserted = concatAsmLists(std::move(inserted), loadCode(*node));
                pending.push_back(node->next);
                break;
            }
            case Node::PLAY: {
                AsmList& inserted = codeAt(*node);
                inserted = concatAsmLists(std::move(inserted), playCode(*node));
                pending.push_back(node->next);
                break;
            }
            case Node::BRANCH:
                pending.push_back(node->next);
                // Pushed in reverse so that the first alternative is popped first.
                pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
                break;
            case Node::LOOP:
                pending.push_back(node->next);
                pending.push_back(node->body);
                break;
            case Node::RATE:
                if (configuresAtRates_) {
                    const PlayConfig& c = uniformConfig_;
                    AsmList& inserted = codeAt(*node);
                    inserted = concatAsmLists(
                        std::move(inserted),
                        asmCommands_->CWVF(c.channelMask, node->rate, c.playMask, false, c.aux));
                }
                pending.push_back(node->next);
                break;
            case Node::SETVAR:
                pending.push_back(node->next);
                break;
            default:
                break;
        }
    }
    // Code made after the walk, such as the opening CWVF, takes this line.
    if (!list.empty()) {
        asmCommands_->setLineNr(list[lastAnchor].line);
    }
    const bool inserts =
        std::any_of(code.begin(), code.end(), [](const auto& anchored) { return !anchored.second.empty(); });
    if (uniform_ && !inserts) {
        return;
    }
    AsmList rebuilt;
    // The configuration that opens the program. With configuration at RATE nodes it is the uniform
    // one with no rate given; when the plays configure themselves it is a fixed starting entry; in
    // the remaining uniform case rebuilt stays empty.
    if (configuresAtRates_) {
        const PlayConfig& c = uniformConfig_;
        rebuilt = asmCommands_->CWVF(c.channelMask, 0, c.playMask, true, c.aux);
    } else if (!uniform_) {
        rebuilt = asmCommands_->CWVF(0, 0, 3, true, false);
    }
    if (!inserts) {
        // Only the configuration goes in front: into the removed entry that opens the list if there is
        // one, else the list shifts in its own memory.
        if (rebuilt.size() == 1 && !list.empty() && isRemovedEntry(list.front())) {
            list.front() = std::move(rebuilt.front());
        } else {
            list.insert(list.begin(), std::make_move_iterator(rebuilt.begin()),
                        std::make_move_iterator(rebuilt.end()));
        }
        return;
    }
    std::size_t entries = rebuilt.size() + list.size();
    for (const auto& [id, inserted] : code) {
        entries += inserted.size();
    }
    rebuilt.reserve(entries);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Only the first entry with the id receives the code; without the position check, a
        // repeated id would insert it again. The anchor table holds its own copy of the ids, so
        // moving entries out of the list does not disturb it.
        if (const auto found = code.find(list[i].id); found != code.end() && anchors.find(list[i].id) == i) {
            for (Asm& entry : found->second) {
                // Inserted code belongs to the same element as the entry it is put in front of.
                entry.elementId = list[i].elementId;
                rebuilt.push_back(std::move(entry));
            }
        }
        rebuilt.push_back(std::move(list[i]));
    }
    list = std::move(rebuilt);
}

// The address of the part that this load fetches. splitIndex counts from 1 and splitCount must not
// be 0. A waveform of 1200 bytes at address 4096 in 3 parts gives 1200 / 3 * 1 + 4096 = 4496 for
// part 2.
uint32_t Prefetch::firstSource(const Node& load) {
    const uint32_t size = load.waveform->byteLength;
    const auto split = static_cast<uint32_t>(load.splitCount);
    return size / split * static_cast<uint32_t>(load.splitIndex - 1) + load.waveform->address;
}

AsmList Prefetch::loadCode(Node& x) {
    AsmList out;
    const auto add = [&out](AsmList entries) { out.insert(out.end(), entries.begin(), entries.end()); };
    // A load without a waveform fetches nothing and only marks where the uniform configuration is
    // set. An explicit play rate takes precedence over the rate in force at the node; with
    // neither, rate 0 is passed along with the flag set to true.
    if (!x.waveform) {
        if (uniform_) {
            const PlayConfig& c = uniformConfig_;
            if (c.playRate >= 0) {
                add(asmCommands_->CWVF(c.channelMask, c.playRate, c.playMask, false, c.aux));
            } else if (x.rate >= 0) {
                add(asmCommands_->CWVF(c.channelMask, x.rate, c.playMask, false, c.aux));
            } else {
                add(asmCommands_->CWVF(c.channelMask, 0, c.playMask, true, c.aux));
            }
        }
        return out;
    }
    if (!x.block || x.block->size == 0) {
        return out;
    }
    const Cache::Pointer& block = *x.block;
    // Kept on the node because playCode and emitStreamingPlay go on from this register through
    // x.load.
    if (x.sourceRegister < 0) {
        x.sourceRegister = Resources::newRegister();
    }
    add(asmCommands_->ADDI(x.sourceRegister, 0, static_cast<double>(firstSource(x))));
    if (x.next) {
        add(asmCommands_->ADDI(x.addressRegister, 0, static_cast<double>(block.address)));
    }
    const auto prefetch = [&](int32_t source, int32_t target, uint32_t units) {
        add(asmCommands_->PRF(source, target, static_cast<int32_t>(units)));
    };
    if (x.indexRegister > 0) {
        if (block.pieces > 1) {
            add(asmCommands_->WWVF());
        }
        const int32_t v = Resources::newRegister();
        add(asmCommands_->SSL(v, x.indexRegister));
        // One SSL per channel: two channels give SSL(v, index) followed by SSL(v, v). playCode and
        // emitStreamingPlay scale the index in the same way, and the three must stay in step.
        for (int32_t c = 1; c < channelsOf(x); ++c) {
            add(asmCommands_->SSL(v, v));
        }
        add(asmCommands_->ADDR(x.sourceRegister, v));
        // Only the first half of the block is fetched here. The play brings in the rest, either in
        // its streaming loop or as its second half.
        prefetch(x.sourceRegister, x.addressRegister, block.size / 2);
    } else if (block.pieces > 1) {
        prefetch(x.sourceRegister, x.addressRegister, block.size / 2);
    } else if (block.size == memorySize) {
        // One prefetch moves at most half the memory.
        prefetch(x.sourceRegister, x.addressRegister, memorySize / 2);
        const int32_t z = Resources::newRegister();
        const int32_t y = Resources::newRegister();
        add(asmCommands_->ADDI(z, x.addressRegister, static_cast<double>(memorySize / 2)));
        add(asmCommands_->ADDI(y, x.sourceRegister, static_cast<double>(memorySize / 2)));
        // The first prefetch is waited for before the second is issued.
        add(asmCommands_->WPRF());
        prefetch(y, z, memorySize / 2);
    } else {
        prefetch(x.sourceRegister, x.addressRegister, block.size);
    }
    add(asmCommands_->WPRF());
    return out;
}

// Emits the configuration if needed, then the play in one of three forms: streamed, in one piece,
// or in two halves. A play without a load or block adds nothing, not even a configuration, whereas
// a block of size 0 still gets its configuration.
AsmList Prefetch::playCode(Node& x) {
    AsmList out;
    const auto add = [&out](AsmList entries) { out.insert(out.end(), entries.begin(), entries.end()); };
    if (!x.load || !x.load->block) {
        return out;
    }
    const Cache::Pointer& block = *x.load->block;
    if (!uniform_ && !configuresAtRates_ && needsConfig(x)) {
        if (x.playRate >= 0) {
            add(asmCommands_->CWVF(x.channelMask, x.playRate, x.playMask, false, x.aux));
        } else if (x.rate >= 0) {
            add(asmCommands_->CWVF(x.channelMask, x.rate, x.playMask, false, x.aux));
        } else {
            add(asmCommands_->CWVF(x.channelMask, 0, x.playMask, true, x.aux));
        }
    }
    if (block.size == 0) {
        return out;
    }
    if (block.pieces > 1) {
        add(emitStreamingPlay(x));
        return out;
    }
    const auto play = [&](int32_t reg, uint32_t units) {
        add(x.now ? asmCommands_->WVFI(reg, static_cast<int32_t>(units))
                  : asmCommands_->WVF(reg, static_cast<int32_t>(units)));
    };
    const int32_t channels = channelsOf(x);
    uint32_t n = 0;
    int32_t address = x.addressRegister;
    if (x.indexRegister <= 0) {
        n = x.waveform->byteLength / static_cast<uint32_t>(x.splitCount);
    } else {
        // With 2 channels and length 100 this is 400 units when everything is resident. Otherwise
        // it is 200, and the other 200 are fetched and played at the end of this method.
        n = static_cast<uint32_t>(channels) * static_cast<uint32_t>(x.length) * (allResident_ ? 2 : 1);
        if (allResident_) {
            // The sum goes into a new register, so the base in addressRegister stays intact for
            // other plays that use it.
            address = Resources::newRegister();
            add(asmCommands_->SSL(address, x.indexRegister));
            for (int32_t c = 1; c < channels; ++c) {
                add(asmCommands_->SSL(address, address));
            }
            add(asmCommands_->ADDR(address, x.addressRegister));
        }
    }
    // A play of the whole memory is split into two, as the prefetch in loadCode is.
    if (n == memorySize) {
        play(address, n / 2);
        const int32_t w = Resources::newRegister();
        add(asmCommands_->ADDI(w, address, static_cast<double>(n / 2)));
        play(w, n / 2);
    } else {
        play(address, n);
    }
    // loadCode has fetched the first half only. The second lies n units further on in both source
    // and target; the source register already includes the scaled index.
    if (x.indexRegister > 0 && !allResident_) {
        const int32_t u = Resources::newRegister();
        add(asmCommands_->ADDI(u, x.load->sourceRegister, static_cast<double>(n)));
        const int32_t v = Resources::newRegister();
        add(asmCommands_->ADDI(v, x.addressRegister, static_cast<double>(n)));
        add(asmCommands_->PRF(u, v, static_cast<int32_t>(n)));
        add(asmCommands_->WPRF());
        play(v, n);
    }
    return out;
}

// Plays a waveform through a block used as two halves: while one half plays, the next piece is
// fetched into the other. loadCode has filled the first half before the loop is entered.
AsmList Prefetch::emitStreamingPlay(Node& x) {
    AsmList out;
    const auto add = [&out](AsmList entries) { out.insert(out.end(), entries.begin(), entries.end()); };
    const Cache::Pointer& block = *x.load->block;
    const uint32_t half = block.size / 2;
    const auto play = [&](int32_t reg, uint32_t units) {
        add(x.now ? asmCommands_->WVFI(reg, static_cast<int32_t>(units))
                  : asmCommands_->WVF(reg, static_cast<int32_t>(units)));
    };
    const int32_t channels = channelsOf(x);
    uint32_t n = x.length != 0 ? static_cast<uint32_t>(channels) * static_cast<uint32_t>(x.length) * 2
                               : x.waveform->byteLength;
    uint32_t rest = 0;
    // Splits off a shorter last piece. With block.size 1024, 4 pieces and n = 1800, the limit is
    // 2048, so 3 * 512 = 1536 units are streamed and rest = 264. The subtraction is unsigned, so n
    // must reach the streamed amount, which ties the number of pieces to the length.
    if (n < block.size * static_cast<uint32_t>(block.pieces) / 2) {
        const uint32_t streamed = static_cast<uint32_t>(block.pieces - 1) * block.size / 2;
        rest = n - streamed;
        n = streamed;
    }
    const int32_t end = Resources::newRegister();
    add(asmCommands_->ADDI(end, 0, static_cast<double>(n + x.waveform->address)));
    if (x.indexRegister > 0) {
        const int32_t offset = Resources::newRegister();
        add(asmCommands_->SSL(offset, x.indexRegister));
        for (int32_t c = 1; c < channels; ++c) {
            add(asmCommands_->SSL(offset, offset));
        }
        // The source register received the same offset in loadCode, so source and end remain
        // comparable.
        add(asmCommands_->ADDR(end, offset));
    }
    const std::string playLabel = resources_->newLabel("play");
    const std::string lastLabel = resources_->newLabel("last");
    const std::string doneLabel = resources_->newLabel("done");
    const int32_t address = x.addressRegister;
    const int32_t source = x.load->sourceRegister;
    const auto toggle = static_cast<double>(static_cast<int32_t>(block.toggleMask));
    // A load moved up, ahead of other code, leaves the first block where the play starts; the play sets its
    // address and source again, so that these registers are free in between for the values computed there.
    if (x.indexRegister <= 0 && x.load->asmId != x.asmId) {
        if (x.load->next) {
            add(asmCommands_->ADDI(address, 0, static_cast<double>(block.address)));
        }
        add(asmCommands_->ADDI(source, 0, static_cast<double>(firstSource(*x.load))));
    }
    out.push_back(asmCommands_->label(playLabel));
    play(address, half);
    // The address register switches to the other half while the source moves on by half a block.
    add(asmCommands_->XNORI(address, address, toggle));
    add(asmCommands_->ADDI(source, source, static_cast<double>(half)));
    const int32_t left = Resources::newRegister();
    // Computes source + 1 - end, which turns positive once source reaches end. With a start of 0,
    // halves of 512 and end 1536, the three passes give -1023, -511 and 1, so the loop is left
    // after the third half.
    add(asmCommands_->ADDI(left, source, 1));
    add(asmCommands_->SUBR(left, end));
    // With no remainder the exit comes before the prefetch, as nothing is left to fetch. With one,
    // the exit comes after it, so that the remainder is already in the other half when lastLabel
    // is reached.
    if (rest == 0) {
        add(asmCommands_->BRGZ(left, doneLabel, false));
    }
    add(asmCommands_->PRF(source, address, static_cast<int32_t>(half)));
    add(asmCommands_->WPRF());
    if (rest > 0) {
        add(asmCommands_->BRGZ(left, lastLabel, false));
    }
    add(asmCommands_->BRZ(0, playLabel, false));
    if (rest > 0) {
        out.push_back(asmCommands_->label(lastLabel));
        play(address, rest);
        // Leaves the address on the half not played last, as the exit without a remainder does.
        add(asmCommands_->XNORI(address, address, toggle));
    }
    out.push_back(asmCommands_->label(doneLabel));
    return out;
}

// A null start means the root, so the recursive calls must not pass an empty alternative or body:
// that would print the whole graph again from the top.
void Prefetch::print(std::ostream& out, const std::shared_ptr<Node>& start, int32_t indent) const {
    const std::string pad(static_cast<std::size_t>(std::max(indent, 0)), ' ');
    for (const Node* node = start ? start.get() : root_.get(); node; node = node->next.get()) {
        out << pad;
        switch (node->type) {
            case Node::LOAD:
                if (!node->waveform) {
                    out << "load asmID " << node->asmId << "\n";
                    break;
                }
                out << "load " << node->waveform->name << " (" << node->splitIndex << " of " << node->splitCount
                    << ")";
                if (node->block) {
                    out << " @ " << node->block->address;
                }
                out << " with R" << node->addressRegister << " asmID " << node->asmId;
                if (!node->plays.empty()) {
                    out << " pointing to asmID ";
                    for (const auto& play : node->plays) {
                        out << (play ? play->asmId : 0) << " ";
                    }
                }
                out << "\n";
                break;
            case Node::PLAY:
                if (!node->waveform) {
                    out << "play\n";
                    break;
                }
                out << "play " << node->waveform->name << " (" << node->splitIndex << " of " << node->splitCount
                    << ")";
                if (node->block) {
                    out << " @ " << node->block->address;
                }
                if (node->load && node->load->block) {
                    out << " @ " << node->load->block->address;
                }
                out << " with R" << node->addressRegister << " asmID " << node->asmId << "\n";
                break;
            case Node::BRANCH: {
                bool first = true;
                for (const auto& alternative : node->children) {
                    if (!alternative) {
                        continue;
                    }
                    // The padding for the first alternative was already written ahead of the
                    // switch.
                    out << (first ? "" : pad) << "branch\n";
                    first = false;
                    print(out, alternative, indent + 2);
                }
                break;
            }
            case Node::LOOP:
                if (node->body) {
                    out << "loop\n";
                    print(out, node->body, indent + 2);
                }
                break;
            case Node::SETVAR:
                out << "setvar  R" << node->indexRegister << "\n";
                break;
            case Node::RATE:
                out << "rate " << node->rate << "\n";
                break;
            default:
                return;
        }
    }
}

}  // namespace kelvor
