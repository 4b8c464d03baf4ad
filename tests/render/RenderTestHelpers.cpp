/*
 * Runs the quillon-render binary as a child process for the tests and collects what it prints,
 * alongside helpers that write, read and compare audio files. RenderProcess forks, sends stdout to
 * a pipe and stderr to a pipe or to a pseudo-terminal of a chosen width, applies resource limits
 * and optionally drops to the nobody user before exec. finish() then drains both streams until
 * they close or two minutes pass, and reaps the child. run() is the one-call form, report() adds a
 * JSON report and parses stdout, and RenderTest builds sine WAVs and measures RMS level.
 */
#include "RenderTestHelpers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Used as both the user id and the group id of the unprivileged child.
constexpr uid_t nobodyId = 65534;
// Two minutes per run before finish() kills the renderer.
constexpr int timeoutMs = 120000;

// Called between fork() and exec(): async-signal-safe calls only.
void becomeNobody()
{
    // Only root changes identity: supplementary groups go first, and gid comes before uid because
    // the process can no longer change its gid after setuid. Any failure exits with 126, so a run
    // never continues as root by mistake.
    if (geteuid() == 0 && (setgroups (0, nullptr) != 0 || setgid (nobodyId) != 0 || setuid (nobodyId) != 0))
        _exit (126);
}
} // namespace

RenderProcess::RenderProcess (const juce::StringArray& args, const RunOptions& options)
{
    std::vector<std::string> strings { QUILLON_RENDER_PATH };

    for (const auto& a : args)
        strings.push_back (a.toStdString());

    std::vector<char*> argv;

    // argv points into strings, which stay alive until execv because both live in this scope.
    for (auto& s : strings)
        argv.push_back (s.data());

    argv.push_back (nullptr);

    int outPipe[2], errPipe[2];

    if (pipe2 (outPipe, O_CLOEXEC) != 0)
        return;

    // A pseudo-terminal makes stderr a terminal for the renderer, and its window size reports the
    // requested column count.
    if (options.terminalColumns > 0)
    {
        winsize size {};
        size.ws_col = (unsigned short) options.terminalColumns;
        size.ws_row = 24;

        // The master side takes the read slot and the slave side the write slot, so the code after
        // this treats both cases alike.
        if (openpty (&errPipe[0], &errPipe[1], nullptr, nullptr, &size) != 0)
            return;

        // openpty offers no close-on-exec flag, so it is set here; dup2 clears it again on the
        // copy made as stderr.
        fcntl (errPipe[0], F_SETFD, FD_CLOEXEC);
        fcntl (errPipe[1], F_SETFD, FD_CLOEXEC);
    }
    else if (pipe2 (errPipe, O_CLOEXEC) != 0)
    {
        return;
    }

    pid = fork();

    if (pid == 0)
    {
        dup2 (outPipe[1], STDOUT_FILENO);
        dup2 (errPipe[1], STDERR_FILENO);

        // A render that dies by a signal leaves no core file behind.
        const rlimit noCore { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCore);

        if (options.fileSizeLimitBytes != RLIM_INFINITY)
        {
            const rlimit limit { options.fileSizeLimitBytes, options.fileSizeLimitBytes };
            setrlimit (RLIMIT_FSIZE, &limit);

            if (! options.fileSizeSignal)
                signal (SIGXFSZ, SIG_IGN);   // write() then fails with EFBIG instead of killing
        }

        if (options.addressSpaceLimitBytes != RLIM_INFINITY)
        {
            const rlimit limit { options.addressSpaceLimitBytes, options.addressSpaceLimitBytes };
            setrlimit (RLIMIT_AS, &limit);
        }

        if (options.unprivileged)
            becomeNobody();

        // execv returns only on failure; exit code 127 marks that case, separate from the 126 used
        // by becomeNobody.
        execv (argv[0], argv.data());
        _exit (127);
    }

    // The parent must close its write ends, or the reads would never see end of file once the
    // child exits.
    close (outPipe[1]);
    close (errPipe[1]);
    outRead = outPipe[0];
    errRead = errPipe[0];
}

