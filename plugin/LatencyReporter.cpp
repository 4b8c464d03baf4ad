/*
 * Polls latencies that the audio thread stores in atomics and passes changed ones to their
 * processors from the message thread. Processors register with add, which creates the singleton on
 * first use, while remove never creates it. Every 20 ms the timer calls reportPendingChanges,
 * which holds the same lock as add and remove.
 */
#include "LatencyReporter.h"

JUCE_IMPLEMENT_SINGLETON (LatencyReporter)

namespace
{
// How often the message thread looks for a change.
constexpr int reportIntervalMs = 20;
} // namespace

LatencyReporter::LatencyReporter()
{
    startTimer (reportIntervalMs);
}

LatencyReporter::~LatencyReporter()
{
    stopTimer();
    clearSingletonInstance();
}

void LatencyReporter::add (juce::AudioProcessor& processor, const std::atomic<int>& latency)
{
    auto* reporter = getInstance();
    const juce::ScopedLock sl (reporter->lock);
    reporter->entries.push_back ({ &processor, &latency });
}

void LatencyReporter::remove (juce::AudioProcessor& processor)
{
    if (auto* reporter = getInstanceWithoutCreating())
    {
        const juce::ScopedLock sl (reporter->lock);
        auto& e = reporter->entries;
        e.erase (std::remove_if (e.begin(), e.end(), [&] (const Entry& x) { return x.processor == &processor; }), e.end());
    }
}

void LatencyReporter::reportPendingChanges()
{
    const juce::ScopedLock sl (lock);

    // By index: a host may remove entries while being told.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Copied by value, because an entry may be erased during setLatencySamples.
        const auto entry = entries[i];
        const auto latency = entry.latency->load();

        if (latency != entry.processor->getLatencySamples())
            entry.processor->setLatencySamples (latency);
    }
}
