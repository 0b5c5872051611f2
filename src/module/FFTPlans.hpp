#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <fftw3.h>

namespace kelvor {

// Plans are made and destroyed under this one lock in the whole process: FFTW's planner is not
// thread-safe. Executing a plan takes no lock.
std::mutex& fftwPlannerMutex();

// Storage from FFTW's aligned allocator, so that plans may use SIMD on it.
template <typename T>
struct FFTWAllocator {
    using value_type = T;
    FFTWAllocator() = default;
    template <typename U>
    explicit FFTWAllocator(const FFTWAllocator<U>& /*other*/) {}
    T* allocate(std::size_t n) {
        void* memory = fftw_malloc(n * sizeof(T));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t /*n*/) { fftw_free(memory); }
    friend bool operator==(const FFTWAllocator&, const FFTWAllocator&) { return true; }
};

using FFTWComplexVector = std::vector<std::complex<double>, FFTWAllocator<std::complex<double>>>;
using FFTWRealVector = std::vector<double, FFTWAllocator<double>>;

// One FFTW plan and its length; 0 means that there is no plan. Belongs to one thread.
class FFTWBase {
public:
    FFTWBase() = default;
    FFTWBase(const FFTWBase&) = delete;
    FFTWBase& operator=(const FFTWBase&) = delete;
    virtual ~FFTWBase();

    // Makes the plan fit n; a plan is made only when n changed. Without a plan (FFTW refused) the length
    // stays 0.
    void setSize(uint64_t n);
    uint64_t size() const { return size_; }
    // Runs the plan on the input buffer; false (nothing run) when there is no plan.
    bool execute();

protected:
    // Sizes the buffers for n and returns the plan, or null.
    virtual fftw_plan createPlan(uint64_t n) = 0;

private:
    uint64_t size_ = 0;
    fftw_plan plan_ = nullptr;
};

// Complex forward transform, unnormalised: X_k = sum x_j e^(-2 pi i jk/n).
class FFTWComplexToComplex : public FFTWBase {
public:
    FFTWComplexVector input;
    FFTWComplexVector output;

protected:
    fftw_plan createPlan(uint64_t n) override;
};

// Real-input transform: n real values in, n/2 + 1 complex bins out.
class FFTWRealToComplex : public FFTWBase {
public:
    FFTWRealVector input;
    FFTWComplexVector output;

protected:
    fftw_plan createPlan(uint64_t n) override;
};

}  // namespace kelvor
