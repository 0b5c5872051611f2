/*
 * Compiles the sequencer's wave-playing calls and its waveform functions. The play entry points
 * differ only in the flags they hand to emitPlay, which scans the leading waveform list, joins the
 * waveforms into one (by merging, or for auxiliary play by interleaving through generate), cuts an
 * indexed segment, works out masks and rate, and asks AsmCommands for the play node. Waveforms are
 * looked up by name in the shared CustomFunctions::wavetable, which must be set before a call, and
 * warnings gather in CustomFunctions::warnings.
 */
#include "awg/PlayBuiltins.hpp"

#include "awg/AsmCommands.hpp"
#include "awg/CsvParser.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/FlowNode.hpp"
#include "awg/WaveformGenerator.hpp"
#include "awg/Wavetable.hpp"

namespace kelvor::builtins {
namespace {

bool isWaveArgument(const EvalResultValue& argument) {
    // A string counts as a waveform because its text is looked up as a waveform name.
    return argument.type == STRING || argument.type == WAVE;
}

bool isConstantArgument(const EvalResultValue& argument) {
    return argument.type == CONST || argument.type == CVAR;
}

bool isParameterMarker(const EvalResultValue& argument) {
    // A marker has no usable value yet, so scanWaveList looks up no waveform and checks no channel
    // number for it.
    return argument.subType == SUBTYPE_PARAMETER;
}

EvalResultValue intEntry(int value) {
    return EvalResultValue(CONST, SUBTYPE_NONE, Value(value), -1);
}

// The entry points fill this by position, so reordering the fields changes what their initializers
// mean.
struct PlayFlags {
    bool now;
    bool indexed;
    bool aux;
};

// Checks a waveform argument and loads it; returns its channel count.
int32_t checkedChannels(const EvalResultValue& argument, int32_t index) {
    Wavetable& table = *CustomFunctions::wavetable;
    const std::string name = argument.value.toString();
    // An unknown name ends here with 205, before the table is asked for its channels.
    if (!table.hasWaveform(name)) {
        throw CustomFunctionsValueException(formatMessage(205, name), index);
    }
    // Both exception types become a CustomFunctionsValueException, so that the error carries the
    // index of the argument.
    try {
        const int32_t channels = table.getChannels(name);
        table.loadWaveform(name);
        return channels;
    } catch (const WavetableException& e) {
        throw CustomFunctionsValueException(e.what(), index);
    } catch (const CsvException& e) {
        throw CustomFunctionsValueException(e.what(), index);
    }
}

// The waveform list: waveforms with or without channel numbers in front of them.
struct WaveList {
    std::vector<EvalResultValue> waves;
    // Runs parallel to waves, except that a waveform whose channel argument is not constant has no
    // entry here. An entry of -1 marks a waveform with several channels.
    std::vector<EvalResultValue> channelEntries;
    // Index of the first argument after the list; equals the argument count when nothing follows.
    std::size_t end = 0;
};

// Takes a waveform alone, or a channel argument followed by its waveform, and stops at the first
// argument that fits neither. For 1, a, 2, b, 5 it takes the pairs at 0 and 2, finds no waveform
// behind the 5 and sets end to 4.
WaveList scanWaveList(const BuiltinArguments& arguments, bool aux) {
    WaveList list;
    const std::size_t count = arguments.size();
    std::size_t i = 0;
    while (i < count) {
        const EvalResultValue& argument = arguments[i];
        const auto index = static_cast<int32_t>(i);
        if (isWaveArgument(argument)) {
            list.waves.push_back(argument);
            const auto position = static_cast<int>(list.waves.size());
            if (isParameterMarker(argument)) {
                list.channelEntries.push_back(intEntry(position));
            } else {
                const int32_t channels = checkedChannels(argument, index);
                const int32_t limit = aux ? 4 : 2;
                if (channels > limit) {
                    throw CustomFunctionsValueException(
                        formatMessage(213, argument.value.toString(), limit, channels), index);
                }
                // A mono waveform without a number gets its place in the list as channel, so the
                // second one gets 2.
                list.channelEntries.push_back(intEntry(channels == 1 ? position : -1));
            }
            ++i;
            continue;
        }
        if (i + 1 == count || !isWaveArgument(arguments[i + 1])) {
            list.end = i;
            return list;
        }
        const EvalResultValue& wave = arguments[i + 1];
        list.waves.push_back(wave);
        if (!isParameterMarker(wave)) {
            // A number in front names one channel, so the waveform behind it may not have more
            // than one.
            const int32_t channels = checkedChannels(wave, index + 1);
            if (channels > 1) {
                throw CustomFunctionsValueException(formatMessage(213, wave.value.toString(), 1, channels), index + 1);
            }
        }
        // A channel that is not constant adds no entry; combineAux notices this by the differing
        // list sizes.
        if (isConstantArgument(argument)) {
            if (!isParameterMarker(argument)) {
                const int v = toWord(argument.value);
                if (v < 1 || v > (aux ? 4 : 3)) {
                    throw CustomFunctionsValueException(formatMessage(212, v), index);
                }
            }
            list.channelEntries.push_back(argument);
        }
        i += 2;
    }
    list.end = count;
    return list;
}

// Auxiliary play: each waveform goes into the slot of its channel, the slots are interleaved into one.
// Returns false when a function-parameter marker leaves nothing to play.
bool combineAux(WaveList& list, EvalResultValue& current, const std::shared_ptr<Resources>& resources,
                const std::shared_ptr<AsmCommands>& asmCommands) {
    // Every waveform needs a constant slot: a VAR channel or a multi-channel waveform has none.
    if (list.channelEntries.size() != list.waves.size()) {
        throw CustomFunctionsValueException(formatMessage(212, "VAR"), 0);
    }
    // Slots that no waveform claims keep this one, so interleave gets four inputs whatever the
    // call names: channels 1 and 3 leave slots 2 and 4 to it.
    const std::string empty = CustomFunctions::wavetable->newWaveform("aux")->name;
    BuiltinArguments slots(4, EvalResultValue(WAVE, SUBTYPE_NONE, Value(empty), -1));
    for (std::size_t k = 0; k < list.waves.size(); ++k) {
        const int slot = toWord(list.channelEntries[k].value);
        // A multi-channel waveform arrives here with -1 and is refused.
        if (slot < 1 || slot > 4) {
            throw CustomFunctionsValueException(formatMessage(212, slot), static_cast<int32_t>(k));
        }
        // When a channel is named twice, the later waveform replaces the earlier one.
        slots[static_cast<std::size_t>(slot - 1)] = list.waves[k];
    }
    // generate reads the function name from the first argument, so it goes in front of the four
    // slots.
    slots.insert(slots.begin(), EvalResultValue(STRING, SUBTYPE_NONE, Value("interleave"), -1));
    const EvalResultsPtr interleaved = generate(slots, resources, asmCommands);
    current = interleaved->values.back();
    // From here on the list describes the combined waveform alone, which is what playMaskOf and
    // the indexed part of emitPlay work on.
    list.waves = {current};
    list.channelEntries = {intEntry(1)};
    return !isParameterMarker(current);
}

int32_t playMaskOf(const WaveList& list, bool aux) {
    // Starts with fourteen set bits and clears some for each entry: even positions clear low bits,
    // odd positions clear bits seven places higher. Entries 1 and 2 clear 0x0001 and 0x0100 and
    // leave 0x3EFE, the same mask that a single two-channel waveform (-1) gives.
    int32_t mask = 0x3FFF;
    for (std::size_t j = 0; j < list.channelEntries.size(); ++j) {
        const EvalResultValue& entry = list.channelEntries[j];
        if (isParameterMarker(entry)) {
            continue;
        }
        const int v = toWord(entry.value);
        const bool odd = j % 2 == 1;
        if (aux) {
            // After combineAux the sole entry is 1 at position 0, so an auxiliary play gets 0x3FFF
            // without 0x003C, which is 0x3FC3.
            mask &= ~(v == -1 ? 0x1E3C : (odd ? 0x1E00 : 0x003C));
        } else if (v == -1) {
            mask &= ~0x0101;
        } else {
            const int c = v % 3;
            mask &= ~(odd ? c << 7 : c);
        }
    }
    return mask;
}

// Returns the void result without a play entry when a waveform is a parameter marker or an indexed
// length is zero; invalid arguments throw.
EvalResultsPtr emitPlay(BuiltinArguments& arguments, const std::shared_ptr<Resources>& resources, PlayFlags flags,
                        const std::shared_ptr<AsmCommands>& asmCommands) {
    EvalResultsPtr result = makeEvalResults();
    result->setValue(VOID);
    const std::size_t count = arguments.size();
    if (count == 0) {
        throw CustomFunctionsException(formatMessage(117));
    }
    Wavetable& table = *CustomFunctions::wavetable;
    WaveList list = scanWaveList(arguments, flags.aux);
    if (list.waves.empty()) {
        throw CustomFunctionsException(formatMessage(127));
    }
    EvalResultValue current;
    // Ends with one low bit set for each channel of all waveforms together: a two-channel waveform
    // gives 3, and a mono one merged after it gives 7. The start value already counts the first
    // channel, so the first waveform adds one bit fewer. Auxiliary play keeps 1.
    int32_t channelMask = 1;
    if (!flags.aux) {
        for (std::size_t k = 0; k < list.waves.size(); ++k) {
            const EvalResultValue& wave = list.waves[k];
            if (isParameterMarker(wave)) {
                return result;
            }
            const int32_t channels = table.getChannels(wave.value.toString());
            if (k == 0) {
                current = wave;
                for (int32_t c = 1; c < channels; ++c) {
                    channelMask = 2 * channelMask + 1;
                }
                continue;
            }
            for (int32_t c = 0; c < channels; ++c) {
                channelMask = 2 * channelMask + 1;
            }
            try {
                // The merged name becomes the left side of the next merge, so a, b, c are joined
                // as a with b, then that with c.
                current.value = Value(table.mergeWaveforms(current.value.toString(), wave.value.toString()));
            } catch (const WavetableException& e) {
                throw CustomFunctionsValueException(e.what(), 0);
            }
        }
    } else if (!combineAux(list, current, resources, asmCommands)) {
        return result;
    }
    // Must follow combineAux, which replaces the channel entries that the mask is made from.
    const int32_t playMask = playMaskOf(list, flags.aux);

    int32_t indexRegister = 0;
    int32_t length = 0;
    if (flags.indexed) {
        // Offset and length must both follow the list. With one waveform and only an offset, end
        // is 1 and count is 2, so 1 + 1 >= 2 throws 122.
        if (list.end + 1 >= count) {
            throw CustomFunctionsException(formatMessage(122));
        }
        const EvalResultValue& offset = arguments[list.end];
        const EvalResultValue& size = arguments[list.end + 1];
        const std::string name = current.value.toString();
        const auto offsetIndex = static_cast<int32_t>(count - 2);
        const auto lengthIndex = static_cast<int32_t>(count - 1);
        // The name may belong to a merged or interleaved waveform, which scanWaveList did not
        // load.
        table.loadWaveform(name);
        const int64_t available = table.getWaveformLength(name);
        if (!isConstantArgument(size)) {
            throw CustomFunctionsException(formatMessage(124));
        }
        const int64_t n = toWord(size.value);
        // Tested before the offset, so with a zero length the offset is not looked at.
        if (n == 0) {
            CustomFunctions::warnings << formatMessage(126);
            return result;
        }
        // Signed 64-bit sums: a negative offset or length must not pass a bound as a huge unsigned number.
        if (isConstantArgument(offset)) {
            const int64_t o = toWord(offset.value);
            if (o < 0 || o > available) {
                throw CustomFunctionsValueException(formatMessage(119), offsetIndex);
            }
            // An offset equal to the available length passes the test above, but then a positive
            // length fails here. With 100 available, offset 90 and length 20 add up to 110 and
            // throw 123.
            if (n < 0 || o + n > available) {
                throw CustomFunctionsValueException(formatMessage(123), lengthIndex);
            }
            // A constant segment is cut out now as a waveform of its own, so the index register
            // and the length handed to playNode stay 0.
            current.value =
                Value(table.sliceWaveform(name, static_cast<uint32_t>(o), static_cast<uint32_t>(n)));
        } else if (n < 0 || n > available) {
            throw CustomFunctionsValueException(formatMessage(123), lengthIndex);
        } else if (offset.type == VAR) {
            // The register's value is known only at run time, so only the length has been checked
            // against the waveform.
            indexRegister = offset.reg;
            length = static_cast<int32_t>(n);
        } else {
            throw CustomFunctionsException(formatMessage(125));
        }
    }

    // Means that no rate was given. checkRateCode refuses negative codes, so a given rate cannot
    // be mistaken for it.
    int32_t rate = -1;
    const std::size_t fromEnd = flags.indexed ? 3 : 1;
    if (count > fromEnd) {
        const EvalResultValue& rateArgument = arguments[count - fromEnd];
        if (rateArgument.type == CONST) {
            rate = toWord(rateArgument.value);
            checkRateCode(rate, "playWave", static_cast<int32_t>(count - fromEnd));
        } else if (rateArgument.type == CVAR) {
            throw CustomFunctionsException(formatMessage(132) + varTypeToString(CVAR));
        }
    }
    if (flags.aux) {
        if (rate == -1) {
            rate = 5;
        } else {
            // The code is lowered by 2 and must still reach 5: 7 to 13 become 5 to 11, while 6
            // becomes 4 and throws 133. Code 7 thus equals the default.
            rate -= 2;
            if (rate < 5) {
                throw CustomFunctionsException(formatMessage(133));
            }
        }
    }
    Asm entry = asmCommands->playNode(resources, current.value.toString(), channelMask, flags.now, rate, playMask,
                                      flags.aux, indexRegister, length);
    // Taken before the entry is moved into the result below.
    result->node = entry.node();
    CustomFunctions::warnings << table.getWarnings();
    result->addAsm(std::move(entry));
    return result;
}

}  // namespace

void checkRateCode(int32_t code, const std::string& function, int32_t index) {
    if (code < 0) {
        throw CustomFunctionsValueException(formatMessage(61, "rate", function), index);
    }
    if (code > highestRateCode) {
        throw CustomFunctionsValueException(formatMessage(62, "rate", function), index);
    }
}

// The waveform is computed while compiling, so a VAR argument throws 67. Arguments are read from
// left to right and a parameter marker returns at once: what follows it is not checked, and the
// generator is not called.
EvalResultsPtr generate(BuiltinArguments& arguments, std::shared_ptr<Resources>, std::shared_ptr<AsmCommands>) {
    if (arguments.empty() || arguments.front().type != STRING) {
        throw CustomFunctionsException(formatMessage(66));
    }
    const std::string name = arguments.front().value.toString();
    if (arguments.size() == 1) {
        throw CustomFunctionsException(formatMessage(57, name));
    }
    WaveformGenerator generator(CustomFunctions::wavetable);
    // The function name is left out, so values[0] is arguments[1].
    std::vector<Value> values;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const EvalResultValue& argument = arguments[i];
        if (argument.type == VAR) {
            throw CustomFunctionsException(formatMessage(67, name));
        }
        if (isParameterMarker(argument)) {
            EvalResultsPtr marker = makeEvalResults();
            marker->setValue(WAVE, SUBTYPE_PARAMETER, Value(std::string()));
            return marker;
        }
        values.push_back(argument.value);
    }
    // The handlers pass on the generator's warnings just as the success path does, so that those
    // raised before a failure are kept. Only the value exception carries an argument number; the
    // others become a plain CustomFunctionsException.
    try {
        EvalResultsPtr result = generator.call(name, values);
        CustomFunctions::warnings << WaveformGenerator::getWarnings();
        return result;
    } catch (const WaveformGeneratorException& e) {
        CustomFunctions::warnings << WaveformGenerator::getWarnings();
        throw CustomFunctionsException(e.what());
    } catch (const WaveformGeneratorValueException& e) {
        CustomFunctions::warnings << WaveformGenerator::getWarnings();
        throw CustomFunctionsValueException(e.what(), e.argumentNumber());
    } catch (const WavetableException& e) {
        CustomFunctions::warnings << WaveformGenerator::getWarnings();
        throw CustomFunctionsException(e.what());
    } catch (const CsvException& e) {
        CustomFunctions::warnings << WaveformGenerator::getWarnings();
        throw CustomFunctionsException(e.what());
    }
}

EvalResultsPtr playWave(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                        std::shared_ptr<AsmCommands> asmCommands) {
    return emitPlay(arguments, resources, {false, false, false}, asmCommands);
}
EvalResultsPtr playWaveNow(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                           std::shared_ptr<AsmCommands> asmCommands) {
    return emitPlay(arguments, resources, {true, false, false}, asmCommands);
}
EvalResultsPtr playWaveIndexed(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                               std::shared_ptr<AsmCommands> asmCommands) {
    return emitPlay(arguments, resources, {false, true, false}, asmCommands);
}
EvalResultsPtr playWaveNowIndexed(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                                  std::shared_ptr<AsmCommands> asmCommands) {
    return emitPlay(arguments, resources, {true, true, false}, asmCommands);
}
EvalResultsPtr playAuxWave(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                           std::shared_ptr<AsmCommands> asmCommands) {
    // The only entry point whose channel numbers reach 4, one for each slot that combineAux
    // interleaves.
    return emitPlay(arguments, resources, {false, false, true}, asmCommands);
}

}  // namespace kelvor::builtins
