#pragma once

#include <cstddef>
#include <vector>

namespace kelvor::control {

// A small dense row-major matrix.
struct Matrix {
    Matrix() = default;
    Matrix(size_t rows_, size_t cols_) : rows(rows_), cols(cols_), values(rows_ * cols_, 0.0) {}

    double& operator()(size_t row, size_t col) { return values[row * cols + col]; }
    double operator()(size_t row, size_t col) const { return values[row * cols + col]; }

    size_t rows = 0;
    size_t cols = 0;
    std::vector<double> values;
};

// LU factorisation with partial pivoting of a square matrix, solved many times.
class LuFactors {
public:
    explicit LuFactors(Matrix matrix);
    // Solves in place: b becomes the solution of matrix · x = b.
    void solve(std::vector<double>& b) const;

private:
    Matrix lu_;
    std::vector<size_t> pivots_;
};

}  // namespace kelvor::control
