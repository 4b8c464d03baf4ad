/*
 * Reads, replaces and trashes preset files with POSIX calls on Linux, macOS and BSD, and with
 * JUCE's File methods elsewhere. read checks isRegularFile and the size limit before opening, then
 * checks the size again after reading. writeReplacing creates an exclusive temporary file beside
 * the target, syncs it and renames it over the target. moveToTrash reserves a name by creating the
 * .trashinfo file exclusively before renaming the file into files/. The anonymous-namespace
 * helpers serve writeReplacing and moveToTrash.
 */
#include "PresetFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace PresetFiles
{
bool isRegularFile (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info;
    // stat follows links, so a link to a plain file passes. The empty File() is refused before
    // stat is called.
    return file != juce::File() && stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #else
    return file.existsAsFile();
   #endif
}

juce::String canonicalPathOf (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // realpath with a null buffer allocates its result, which is copied into a String and then
    // freed. A path that cannot be resolved, such as a missing file, falls through to the plain
    // path.
    if (auto* resolved = realpath (file.getFullPathName().toRawUTF8(), nullptr))
    {
        const juce::String path (juce::CharPointer_UTF8 { resolved });
        std::free (resolved);
        return path;
    }
   #endif

    return file.getFullPathName();
}

juce::MemoryBlock read (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock block;

    if (! isRegularFile (file) || file.getSize() > maxBytes)
        return block;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return block;

    // One byte past the limit tells a file that grew meanwhile from one that fits.
    in.readIntoMemoryBlock (block, (ssize_t) maxBytes + 1);

    // With maxBytes 100, a file that grew to 150 bytes reads 101 bytes here and is dropped, while
    // one of exactly 100 bytes is kept.
    if ((juce::int64) block.getSize() > maxBytes)
        block.reset();

    return block;
}

//==============================================================================
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
namespace
{
    bool writeAll (int fd, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto written = ::write (fd, bytes, size);

            // An interrupted write is retried. A write of zero bytes counts as failure, so the
            // loop cannot spin forever.
            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            // Partial writes move the pointer on and shrink what is left.
            bytes += written;
            size -= (size_t) written;
        }

        return true;
    }

    // Makes the file's creation or renaming itself durable.
    void syncFolder (const juce::File& folder)
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    // A new file that did not exist before; -1 when it exists or cannot be made.
    int createExclusively (const juce::File& file)
    {
        // O_EXCL fails with EEXIST when anything, a link included, already sits at the path. Mode
        // 0600 gives read and write to the owner only.
        return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }

    bool makeFolder (const juce::File& folder)
    {
        // When mkdir fails, the call still succeeds if the path is already a directory.
        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
    }

   #if JUCE_LINUX || JUCE_BSD
    // The key "Path" holds the original location as an escaped URL path.
    juce::String percentEncodedPath (const juce::String& path)
    {
        static constexpr const char* hex = "0123456789ABCDEF";
        juce::String encoded;

        for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;

            // Letters, digits and these marks pass unchanged. Every other byte, each byte of a
            // multi-byte UTF-8 character included, becomes %XX; a space (0x20), for example,
            // becomes %20.
            const auto plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                            || std::strchr ("/-_.~!*'()", (int) c) != nullptr;

            if (plain)
                encoded << (char) c;
            else
                encoded << '%' << hex[c >> 4] << hex[c & 15];
        }

        return encoded;
    }
   #endif
}
#endif

bool writeReplacing (const juce::File& file, const juce::MemoryBlock& block)
{
    // An empty block, the empty File() and a folder are refused before the disk is touched.
    if (block.isEmpty() || file == juce::File() || file.isDirectory())
        return false;

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    const auto folder = file.getParentDirectory();
    juce::File temp;
    int fd = -1;

    // Only a name clash (EEXIST) leads to a new random name, for up to 100 tries. Any other error
    // ends the write at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temp = folder.getChildFile ("." + file.getFileName() + "."
                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp");
        fd = createExclusively (temp);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    // The data is flushed before the rename, so it reaches the disk before it takes the target's
    // name.
    const auto written = writeAll (fd, block.getData(), block.getSize()) && ::fsync (fd) == 0;
    const auto closed = ::close (fd) == 0;

    // A failed write, close or rename removes the temporary file and leaves the target as it was.
    if (! (written && closed) || ::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        return false;
    }

    syncFolder (folder);
    return true;
   #else
    // juce::TemporaryFile writes beside the target and then swaps the data in.
    juce::TemporaryFile temp (file);

    if (! temp.getFile().replaceWithData (block.getData(), block.getSize()))
        return false;

    return temp.overwriteTargetFileWithTemporary();
   #endif
}

//==============================================================================
juce::File trashFolder()
{
    // An empty or relative XDG_DATA_HOME falls back to ~/.local/share.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // The base-directory rules: a relative path is invalid and ignored.
    const auto base = juce::File::isAbsolutePath (dataHome)
                        ? juce::File (dataHome)
                        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");

    return base.getChildFile ("Trash");
}

bool moveToTrash (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_BSD
    const auto trash = trashFolder();
    const auto filesFolder = trash.getChildFile ("files");
    const auto infoFolder = trash.getChildFile ("info");

    // The parent folders of Trash are created first, then Trash, files and info, each with mode
    // 0700.
    if (! trash.getParentDirectory().createDirectory().wasOk()
        || ! makeFolder (trash) || ! makeFolder (filesFolder) || ! makeFolder (infoFolder))
        return false;

    const auto original = file.getFullPathName();
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();

    // The info text is built once and reused for every candidate name. Time::formatted writes
    // local time.
    const auto info = "[Trash Info]\nPath=" + percentEncodedPath (original) + "\nDeletionDate="
                    + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    for (int n = 1; n <= 1000; ++n)
    {
        // For n = 1, 2 and 3 the names are "song.rcp", "song 2.rcp" and "song 3.rcp", and so on up
        // to n = 1000.
        const auto name = n == 1 ? file.getFileName() : stem + " " + juce::String (n) + extension;
        const auto infoFile = infoFolder.getChildFile (name + ".trashinfo");
        const auto trashed = filesFolder.getChildFile (name);

        // The .trashinfo reserves the name: whoever creates it first owns it.
        const auto fd = createExclusively (infoFile);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            return false;
        }

        const auto infoWritten = writeAll (fd, info.toRawUTF8(), info.getNumBytesAsUTF8()) && ::fsync (fd) == 0;
        ::close (fd);

        struct stat existing;
        // lstat does not follow links, so even a dangling link in files/ counts as a taken name.
        const auto nameTaken = lstat (trashed.getFullPathName().toRawUTF8(), &existing) == 0;

        if (infoWritten && ! nameTaken
            && ::rename (original.toRawUTF8(), trashed.getFullPathName().toRawUTF8()) == 0)
            return true;

        infoFile.deleteFile();

        // Only a taken name moves on to the next n, after its info file has been removed.
        if (! infoWritten || ! nameTaken)
            return false;   // on another file system, or not writable: no trash for this file
    }

    return false;
   #else
    // The call succeeds only if JUCE reports success and the file is no longer at its old path.
    return file.moveToTrash() && ! file.exists();
   #endif
}
} // namespace PresetFiles
