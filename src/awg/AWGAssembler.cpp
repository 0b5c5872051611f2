/*
 * Assembles the text of a sequencer program into 32-bit words in two passes. assemble() first lets
 * readRecords() parse every line and then encodes each record against the finished label table, so
 * a reference may name a label that comes later in the text. Operand errors are collected with
 * their line numbers and raised as one exception at the end. printListing() reads the same shared
 * label table, so it needs the state that assemble() left.
 */
#include "awg/AWGAssembler.hpp"

#include "awg/AWGAssemblerImpl.hpp"
#include "awg/AsmEncoder.hpp"
#include "awg/AsmScanner.hpp"
#include "awg/CompilerOutput.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string_view>
#include <unordered_map>

namespace kelvor {

AWGAssembler::AWGAssembler() : impl_(std::make_unique<impl::AWGAssemblerImpl>()) {}

AWGAssembler::~AWGAssembler() = default;

void AWGAssembler::assemble(const std::string& asmText) {
    impl_->assemble(asmText);
}

const std::vector<uint32_t>& AWGAssembler::getWords() const {
    return impl_->words();
}

std::string AWGAssembler::getMessages() const {
    return impl_->messagesText();
}

void AWGAssembler::printListing(uint32_t startAddress) const {
    impl_->printListing(startAddress);
}

namespace impl {
namespace {

// False when the line is not well formed; the parser has printed why. Either way the scanner then stands at
// the start of the next line.
bool parseLine(detail::AsmScanner& scanner, detail::AsmLineResult& result) {
    const bool parsed = asmparse(&result, &scanner) == 0;
    scanner.nextLine();
    return parsed;
}

void writeHex(std::ostream& out, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    out << text;
}

}  // namespace

AWGAssemblerImpl::~AWGAssemblerImpl() {
    // The label table is shared and its names view the texts_ of this object, so they must not
    // outlive it.
    detail::asmParseState().labels.clear();
}

std::vector<detail::AsmRecord> AWGAssemblerImpl::readRecords(const std::string& text) {
    // Parsing works on the stored copy because views into it are kept after the call. A deque does
    // not move its existing elements when it grows at the end, so earlier views stay valid too.
    const std::string& asmText = texts_.emplace_back(text);
    std::vector<detail::AsmRecord> records;
    // At most one record per line: reserving once spares the moves of a growing vector.
    records.reserve(static_cast<std::size_t>(std::count(asmText.begin(), asmText.end(), '\n')) + 1);
    lines_.reserve(lines_.size() + records.capacity());
    detail::AsmScanner scanner(asmText);
    int32_t lineNumber = 0;
    for (std::size_t start = 0; start < asmText.size();) {
        // find() gives npos for a last line without a newline, and min() turns that into the text
        // size. For "a\nb" the ends are 1 and 3, and start then becomes 4 and ends the loop.
        const std::size_t end = std::min(asmText.find('\n', start), asmText.size());
        const std::string_view line(asmText.data() + start, end - start);
        start = end + 1;
        detail::AsmLineResult result;
        if (!parseLine(scanner, result)) {
            compilerOutput() << "Parser error\n";
            result.record.reset();
        }
        // Counts every line, with or without a record, so that messages name the line of the text.
        // lines_ grows only with a record, because the listing pairs words with lines by index.
        ++lineNumber;
        if (result.record) {
            result.record->sourceLine = lineNumber;
            records.push_back(std::move(*result.record));
            lines_.push_back(line);
        }
    }
    return records;
}

void AWGAssemblerImpl::assemble(const std::string& asmText) {
    auto& state = detail::asmParseState();
    state.errorFlag = false;
    state.instructionCounter = 0;
    state.parseLineCounter = 0;
    // Labels of an earlier run would resolve references of this one.
    state.labels.clear();

    const std::vector<detail::AsmRecord> records = readRecords(asmText);

    words_.clear();
    words_.reserve(records.size() + 1);
    // One reporter for all records: it reads the line of the record in hand.
    int32_t sourceLine = 0;
    const std::function<void(const std::string&)> report = [&](const std::string& text) {
        messages_.emplace_back(sourceLine, text);
        state.errorFlag = true;
    };
    for (const detail::AsmRecord& record : records) {
        sourceLine = record.sourceLine;
        // The word is stored even when the encoder has reported a problem, so the loop reaches all
        // records and gathers their messages before the throw below.
        words_.push_back(detail::encodeAsmRecord(record, state.labels, report));
    }
    if (state.errorFlag) {
        throw AssemblerException("SYNTAX ERROR");
    }
    // A program ends in a zero word: {5} becomes {5, 0} and {5, 0} stays as it is. An empty result
    // stays empty, which writeToElf() treats as an error.
    if (!words_.empty() && words_.back() != 0) {
        words_.push_back(0);
    }
}

std::string AWGAssemblerImpl::messagesText() const {
    std::string text;
    for (const auto& [line, message] : messages_) {
        text += "Assembler Error (line: " + std::to_string(line) + "): " + message + "\n";
    }
    return text;
}

void AWGAssemblerImpl::printListing(uint32_t startAddress) const {
    std::unordered_map<int32_t, std::string_view> labelAt;
    for (const detail::AsmLabel& label : detail::asmParseState().labels.labels()) {
        // Label addresses are word indexes, without startAddress. emplace() keeps the first label
        // of an address, so a second one there is not listed.
        labelAt.emplace(label.address, label.name);
    }
    std::ostream& out = compilerOutput();
    for (std::size_t i = 0; i < words_.size(); ++i) {
        if (const auto label = labelAt.find(static_cast<int32_t>(i)); label != labelAt.end()) {
            out << label->second << "\n";
        }
        // The zero word added by assemble() has no source line and is printed as "end": after two
        // lines with a start address of 0x10 it appears at 00000012.
        if (i < lines_.size()) {
            writeHex(out, startAddress + static_cast<uint32_t>(i));
            out << ": ";
            writeHex(out, words_[i]);
            out << " " << lines_[i] << "\n";
        } else if (words_[i] == 0) {
            writeHex(out, startAddress + static_cast<uint32_t>(i));
            out << ": ";
            writeHex(out, words_[i]);
            out << " \tend\n";
        }
    }
}

}  // namespace impl
}  // namespace kelvor
