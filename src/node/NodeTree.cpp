/*
 * Applies chunk operations to whole trees of nodes: counting, copying, moving, recycling,
 * splitting and aligning. Operations on two trees walk both sorted maps together with one cursor
 * instead of searching for each path. Both transfer methods share that walk and differ only in the
 * call they make on each pair of nodes.
 */
#include "node/NodeTree.hpp"

#include <algorithm>

namespace kelvor {

std::pair<DAQNodeTree::iterator, bool> DAQNodeTree::insert(const NodeMap::value_type& entry) {
    markFilled(entry.first);
    // A path already present keeps its old node and gives false, but it still counts as filled.
    return nodes.insert(entry);
}

qoNodePtr& DAQNodeTree::operator[](const std::string& path) {
    markFilled(path);
    // A new path starts with a null node; assign one before a tree-wide operation, since those
    // dereference every node.
    return nodes[path];
}

void DAQNodeTree::markFilled(const std::string& path) {
    if (keepsFilled) {
        filledPaths.insert(path);
    }
}

void DAQNodeTree::clear() {
    nodes.clear();
    filledPaths.clear();
}

void DAQNodeTree::swap(DAQNodeTree& other) {
    if (this != &other) {
        // The filled paths and the stop flag stay with their own tree.
        nodes.swap(other.nodes);
    }
}

uint64_t DAQNodeTree::firstChunkCount() const {
    return nodes.empty() ? 0 : nodes.begin()->second->chunkCount();
}

uint64_t DAQNodeTree::deepestChunkCount() const {
    uint64_t deepest = 0;
    for (const auto& [path, node] : nodes) {
        deepest = std::max(deepest, node->chunkCount());
    }
    return deepest;
}

void DAQNodeTree::accept(DAQNodeVisitor& visitor) const {
    for (const auto& [path, node] : nodes) {
        node->accept(visitor);
    }
}

void DAQNodeTree::copyFrom(DAQNodeTree& target) const {
    // The first node's count stands for all: copyTo raises on a node with another count.
    const uint64_t n = firstChunkCount();
    auto cursor = target.nodes.begin();
    for (const auto& [path, node] : nodes) {
        for (; cursor != target.nodes.end() && cursor->first < path; ++cursor) {
            const uint64_t count = cursor->second->chunkCount();
            if (count < n) {
                cursor->second->addChunks(n - count);
            }
        }
        if (cursor == target.nodes.end() || cursor->first != path) {
            // With "a" and "c" in the target and "b" here, "a" is topped up first, then "b" goes
            // in before "c", where the cursor already stands.
            cursor = target.nodes.emplace_hint(cursor, path, node->createEmpty());
        }
        node->copyTo(cursor->second, n);
        ++cursor;
    }
}

template <typename MoveChunks>
void DAQNodeTree::moveChunksTo(DAQNodeTree& target, uint64_t n, MoveChunks move) {
    auto cursor = target.nodes.begin();
    for (const auto& [path, node] : nodes) {
        while (cursor != target.nodes.end() && cursor->first < path) {
            // A target node without a source partner keeps in step with new empty chunks.
            if (cursor->second->empty()) {
                // erase returns the following entry, which keeps the cursor valid.
                cursor = target.nodes.erase(cursor);
            } else {
                cursor->second->addChunks(n);
                ++cursor;
            }
        }
        if (cursor == target.nodes.end() || cursor->first != path) {
            cursor = target.nodes.emplace_hint(cursor, path, node->createEmpty());
        }
        move(*node, cursor->second);
        ++cursor;
    }
}

void DAQNodeTree::transferTo(DAQNodeTree& target, uint64_t n) {
    moveChunksTo(target, n, [n](qoNode& from, const qoNodePtr& to) { from.transfer(to, n); });
}

void DAQNodeTree::transferAndClearTo(DAQNodeTree& target, uint64_t n) {
    moveChunksTo(target, n, [n](qoNode& from, const qoNodePtr& to) { from.transferAndClear(to, n); });
}

void DAQNodeTree::recycleChunks(DAQNodeTree& recycleTree, uint64_t n) {
    auto cursor = recycleTree.nodes.begin();
    for (const auto& [path, node] : nodes) {
        while (cursor != recycleTree.nodes.end() && cursor->first < path) {
            cursor = recycleTree.nodes.erase(cursor);
        }
        if (cursor != recycleTree.nodes.end() && cursor->first == path) {
            // Chunks flow from the recycle tree into this one, reusing their storage.
            cursor->second->transferRecycle(node, n);
        } else {
            node->addChunks(n);
        }
        if (cursor != recycleTree.nodes.end()) {
            ++cursor;
        }
    }
}

void DAQNodeTree::addChunkToAll() {
    for (const auto& [path, node] : nodes) {
        node->addChunks(1);
    }
}

void DAQNodeTree::rotateChunks() {
    for (const auto& [path, node] : nodes) {
        node->recycleFirstChunk();
    }
}

void DAQNodeTree::updateLastValues() {
    for (const auto& [path, node] : nodes) {
        node->updateLastValue();
    }
}

void DAQNodeTree::split(std::vector<DAQNodeTree>& output, const std::vector<std::string>& paths,
                        const std::vector<StreamingTransition>& transitions) const {
    std::vector<qoNodePtr> pieces;
    for (const auto& [path, node] : nodes) {
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            continue;
        }
        pieces.clear();
        node->split(pieces, transitions);
        // Piece i goes to output tree i: starting from no trees, nodes with 3 and 2 pieces give
        // three trees, the last without the second node.
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (output.size() <= i) {
                // New trees start out as finished; only the last one's flag is decided again
                // below.
                output.emplace_back().stopFlag = true;
            }
            output[i].nodes[path] = pieces[i];
        }
    }
    if (!output.empty() && !transitions.empty()) {
        const StreamingTransition& last = transitions.back();
        // The last tree stays open when the final transition starts or continues streaming.
        output.back().stopFlag = !last.start && !last.continuation;
    }
}

bool alignTreeTimestamps(DAQNodeTree& tree) {
    uint64_t timestamp = 0;
    // The first pass finds the latest first sample: nodes starting at 100, 130 and 120 raise the
    // time from 0 to 100, then 130. The second pass is needed because nodes visited early were
    // trimmed to a lower time.
    for (const auto& [path, node] : tree) {
        node->trimFrontTo(timestamp);
    }
    bool aligned = true;
    for (const auto& [path, node] : tree) {
        // The call comes before the && so that every node is trimmed even after one has failed.
        aligned = node->trimFrontTo(timestamp) && aligned;
    }
    return aligned;
}

}  // namespace kelvor
