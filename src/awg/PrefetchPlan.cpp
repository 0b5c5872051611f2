// The planning passes of the prefetch planner: loads for the plays, path counts, the loads of waveforms
// that all fit placed at the start, and the memory blocks.
#include "awg/ErrorMessages.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Prefetch.hpp"
#include "awg/Resources.hpp"
#include "awg/Wavetable.hpp"

#include <algorithm>
#include <unordered_map>

namespace kelvor {

// A PLAY takes its own playRate when that is 0 or more and otherwise falls back on rate; other
// nodes hand on configuredRate. With playRate -1 and rate 3 the result is 3, with playRate 0 it is
// 0. Negative rates all end as -1, so two configurations without a rate compare equal.
PlayConfig playConfig(const Node& node) {
    const int32_t rate = node.type != Node::PLAY ? node.configuredRate : node.playRate >= 0 ? node.playRate : node.rate;
    return {node.channelMask, node.now, node.playRate, node.playMask, node.aux, std::max(rate, -1)};
}

// Not an exact inverse on a PLAY: configuredRate is stored here, but playConfig() works a PLAY's
// rate out again from playRate and rate.
void setPlayConfig(Node& node, const PlayConfig& config) {
    node.channelMask = config.channelMask;
    node.now = config.now;
    node.playRate = config.playRate;
    node.playMask = config.playMask;
    node.aux = config.aux;
    node.configuredRate = config.configuredRate;
}

// The steps build on each other: createLoads() gathers waveforms_, the rate flags and the load of
// each play, countPaths() writes split counts into those loads, and assignMemory() comes last
// because it needs the loads in their final places.
void Prefetch::plan() {
    createLoads();
    countPaths();
    // Summed in 64 bits, so that many large waveforms cannot wrap round to a small total. A
    // waveform counts once however often it is played: three plays of the same 4000 bytes add
    // 4000.
    uint64_t total = 0;
    for (const auto& waveform : waveforms_) {
        total += waveform->byteLength;
    }
    allResident_ = total <= memorySize;
    if (allResident_) {
        preloadAll();
    } else {
        placeLoads(root_);
    }
    uniform_ = uniform_ && !rateChanges_;
    // A channelMask of -1 means checkConfig() has recorded no play, so there is no common
    // configuration to use.
    configuresAtRates_ = rateChanges_ && oneShape_ && uniformConfig_.channelMask != -1;
    propagateConfig(root_);
    if (pathDependentRate_ && !configuresAtRates_) {
        throw PrefetchException(formatMessage(228));
    }
    try {
        assignMemory(root_, memory_);
    } catch (const CacheException& e) {
        throw PrefetchException(formatMessage(134, e.what()));
    }
}

// Takes the node pushed last. Null links are dropped here, which lets the walks push next, body
// and children unchecked; a null result means the work is done.
std::shared_ptr<Node> Prefetch::takeWork() {
    while (!work_.empty()) {
        std::shared_ptr<Node> node = std::move(work_.back());
        work_.pop_back();
        if (node) {
            return node;
        }
    }
    return nullptr;
}

void Prefetch::createLoads() {
    // Each node is visited with the loops whose body holds it, so a SETVAR finds them without walking
    // its parent chain back to the root (quadratic on a long program).
    struct Visit {
        std::shared_ptr<Node> node;
        std::shared_ptr<const EnclosingLoop> loops;
    };
    std::vector<Visit> visits{{root_, nullptr}};
    while (!visits.empty()) {
        // Moved out before the pop: the pushes below may reallocate the vector, and `node` must
        // stay valid through them.
        Visit visit = std::move(visits.back());
        visits.pop_back();
        const std::shared_ptr<Node>& node = visit.node;
        if (!node) {
            continue;
        }
        switch (node->type) {
            case Node::PLAY:
                addLoad(node);
                checkConfig(*node);
                // The walk goes on behind the play, so the load that addLoad() has just put in
                // front of it is not visited.
                visits.push_back({node->next, std::move(visit.loops)});
                break;
            case Node::RATE:
                rateChanges_ = true;
                visits.push_back({node->next, std::move(visit.loops)});
                break;
            case Node::LOAD:
                visits.push_back({node->next, std::move(visit.loops)});
                break;
            case Node::BRANCH:
                for (std::shared_ptr<Node>& alternative : simplifyBranch(node)) {
                    visits.push_back({std::move(alternative), visit.loops});
                }
                break;
            case Node::LOOP:
                // Pushed before the body and therefore visited after it, with the outer loops
                // only, since what follows a loop is not repeated by it.
                visits.push_back({node->next, visit.loops});
                visits.push_back(
                    {node->body, std::make_shared<const EnclosingLoop>(EnclosingLoop{node, visit.loops})});
                break;
            case Node::SETVAR:
                // The copies land at the heads of bodies the walk has already entered, so they are
                // not visited and not replicated in turn.
                replicateSetvar(*node, visit.loops.get());
                visits.push_back({node->next, std::move(visit.loops)});
                break;
            default:
                break;
        }
    }
}

void Prefetch::addLoad(const std::shared_ptr<Node>& play) {
    if (play->load) {
        return;
    }
    const int32_t reg = Resources::newRegister();
    auto load = std::make_shared<Node>(Node::LOAD);
    load->waveform = play->waveform;
    load->indexRegister = play->indexRegister;
    load->asmId = play->asmId;
    // Load and play name the same register; preloadAll() has to rewrite the play's when it gives
    // the play another load.
    load->addressRegister = reg;
    play->addressRegister = reg;
    insertBefore(play, load);
    play->load = load;
    load->plays.push_back(play);
    // Compared by pointer: two waveform objects with equal contents count as two.
    if (std::find(waveforms_.begin(), waveforms_.end(), play->waveform) == waveforms_.end()) {
        waveforms_.push_back(play->waveform);
    }
}

void Prefetch::checkConfig(const Node& play) {
    const PlayConfig own = playConfig(play);
    // The first play visited sets the configuration that later ones are compared with.
    if (uniformConfig_.channelMask == -1) {
        uniformConfig_ = own;
        uniform_ = true;
    } else if (!(uniformConfig_ == own)) {
        uniform_ = false;
    }
    // Looser than uniform_, as it ignores `now` and the configured rate: plays that differ only in
    // rate (0 and 2, both with playRate -1) clear uniform_ but keep oneShape_. Once false it stays
    // false.
    oneShape_ = oneShape_ && play.playRate < 0 && own.channelMask == uniformConfig_.channelMask &&
                own.playMask == uniformConfig_.playMask && own.aux == uniformConfig_.aux;
}

std::vector<std::shared_ptr<Node>> Prefetch::simplifyBranch(const std::shared_ptr<Node>& branch) {
    std::erase(branch->children, nullptr);
    // A branch keeps one alternative that is left: its nodes run only on that path, so a load that
    // moves above them must not land inside it.
    if (!branch->children.empty()) {
        // What follows the branch goes first in the list, so the stack in createLoads() reaches it
        // after the alternatives.
        std::vector<std::shared_ptr<Node>> next{branch->next};
        next.insert(next.end(), branch->children.begin(), branch->children.end());
        return next;
    }
    // With no alternative left the branch is unlinked, and the walk goes on with its successor.
    // Later passes can thus count on at least one child.
    replaceLink(branch->parent, branch, branch->next);
    return {branch->next};
}

// Through the back edge, a write far down in a body reaches the top of that body on the next pass.
// One copy is made per enclosing loop, innermost first: a SETVAR two loops deep gives two.
void Prefetch::replicateSetvar(const Node& setvar, const EnclosingLoop* loops) {
    for (const EnclosingLoop* loop = loops; loop; loop = loop->outer.get()) {
        auto copy = std::make_shared<Node>(Node::SETVAR);
        copy->indexRegister = setvar.indexRegister;
        // The copy stands where the body begins (the loop's marker heads it): a load that moves above
        // the copy goes there, and so runs on every pass, not where the write stands further down.
        copy->asmId = loop->loop->asmId;
        insertBefore(loop->loop->body, copy);
    }
}

void Prefetch::countPaths() {
    const auto pass = [this](const std::shared_ptr<Node>& from, const std::shared_ptr<Node>& to) {
        if (to) {
            to->paths = from->paths;
            work_.push_back(to);
        }
    };
    work_.assign({root_});
    while (const std::shared_ptr<Node> node = takeWork()) {
        switch (node->type) {
            case Node::PLAY: {
                // paths_ is the widest count met so far in the walk, not this node's own.
                const uint32_t paths = static_cast<uint32_t>(paths_);
                const uint32_t per = memorySize / paths;
                const uint32_t size = node->waveform->byteLength;
                // A negative channel count becomes 0 here, where the conversion to unsigned would
                // make it huge.
                const auto channels = static_cast<uint32_t>(std::max<int16_t>(node->waveform->channels, 0));
                const auto length = static_cast<uint32_t>(node->length);
                uint32_t split = 1;
                // A play without a length is measured by the whole waveform. With a memory of 1000
                // and 2 paths the share is 500: a size of 600 gives 600 * 2 / 500 + 1 = 3 parts of
                // 200, each below half the share, while a size of 300 stays whole.
                if (size > per && length == 0) {
                    split = size * paths / (memorySize / 2) + 1;
                }
                // Cannot override the split above: that one needs length 0, which makes this
                // product 0.
                if (channels * length > per) {
                    split = channels * length * paths / (memorySize / 2) + 1;
                }
                if (split > 1) {
                    const int32_t reg = Resources::newRegister();
                    node->sourceRegister = reg;
                    // The load must exist by now, so createLoads() has to run first. Both nodes
                    // get the same register and count.
                    node->load->sourceRegister = reg;
                    node->splitCount = static_cast<int32_t>(split);
                    node->load->splitCount = static_cast<int32_t>(split);
                }
                if (node->next) {
                    // Counting starts again behind a play, so branches before it do not add to
                    // those after it.
                    node->next->paths = 1;
                    work_.push_back(node->next);
                }
                break;
            }
            case Node::BRANCH:
                // The incoming path is replaced by one per alternative: 1 path into 3 alternatives
                // gives 3, and a nested branch of 2 reached with 3 gives 4. A single alternative
                // adds nothing.
                node->paths += static_cast<int32_t>(node->children.size()) - 1;
                paths_ = std::max(paths_, node->paths);
                pass(node, node->next);
                // Also the one alternative of a branch that has one: its plays split as any other.
                for (const auto& alternative : node->children) {
                    pass(node, alternative);
                }
                break;
            case Node::LOOP:
                pass(node, node->next);
                pass(node, node->body);
                break;
            case Node::LOAD:
            case Node::SETVAR:
            case Node::RATE:
                pass(node, node->next);
                break;
            default:
                break;
        }
    }
}

void Prefetch::preloadAll() {
    // Every waveform sits in memory whole, so no play streams parts of it.
    std::unordered_map<const Waveform*, std::shared_ptr<Node>> loads;
    std::shared_ptr<Node> cursor = root_;
    for (const auto& waveform : waveforms_) {
        auto load = std::make_shared<Node>(Node::LOAD);
        load->waveform = waveform;
        // Taken from the node before it, so the whole row of new loads carries the root's asmId.
        load->asmId = cursor->asmId;
        load->indexRegister = 0;
        load->addressRegister = Resources::newRegister();
        // Each load goes behind the previous one, which keeps the order of waveforms_.
        if (cursor->next) {
            insertBefore(cursor->next, load);
        } else {
            cursor->next = load;
            load->parent = cursor;
        }
        cursor = load;
        loads.emplace(waveform.get(), load);
    }
    // Starts behind the new loads: they are in the map themselves and would otherwise be unlinked
    // as duplicates.
    work_.assign({cursor->next});
    while (const std::shared_ptr<Node> node = takeWork()) {
        const auto resident = node->type == Node::LOAD && node->waveform ? loads.find(node->waveform.get())
                                                                        : loads.end();
        if (resident != loads.end()) {
            const std::shared_ptr<Node>& load = resident->second;
            for (const auto& play : node->plays) {
                play->load = load;
                play->addressRegister = load->addressRegister;
                // Undoes a split from countPaths(). In a memory of 1000 with 4 paths, a waveform
                // of 400 exceeds the share of 250 and was split in 4, though it fits whole.
                play->splitCount = 1;
                load->plays.push_back(play);
            }
            node->plays.clear();
            replaceLink(node->parent, node, node->next);
            // The successor must be queued before the link is cleared, or the rest of the chain
            // would be lost.
            work_.push_back(node->next);
            node->next.reset();
            node->parent.reset();
            continue;
        }
        switch (node->type) {
            case Node::BRANCH:
                work_.push_back(node->next);
                work_.insert(work_.end(), node->children.begin(), node->children.end());
                break;
            case Node::LOOP:
                work_.push_back(node->next);
                work_.push_back(node->body);
                break;
            case Node::LOAD:
            case Node::PLAY:
            case Node::SETVAR:
            case Node::RATE:
                work_.push_back(node->next);
                break;
            default:
                break;
        }
    }
}

// Follows one chain in program order and recurses into alternatives and bodies, so a load has its
// block before the plays behind it ask for it.
void Prefetch::assignMemory(const std::shared_ptr<Node>& start, const std::shared_ptr<Cache>& memory) {
    for (Node* node = start.get(); node; node = node->next.get()) {
        switch (node->type) {
            case Node::LOAD: {
                if (!node->waveform) {
                    break;
                }
                // The first play's length speaks for all plays of the load.
                const Node* first = node->plays.empty() ? nullptr : node->plays.front().get();
                const uint32_t size = node->waveform->byteLength;
                // Two channels of length 1000 request 2 * 1000 * 2 = 4000. Without a play or a
                // length, or when everything is resident, the whole waveform is requested.
                const uint32_t request =
                    !first || first->length == 0 || allResident_
                        ? size
                        : static_cast<uint32_t>(std::max<int16_t>(node->waveform->channels, 0)) *
                              static_cast<uint32_t>(first->length) * 2;
                // Resident loads all sit at the start, where the program has one path.
                const auto paths = static_cast<uint32_t>(allResident_ ? 1 : paths_);
                node->block = memory->allocate(node->waveform, request, paths, allResident_);
                break;
            }
            case Node::PLAY:
                memory->play(node->load ? node->load->block : nullptr, node->releaseMode);
                break;
            case Node::BRANCH:
                for (const auto& alternative : node->children) {
                    // Each alternative works on its own copy, and the chain behind the branch goes
                    // on with `memory` itself.
                    assignMemory(alternative, memory->copy());
                }
                break;
            case Node::LOOP:
                assignMemory(node->body, memory->copy());
                break;
            case Node::SETVAR:
            case Node::RATE:
                break;
            default:
                return;
        }
    }
}

}  // namespace kelvor
