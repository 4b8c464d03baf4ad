#pragma once

// Runs the real quillon-render binary on real files in a throw-away folder.

#include "../plugin/TestHelpers.h"

#include <sys/resource.h>
#include <sys/types.h>

// How the child process runs.
struct RunOptions
{
    // RLIMIT_FSIZE: a write past this many bytes fails with EFBIG, which is
    // how a full disk looks to the writer, without filling one.
    rlim_t fileSizeLimitBytes = RLIM_INFINITY;

    // RLIMIT_AS: an allocation past this many bytes of address space fails,
    // so a read without bound ends in std::bad_alloc instead of taking the
    // machine's memory.
    rlim_t addressSpaceLimitBytes = RLIM_INFINITY;

    // Run as "nobody" when the tests run as root, to whom permissions do not apply.
    bool unprivileged = false;

    // With a file-size limit, leave SIGXFSZ to end the process, as it does
    // by default, rather than ignore it.
    bool fileSizeSignal = false;

    // When above 0, stderr is a terminal this many columns wide.
    int terminalColumns = 0;
};

struct RunResult
{
    int exitCode = -1;      // -1 when ended by a signal
    int signal = 0;         // the signal that ended it
    juce::String out, err;  // stdout and stderr
    juce::String output;    // both, for a message that may go to either
};

// quillon-render started with the given arguments; finish() collects it.
class RenderProcess
{
public:
    explicit RenderProcess (const juce::StringArray& args, const RunOptions& options = {});
    ~RenderProcess();

    pid_t getPid() const noexcept { return pid; }

    // Reads its output until it ends; one that runs longer than two minutes is killed.
    RunResult finish();

private:
    pid_t pid = -1;
    int outRead = -1, errRead = -1;

    JUCE_DECLARE_NON_COPYABLE (RenderProcess)
};

RunResult run (const juce::StringArray& args, const RunOptions& options = {});

// True when a process run with `unprivileged` can execute quillon-render.
bool canRunUnprivileged();

// The summary of --report json on stdout.
juce::var report (const juce::StringArray& args);

// Whether a file holds exactly these bytes, or the same bytes as another;
// on failure, the sizes or the first offset that differs. Byte for byte:
// File::loadFileAsString() stops at the first zero byte, which in a WAV file
// comes before the audio.
testing::AssertionResult holdsBytes (const juce::File& f, const juce::MemoryBlock& expected);
testing::AssertionResult sameBytes (const juce::File& a, const juce::File& b);
juce::MemoryBlock bytesOf (const juce::File& f);

class RenderTest : public ProcessorTest
{
protected:
    juce::File file (const juce::String& name) const { return home.folder.getChildFile (name); }

    juce::File writeWav (const juce::String& name, int channels, double hz, float amplitude, double seconds = 1.0,
                         double rate = 48000.0, const juce::StringPairArray& metadata = {});

    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& b, double rate = 48000.0,
                         const juce::StringPairArray& metadata = {}, int bitsPerSample = 32);

    static juce::AudioBuffer<float> read (const juce::File& f);
    static double rmsDb (const juce::AudioBuffer<float>& b, int start);

    // Names of the files in the test folder, hidden ones included.
    juce::StringArray fileNames() const;
};
