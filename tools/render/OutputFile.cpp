#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
//==============================================================================
// The temporary file being written, for the signal handler and for exit():
// a plain buffer and a flag, the only things a signal handler may touch.
char pendingPath[PATH_MAX + 1] = {};
volatile std::sig_atomic_t hasPending = 0;

constexpr int terminatingSignals[] = { SIGINT, SIGTERM, SIGHUP };

void removePending()
{
    if (hasPending != 0)
    {
        ::unlink (pendingPath);
        hasPending = 0;
    }
}

extern "C" void removePendingAtExit()
{
    removePending();
}

// Exiting by the same signal lets the shell see it (as 128 + its number in
// $?) and stop a loop of renders on Ctrl-C.
extern "C" void removePendingAndDie (int signalNumber)
{
    removePending();
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

sigset_t terminatingSignalSet()
{
    sigset_t set;
    sigemptyset (&set);

    for (const auto s : terminatingSignals)
        sigaddset (&set, s);

    return set;
}

// Keeps the terminating signals from arriving while the temporary file is
// created and registered, so none can leave it behind unregistered.
class ScopedSignalBlock
{
public:
    ScopedSignalBlock()
    {
        const auto set = terminatingSignalSet();
        pthread_sigmask (SIG_BLOCK, &set, &previous);
    }

    ~ScopedSignalBlock() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

void setPending (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto numBytes = std::min (path.getNumBytesAsUTF8(), sizeof (pendingPath) - 1);
    std::memcpy (pendingPath, path.toRawUTF8(), numBytes);
    pendingPath[numBytes] = 0;
    std::atomic_signal_fence (std::memory_order_seq_cst);
    hasPending = 1;
}

void clearPending()
{
    hasPending = 0;
}

//==============================================================================
// Where writing to `file` lands: symlinks followed, a relative link taken
// from the folder that holds it. A link to a file that does not exist yet
// gives that file.
juce::File followSymlinks (juce::File file)
{
    for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
    {
        char buffer[PATH_MAX + 1];
        const auto numBytes = ::readlink (file.getFullPathName().toRawUTF8(), buffer, PATH_MAX);

        if (numBytes <= 0)
            break;

        file = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (buffer, (int) numBytes));
    }

    return file;
}

juce::String errorText (int errorNumber)
{
    return juce::String::fromUTF8 (std::strerror (errorNumber));
}

//==============================================================================
// Writes to the temporary file's descriptor through a buffer, and keeps the
// first error for OutputFile, which reports it after the writer that owns
// this stream has gone.
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream (int descriptorToUse, int& errorToSet)
        : descriptor (descriptorToUse), error (errorToSet) {}

    ~DescriptorOutputStream() override { flushBuffer(); }

    bool write (const void* data, size_t numBytes) override
    {
        if (numBytes > buffer.size() - used && ! flushBuffer())
            return false;

        if (numBytes >= buffer.size())
        {
            if (! writeAll (data, numBytes))
                return false;
        }
        else
        {
            std::memcpy (buffer.data() + used, data, numBytes);
            used += numBytes;
        }

        position += (juce::int64) numBytes;
        return error == 0;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! flushBuffer())
            return false;

        if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
        {
            error = errno;
            return false;
        }

        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }
    void flush() override { flushBuffer(); }

private:
    bool flushBuffer()
    {
        const auto ok = writeAll (buffer.data(), used);
        used = 0;
        return ok;
    }

    bool writeAll (const void* data, size_t numBytes)
    {
        auto* bytes = static_cast<const char*> (data);

        while (numBytes > 0 && error == 0)
        {
            const auto written = ::write (descriptor, bytes, numBytes);

            if (written < 0)
            {
                if (errno != EINTR)
                    error = errno;

                continue;
            }

            bytes += written;
            numBytes -= (size_t) written;
        }

        return error == 0;
    }

    const int descriptor;
    int& error;
    std::vector<char> buffer = std::vector<char> (1 << 16);
    size_t used = 0;
    juce::int64 position = 0;
};
} // namespace

