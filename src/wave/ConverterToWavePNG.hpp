#pragma once

#include "wave/ConverterBase.hpp"

namespace kelvor {

struct CoreSpectrumWave;

// Pushes the newest spectrum of a zoom-FFT node into a raster processor (double x, double y), averaged
// point by point over successive spectra by the processor's averager.
class ConverterToWavePNG final : public ConverterBase {
public:
    using ConverterBase::ConverterBase;

    void visit(qoData<CoreCounterSample>&) override {}
    void visit(qoData<CoreImpedanceSample>&) override {}
    void visit(qoData<CoreVectorData>&) override {}
    void visit(qoData<CoreAsyncReply>&) override {}
    void visit(qoData<CoreAdvisorWave>&) override {}
    void visit(qoData<CoreSpectrumWave>& node) override;
    void visit(qoData<CoreSweeperWave>&) override {}
    void visit(qoData<qoWaveProperty>&) override {}
    void visit(qoData<qoTreeChanged>&) override {}
    void visit(qoData<qoScopeWave>&) override {}
    void visit(qoData<qoPwaWave>&) override {}
    void visit(qoData<CoreDouble>&) override {}
    void visit(qoData<qoDioSample>&) override {}
    void visit(qoData<qoAuxInSample>&) override {}
    void visit(qoData<qoDemodSample>&) override {}
    void visit(qoData<uint64_t>&) override {}
    void visit(qoData<CoreInteger>&) override {}
    void visit(qoData<std::string>&) override {}
    void visitEmpty() override {}

    // Every point whose x and y are numbers; an empty grid leaves the processor empty.
    void convertSpectrum(const CoreSpectrumWave& wave);
};

}  // namespace kelvor
