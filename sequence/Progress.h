// How far an operation has come, split into weighted steps before it starts
// (erase, write, verify of a download; the lines of a frame; the records of a
// package), so that every front end shows the same percentage of the whole
// and it never goes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kdm::sequence {

class SequenceHost;

// What a host is told: the step in hand with its own count (a flash write's
// bytes streamed of bytes announced), and the share of the whole operation
// done so far.
struct Progress {
    enum class Step { Erase, Write, Verify, Lines, Records };
    Step step = Step::Write;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    double whole = 0; // 0 to 1 of the operation; never less than the last one told
    friend bool operator==(const Progress &, const Progress &) = default;
};

// The steps of one operation, or of one step of an enclosing operation, each
// with a weight: its share of the time the whole takes on a unit.
class ProgressSteps {
public:
    struct Share {
        Progress::Step step;
        double weight;
    };

    // A whole operation, told to `host`.
    ProgressSteps(SequenceHost &host, std::vector<Share> shares);
    // Step `index` of `parent`, split further; `parent` must outlive it.
    ProgressSteps(ProgressSteps &parent, std::size_t index, std::vector<Share> shares);

    // Step `index` has done `done` of `total`; the host hears of it.
    void report(std::size_t index, std::uint64_t done, std::uint64_t total);

private:
    // A step's weight (none below zero), and the weights of the steps before it.
    double weightOf(std::size_t index) const;
    double weightBefore(std::size_t index) const;

    SequenceHost &m_host;
    std::vector<Share> m_shares;
    double m_from;
    double m_to;
    double m_totalWeight = 0;
    // The highest share told so far, kept by the outermost steps.
    std::shared_ptr<double> m_told;
};

} // namespace kdm::sequence