//==============================================================================
OutputFile::OutputFile (const juce::File& destinationToWrite)
    : destination (destinationToWrite), target (followSymlinks (destinationToWrite))
{
    struct stat info;

    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        modeToKeep = info.st_mode & 07777;

    static const bool atExitInstalled = std::atexit (removePendingAtExit) == 0;
    juce::ignoreUnused (atExitInstalled);
}

OutputFile::~OutputFile()
{
    discardTemporary();
}

juce::String OutputFile::checkDestination() const
{
    auto name = destination.getFullPathName();

    if (target != destination)
        name << " (a link to " << target.getFullPathName() << ")";

    struct stat info;

    if (::stat (target.getFullPathName().toRawUTF8(), &info) != 0)
        return {};   // a new file; creating it tells whether the folder takes one

    if (S_ISDIR (info.st_mode))
        return "cannot write " + name + ": it is a folder";

    if (! S_ISREG (info.st_mode))
        return "cannot write " + name + ": not a regular file";

    // Checked on the mode as well: access() grants root everything.
    if ((info.st_mode & 0222) == 0)
        return "cannot write " + name + ": the file is read-only";

    if (::access (target.getFullPathName().toRawUTF8(), W_OK) != 0)
        return "cannot write " + name + ": permission denied";

    return {};
}

bool OutputFile::isSameFileAs (const juce::File& other) const
{
    struct stat a, b;
    return ::stat (target.getFullPathName().toRawUTF8(), &a) == 0
        && ::stat (other.getFullPathName().toRawUTF8(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream (juce::String& error)
{
    jassert (descriptor < 0 && hasPending == 0);

    const auto folder = target.getParentDirectory();
    const auto mode = modeToKeep.value_or (0666);
    int openError = EEXIST;

    for (int attempt = 0; attempt < 100 && openError == EEXIST; ++attempt)
    {
        const ScopedSignalBlock block;
        temporary = folder.getChildFile ("." + target.getFileName() + "."
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8)
                                         + ".tmp");
        descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        openError = descriptor < 0 ? errno : 0;

        if (descriptor >= 0)
            setPending (temporary);
    }

    if (descriptor < 0)
    {
        temporary = juce::File();
        const auto prefix = "cannot write " + destination.getFullPathName() + ": ";

        if (openError == ENOENT || openError == ENOTDIR)
            error = prefix + "folder " + folder.getFullPathName() + " does not exist";
        else if (openError == EACCES || openError == EPERM)
            error = prefix + "permission denied in folder " + folder.getFullPathName();
        else
            error = prefix + errorText (openError);

        return {};
    }

    // open() leaves out what the umask removes; the replaced file's mode comes back whole.
    if (modeToKeep.has_value())
        ::fchmod (descriptor, *modeToKeep);

    writeError = 0;
    return std::make_unique<DescriptorOutputStream> (descriptor, writeError);
}

juce::String OutputFile::describeWriteFailure() const
{
    return "writing " + destination.getFullPathName() + " failed"
         + (writeError != 0 ? ": " + errorText (writeError) : juce::String());
}

bool OutputFile::commit (juce::String& error)
{
    jassert (descriptor >= 0);

    if (writeError == 0 && ::fsync (descriptor) != 0)
        writeError = errno;

    if (writeError != 0)
    {
        error = describeWriteFailure();
        discardTemporary();
        return false;
    }

    const auto closed = ::close (descriptor) == 0;
    const auto closeError = errno;
    descriptor = -1;

    if (! closed)
    {
        error = "writing " + destination.getFullPathName() + " failed: " + errorText (closeError);
        discardTemporary();
        return false;
    }

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = "cannot write " + destination.getFullPathName() + ": " + errorText (errno);
        discardTemporary();
        return false;
    }

    clearPending();
    temporary = juce::File();
    return true;
}

void OutputFile::discardTemporary()
{
    if (descriptor >= 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }

    if (temporary != juce::File())
    {
        const ScopedSignalBlock block;
        ::unlink (temporary.getFullPathName().toRawUTF8());
        clearPending();
        temporary = juce::File();
    }
}

void OutputFile::installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    action.sa_mask = terminatingSignalSet();

    for (const auto s : terminatingSignals)
        sigaction (s, &action, nullptr);
}
