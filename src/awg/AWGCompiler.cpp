/*
 * Drives a compile from source text to an ELF image: the sequence compiler yields asm text, the
 * assembler turns it into words, and writeToElf() packs these with the waveforms and descriptive
 * sections. AWGCompiler forwards to AWGCompilerImpl, except for the target, which is set outside
 * it. Waves have to be loaded before the compile that uses them, and writeToElf() comes last.
 * Failures of a stage surface as AWGCompilerException, with the collected details in
 * getMessages().
 */
#include "awg/AWGCompiler.hpp"

#include "awg/AWGCompilerImpl.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Opcodes.hpp"
#include "awg/ParseState.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/CsvParser.hpp"
#include "awg/WaveFolder.hpp"
#include "awg/Wavetable.hpp"
#include "base/JsonParser.hpp"

#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvor {
namespace {

// Goes into both version sections, as text in .version_json and as a number in .version_bin.
constexpr int32_t compilerVersion = 38548;

std::string compactJson(const boost::property_tree::ptree& tree) {
    std::ostringstream text;
    boost::property_tree::write_json(text, tree, false);
    return text.str();
}

// The file name of a path: the text after its last "/" or "\", "." when it ends with one.
std::string fileNamePart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos) {
        return path;
    }
    return separator + 1 == path.size() ? "." : path.substr(separator + 1);
}

}  // namespace

AWGCompiler::AWGCompiler() : impl_(std::make_shared<impl::AWGCompilerImpl>()) {}
AWGCompiler::~AWGCompiler() = default;

void AWGCompiler::setBaseAddress(uint32_t address) {
    impl_->setBaseAddress(address);
}
void AWGCompiler::setTarget(const std::string& name) {
    setTargetParameters(name);
}
void AWGCompiler::setWaveFolder(const std::string& folder) {
    impl_->setWaveFolder(folder);
}
void AWGCompiler::loadWaves(std::vector<std::string> names) {
    impl_->loadWaves(names);
}
void AWGCompiler::compileFile(const std::string& path) {
    impl_->compileFile(path);
}
void AWGCompiler::compileString(const std::string& source) {
    impl_->compileString(source);
}
void AWGCompiler::writeToElf(const std::string& path) {
    impl_->writeToElf(path);
}
std::string AWGCompiler::getMessages() const {
    return impl_->getMessages();
}
const std::string& AWGCompiler::getAsm() const {
    return impl_->asmText();
}

