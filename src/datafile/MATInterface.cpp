/*
 * Turns single values, chunks of instrument samples and module results into trees of MAT elements,
 * each handed over in the element member of a MATInterface. A sample chunk becomes one struct
 * whose fields hold one component of all samples, shaped by gridShape and gridValues. Record and
 * wave chunks become a 1 x n struct array, filled record by record through recordStruct or
 * waveStruct. FieldFiller stores values by position, so each list of field names and the << chain
 * that fills it must keep the same order and length. Field values are built by the scalar and row
 * helpers, several of which go through the value constructors themselves.
 */
#include "datafile/MATInterface.hpp"

#include <array>
#include <cstring>
#include <set>
#include <tuple>

#include "base/Exception.hpp"
#include "base/Logging.hpp"

namespace kelvor {

namespace {

// Matrix dimensions for a list of samples; gridValues relies on rows * columns not exceeding the
// number of samples.
struct Shape {
    uint64_t rows;
    uint64_t columns;
};

// Builds an unnamed array whose MAT class follows from V. The name can stay empty because
// MATStruct::setField names a value after the field that receives it. values must hold rows *
// columns entries in column-major order, and imaginary, when given, must match it entry for entry.
template <typename V>
MATBasePtr makeArray(uint64_t rows, uint64_t columns, std::vector<V>&& values,
                     std::vector<V>&& imaginary = {}) {
    return MATBasePtr(
        new MATArray<V>({}, rows, columns, matClassOf<V>(), std::move(values), std::move(imaginary)));
}

// An empty vector gives a 1 x 0 array that still has V's class, unlike makeEmptyArray, which is 0
// x 0 and uint8.
template <typename V>
MATBasePtr makeRow(std::vector<V> values) {
    const uint64_t n = values.size();
    return makeArray<V>(1, n, std::move(values));
}

// Needed for fixed-size arrays, such as the per-channel settings of a scope shot: template
// deduction does not convert a std::array to the std::vector parameter of the overload above.
template <typename V, std::size_t N>
MATBasePtr makeRow(const std::array<V, N>& values) {
    return makeRow(std::vector<V>(values.begin(), values.end()));
}

// Finds the matrix shape of a chunk. The header's grid counts only if it covers all n samples;
// otherwise the samples form one row. With 6 samples, a 2 x 3 header gives 2 x 3, while a 2 x 4
// header gives 1 x 6.
template <typename S>
Shape gridShape(const qoDataChunk<S>& chunk) {
    const uint64_t n = chunk.data.size();
    MATChunkHeaderVisitor visitor(n);
    if (chunk.extraHeader) {
        chunk.extraHeader->accept(visitor);
    }
    // The product is checked again because the visitor narrows its fallback column count to 32
    // bits: for a larger n the product differs and the full 64-bit count is returned below.
    // Without an extra header, the visitor's own shape is taken for an empty chunk alone, and then
    // just if its product is 0.
    if (visitor.rows * visitor.columns == n && (chunk.extraHeader || n == 0)) {
        return {visitor.rows, visitor.columns};
    }
    return {1, n};
}

// One component of every sample, laid out column-major so that a grid row of samples is a matrix row.
template <typename V, typename S, typename Get>
std::vector<V> gridValues(const std::vector<S>& samples, Shape shape, Get get) {
    // Samples arrive row by row while MAT arrays are stored column by column, so this transposes.
    // For 2 rows and 3 columns the samples are taken in the order 0, 3, 1, 4, 2, 5. With a single
    // row the order does not change.
    std::vector<V> values;
    values.reserve(shape.rows * shape.columns);
    for (uint64_t c = 0; c < shape.columns; ++c) {
        for (uint64_t r = 0; r < shape.rows; ++r) {
            values.push_back(static_cast<V>(get(samples[r * shape.columns + c])));
        }
    }
    return values;
}

// V is named by the caller and sets both the stored class and the cast applied to each component;
// S and Get are deduced.
template <typename V, typename S, typename Get>
MATBasePtr gridArray(const std::vector<S>& samples, Shape shape, Get get) {
    return makeArray<V>(shape.rows, shape.columns, gridValues<V>(samples, shape, get));
}

// Fills the fields of struct element (0, column) in order.
class FieldFiller {
public:
    // A filler serves one column: the field position starts at 0 and is not reset, so each struct
    // element needs a new one.
    FieldFiller(MATStruct& target, uint64_t column) : target_(target), column_(column) {}
    // Stores the value in the next field and moves on. One value more than there are fields makes
    // setField raise std::out_of_range; one value fewer raises nothing and leaves the last field
    // as the struct was created.
    FieldFiller& operator<<(MATBasePtr value) {
        target_.setField(0, column_, field_++, std::move(value));
        return *this;
    }

private:
    // Held by reference, so the struct must outlive the filler. The callers keep it in a shared
    // pointer during the whole chain.
    MATStruct& target_;
    uint64_t column_;
    uint64_t field_ = 0;
};

// Returns the concrete type rather than MATBasePtr because the callers still need setField; it
// converts to MATBasePtr when it is stored as an element or as a field.
boost::shared_ptr<MATStruct> makeStruct(const std::string& name, uint64_t columns,
                                        const std::vector<std::string>& names) {
    return boost::shared_ptr<MATStruct>(new MATStruct(name, 1, columns, names));
}

// The scalar overloads accept uint8_t, uint32_t, uint64_t and double. An int, bool or 16-bit
// argument matches several of them equally well and does not compile, so such a value needs a cast
// or a direct MATInterface call. The 8-bit and 32-bit versions end up in a small data element.
MATBasePtr scalar(uint8_t value) {
    return MATInterface(value).element;
}
MATBasePtr scalar(uint32_t value) {
    return MATInterface(value).element;
}
// 64-bit integers, timestamps among them, stay integers here; passing them as double would lose
// exactness above 2^53.
MATBasePtr scalar(uint64_t value) {
    return MATInterface(value).element;
}
MATBasePtr scalar(double value) {
    return MATInterface(value).element;
}
// Gives a char array of UTF-16 units. Raw bytes that are not text go through makeRow instead, as
// in the string chunk constructor.
MATBasePtr text(const std::string& value) {
    return MATInterface(value).element;
}

// A struct array with one element per record; fill writes the fields of one record.
template <typename S, typename Fill>
MATBasePtr recordStruct(const std::string& name, const std::vector<std::string>& names,
                        const std::vector<S>& records, Fill fill) {
    // No records gives a struct array with zero columns that still carries its field names,
    // whereas waveStruct returns the plain empty array for no waves.
    auto result = makeStruct(name, records.size(), names);
    for (uint64_t i = 0; i < records.size(); ++i) {
        FieldFiller filler(*result, i);
        fill(filler, records[i]);
    }
    return result;
}

// Result waves of one chunk may carry differing signals: each map's fields are the union of its names
// over all waves (ascending), each signal stored under its own name; a wave lacking one leaves the empty
// array.
template <typename W, typename FixedFill, typename SignalMaps>
MATBasePtr waveStruct(const std::vector<W>& waves, std::vector<std::string> names, FixedFill fill,
                      SignalMaps signalMaps) {
    // Without waves there are no signal names to collect, so the fixed names are dropped too and
    // the result is no struct at all.
    if (waves.empty()) {
        return makeEmptyArray();
    }
    // Position in names of the first signal field of each map, in the order of the signalMaps
    // tuple. With 4 fixed names and a first map whose union is {a, b, c}, the first entry is 4 and
    // a second map would start at 7.
    std::vector<uint64_t> mapStarts;
    auto addUnion = [&](const auto& pick) {
        mapStarts.push_back(names.size());
        // The set removes names repeated across waves and sorts them; storeMap depends on that
        // ascending order.
        std::set<std::string> all;
        for (const W& wave : waves) {
            for (const auto& entry : pick(wave)) {
                all.insert(entry.first);
            }
        }
        names.insert(names.end(), all.begin(), all.end());
    };
    // The comma fold runs from left to right, so mapStarts gets its entries in tuple order. All
    // maps must be gathered before makeStruct, which needs the complete list of names.
    std::apply([&](const auto&... pick) { (addUnion(pick), ...); }, signalMaps);
    auto result = makeStruct({}, waves.size(), names);
    for (uint64_t i = 0; i < waves.size(); ++i) {
        FieldFiller filler(*result, i);
        // Must write exactly the fixed names that were passed in, because the signal fields begin
        // right behind them.
        fill(filler, waves[i]);
        // Counts through the maps again for each wave; storeMap is applied in the same tuple order
        // as addUnion, so the index picks the matching start.
        std::size_t mapIndex = 0;
        auto storeMap = [&](const auto& pick) {
            // Walks the union and the wave's own map side by side. With fields a, b, c at 4, 5, 6,
            // a wave holding a and c writes 4, skips 5 and writes 6, leaving b as the empty array.
            uint64_t field = mapStarts[mapIndex++];
            for (const auto& entry : pick(waves[i])) {
                // The search has no bound check. It ends because each name of this wave is in the
                // union, and it may go forward without restarting because the map has to iterate
                // in the same ascending order as the set.
                while (names[field] != entry.first) {
                    ++field;
                }
                // Stored by position rather than through the filler, which can't skip the fields a
                // wave lacks.
                result->setField(0, i, field, makeRow(entry.second));
            }
        };
        std::apply([&](const auto&... pick) { (storeMap(pick), ...); }, signalMaps);
    }
    return result;
}

// The order matches the first four values written in createTimeStruct; a name added here needs a
// value at the same place there.
const std::vector<std::string> kTimeNames = {"trigger", "dataloss", "blockloss", "invalidtimestamp"};

// Collects one member of all gaps, so that three calls turn the list of gaps into three parallel
// rows.
std::vector<uint64_t> pick(const std::vector<SampleGap>& gaps, uint64_t SampleGap::*field) {
    std::vector<uint64_t> values;
    values.reserve(gaps.size());
    for (const SampleGap& gap : gaps) {
        values.push_back(gap.*field);
    }
    return values;
}

}  // namespace

// Accepts the grid of the header only if it accounts for all samples; a chunk that holds more or
// fewer falls back to one row.
void MATChunkHeaderVisitor::visit(ChunkHeaderSWTrigger& header) {
    // Widened before multiplying, since a product that wraps around in a narrower type could equal
    // the sample count by accident.
    const uint64_t product = uint64_t{header.rows} * header.cols;
    if (sampleCount == product) {
        rows = header.rows;
        columns = header.cols;
    } else {
        rows = 1;
        columns = static_cast<uint32_t>(sampleCount);
    }
}

// Builds the "time" field of a sample chunk: the trigger value, three loss and validity indicators
// and, if there are gaps, their list. Problems are logged as warnings as well, but the data is
// written either way.
MATBasePtr createTimeStruct(const DataChunkHeader& chunk, const std::vector<SampleGap>& gaps) {
    if (chunk.dataloss) {
        QO_LOG(logging::warning) << "Data loss detected. Check data loss indicators.";
    }
    if (chunk.invalidtimestamp) {
        QO_LOG(logging::warning) << "Timestamp delta detected. Timestamp data may be invalid.";
    }
    std::vector<std::string> names = kTimeNames;
    // The "gaps" field exists only when there is something to list, so a reader of the file has to
    // test for it. The same condition guards the value further down; both must agree or names and
    // values get out of step.
    if (!gaps.empty()) {
        names.push_back("gaps");
    }
    auto result = makeStruct({}, 1, names);
    FieldFiller filler(*result, 0);
    // The three indicators go straight to MATInterface because scalar has no bool overload; a bool
    // then picks the constructor that writes a logical scalar.
    filler << scalar(chunk.trigger) << MATInterface(chunk.dataloss).element
           << MATInterface(chunk.blockloss).element << MATInterface(chunk.invalidtimestamp).element;
    if (!gaps.empty()) {
        // One struct with three rows, not one struct per gap: entry i of before, after and missing
        // describes the same gap. Two gaps give three 1 x 2 arrays.
        auto gapStruct = makeStruct({}, 1, {"before", "after", "missing"});
        FieldFiller(*gapStruct, 0) << makeRow(pick(gaps, &SampleGap::before))
                                   << makeRow(pick(gaps, &SampleGap::after))
                                   << makeRow(pick(gaps, &SampleGap::missing));
        filler << gapStruct;
    }
    return result;
}

// ---- values

MATInterface::MATInterface() : element(makeEmptyArray()) {}
// This and the uint32_t version use the MATArray constructor for scalars that fit a small data
// element. The 64-bit and double versions below need the general constructor with an explicit 1 x
// 1 shape.
MATInterface::MATInterface(uint8_t value) : element(new MATArray<unsigned char>({}, value)) {}
MATInterface::MATInterface(uint32_t value) : element(new MATArray<unsigned int>({}, value)) {}
// The inner braces make a vector with one entry equal to value, not a vector of value entries, as
// list initialization prefers the initializer-list constructor.
MATInterface::MATInterface(uint64_t value) : element(makeArray<uint64_t>(1, 1, {value})) {}
MATInterface::MATInterface(double value) : element(makeArray<double>(1, 1, {value})) {}
MATInterface::MATInterface(bool value) : element(new MATLogicArray({}, value)) {}
MATInterface::MATInterface(const std::string& value) : element(new MATString({}, value)) {}

namespace {
// Reads the bytes as values of V in the machine's order. Bytes that do not fill a last value are
// dropped: 10 bytes read as 4-byte integers give 2 values and leave 2 bytes out. Fewer bytes than
// one value give the empty array, whatever V is.
template <typename V>
MATBasePtr wholeElements(const std::vector<uint8_t>& bytes) {
    const uint64_t n = bytes.size() / sizeof(V);
    if (n == 0) {
        return makeEmptyArray();
    }
    std::vector<V> values(n);
    // Copied rather than cast in place, because the byte buffer need not be aligned for V.
    std::memcpy(values.data(), bytes.data(), n * sizeof(V));
    return makeRow(std::move(values));
}
}  // namespace

// elementType selects how the bytes are read: 0 to 3 are unsigned integers of 1, 2, 4 and 8 bytes,
// 4 is float, 5 is double and 6 is text. Any other code gives the empty array without an error, so
// the content of such a record does not reach the file.
MATInterface::MATInterface(const std::vector<uint8_t>& bytes, uint32_t elementType) {
    switch (elementType) {
        case 0:
            element = wholeElements<unsigned char>(bytes);
            break;
        case 1:
            element = wholeElements<unsigned short>(bytes);
            break;
        case 2:
            element = wholeElements<unsigned int>(bytes);
            break;
        case 3:
            element = wholeElements<uint64_t>(bytes);
            break;
        case 4:
            element = wholeElements<float>(bytes);
            break;
        case 5:
            element = wholeElements<double>(bytes);
            break;
        case 6:
            // Text keeps its type even without any bytes: it becomes an empty string here, while
            // the numeric cases turn into the empty array.
            element.reset(new MATString({}, std::string(bytes.begin(), bytes.end())));
            break;
        default:
            element = makeEmptyArray();
            break;
    }
}

// ---- instrument samples

MATInterface::MATInterface(const qoDataChunk<qoDemodSample>& chunk, bool) {
    // One shape serves all components, so the same row and column in each field belong to the same
    // sample. The unnamed bool has no effect here or in the other constructors that leave it
    // unnamed; the scope wave constructor is the one that reads it.
    const Shape shape = gridShape(chunk);
    const auto& s = chunk.data;
    auto result =
        makeStruct({}, 1, {"timestamp", "x", "y", "frequency", "phase", "bits", "auxin0", "auxin1", "time"});
    // The temporary filler lives until the end of the whole statement, which is what lets the
    // chain keep returning a reference to it. The values must follow the order of the names above.
    FieldFiller(*result, 0) << gridArray<uint64_t>(s, shape,
                                                   [](const qoDemodSample& v) { return v.timestamp; })
                            << gridArray<double>(s, shape, [](const qoDemodSample& v) { return v.x; })
                            << gridArray<double>(s, shape, [](const qoDemodSample& v) { return v.y; })
                            << gridArray<double>(s, shape, [](const qoDemodSample& v) { return v.frequency; })
                            << gridArray<double>(s, shape, [](const qoDemodSample& v) { return v.phase; })
                            << gridArray<unsigned int>(s, shape,
                                                       [](const qoDemodSample& v) { return v.bits; })
                            << gridArray<double>(s, shape, [](const qoDemodSample& v) { return v.auxin0; })
                            << gridArray<double>(s, shape, [](const qoDemodSample& v) { return v.auxin1; })
                            << createTimeStruct(chunk, chunk.gaps);
    element = result;
}

MATInterface::MATInterface(const qoDataChunk<CoreImpedanceSample>& chunk, bool) {
    using I = CoreImpedanceSample;
    const Shape shape = gridShape(chunk);
    const auto& s = chunk.data;
    auto result = makeStruct(
        {}, 1,
        {"timestamp", "z", "frequency", "phase", "flags", "param0", "param1", "drive", "bias", "time"});
    // z is one complex array. Its real and imaginary parts go through gridValues with the same
    // shape, so entry k of both comes from the same sample.
    FieldFiller(*result, 0) << gridArray<uint64_t>(s, shape, [](const I& v) { return v.timestamp; })
                            << makeArray<double>(
                                   shape.rows, shape.columns,
                                   gridValues<double>(s, shape, [](const I& v) { return v.realz; }),
                                   gridValues<double>(s, shape, [](const I& v) { return v.imagz; }))
                            << gridArray<double>(s, shape, [](const I& v) { return v.frequency; })
                            << gridArray<double>(s, shape, [](const I& v) { return v.phase; })
                            << gridArray<unsigned int>(s, shape, [](const I& v) { return v.flags; })
                            << gridArray<double>(s, shape, [](const I& v) { return v.param0; })
                            << gridArray<double>(s, shape, [](const I& v) { return v.param1; })
                            << gridArray<double>(s, shape, [](const I& v) { return v.drive; })
                            << gridArray<double>(s, shape, [](const I& v) { return v.bias; })
                            << createTimeStruct(chunk, chunk.gaps);
    element = result;
}

MATInterface::MATInterface(const qoDataChunk<qoAuxInSample>& chunk, bool) {
    const Shape shape = gridShape(chunk);
    const auto& s = chunk.data;
    auto result = makeStruct({}, 1, {"timestamp", "ch0", "ch1", "time"});
    FieldFiller(*result, 0) << gridArray<uint64_t>(s, shape,
                                                   [](const qoAuxInSample& v) { return v.timestamp; })
                            << gridArray<double>(s, shape, [](const qoAuxInSample& v) { return v.ch0; })
                            << gridArray<double>(s, shape, [](const qoAuxInSample& v) { return v.ch1; })
                            << createTimeStruct(chunk, chunk.gaps);
    element = result;
}

MATInterface::MATInterface(const qoDataChunk<qoDioSample>& chunk, bool) {
    const Shape shape = gridShape(chunk);
    const auto& s = chunk.data;
    auto result = makeStruct({}, 1, {"timestamp", "bits", "time"});
    FieldFiller(*result, 0) << gridArray<uint64_t>(s, shape, [](const qoDioSample& v) { return v.timestamp; })
                            << gridArray<unsigned int>(s, shape, [](const qoDioSample& v) { return v.bits; })
                            << createTimeStruct(chunk, chunk.gaps);
    element = result;
}

MATInterface::MATInterface(const qoDataChunk<CoreDouble>& chunk, bool) {
    const Shape shape = gridShape(chunk);
    const auto& s = chunk.data;
    // No "time" field is written for this sample type, nor for the integer and counter samples
    // below.
    auto result = makeStruct({}, 1, {"timestamp", "value"});
    FieldFiller(*result, 0) << gridArray<uint64_t>(s, shape, [](const CoreDouble& v) { return v.timestamp; })
                            << gridArray<double>(s, shape, [](const CoreDouble& v) { return v.value; });
    element = result;
}

MATInterface::MATInterface(const qoDataChunk<CoreInteger>& chunk, bool) {
    const Shape shape = gridShape(chunk);
    const auto& s = chunk.data;
    auto result = makeStruct({}, 1, {"timestamp", "value"});
    // Stored as int64 rather than double, so large integers keep their exact value.
    FieldFiller(*result, 0) << gridArray<uint64_t>(s, shape, [](const CoreInteger& v) { return v.timestamp; })
                            << gridArray<int64_t>(s, shape, [](const CoreInteger& v) { return v.value; });
    element = result;
}

MATInterface::MATInterface(const qoDataChunk<CoreCounterSample>& chunk, bool) {
    // Always a single row: a grid in the chunk's extra header is not consulted for counter
    // samples.
    const Shape shape{1, chunk.data.size()};
    const auto& s = chunk.data;
    auto result = makeStruct({}, 1, {"timestamp", "counter", "id"});
    FieldFiller(*result, 0) << gridArray<uint64_t>(s, shape, [](const CoreCounterSample& v) {
        return v.timestamp;
    }) << gridArray<int>(s, shape, [](const CoreCounterSample& v) {
        return v.counter;
    }) << gridArray<unsigned short>(s, shape, [](const CoreCounterSample& v) { return v.id; });
    element = result;
}

MATInterface::MATInterface(const qoDataChunk<std::string>& chunk, bool) {
    // Strings differ in length, so they need a cell with one member each instead of a matrix.
    auto result = boost::shared_ptr<MATCell>(new MATCell({}, 1, chunk.data.size()));
    for (uint64_t i = 0; i < chunk.data.size(); ++i) {
        const std::string& value = chunk.data[i];
        // Written as uint8 values, not as a char array, so zero bytes and bytes that are not valid
        // UTF-8 come through unchanged. An empty string gives a 1 x 0 member.
        result->setMember(i, makeRow(std::vector<unsigned char>(value.begin(), value.end())));
    }
    element = result;
}

// Plain integers have no components to separate, so the chunk becomes a bare 1 x n array without a
// struct around it.
MATInterface::MATInterface(const qoDataChunk<uint64_t>& chunk, bool) : element(makeRow(chunk.data)) {}

// ---- records of modules and bookkeeping

MATInterface::MATInterface(const qoDataChunk<CoreAsyncReply>& chunk, bool) {
    // The struct has a name of its own here, unlike the sample structs, which are created with an
    // empty one.
    element = recordStruct("asyncreply", {"timestamp", "sampletimestamp", "command", "resultcode", "tag"},
                           chunk.data, [](FieldFiller& f, const CoreAsyncReply& r) {
                               f << scalar(r.timestamp) << scalar(r.sampletimestamp)
                                 << scalar(static_cast<uint32_t>(r.command)) << scalar(r.resultcode)
                                 << scalar(r.tag);
                           });
}

MATInterface::MATInterface(const qoDataChunk<CoreVectorData>& chunk, bool) {
    // Each record is converted by its own elementType, so the value fields of one struct array can
    // differ in class and length.
    element = recordStruct("vectordata", {"timestamp", "value"}, chunk.data,
                           [](FieldFiller& f, const CoreVectorData& r) {
                               f << scalar(r.timestamp) << MATInterface(r.data, r.elementType).element;
                           });
}

MATInterface::MATInterface(const qoDataChunk<qoTreeChanged>& chunk, bool) {
    element =
        recordStruct("treechange", {"action", "name"}, chunk.data,
                     [](FieldFiller& f, const qoTreeChanged& r) { f << scalar(r.action) << text(r.name); });
}

MATInterface::MATInterface(const qoDataChunk<qoWaveProperty>& chunk, bool) {
    element = recordStruct("waveproperty", {"timestamp", "id", "name", "status", "groupindex", "color"},
                           chunk.data, [](FieldFiller& f, const qoWaveProperty& r) {
                               f << scalar(r.timestamp) << scalar(r.id) << text(r.name) << scalar(r.status)
                                 << scalar(r.groupindex) << scalar(r.color);
                           });
}

namespace {
// Writes the first four fields of each result wave. The three wave constructors below must
// therefore start their name lists with timestamp, samplecount, flags and sampleformat, in this
// order.
void fillWaveHeader(FieldFiller& f, const ModuleWaveHeader& w) {
    f << scalar(w.timestamp) << scalar(w.samplecount) << scalar(w.flags) << scalar(w.sampleformat);
}
}  // namespace

MATInterface::MATInterface(const qoDataChunk<CoreAdvisorWave>& chunk, bool) {
    // The lambda returns a reference on purpose: with plain auto the signal map would be copied
    // for each pass over a wave. A tuple with one entry means one map of signals.
    element = waveStruct(chunk.data, {"timestamp", "samplecount", "flags", "sampleformat"}, fillWaveHeader,
                         std::make_tuple([](const CoreAdvisorWave& w) -> const auto& { return w.signals; }));
}

MATInterface::MATInterface(const qoDataChunk<CoreSpectrumWave>& chunk, bool) {
    element = waveStruct(
        chunk.data,
        {"timestamp", "samplecount", "flags", "sampleformat", "spectrummode", "window", "bandwidth", "rate",
         "center", "resolution", "aliasingreject", "nenbw", "overlap"},
        [](FieldFiller& f, const CoreSpectrumWave& w) {
            // Fills the first 4 of the 13 fixed names; the nine values that follow complete them,
            // so the signal fields start at position 13.
            fillWaveHeader(f, w);
            f << scalar(w.spectrummode) << scalar(w.window) << scalar(w.bandwidth) << scalar(w.rate)
              << scalar(w.center) << scalar(w.resolution) << scalar(w.aliasingreject) << scalar(w.nenbw)
              << scalar(w.overlap);
        },
        std::make_tuple([](const CoreSpectrumWave& w) -> const auto& { return w.doubleSignals; }));
}

MATInterface::MATInterface(const qoDataChunk<CoreSweeperWave>& chunk, bool) {
    // The two maps hold different value types, so each gets its own range of fields behind the six
    // fixed ones. With double signals r and x and one integer signal, the doubles sit at 6 and 7
    // and the integer at 8.
    element = waveStruct(
        chunk.data, {"timestamp", "samplecount", "flags", "sampleformat", "sweepmode", "bandwidthmode"},
        [](FieldFiller& f, const CoreSweeperWave& w) {
            fillWaveHeader(f, w);
            f << scalar(w.sweepmode) << scalar(w.bandwidthmode);
        },
        std::make_tuple(
            [](const CoreSweeperWave& w) -> const auto& { return w.doubleSignals; },
            [](const CoreSweeperWave& w) -> const auto& { return w.uintSignals; }));
}

// ---- waves of the instrument

MATInterface::MATInterface(const qoDataChunk<qoPwaWave>& chunk, bool) {
    element = recordStruct({},
                           {"timestamp", "samplecount", "inputselect", "oscelect", "harmonic", "frequency",
                            "type", "mode", "overflow", "commensurable", "binphase", "x", "y", "countbin"},
                           chunk.data, [](FieldFiller& f, const qoPwaWave& w) {
                               // Turns the list of bins into four parallel rows, where entry k of
                               // each belongs to bin k. A wave without bins gives 1 x 0 rows.
                               std::vector<double> binphase, x, y;
                               std::vector<unsigned int> countbin;
                               for (const qoPwaSample& bin : w.bins) {
                                   binphase.push_back(bin.binphase);
                                   x.push_back(bin.x);
                                   y.push_back(bin.y);
                                   countbin.push_back(bin.countbin);
                               }
                               f << scalar(w.timestamp) << scalar(w.samplecount) << scalar(w.inputselect)
                                 << scalar(w.oscselect) << scalar(w.harmonic) << scalar(w.frequency)
                                 << scalar(w.type) << scalar(w.mode) << scalar(w.overflow)
                                 << scalar(w.commensurable) << makeRow(std::move(binphase))
                                 << makeRow(std::move(x)) << makeRow(std::move(y))
                                 << makeRow(std::move(countbin));
                           });
}

namespace {

// A single bit of sampleFormat, above the two low bits that tell the sample width. A value of 5
// therefore means 32-bit samples in interleaved order.
constexpr uint8_t kScopeInterleaved = 4;

// Channel blocks are samples x channels, interleaved data channels x samples; a shot whose data does not
// fill its counts (a truncated event) is written as the row it is.
template <typename V>
MATBasePtr scopeWaveArray(const qoScopeWave& shot, const std::vector<V>& data) {
    // Held in 64 bits so that the product compared with the data size is not cut short.
    const uint64_t channels = shot.channelCount;
    const uint64_t samples = shot.sampleCount;
    if (channels * samples != data.size()) {
        return makeRow(data);
    }
    const bool interleaved = shot.sampleFormat & kScopeInterleaved;
    // The data is not reordered, because both layouts are already column-major under the right
    // shape. With 2 channels and 3 samples, channel blocks fill a 3 x 2 matrix with one column per
    // channel, and interleaved data fills a 2 x 3 matrix with one column per sampling instant.
    return makeArray<V>(interleaved ? channels : samples, interleaved ? samples : channels,
                        std::vector<V>(data));
}

}  // namespace

MATInterface::MATInterface(const qoDataChunk<qoScopeWave>& chunk, bool typeFlag) {
    // The short form describes one channel: it takes the input and bandwidth limit of channel 0
    // and writes data16 as a row, without looking at sampleFormat or the channel count.
    if (!typeFlag) {
        element = recordStruct({}, {"dt", "scopechannel", "triggerchannel", "bwlimit", "wave"}, chunk.data,
                               [](FieldFiller& f, const qoScopeWave& w) {
                                   f << scalar(w.dt) << scalar(w.channelinput[0]) << scalar(w.triggerinput)
                                     << scalar(w.channelbwlimit[0]) << makeRow(w.data16);
                               });
        return;
    }
    element = recordStruct(
        {},
        {"wave", "timestamp", "triggertimestamp", "dt", "channelenable", "channelinput", "triggerenable",
         "triggerinput", "channelbwlimit", "channelmath", "channelscaling", "sequencenumber", "segmentnumber",
         "blocknumber", "totalsamples", "datatransfermode", "blockmarker", "flags", "sampleFormat"},
        chunk.data, [](FieldFiller& f, const qoScopeWave& w) {
            // The two low bits choose the buffer: 0 takes data16 and 1 takes data32. The
            // interleaved bit is masked out here and evaluated in scopeWaveArray.
            const uint8_t format = w.sampleFormat & 0x3;
            // One shot with an unsupported format ends the conversion of the whole chunk, since
            // the exception leaves the constructor and no MATInterface comes into being. A
            // sampleFormat of 6, for example, has low bits 2 and raises.
            if (format > 1) {
                BOOST_THROW_EXCEPTION(
                    QOException("Not supported scope sample format " + std::to_string(w.sampleFormat)));
            }
            // The per-channel settings are written as full rows with the fixed length of their
            // arrays, not cut to the shot's channel count. sampleFormat is stored unmasked, so the
            // layout of wave can still be told from the file.
            f << (format == 0 ? scopeWaveArray(w, w.data16) : scopeWaveArray(w, w.data32))
              << scalar(w.timestamp) << scalar(w.triggertimestamp) << scalar(w.dt) << makeRow(w.channelenable)
              << makeRow(w.channelinput) << scalar(w.triggerenable) << scalar(w.triggerinput)
              << makeRow(w.channelbwlimit) << makeRow(w.channelmath) << makeRow(w.channelscaling)
              << scalar(w.sequencenumber) << scalar(w.segmentnumber) << scalar(w.blocknumber)
              << scalar(w.totalsamples) << scalar(w.datatransfermode) << scalar(w.blockmarker)
              << scalar(w.flags) << scalar(w.sampleFormat);
        });
}

}  // namespace kelvor
