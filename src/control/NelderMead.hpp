/*
 * Minimises a cost function without derivatives by moving a simplex of n + 1 vertices through
 * n-dimensional space. Each iteration costs all vertices, ranks them, tests for convergence and
 * then replaces the worst vertex or shrinks the simplex towards the best. The cost is called
 * repeatedly on the same points, so it should depend on its argument alone.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/Logging.hpp"

namespace kelvor::control {

using Vertex = std::vector<double>;
using Simplex = std::vector<Vertex>;

// A fit and a tuning run stop at this change of the simplex, or after this many iterations.
inline constexpr double kFitTolerance = 2.220446049250313e-8;
inline constexpr uint64_t kFitIterations = 100000;

namespace detail {

inline Vertex combine(const Vertex& a, double wa, const Vertex& b, double wb) {
    Vertex result(a.size());
    for (size_t k = 0; k < a.size(); ++k) {
        result[k] = wa * a[k] + wb * b[k];
    }
    return result;
}

}  // namespace detail

// Downhill simplex (reflection 1, expansion 2, contraction 0.5 towards the worst vertex, shrink 0.5) that
// returns the best vertex it found. An empty simplex starts from x0 and steps of 5 % of each element.
// Nothing free to vary (empty x0) returns x0 at once: there is nothing to search.
template <typename Cost>
Vertex nelderMead(Cost cost, Vertex x0, double tolerance, Simplex simplex, uint64_t maxIterations) {
    const size_t n = x0.size();
    if (n == 0) {
        return x0;
    }
    Vertex previousSum(n, 0.0);
    if (simplex.empty()) {
        for (size_t j = 0; j < n; ++j) {
            Vertex vertex = x0;
            // x0 = [20, 40] gives the vertices [21, 40], [20, 42] and, appended below, x0 itself.
            vertex[j] += x0[j] / 20.0;
            simplex.push_back(vertex);
        }
        simplex.push_back(x0);
        for (size_t k = 0; k < n; ++k) {
            // This is the coordinate sum of a simplex with all n + 1 vertices at x0, so the first
            // convergence test measures the initial steps.
            previousSum[k] = static_cast<double>(n + 1) * x0[k];
        }
    }
    std::vector<double> costs(simplex.size());
    size_t best = 0;
    uint64_t iteration = 0;
    for (; iteration < maxIterations; ++iteration) {
        for (size_t j = 0; j < simplex.size(); ++j) {
            costs[j] = cost(simplex[j]);
        }
        best = 0;
        size_t worst = 0;
        for (size_t j = 1; j < costs.size(); ++j) {
            if (costs[j] < costs[best]) {
                best = j;
            }
            if (costs[j] > costs[worst]) {
                worst = j;
            }
        }
        // Finds the highest cost strictly below the worst. Vertices tied with the worst are passed
        // over: costs 1, 5, 5 select the vertex with cost 1.
        size_t second = best;
        for (size_t j = 0; j < costs.size(); ++j) {
            if (costs[j] < costs[worst] && costs[j] > costs[second]) {
                second = j;
            }
        }
        Vertex centroid(n, 0.0);
        Vertex sum(n, 0.0);
        for (size_t j = 0; j < simplex.size(); ++j) {
            for (size_t k = 0; k < n; ++k) {
                sum[k] += simplex[j][k];
                if (j != worst) {
                    // Dividing by n is right only for n + 1 vertices, a rule that a simplex passed
                    // in must also keep.
                    centroid[k] += simplex[j][k] / static_cast<double>(n);
                }
            }
        }
        double change = 0.0;
        for (size_t k = 0; k < n; ++k) {
            change += std::abs(previousSum[k] - sum[k]);
        }
        // Compares the mean movement per coordinate of the vertex sum since the last iteration,
        // not the spread of the costs.
        if (tolerance > change / static_cast<double>(n)) {
            return simplex[best];
        }
        previousSum = sum;
        // In one dimension, with centroid 4 and worst 0, the reflected point is 8, the expanded
        // one 12 and the contracted one 2. A NaN cost for the reflected point matches no branch
        // below; the simplex stays put, and the next test ends the search if the tolerance is
        // positive.
        const Vertex reflected = detail::combine(centroid, 2.0, simplex[worst], -1.0);
        const double reflectedCost = cost(reflected);
        if (costs[best] <= reflectedCost && reflectedCost <= costs[second]) {
            simplex[worst] = reflected;
        } else if (reflectedCost < costs[best]) {
            const Vertex expanded = detail::combine(reflected, 2.0, centroid, -1.0);
            simplex[worst] = reflectedCost > cost(expanded) ? expanded : reflected;
        } else if (reflectedCost > costs[second]) {
            const Vertex contracted = detail::combine(centroid, 0.5, simplex[worst], 0.5);
            if (cost(contracted) < costs[worst]) {
                simplex[worst] = contracted;
            } else {
                for (size_t j = 0; j < simplex.size(); ++j) {
                    if (j != best) {
                        simplex[j] = detail::combine(simplex[best], 0.5, simplex[j], 0.5);
                    }
                }
            }
        }
    }
    QO_LOG(logging::warning) << "Iteration limit achieves, result may not be optimal.";
    return simplex[best];
}

}  // namespace kelvor::control
