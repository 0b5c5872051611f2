/*
 * Builds the map from instrument node paths to their address, data type and way of writing. Each
 * group describes a block of registers that repeats at a fixed stride, and is expanded into one
 * entry for each pair of index and leaf. The last three groups are marked for direct writes, and
 * their addresses are not in the blocks of the others. A path that is not in the map cannot be
 * written.
 */
#include "awg/NodeTable.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <initializer_list>

namespace kelvor {
namespace {

// One register of a group, with its byte offset from the start of the group's block.
struct Leaf {
    const char* name;
    int32_t offset;
    NodeType type;
};

// One-letter names keep the tables below readable as columns.
constexpr NodeType I = NODE_INT32;
constexpr NodeType L = NODE_INT64;
constexpr NodeType F = NODE_FLOAT32;
constexpr NodeType D = NODE_FLOAT64;
constexpr NodeType Q = NODE_FREQUENCY;

// Entries of indices 0 to count - 1: "#" in the pattern stands for the index, "*" for the leaf name; the
// address is base + stride × index + the leaf's offset.
void addGroup(NodeTable& table, const std::string& pattern, int32_t count, int32_t base, int32_t stride,
              std::initializer_list<Leaf> leaves, bool direct = false) {
    for (int32_t index = 0; index < count; ++index) {
        for (const Leaf& leaf : leaves) {
            std::string path = pattern;
            // The index goes in before the leaf name, so leaf names are not searched for a number
            // sign. They may carry fixed indices of their own, such as scopesource/0.
            boost::algorithm::replace_all(path, "#", std::to_string(index));
            boost::algorithm::replace_all(path, "*", leaf.name);
            // On a repeated path emplace keeps the first entry and drops the later one without a
            // sign, so a path must be given only once.
            table.emplace(path, NodeEntry{base + stride * index + leaf.offset, leaf.type, direct});
        }
    }
}

}  // namespace

// Returns the whole map by value. Building it expands hundreds of strings, so keep the result
// rather than calling this for each lookup.
NodeTable makeNodeTable() {
    NodeTable table;
    // For example demods/3/rate is at 0x1500 + 3 × 0x80 + 0x0C = 0x168C.
    addGroup(table, "demods/#/*", 8, 0x1500, 0x80,
             {{"adcselect", 0x00, I}, {"order", 0x04, I}, {"rate", 0x0C, F}, {"oscselect", 0x10, I},
              {"harmonic", 0x14, I}, {"phaseshift", 0x18, F}, {"sync", 0x1C, I}, {"bypass", 0x20, I},
              {"timeconstant", 0x24, F}, {"enable", 0x28, I}});
    // The pattern has a literal 0 and no number sign, hence one index and no stride: a larger
    // count would only repeat the same paths. The leaves number their channels themselves, so
    // scopes/0/llimit/1 is at 0x1A00 + 0xAC = 0x1AAC.
    addGroup(table, "scopes/0/*", 1, 0x1A00, 0,
             {{"enable", 0x00, I},          {"time", 0x04, I},
              {"trigenable", 0x08, I},      {"trigrising", 0x0C, I},
              {"trigfalling", 0x10, I},     {"triglevel", 0x14, F},
              {"length", 0x18, I},          {"trigholdoff", 0x1C, I},
              {"pretrigger", 0x20, I},      {"triggersource", 0x24, I},
              {"scopesource/0", 0x28, I},   {"bwlimit/0", 0x2C, I},
              {"scopesource/1", 0x30, I},   {"bwlimit/1", 0x34, I},
              {"segment", 0x38, I},         {"channelenable", 0x3C, I},
              {"single", 0x40, I},          {"abort", 0x44, I},
              {"fullscale/0", 0x48, F},     {"fullscale/1", 0x4C, F},
              {"hysteresis", 0x50, F},      {"cont", 0x54, I},
              {"stat", 0x58, I},            {"hysteresisrel", 0x5C, F},
              {"hysteresismode", 0x60, I},  {"triggerforce", 0x64, I},
              {"triggeraddr", 0x68, I},     {"segmentenable", 0x6C, I},
              {"debug/0", 0x70, I},         {"debug/1", 0x74, I},
              {"wrcnt", 0x78, I},           {"rdcnt", 0x7C, I},
              {"triggergate", 0x80, I},     {"triggergatesel", 0x84, I},
              {"reference", 0x88, F},       {"delay", 0x8C, F},
              {"holdofftriggerenable", 0x90, I}, {"holdofftrigger", 0x94, I},
              {"triggerchannel", 0x98, I},  {"scopechannel/0", 0x9C, I},
              {"llimit/0", 0xA0, F},        {"ulimit/0", 0xA4, F},
              {"scopechannel/1", 0xA8, I},  {"llimit/1", 0xAC, F},
              {"ulimit/1", 0xB0, F},        {"state", 0xB4, I},
              {"busy", 0xB8, I}});
    // More leaves under the same path prefix, but in a block far from the first;
    // scopes/0/stream/rate is at 0xEC08.
    addGroup(table, "scopes/0/*", 1, 0xEC00, 0,
             {{"stream/enable/0", 0x00, I}, {"stream/enable/1", 0x04, I}, {"stream/rate", 0x08, I}});
    // Offsets 0x34 and 0x38 have no leaf, so no path reaches them. The offsets are written out,
    // not counted, to allow such gaps: sigins/1/range is at 0x1D00 + 0x80 + 0x28 = 0x1DA8.
    addGroup(table, "sigins/#/*", 2, 0x1D00, 0x80,
             {{"vga", 0x00, I}, {"ac", 0x04, I}, {"imp50", 0x08, I}, {"offset", 0x0C, I}, {"ref", 0x10, I},
              {"att0", 0x14, I}, {"att1", 0x18, I}, {"att2", 0x1C, I}, {"bw", 0x20, I}, {"on", 0x24, I},
              {"range", 0x28, I}, {"fscr", 0x2C, I}, {"virt_range", 0x30, F}, {"subother", 0x3C, I},
              {"autorange", 0x40, I}, {"scale", 0x44, F}});
    // The stride is 0x40 here, half that of the inputs, so a new leaf must stay below offset 0x40
    // or it runs into the next output's block.
    addGroup(table, "sigouts/#/*", 2, 0x1E00, 0x40,
             {{"on", 0x00, I}, {"range", 0x04, F}, {"att", 0x08, I}, {"ana_offset", 0x0C, I}, {"status", 0x10, I},
              {"imp50", 0x14, I}, {"fb", 0x1C, I}, {"autorange", 0x20, I}, {"clipped", 0x24, I}, {"fsc", 0x28, I},
              {"raw_offset", 0x2C, I}, {"offset", 0x30, F}});
    // These paths have two indices and a group expands only one, so the output number is built
    // into the pattern. Enables and amplitudes alternate word by word: sigouts/1/amplitudes/3 is
    // at 0x2000 + 0x100 + 3 × 8 + 4 = 0x211C.
    for (int32_t output = 0; output < 2; ++output) {
        const std::string prefix = "sigouts/" + std::to_string(output) + "/*/#";
        addGroup(table, prefix, 8, 0x2000 + 0x100 * output, 8, {{"enables", 0x0, I}, {"amplitudes", 0x4, F}});
    }
    // From offset 0x30 on, each setting takes three consecutive words, for the carrier, sideband0
    // and sideband1 in that order. So mods/1/sideband0_gain is at 0x2200 + 0x100 + 0x88 = 0x2388.
    addGroup(table, "mods/#/*", 2, 0x2200, 0x100,
             {{"enable", 0x00, I},          {"outsel", 0x04, I},          {"mode", 0x08, I},
              {"addf0", 0x0C, I},           {"addf1", 0x10, I},           {"moddeltaenable", 0x14, I},
              {"moddelta", 0x18, F},        {"modbeta", 0x1C, F},         {"res_enable", 0x20, I},
              {"res_mode", 0x24, I},        {"res_rate", 0x28, F},        {"res_trigger", 0x2C, I},
              {"carrier_insel", 0x30, I},   {"sideband0_insel", 0x34, I}, {"sideband1_insel", 0x38, I},
              {"carrier_order", 0x3C, I},   {"sideband0_order", 0x40, I}, {"sideband1_order", 0x44, I},
              {"carrier_tc", 0x48, F},      {"sideband0_tc", 0x4C, F},    {"sideband1_tc", 0x50, F},
              {"carrier_oscsel", 0x54, I},  {"sideband0_oscsel", 0x58, I}, {"sideband1_oscsel", 0x5C, I},
              {"carrier_harm", 0x60, I},    {"sideband0_harm", 0x64, I},  {"sideband1_harm", 0x68, I},
              {"carrier_poff", 0x6C, F},    {"sideband0_poff", 0x70, F},  {"sideband1_poff", 0x74, F},
              {"carrier_enable", 0x78, I},  {"sideband0_enable", 0x7C, I}, {"sideband1_enable", 0x80, I},
              {"carrier_gain", 0x84, F},    {"sideband0_gain", 0x88, F},  {"sideband1_gain", 0x8C, F}});
    // Two blocks of 0x80 end exactly where the next group begins, at 0x4300; a third index would
    // collide with it.
    addGroup(table, "boxcars/#/*", 2, 0x4200, 0x80,
             {{"enable", 0x00, I}, {"period_count", 0x04, I}, {"window_start", 0x08, F}, {"insel", 0x18, I},
              {"oscsel", 0x1C, I}, {"freq_overflow", 0x24, I}, {"fifo_overflow", 0x28, I},
              {"stream_max_rate", 0x2C, F}, {"bls_enable", 0x30, I}, {"bls_window_start", 0x34, F},
              {"spl_window_width", 0x3C, F}, {"width_scaling", 0x40, I}});
    // Two groups with one layout, which differ only in path and base. The 64-bit req_sc fills
    // offsets 0x20 to 0x27, so the next leaf is at 0x28: inputpwas/1/req_sc is at 0x4400 + 0x80 +
    // 0x20 = 0x44A0.
    for (const auto& [pattern, base] : {std::pair<const char*, int32_t>{"outputpwas/#/*", 0x4300}, {"inputpwas/#/*", 0x4400}}) {
        addGroup(table, pattern, 2, base, 0x80,
                 {{"enable", 0x00, I}, {"single", 0x04, I}, {"osel", 0x08, I}, {"insel", 0x0C, I},
                  {"pau_mode", 0x10, I}, {"pau_harm", 0x14, I}, {"pau_shift", 0x18, F}, {"term_cond", 0x1C, I},
                  {"req_sc", 0x20, L}, {"holdoff", 0x28, F}, {"progress", 0x2C, F}, {"status", 0x30, I},
                  {"acq_time", 0x34, F}, {"loop_time", 0x38, F}, {"interlock", 0x3C, I}});
    }
    // The double cp_dbl takes the two words at 0x74 and 0x78, and adv_settings follows at 0x7C.
    // Its type alone tells the writer to send two words; pids/2/cp_dbl is at 0x4800 + 0x200 + 0x74
    // = 0x4A74.
    addGroup(table, "pids/#/*", 4, 0x4800, 0x100,
             {{"enable", 0x00, I},        {"setp", 0x10, F},          {"dlim_tc", 0x14, F},
              {"oulimit", 0x18, F},       {"ollimit", 0x1C, F},       {"kp", 0x20, F},
              {"ki", 0x24, F},            {"kd", 0x28, F},            {"dshift", 0x2C, I},
              {"fifo_overflows", 0x30, I}, {"outsel", 0x34, I},       {"outvalsel", 0x38, I},
              {"out_diff", 0x3C, F},      {"out", 0x40, F},           {"error", 0x44, I},
              {"unwrap_ena", 0x48, I},    {"relock_mode", 0x4C, I},   {"relock_cntr", 0x50, I},
              {"oulimit_hw", 0x54, I},    {"ollimit_hw", 0x58, I},    {"stream_rate", 0x5C, F},
              {"sampling_rate", 0x64, F}, {"mode", 0x68, I},          {"insource", 0x6C, I},
              {"inchannel", 0x70, I},     {"cp_dbl", 0x74, D},        {"adv_settings", 0x7C, I},
              {"stderr_level", 0x80, F},  {"stderr_tc", 0x84, F},     {"stderr_value", 0x88, F}});
    addGroup(table, "awgs/0/*", 1, 0x5000, 0,
             {{"enable", 0x00, I}, {"single", 0x04, I}, {"rate", 0x08, I}, {"gain/0", 0x20, I},
              {"offgain/0", 0x24, I}, {"gain/1", 0x28, I}, {"offgain/1", 0x2C, I}, {"pc", 0x40, I},
              {"status", 0x44, I}, {"continue", 0x48, I}, {"step", 0x4C, I}, {"wvf_index", 0x104, I}});
    // The index itself ends the path and the pattern has no asterisk, so the leaf's name goes
    // unused. The 16 words from 0x5060 to 0x509C lie in a gap of the group above, between step at
    // 0x504C and wvf_index at 0x5104.
    addGroup(table, "awgs/0/userreg/#", 16, 0x5060, 4, {{"", 0, I}});
    // The index follows the leaf name in these paths but still selects the block: awgs/0/level/1
    // is at 0x5200 + 0x40 = 0x5240.
    addGroup(table, "awgs/0/*/#", 2, 0x5200, 0x40,
             {{"level", 0x00, F}, {"hysteresis", 0x04, F}, {"hysteresisrel", 0x08, F}, {"hysteresismode", 0x0C, I},
              {"redge", 0x10, I}, {"fedge", 0x14, I}, {"triggersource", 0x18, I}, {"triggerforce", 0x1C, I},
              {"triggergate", 0x20, I}, {"triggergatesel", 0x24, I}});
    // Consecutive words, so index 1 is at 0x5304.
    addGroup(table, "awgs/0/auxtriggersource/#", 2, 0x5300, 4, {{"", 0, I}});
    // The leaf offset1 is a double over eight bytes, while offset2 is a float and offset an
    // integer, each at an address of its own: auxouts/2/offset2 is at 0xD700 + 0x80 + 0x08 =
    // 0xD788.
    addGroup(table, "auxouts/#/*", 4, 0xD700, 0x40,
             {{"offset1", 0x00, D}, {"offset2", 0x08, F}, {"gainexp", 0x0C, I}, {"gain", 0x10, F},
              {"enable", 0x14, I}, {"gainmant", 0x18, I}, {"lower_limit", 0x20, F}, {"upper_limit", 0x24, F},
              {"offset", 0x28, I}, {"dir", 0x2C, I}, {"fsc", 0x30, I}, {"insource", 0x34, I},
              {"inchannel", 0x38, I}});
    addGroup(table, "triggers/in/#/*", 4, 0xD900, 0x20,
             {{"imp50", 0x00, I}, {"level", 0x04, I}, {"autothr", 0x08, I}, {"on", 0x0C, I}, {"duty_cycle", 0x10, I}});
    // Laid out apart from the trigger inputs, with leaves of its own: triggers/out/1/hold is at
    // 0xDA00 + 0x20 + 0x10 = 0xDA30.
    addGroup(table, "triggers/out/#/*", 4, 0xDA00, 0x20,
             {{"srcsel", 0x00, I}, {"dir", 0x04, I}, {"static_value", 0x08, I}, {"static_enable", 0x0C, I},
              {"hold", 0x10, I}});
    // Again one layout at two bases. The four op2 leaves repeat the op1 leaves 0x10 further on.
    for (const auto& [pattern, base] : {std::pair<const char*, int32_t>{"xyaus/#/*", 0xE800}, {"rtaus/#/*", 0xEA00}}) {
        addGroup(table, pattern, 2, base, 0x40,
                 {{"mode", 0x00, I}, {"enable", 0x04, I}, {"rate", 0x08, F}, {"reserved1", 0x0C, I},
                  {"op1channel", 0x10, I}, {"op1source", 0x14, I}, {"op1coeff", 0x18, I}, {"op1scale", 0x1C, F},
                  {"op2channel", 0x20, I}, {"op2source", 0x24, I}, {"op2coeff", 0x28, I}, {"op2scale", 0x2C, F},
                  {"flags", 0x34, I}});
    }
    // Names the last argument of the calls below, which sends their writes through the direct
    // registers without a trap.
    constexpr bool direct = true;
    // The address is a plain byte offset from 0 in steps of one 64-bit word, so oscs/3/freq has
    // address 24.
    addGroup(table, "oscs/#/*", 8, 0, 8, {{"freq", 0, Q}}, direct);
    // Covers 14 indices where the first demods group has eight: demods/13/oscsel exists, at
    // 0x30000074, but demods/13/rate does not. It is also a different node from oscselect, which
    // is written by a trap.
    addGroup(table, "demods/#/*", 14, 0x30000040, 4, {{"oscsel", 0, I}}, direct);
    // The stride of 0x34 is the distance between the blocks that hold this word; demods/2/poff is
    // at 0x3000008C + 0x68 = 0x300000F4.
    addGroup(table, "demods/#/*", 8, 0x3000008C, 0x34, {{"poff", 0, I}}, direct);
    return table;
}

}  // namespace kelvor
