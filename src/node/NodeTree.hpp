#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "node/Node.hpp"
#include "node/StreamingTransition.hpp"

namespace kelvor {

class DAQNodeVisitor;

// Data nodes by full node path, in byte-wise path order. Copies share the nodes. The nodes of one tree
// move in step: every tree-level operation gives each node the same number of chunks.
class DAQNodeTree {
public:
    using NodeMap = std::map<std::string, qoNodePtr>;
    using PathSet = std::set<std::string, std::less<>>;
    using iterator = NodeMap::iterator;
    using const_iterator = NodeMap::const_iterator;

    DAQNodeTree() = default;
    DAQNodeTree(const DAQNodeTree&) = default;
    DAQNodeTree& operator=(const DAQNodeTree&) = default;
    // A tree sharing the given tree's nodes, with a stop flag of its own.
    DAQNodeTree(const DAQNodeTree& other, bool stop) : nodes(other.nodes), stopFlag(stop) {}
    virtual ~DAQNodeTree() = default;

    // insert and operator[] count as filling the path (see keepFilledPaths).
    std::pair<iterator, bool> insert(const NodeMap::value_type& entry);
    qoNodePtr& operator[](const std::string& path);
    iterator find(const std::string& path) { return nodes.find(path); }
    const_iterator find(const std::string& path) const { return nodes.find(path); }
    iterator begin() { return nodes.begin(); }
    iterator end() { return nodes.end(); }
    const_iterator begin() const { return nodes.begin(); }
    const_iterator end() const { return nodes.end(); }
    std::size_t size() const { return nodes.size(); }
    bool empty() const { return nodes.empty(); }
    // Also forgets the filled paths.
    void clear();
    // Swaps the nodes only.
    void swap(DAQNodeTree& other);

    // From now on the tree keeps the paths that insert, operator[], appendFrom and markFilled fill, until
    // they are taken: the update pass of a session visits the followers of those paths only. A node changed
    // through an iterator counts only with markFilled.
    void keepFilledPaths() { keepsFilled = true; }
    void markFilled(const std::string& path);
    bool keepsFilledPaths() const { return keepsFilled; }
    // The paths filled since the last call, in path order; the tree starts a new list.
    PathSet takeFilledPaths() { return std::exchange(filledPaths, {}); }

    // The chunk count of the first node in path order, which all nodes share; 0 for an empty tree.
    uint64_t firstChunkCount() const;
    // The largest chunk count of any node: a node whose clock went back holds a chunk more than the others.
    uint64_t deepestChunkCount() const;

    // Calls accept on every node in path order.
    void accept(DAQNodeVisitor& visitor) const;

    // Deep-copies every node into the target, creating missing nodes; the target's other nodes before
    // a copied path are brought to the copied chunk count first. This tree is unchanged.
    void copyFrom(DAQNodeTree& target) const;
    // Moves the n oldest chunks of every node to the end of the target's node of the same path.
    void transferTo(DAQNodeTree& target, uint64_t n);
    // As transferTo, the moved chunks emptied for reuse.
    void transferAndClearTo(DAQNodeTree& target, uint64_t n);
    // Refills this tree's nodes with n emptied chunks each from the recycle tree's nodes of the same path,
    // or with new chunks; recycle nodes without a partner are dropped.
    void recycleChunks(DAQNodeTree& recycleTree, uint64_t n);
    // Appends every sample of the intake tree to the newest chunk of this tree's node of the same path;
    // nodes new to this tree are taken over whole. Leaves the intake empty.
    void appendFrom(DAQNodeTree& intake);
    void addChunkToAll();
    void rotateChunks();
    void updateLastValues();
    // Cuts the first chunk of every listed node at the streaming transitions: piece i of each node goes to
    // output tree i. Every output tree but the last is marked finished (stop flag).
    void split(std::vector<DAQNodeTree>& output, const std::vector<std::string>& paths,
               const std::vector<StreamingTransition>& transitions) const;

    NodeMap nodes;
    // Tells the data file writers that their save folder is finished after this tree.
    bool stopFlag = false;

private:
    template <typename MoveChunks>
    void moveChunksTo(DAQNodeTree& target, uint64_t n, MoveChunks move);

    bool keepsFilled = false;
    // Each path once: bounded by the paths the tree ever held, however long no pass takes it.
    PathSet filledPaths;
};

// Aligns the newest chunks of a tree's nodes to one common first time stamp; true when every node then
// holds a sample at it (demodulator nodes drop their earlier samples). True for an empty tree.
bool alignTreeTimestamps(DAQNodeTree& tree);

}  // namespace kelvor
