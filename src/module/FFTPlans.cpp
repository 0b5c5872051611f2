/*
 * Ties one FFTW plan to the input and output buffers it was made for. setSize drops the old plan
 * and has the derived class resize its buffers and plan on them; the caller then fills input,
 * calls execute and reads output. The plan keeps the buffers' addresses, so resizing a buffer
 * elsewhere breaks it.
 */
#include "module/FFTPlans.hpp"

namespace kelvor {

namespace {

fftw_complex* asFFTW(FFTWComplexVector& values) {
    // std::complex<double> has the layout of fftw_complex (double[2]).
    return reinterpret_cast<fftw_complex*>(values.data());
}

}  // namespace

std::mutex& fftwPlannerMutex() {
    static std::mutex planner;
    return planner;
}

FFTWBase::~FFTWBase() {
    if (size_ != 0) {
        std::lock_guard lock(fftwPlannerMutex());
        fftw_destroy_plan(plan_);
    }
}

void FFTWBase::setSize(uint64_t n) {
    if (n == size_) {
        return;
    }
    std::lock_guard lock(fftwPlannerMutex());
    // The length falls to 0 before planning, so a createPlan that fails or throws leaves nothing
    // to execute or destroy.
    if (size_ != 0) {
        fftw_destroy_plan(plan_);
        plan_ = nullptr;
        size_ = 0;
    }
    if (fftw_plan plan = createPlan(n)) {
        plan_ = plan;
        size_ = n;
    }
}

bool FFTWBase::execute() {
    if (size_ == 0) {
        return false;
    }
    fftw_execute(plan_);
    return true;
}

fftw_plan FFTWComplexToComplex::createPlan(uint64_t n) {
    if (n == 0) {
        return nullptr;
    }
    input.resize(n);
    output.resize(n);
    return fftw_plan_dft_1d(static_cast<int>(n), asFFTW(input), asFFTW(output), FFTW_FORWARD, FFTW_ESTIMATE);
}

fftw_plan FFTWRealToComplex::createPlan(uint64_t n) {
    if (n == 0) {
        return nullptr;
    }
    input.resize(n);
    // The spectrum of real input is conjugate-symmetric: n = 8 needs 5 bins, n = 7 needs 4.
    output.resize(n / 2 + 1);
    return fftw_plan_dft_r2c_1d(static_cast<int>(n), input.data(), asFFTW(output), FFTW_ESTIMATE);
}

}  // namespace kelvor
