#pragma once

#include "base/Clock.hpp"
#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"

namespace kelvor {

// The zoom FFT module ("zoomFFT"): live spectra of the subscribed demodulators of one instrument, first at
// growing preview lengths, then at 2^bit points with overlap. Results are read as spectrum waves, one node
// per demodulator sample path; a full-length spectrum starts a new chunk. Runs its own thread.
class DAQZoomFFT : public DAQBase {
public:
    DAQZoomFFT(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders,
               Clock clock = Clock());
};

}  // namespace kelvor