namespace impl {

// One wavetable serves both sides: loadWaves() registers into it, compiler_ works with it and
// writeToElf() exports it.
AWGCompilerImpl::AWGCompilerImpl() : wavetable_(std::make_shared<Wavetable>()) {
    setTargetAndLanguage("quillan", "en");
    compiler_.setWavetable(wavetable_);
}

// The address is handed to three holders that must agree; writeToElf() takes the code address from
// the wavetable, not from baseAddress_.
void AWGCompilerImpl::setBaseAddress(uint32_t address) {
    baseAddress_ = address;
    elf_.setBaseAddress(address);
    wavetable_->setMemoryBase(address);
}

void AWGCompilerImpl::loadWaves(const std::vector<std::string>& names) {
    waveNames_.insert(waveNames_.end(), names.begin(), names.end());
    // The parse cache stays off: nothing in this system turns it on.
    wavetable_->setParser(std::make_shared<CsvParser>(false, std::string()));
    // Uses the wave folder as it is now, so setWaveFolder() has to come first. Only the new names
    // are registered here, while waveNames_ gathers those of all calls for the .arguments section.
    registerWaveFiles(names, waveFolder_, *wavetable_, messages_);
}

void AWGCompilerImpl::compileFile(const std::string& path) {
    std::error_code error;
    // With an error code, exists() does not throw on a file system error; a path that cannot be
    // examined counts as missing and gives message 82.
    if (!std::filesystem::exists(path, error)) {
        throw AWGCompilerException(formatMessage(82, path));
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    sourceFile_ = path;
    compileString(text.str());
}

void AWGCompilerImpl::compileString(const std::string& source) {
    source_ = source;
    resetCompileState();
    try {
        asmText_ = compiler_.compile(source);
    } catch (const CompilerException& e) {
        // The messages are copied on this path too, before the exception is replaced by one that
        // carries only its text.
        const auto reported = compiler_.getMessages();
        messages_.insert(messages_.end(), reported.begin(), reported.end());
        throw AWGCompilerException(e.what());
    }
    const auto reported = compiler_.getMessages();
    messages_.insert(messages_.end(), reported.begin(), reported.end());
    try {
        // Assembler errors are not copied into messages_, because getMessages() appends them from
        // assembler_ itself.
        assembler_.assemble(asmText_);
    } catch (const AssemblerException& e) {
        throw AWGCompilerException(e.what());
    }
    // An empty text means there is nothing to report. The size passed includes the closing zero
    // word. Setting the error flag makes a later writeToElf() return without writing.
    if (const std::string text = branchReachError(assembler_.getWords().size()); !text.empty()) {
        messages_.push_back({CompilerMessage::error, 0, text});
        setCompileErrorFlag();
        throw AWGCompilerException(text);
    }
}

void AWGCompilerImpl::writeToElf(const std::string& path) {
    // Returns quietly, with neither a file nor an exception, while the error flag is set.
    if (compileErrorFlag()) {
        return;
    }
    const std::vector<uint32_t>& words = assembler_.getWords();
    if (words.empty()) {
        // A program without instructions (comments only) has nothing to upload: a stale image must not be
        // taken for its result.
        messages_.push_back({CompilerMessage::error, 0, formatMessage(35)});
        throw AWGCompilerException(formatMessage(35));
    }
    elf_.addWaveforms(*wavetable_);
    elf_.setCodeAddress(wavetable_->getMemoryBase());
    elf_.addCode(words);
    // This section gets the bare name, "a.elf" for "/tmp/a.elf", while .arguments below records
    // the path as it was passed.
    elf_.addSection(".filename", fileNamePart(path));
    elf_.addSection(".c", source_);
    elf_.addSection(".asm", asmText_);
    elf_.addSection(".linenr", compiler_.getLineNumbers(0));
    elf_.addSection(".nodes", compiler_.getWrittenNodes());
    elf_.addSection(".timing", compiler_.getTimingJson());
    elf_.addSection(".waveforms", wavetable_->toJson());
    elf_.addSection(".arguments", getArgumentsJson(path));
    elf_.addSection(".version_json", getVersionJson());
    elf_.addSection(".version_bin", getVersionWords());
    if (!elf_.save(path)) {
        throw AWGCompilerException(formatMessage(104, path));
    }
}

std::string AWGCompilerImpl::getMessages() const {
    std::string text;
    for (const CompilerMessage& message : messages_) {
        text += message.toString() + "\n";
    }
    return text + assembler_.getMessages();
}

std::string AWGCompilerImpl::getArgumentsJson(const std::string& elfPath) const {
    boost::property_tree::ptree arguments;
    arguments.put("destination", elfPath);
    if (!sourceFile_.empty()) {
        arguments.put("source", sourceFile_);
    }
    boost::property_tree::ptree waves;
    for (const std::string& name : waveNames_) {
        boost::property_tree::ptree entry;
        entry.put_value(name);
        // Children with empty keys are written as a JSON array, so two names give ["a","b"].
        // Without names the node is an empty value and is written as "" instead of [].
        waves.push_back({"", entry});
    }
    arguments.add_child("waves", waves);
    return compactJson(arguments);
}

std::string AWGCompilerImpl::getVersionJson() {
    boost::property_tree::ptree version;
    version.put("compiler", std::to_string(compilerVersion));
    version.put("target", targetName);
    version.put("bitstream", std::to_string(bitstreamVersion));
    return compactJson(version);
}

std::vector<int32_t> AWGCompilerImpl::getVersionWords() {
    int32_t shortName = 0;
    // Packs up to four characters with the first in the lowest byte: "ab" gives 0x61 | (0x62 << 8)
    // = 0x6261, and unused bytes stay zero. The unsigned casts stop a character above 0x7f from
    // spreading its sign into the higher bytes.
    for (std::size_t i = 0; i < 4 && i < targetShortName.size(); ++i) {
        shortName |= static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(targetShortName[i]))
                                          << (8 * i));
    }
    return {compilerVersion, shortName, bitstreamVersion, 0};
}

}  // namespace impl
}  // namespace kelvor
