// The prefetch planner's placement of loads when the waveforms do not all fit at once: every load moves up
// the flow graph as far as the free memory allows, so its copy overlaps the plays before it, and loads of
// data that is still resident are merged into the earlier load.
#include "awg/ErrorMessages.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Prefetch.hpp"
#include "awg/Wavetable.hpp"

#include <algorithm>

namespace kelvor {

namespace {

uint32_t sizeOf(const Node& node) {
    return node.waveform ? node.waveform->byteLength : 0;
}

// The units a load or play of the node needs in the waveform memory.
uint32_t unitsNeeded(const Node& node) {
    const auto channels = static_cast<uint32_t>(node.waveform ? node.waveform->channels : 0);
    return node.length != 0 ? channels * static_cast<uint32_t>(node.length) : sizeOf(node);
}

int32_t perSplit(const Node& node, uint32_t units) {
    return static_cast<int32_t>(units / static_cast<uint32_t>(std::max(node.splitCount, 1)));
}

bool isAmong(const std::vector<std::shared_ptr<Node>>& nodes, const Node& node) {
    return std::any_of(nodes.begin(), nodes.end(), [&node](const auto& q) { return q.get() == &node; });
}

// The plays of `from` use `to`'s load and register from now on.
void movePlays(Node& from, const std::shared_ptr<Node>& to, int32_t addressRegister) {
    for (const auto& play : from.plays) {
        play->load = to;
        play->addressRegister = addressRegister;
        if (!isAmong(to->plays, *play)) {
            to->plays.push_back(play);
        }
    }
    from.plays.clear();
}

// The least free memory anywhere inside a loop or branch and at its own place: a load moved in front
// of it holds its block through every node inside.
int32_t lowestFreeMemoryWithin(const Node& statement) {
    int32_t lowest = statement.freeMemory;
    std::vector<const Node*> pending;
    const auto pushInner = [&pending](const Node& node) {
        if (node.type == Node::LOOP && node.body) {
            pending.push_back(node.body.get());
        } else if (node.type == Node::BRANCH) {
            for (const auto& alternative : node.children) {
                pending.push_back(alternative.get());
            }
        }
    };
    pushInner(statement);
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        for (; node; node = node->next.get()) {
            lowest = std::min(lowest, node->freeMemory);
            pushInner(*node);
        }
    }
    return lowest;
}

}  // namespace

bool Prefetch::sameLoad(const Node& x, const Node& y) {
    return x.indexRegister == y.indexRegister && x.splitCount == y.splitCount && x.splitIndex == y.splitIndex &&
           x.waveform == y.waveform;
}

void Prefetch::unlinkLoad(const std::shared_ptr<Node>& load) {
    if (load->parent) {
        replaceLink(load->parent, load, load->next);
    }
    load->next.reset();
    load->parent.reset();
}

void Prefetch::swapWithParent(std::shared_ptr<Node> a, std::shared_ptr<Node> b) {
    if (b->parent != a) {
        throw PrefetchException(formatMessage(134, formatMessage(137)));
    }
    // b's code runs where a's statement starts: in front of a plain node's entry or a branch's marker
    // (which follows the condition, ahead of the jumps), or of a loop's first entry. An anchor further up
    // would take it out of the alternative or loop body that holds a, ahead of plays that the memory
    // plan puts before it.
    const int32_t start = a->type == Node::LOOP ? a->startAsmId : a->asmId;
    if (start > 0) {
        b->asmId = start;
    }
    const std::shared_ptr<Node> p = a->parent;
    const std::shared_ptr<Node> n = b->next;
    replaceLink(p, a, b);
    replaceLink(b, n, a);
    replaceLink(a, b, n);
}

void Prefetch::placeLoads(const std::shared_ptr<Node>& start) {
    work_.assign({start});
    while (const std::shared_ptr<Node> f = takeWork()) {
        // A copy: the swaps below relink f->parent.
        const std::shared_ptr<Node> a = f->parent;
        if (a && !f->waveform) {
            f->freeMemory = a->freeMemory;
        } else if (a && f->type == Node::LOAD) {
            f->freeMemory = a->freeMemory - perSplit(*f, unitsNeeded(*f));
        } else if (a && f->type == Node::PLAY) {
            f->freeMemory = f->releaseMode == 0 ? a->freeMemory : perSplit(*f, unitsNeeded(*f)) + a->freeMemory;
        }
        if (f->type != Node::LOAD || !a) {
            switch (f->type) {
                case Node::BRANCH:
                    work_.push_back(f->next);
                    work_.insert(work_.end(), f->children.begin(), f->children.end());
                    break;
                case Node::LOOP:
                    work_.push_back(f->next);
                    work_.push_back(f->body);
                    break;
                case Node::LOAD:
                case Node::PLAY:
                case Node::SETVAR:
                case Node::RATE:
                    work_.push_back(f->next);
                    break;
                default:
                    break;
            }
            continue;
        }
        if (a->type == Node::SETVAR && a->indexRegister == f->indexRegister) {
            work_.push_back(f->next);
        } else if (a->type != Node::PLAY && a->type != Node::LOAD) {
            // A load stays at the head of a loop body or an alternative: it loads again on every pass.
            if (lowestFreeMemoryWithin(*a) < perSplit(*f, sizeOf(*f)) || a->next != f) {
                work_.push_back(f->next);
                continue;
            }
            swapWithParent(a, f);
            work_.push_back(root_);
        } else if (a->type == Node::LOAD) {
            f->asmId = a->asmId;
            bool merged = false;
            for (std::shared_ptr<Node> d = a; d && d->waveform; d = d->parent) {
                if (sameLoad(*d, *f)) {
                    movePlays(*f, d, d->addressRegister);
                    unlinkLoad(f);
                    merged = true;
                    break;
                }
                if (!d->parent || d->parent->type != Node::LOAD) {
                    break;
                }
            }
            work_.push_back(merged ? root_ : f->next);
        } else if (sameLoad(*f, *a)) {
            if (f->splitCount > 1) {
                work_.push_back(f->next);
                continue;
            }
            if (!isAmong(f->plays, *a) && a->load) {
                movePlays(*f, a->load, a->addressRegister);
            }
            a->releaseMode = 0;
            unlinkLoad(f);
            work_.push_back(root_);
        } else if (a->parent && a->parent->freeMemory >= perSplit(*f, sizeOf(*f))) {
            const int32_t played = a->asmId;
            swapWithParent(a, f);
            f->asmId = played;
            work_.push_back(root_);
        } else {
            work_.push_back(f->next);
        }
    }
}

}  // namespace kelvor