RenderProcess::~RenderProcess()
{
    // finish() sets pid to -1, so the destructor only kills a child that was never finished.
    if (pid > 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    for (const auto fd : { outRead, errRead })
        if (fd >= 0)
            close (fd);
}

RunResult RenderProcess::finish()
{
    RunResult r;

    if (pid <= 0)
        return r;

    std::string out, err;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while ((outRead >= 0 || errRead >= 0) && juce::Time::getMillisecondCounter() < deadline)
    {
        pollfd fds[2] = { { outRead, POLLIN, 0 }, { errRead, POLLIN, 0 } };

        // The 100 ms timeout lets the deadline be checked even while the renderer is silent; EINTR
        // just goes round again.
        if (poll (fds, 2, 100) < 0 && errno != EINTR)
            break;

        for (int i = 0; i < 2; ++i)
        {
            auto& fd = i == 0 ? outRead : errRead;

            // A closed stream keeps fd -1 in its pollfd slot, and poll ignores negative
            // descriptors.
            if (fd < 0 || fds[i].revents == 0)
                continue;

            char buffer[4096];
            const auto n = ::read (fd, buffer, sizeof (buffer));

            if (n > 0)
            {
                (i == 0 ? out : err).append (buffer, (size_t) n);
            }
            else if (n == 0 || errno != EINTR)   // a terminal reports its end with EIO
            {
                close (fd);
                fd = -1;
            }
        }
    }

    // The deadline passed with a stream still open; the kill keeps waitpid below from blocking.
    if (outRead >= 0 || errRead >= 0)
        kill (pid, SIGKILL);

    int status = 0;
    waitpid (pid, &status, 0);
    pid = -1;

    // A signalled child leaves exitCode at its default and sets signal instead.
    if (WIFEXITED (status))
        r.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        r.signal = WTERMSIG (status);

    r.out = juce::String::fromUTF8 (out.data(), (int) out.size());
    r.err = juce::String::fromUTF8 (err.data(), (int) err.size());
    // Stdout comes first, then stderr, not in the order they were written.
    r.output = r.out + r.err;
    return r;
}

RunResult run (const juce::StringArray& args, const RunOptions& options)
{
    return RenderProcess (args, options).finish();
}

bool canRunUnprivileged()
{
    // The probe runs in a forked child, so the test process keeps its own ids.
    const auto pid = fork();

    if (pid == 0)
    {
        becomeNobody();
        // access checks with the real ids, which setuid has already changed to nobody.
        _exit (access (QUILLON_RENDER_PATH, X_OK) == 0 ? 0 : 1);
    }

    int status = 0;
    return pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

juce::var report (const juce::StringArray& args)
{
    auto all = args;
    all.add ("--report");
    all.add ("json");
    const auto r = run (all);
    // EXPECT instead of ASSERT because the function returns a value; the failure is recorded and
    // the output is still parsed.
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return juce::JSON::parse (r.out);
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    return bytes;
}

testing::AssertionResult holdsBytes (const juce::File& f, const juce::MemoryBlock& expected)
{
    if (! f.existsAsFile())
        return testing::AssertionFailure() << f.getFullPathName() << " does not exist";

    const auto actual = bytesOf (f);

    if (actual.getSize() != expected.getSize())
        return testing::AssertionFailure() << f.getFullPathName() << " holds " << actual.getSize()
                                           << " bytes, expected " << expected.getSize();

    const auto* a = static_cast<const char*> (actual.getData());
    const auto* e = static_cast<const char*> (expected.getData());
    // Both blocks are known to have equal sizes here, so the scan over e stays within bounds.
    const auto firstDifference = std::mismatch (a, a + actual.getSize(), e).first;

    if (firstDifference != a + actual.getSize())
        return testing::AssertionFailure() << f.getFullPathName() << " differs from byte "
                                           << (firstDifference - a) << " of " << actual.getSize();

    return testing::AssertionSuccess();
}

testing::AssertionResult sameBytes (const juce::File& a, const juce::File& b)
{
    // b is checked first, because bytesOf on a missing file yields an empty block and the failure
    // would then wrongly name a.
    if (! b.existsAsFile())
        return testing::AssertionFailure() << b.getFullPathName() << " does not exist";

    return holdsBytes (a, bytesOf (b));
}

//==============================================================================
juce::File RenderTest::writeWav (const juce::String& name, int channels, double hz, float amplitude, double seconds,
                                 double rate, const juce::StringPairArray& metadata)
{
    // The frame count is rate × seconds truncated, e.g. 48000 × 0.2 = 9600 frames.
    juce::AudioBuffer<float> b (channels, (int) (rate * seconds));

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));

    return writeWav (name, b, rate, metadata);
}

juce::File RenderTest::writeWav (const juce::String& name, const juce::AudioBuffer<float>& b, double rate,
                                 const juce::StringPairArray& metadata, int bitsPerSample)
{
    const auto f = file (name);
    // A JUCE FileOutputStream opened on an existing file appends at its end, so the old file is
    // deleted first.
    f.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), rate,
                                                                          (unsigned int) b.getNumChannels(),
                                                                          bitsPerSample, metadata, 0));
    // The writer completes the header when it is destroyed at the end of this function, so the
    // returned file is whole.
    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return f;
}

juce::AudioBuffer<float> RenderTest::read (const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

double RenderTest::rmsDb (const juce::AudioBuffer<float>& b, int start)
{
    double sum = 0.0;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);

    // The mean of squares over every channel from start onward; the 1e-30 keeps log10 finite, so
    // silence measures -300 dB.
    return 10.0 * std::log10 (sum / (b.getNumChannels() * (b.getNumSamples() - start)) + 1e-30);
}

juce::StringArray RenderTest::fileNames() const
{
    juce::StringArray names;

    for (const auto& f : home.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());

    // Sorting is case-sensitive, so two listings of the same folder compare equal element by
    // element.
    names.sort (false);
    return names;
}
