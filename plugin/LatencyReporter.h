#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <vector>

// Tells hosts about latency changes that the audio thread makes (an "os"
// change during playback). Reporting takes the processor's listener lock and
// may call into the host, so the audio thread only stores the figure in an
// atomic; this timer, on the message thread, reports it from there.
class LatencyReporter : private juce::Timer,
                        public juce::DeletedAtShutdown
{
public:
    ~LatencyReporter() override;

    // From the processor's constructor and destructor. Once remove has
    // returned, no report for that processor is running or will run.
    static void add (juce::AudioProcessor& processor, const std::atomic<int>& latency);
    static void remove (juce::AudioProcessor& processor);

    // Reports every pending change now (the timer does this a few dozen
    // times a second).
    void reportPendingChanges();

    JUCE_DECLARE_SINGLETON (LatencyReporter, false)

private:
    LatencyReporter();
    void timerCallback() override { reportPendingChanges(); }

    struct Entry
    {
        juce::AudioProcessor* processor;
        const std::atomic<int>* latency;
    };

    // Held while reporting, so that remove waits for a report in progress.
    // Recursive: a host may delete the processor from inside the report.
    juce::CriticalSection lock;
    std::vector<Entry> entries;
};
