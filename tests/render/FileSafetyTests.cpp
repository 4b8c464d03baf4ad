// quillon-render never destroys a file and never misreports one: its input,
// an existing output, a full disk, a signal, a lying header, clipping, and
// the metadata that places a render on its timeline.

#include "RenderTestHelpers.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives the permission bits of a file, setuid, setgid and sticky included (the 07777 mask), or 0
// when stat fails, so a missing file never matches a mode a test expects.
mode_t modeOf (const juce::File& f)
{
    struct stat info;
    return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// True when the name ends in none of the audio extensions these tests write, ignoring case; the
// signal test uses it to check that the temporary file does not pass for a finished output.
bool isTemporaryName (const juce::String& name)
{
    return ! name.endsWithIgnoreCase (".wav") && ! name.endsWithIgnoreCase (".aiff")
        && ! name.endsWithIgnoreCase (".aif") && ! name.endsWithIgnoreCase (".flac");
}

// Where a WAV file's data chunk keeps its size: the audio starts 4 bytes on.
size_t dataSizeFieldOf (const juce::MemoryBlock& wav)
{
    const auto* data = static_cast<const juce::uint8*> (wav.getData());
    // RIFF chunks begin at byte 12, after the 12-byte RIFF/WAVE header. Each chunk has a 4-byte id
    // and a 4-byte little-endian size, and odd sizes carry one pad byte. Example: a 16-byte fmt
    // chunk at 12 puts the next chunk at 12 + 8 + 16 = 36.
    size_t pos = 12;

    while (pos + 8 <= wav.getSize() && std::memcmp (data + pos, "data", 4) != 0)
    {
        const auto size = juce::ByteOrder::littleEndianInt (data + pos + 4);
        pos += 8 + size + (size & 1);
    }

    // With no data chunk, pos ends at or near the end of the bytes; writeLyingCopy checks that the
    // field fits before writing to it.
    return pos + 4;
}

juce::int64 dataStartOf (const juce::File& wav)
{
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    // The extra 4 skips the size field itself, giving the offset of the first audio byte.
    return (juce::int64) dataSizeFieldOf (bytes) + 4;
}

// A copy of a WAV file with its data chunk's size field replaced and the
// file cut after `keepBytes` bytes (all of it when negative).
void writeLyingCopy (const juce::File& from, const juce::File& to, juce::uint32 claimedDataBytes, juce::int64 keepBytes)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (from.loadFileAsData (bytes));
    const auto field = dataSizeFieldOf (bytes);
    ASSERT_LE (field + 4, bytes.getSize()) << "no data chunk";

    // WAV sizes are little-endian, so the value is swapped only on a big-endian host.
    const auto claimed = juce::ByteOrder::swapIfBigEndian (claimedDataBytes);
    std::memcpy (static_cast<char*> (bytes.getData()) + field, &claimed, 4);

    if (keepBytes >= 0)
        bytes.setSize ((size_t) keepBytes);

    ASSERT_TRUE (to.replaceWithData (bytes.getData(), bytes.getSize()));
}
// Seeded stereo white noise at 48 kHz, uniform, with the given RMS level.
juce::AudioBuffer<float> noise (double seconds, double rmsDb)
{
    // A fixed seed gives the same noise on every call and every run.
    juce::Random random (1812);
    juce::AudioBuffer<float> b (2, (int) (48000.0 * seconds));
    // Uniform noise in [-a, a] has an RMS of a / sqrt(3), so scaling by sqrt(3) hits the requested
    // level. Example: -12 dB is a gain of about 0.251, giving an amplitude of about 0.435.
    const auto amplitude = (float) (std::sqrt (3.0) * juce::Decibels::decibelsToGain (rmsDb));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

    return b;
}
} // namespace

//==============================================================================
TEST_F (RenderTest, InputAndOutputThatAreOneFileAreRefusedWithTheInputUntouched)
{
    const auto in = writeWav ("a.wav", 2, 440.0, 0.5f, 0.2);
    const auto original = bytesOf (in);
    ASSERT_TRUE (file ("sub").createDirectory());
    // A hard link shares the file itself with a.wav but no part of its path, so only comparing the
    // files, not the text of the paths, catches it.
    ASSERT_EQ (::link (in.getFullPathName().toRawUTF8(), file ("hard.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (in.createSymbolicLink (file ("link.wav"), true));

    const auto folder = home.folder.getFullPathName();
    struct Case { const char* name; juce::String input, output; };
    // Every case names a.wav twice by different routes; ./ and sub/.. differ from the plain path
    // as strings but resolve to it.
    const Case cases[] = {
        { "the same path",              in.getFullPathName(),                 in.getFullPathName() },
        { "through ./",                 in.getFullPathName(),                 folder + "/./a.wav" },
        { "through sub/..",             in.getFullPathName(),                 folder + "/sub/../a.wav" },
        { "a hard link as output",      in.getFullPathName(),                 file ("hard.wav").getFullPathName() },
        { "a symlink as output",        in.getFullPathName(),                 file ("link.wav").getFullPathName() },
        { "a symlink as input",         file ("link.wav").getFullPathName(),  in.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = run ({ c.input, c.output, "--quiet" });
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains ("same file")) << r.output;
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
        // After each case the input's bytes must be unchanged and link.wav must still be a link,
        // not a file put in its place.
        EXPECT_TRUE (holdsBytes (in, original));
        EXPECT_TRUE (file ("link.wav").isSymbolicLink());
    }

    // The exact listing shows the refused runs left no file behind.
    EXPECT_EQ (fileNames(), juce::StringArray ({ "a.wav", "hard.wav", "link.wav", "sub" }));
}

//==============================================================================
TEST_F (RenderTest, AHeaderThatClaimsMoreAudioThanTheFileHoldsRendersWhatIsThere)
{
    // 0.5 s of stereo 32-bit float: 8 bytes a frame, 24000 frames.
    constexpr int frames = 24000, bytesPerFrame = 8;
    const auto honest = writeWav ("honest.wav", 2, 300.0, 0.5f, 0.5);
    const auto dataStart = dataStartOf (honest);
    // 24000 frames of 8 bytes is 192000 bytes, what an honest header claims.
    const auto honestBytes = (juce::uint32) (frames * bytesPerFrame);

    struct Case { const char* name; juce::uint32 claimedBytes; juce::int64 keepBytes; int expectedFrames; bool warns; };
    // Claims past the file's end must render what is there and warn. A cut 5 bytes into frame 1001
    // still yields 1000 frames: the partial frame is dropped.
    const Case cases[] = {
        { "an honest header",                      honestBytes, -1,                                   frames,     false },
        { "a pipe's placeholder 0x7FFFF000",       0x7FFFF000u, -1,                                   frames,     true },
        { "a placeholder of 0xFFFFFFFF",           0xFFFFFFFFu, -1,                                   frames,     true },
        { "a file cut off after 1000 frames",      honestBytes, dataStart + 1000 * bytesPerFrame,     1000,       true },
        { "a file cut off inside a frame",         honestBytes, dataStart + 1000 * bytesPerFrame + 5, 1000,       true },
    };

    // A reference render from the honest file; each case's output must match its first
    // expectedFrames sample for sample.
    ASSERT_EQ (run ({ honest.getFullPathName(), file ("reference.wav").getFullPathName(), "--float", "--quiet" }).exitCode, 0);
    const auto reference = read (file ("reference.wav"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = file ("lying.wav"), out = file ("out.wav");
        writeLyingCopy (honest, in, c.claimedBytes, c.keepBytes);

        const auto r = run ({ in.getFullPathName(), out.getFullPathName(), "--float", "--quiet" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // The warning must appear exactly when the header disagrees with the file, and an honest
        // file must get none.
        EXPECT_EQ (r.err.contains ("claims"), c.warns) << r.err;
        EXPECT_EQ (r.err.trim().indexOfChar ('\n'), -1) << "at most one line";

        // The audio that is there, rendered as it would be from an honest
        // file: the compressor only looks back, so the start is the same.
        const auto rendered = read (out);
        ASSERT_EQ (rendered.getNumSamples(), c.expectedFrames);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.expectedFrames; ++i)
                ASSERT_EQ (rendered.getSample (ch, i), reference.getSample (ch, i)) << ch << ":" << i;
    }
}

TEST_F (RenderTest, AFileWithoutAudioIsAnError)
{
    const auto honest = writeWav ("honest.wav", 2, 300.0, 0.5f, 0.1);
    const auto dataStart = dataStartOf (honest);

    struct Case { const char* name; juce::uint32 claimedBytes; };
    const Case cases[] = {
        { "a header claiming a pipe's length", 0x7FFFF000u },
        { "a header claiming nothing",         0u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = file ("empty.wav"), out = file ("out.wav");
        // Keeping exactly dataStart bytes leaves a header with no audio after it, whatever size it
        // claims.
        writeLyingCopy (honest, in, c.claimedBytes, dataStart);

        const auto r = run ({ in.getFullPathName(), out.getFullPathName() });
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains ("no audio")) << r.output;
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
        // A refused input must not create the output file.
        EXPECT_FALSE (out.exists());
    }
}

//==============================================================================
TEST_F (RenderTest, SignalsRemoveTheUnfinishedOutputAndKeepTheOldOne)
{
    // Long enough, at one sample a block, to be stopped half-way.
    const auto in = writeWav ("in.wav", 2, 100.0, 0.5f, 20.0);
    const auto out = file ("out.wav");

    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (strsignal (signalNumber));
        // The old output is restored before each signal, so every case starts with the same
        // previous render in place.
        ASSERT_TRUE (out.replaceWithText ("the previous render"));
        const auto before = fileNames();

        // One sample a block and 8x oversampling slow the 20 s render enough that it is still
        // writing when the signal arrives.
        RenderProcess render ({ in.getFullPathName(), out.getFullPathName(), "--block", "1", "--os", "8x", "--quiet" });

        // The temporary file appears once the render starts writing.
        juce::String temporary;

        // Polls every 5 ms for up to 60000 ms; the first name absent from the earlier listing is
        // taken as the temporary file.
        for (int waited = 0; waited < 60000 && temporary.isEmpty(); waited += 5)
        {
            for (const auto& name : fileNames())
                if (! before.contains (name))
                    temporary = name;

            if (temporary.isEmpty())
                juce::Thread::sleep (5);
        }

        ASSERT_TRUE (temporary.isNotEmpty()) << "no temporary file appeared";
        // The temporary file must be hidden and must not end like an audio file.
        EXPECT_TRUE (temporary.startsWith (".")) << temporary << " should be hidden";
        EXPECT_TRUE (isTemporaryName (temporary)) << temporary << " should not look like audio";

        // The signal is sent only once the temporary file exists, so there is unfinished output to
        // remove.
        kill (render.getPid(), signalNumber);
        const auto r = render.finish();

        // A shell reports this as 128 + the signal's number.
        EXPECT_EQ (r.signal, signalNumber) << r.output;
        EXPECT_EQ (fileNames(), before) << "the temporary file is gone";
        EXPECT_EQ (out.loadFileAsString(), "the previous render");
    }
}

TEST_F (RenderTest, TheFileSizeLimitsSignalRemovesTheUnfinishedOutputAndKeepsTheOldOne)
{
    // SIGXFSZ left at its default action, which ends the process at the
    // first write past the limit.
    const auto in = writeWav ("in.wav", noise (2.0, -12.0));
    const auto out = file ("out.wav");
    ASSERT_TRUE (out.replaceWithText ("the previous render"));
    const auto before = fileNames();

    RunOptions limit;
    // 64 KiB is far below the output: 2 s of stereo at 48 kHz is 192000 frames, 768000 bytes even
    // at 16 bits.
    limit.fileSizeLimitBytes = 64 * 1024;
    // fileSizeSignal leaves SIGXFSZ at its default, so the first write past the limit ends the
    // process.
    limit.fileSizeSignal = true;
    const auto r = run ({ in.getFullPathName(), out.getFullPathName(), "--quiet" }, limit);

    EXPECT_EQ (r.signal, SIGXFSZ) << r.output;
    EXPECT_EQ (fileNames(), before) << "the temporary file is gone";
    EXPECT_EQ (out.loadFileAsString(), "the previous render");
}

TEST_F (RenderTest, AFullDiskLeavesNoTemporaryFileAndKeepsTheOldOutput)
{
    // Noise, which no format packs into the space left.
    const auto in = writeWav ("in.wav", noise (2.0, -12.0));

    // Each format is tried in turn, and each must keep the old output and leave the folder as it
    // was.
    for (const auto* name : { "out.wav", "out.aiff", "out.flac" })
    {
        SCOPED_TRACE (name);
        const auto out = file (name);
        ASSERT_TRUE (out.replaceWithText ("the previous render"));
        const auto before = fileNames();

        RunOptions fullDisk;
        // Without fileSizeSignal, a write past the limit fails with EFBIG, whose standard message
        // is "File too large"; the error must name the output path.
        fullDisk.fileSizeLimitBytes = 64 * 1024;
        const auto r = run ({ in.getFullPathName(), out.getFullPathName(), "--quiet" }, fullDisk);

        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains ("writing " + out.getFullPathName() + " failed: File too large")) << r.output;
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
        EXPECT_EQ (fileNames(), before);
        EXPECT_EQ (out.loadFileAsString(), "the previous render");
    }
}

TEST_F (RenderTest, AbandonedTemporaryFilesOfTheOutputAreRemovedAndLockedOnesKept)
{
    const auto in = writeWav ("in.wav", 1, 440.0, 0.3f, 0.1);

    struct Case { const char* name; const char* fileName; bool locked, kept; };
    // Only the first case may be removed: it belongs to out.wav and nothing holds its lock. The
    // second is locked, the third belongs to another output, and the fourth has "notes" in place
    // of the eight hex digits.
    const Case cases[] = {
        { "an abandoned one of out.wav",        ".out.wav.0123abcd.tmp",   false, false },
        { "one of out.wav a writer holds",      ".out.wav.89abcdef.tmp",   true,  true },
        { "one of another output",              ".other.wav.01234567.tmp", false, true },
        { "a file only named like one",         ".out.wav.notes.tmp",      false, true },
    };

    std::vector<int> locks;

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file (c.fileName).replaceWithText ("half a render"));

        if (c.locked)
        {
            // The lock is taken by this test process and held through the render; O_CLOEXEC keeps
            // the descriptor out of the renderer process.
            locks.push_back (::open (file (c.fileName).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ (::flock (locks.back(), LOCK_EX | LOCK_NB), 0);
        }
    }

    ASSERT_EQ (run ({ in.getFullPathName(), file ("out.wav").getFullPathName(), "--quiet" }).exitCode, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (file (c.fileName).existsAsFile(), c.kept);
    }

    // 0.1 s at 48 kHz is 4800 frames.
    EXPECT_EQ (read (file ("out.wav")).getNumSamples(), 4800);

    // Closing the descriptors releases their locks.
    for (const auto fd : locks)
        ::close (fd);
}

TEST_F (RenderTest, ARenderKilledOutrightLeavesATemporaryFileTheNextRenderToItsOutputRemoves)
{
    const auto longInput = writeWav ("long.wav", 2, 100.0, 0.5f, 20.0);
    const auto shortInput = writeWav ("short.wav", 1, 440.0, 0.3f, 0.1);
    const auto out = file ("out.wav");
    const auto before = fileNames();

    RenderProcess render ({ longInput.getFullPathName(), out.getFullPathName(), "--block", "1", "--os", "8x", "--quiet" });
    juce::String temporary;

    for (int waited = 0; waited < 60000 && temporary.isEmpty(); waited += 5)
    {
        for (const auto& name : fileNames())
            if (! before.contains (name))
                temporary = name;

        if (temporary.isEmpty())
            juce::Thread::sleep (5);
    }

    ASSERT_TRUE (temporary.isNotEmpty()) << "no temporary file appeared";

    // Written to, so well past taking its lock.
    for (int waited = 0; waited < 60000 && file (temporary).getSize() == 0; waited += 5)
        juce::Thread::sleep (5);

    // The writer holds its lock...
    {
        // An exclusive non-blocking flock must fail with EWOULDBLOCK, which shows that another
        // process holds the lock.
        const auto fd = ::open (file (temporary).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE (fd, 0);
        EXPECT_NE (::flock (fd, LOCK_EX | LOCK_NB), 0) << "the writer holds no lock";
        EXPECT_EQ (errno, EWOULDBLOCK);
        ::close (fd);
    }

    // ...so a render to the same output meanwhile leaves its file alone.
    ASSERT_EQ (run ({ shortInput.getFullPathName(), out.getFullPathName(), "--quiet" }).exitCode, 0);
    // The locked temporary file survives a finished render to the same output.
    EXPECT_TRUE (file (temporary).existsAsFile());

    // SIGKILL cannot be caught, so the renderer gets no chance to remove its file; the kernel
    // releases its lock when the process dies.
    kill (render.getPid(), SIGKILL);
    EXPECT_EQ (render.finish().signal, SIGKILL);
    ASSERT_TRUE (file (temporary).existsAsFile()) << "nothing runs on SIGKILL";

    // With the lock gone, the file counts as abandoned and the next render to out.wav removes it.
    ASSERT_EQ (run ({ shortInput.getFullPathName(), out.getFullPathName(), "--quiet" }).exitCode, 0);
    EXPECT_FALSE (file (temporary).exists());
    EXPECT_EQ (read (out).getNumSamples(), 4800);
}

//==============================================================================
TEST_F (RenderTest, ReplacingAnOutputKeepsItsPermissions)
{
    const auto in = writeWav ("in.wav", 1, 440.0, 0.3f, 0.1);

    // 0664 and 0640 differ from what a common umask leaves, so a match shows the old mode was
    // carried over rather than a default applied.
    for (const mode_t mode : std::initializer_list<mode_t> { 0600, 0640, 0664, 0644 })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) mode));
        const auto out = file ("out.wav");
        ASSERT_TRUE (out.replaceWithText ("the previous render"));
        ASSERT_EQ (::chmod (out.getFullPathName().toRawUTF8(), mode), 0);

        ASSERT_EQ (run ({ in.getFullPathName(), out.getFullPathName(), "--quiet" }).exitCode, 0);
        EXPECT_EQ (modeOf (out), mode);
        EXPECT_EQ (read (out).getNumSamples(), 4800);
    }
}

TEST_F (RenderTest, OutputsThatMustNotBeReplacedAreRefused)
{
    const auto in = writeWav ("in.wav", 1, 440.0, 0.3f, 0.1);
    const auto readOnly = file ("read-only.wav"), folder = file ("folder.wav"), fullFolder = file ("full.wav");
    ASSERT_TRUE (readOnly.replaceWithText ("keep me"));
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0444), 0);
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (fullFolder.createDirectory());
    ASSERT_TRUE (fullFolder.getChildFile ("inside.txt").replaceWithText ("keep me"));
    // A link to the read-only file must be refused as read-only too, not written through.
    ASSERT_TRUE (readOnly.createSymbolicLink (file ("to-read-only.wav"), true));

    struct Case { const char* name; juce::File output; const char* message; };
    const Case cases[] = {
        { "a read-only file",            readOnly,                   "read-only" },
        { "a symlink to a read-only file", file ("to-read-only.wav"), "read-only" },
        { "an empty folder",             folder,                     "folder" },
        { "a folder with files",         fullFolder,                 "folder" },
    };

    // The listing is taken after setup, so no case may add or remove any file.
    const auto before = fileNames();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = run ({ in.getFullPathName(), c.output.getFullPathName() });
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains ("cannot write " + c.output.getFullPathName())) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
        EXPECT_EQ (fileNames(), before);
    }

    EXPECT_EQ (readOnly.loadFileAsString(), "keep me");
    EXPECT_EQ (modeOf (readOnly), 0444u);
    EXPECT_TRUE (folder.isDirectory());
    // The folder's contents must be untouched.
    EXPECT_EQ (fullFolder.getChildFile ("inside.txt").loadFileAsString(), "keep me");
}

TEST_F (RenderTest, ASymlinkedOutputIsWrittenThroughToItsTarget)
{
    const auto in = writeWav ("in.wav", 1, 440.0, 0.3f, 0.1);
    ASSERT_TRUE (file ("renders").createDirectory());

    struct Case { const char* name; bool targetExists; };
    const Case cases[] = { { "to an existing file", true }, { "to a file still to be made", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto link = file ("out.wav"), target = file ("renders/take.wav");
        // Link and target are removed first, so the second case really has no target.
        link.deleteFile();
        target.deleteFile();

        if (c.targetExists)
        {
            ASSERT_TRUE (target.replaceWithText ("the previous render"));
        }

        // A relative link, as `ln -s renders/take.wav out.wav` makes.
        ASSERT_EQ (::symlink ("renders/take.wav", link.getFullPathName().toRawUTF8()), 0);

        ASSERT_EQ (run ({ in.getFullPathName(), link.getFullPathName(), "--quiet" }).exitCode, 0);
        // The link must stay a link, the target must hold the render, and renders must contain
        // only take.wav, with no temporary file left beside it.
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (read (target).getNumSamples(), 4800);
        EXPECT_EQ (file ("renders").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

TEST_F (RenderTest, ALinkPlantedByAnotherUserInASharedFolderIsNotFollowed)
{
    // The kernel's rule for links in sticky world-writable folders (/tmp):
    // followed only when they belong to the one following or to the folder's owner.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";

    constexpr uid_t caller = 0, someone = 65534, folderOwner = 65533;
    const auto in = writeWav ("in.wav", 1, 440.0, 0.3f, 0.1);
    const auto mine = file ("mine.wav");
    const auto shared = file ("shared");
    ASSERT_TRUE (shared.createDirectory());

    struct Case { const char* name; mode_t folderMode; uid_t folderUid, linkUid; bool throughMyOwnLink, refused; };
    // Only the first two are refused: the folder is both sticky and world-writable, and the link
    // belongs to neither the caller nor the folder's owner. Reaching the planted link through a
    // link of the caller's own must still be refused.
    const Case cases[] = {
        { "another user's link in a sticky world-writable folder", 01777, caller,      someone,     false, true },
        { "reached through a link of the caller's own",             01777, caller,      someone,     true,  true },
        { "the caller's own link there",                            01777, folderOwner, caller,      false, false },
        { "the folder owner's link",                                01777, folderOwner, folderOwner, false, false },
        { "another user's link in a sticky folder not all write",   01755, caller,      someone,     false, false },
        { "another user's link in a world-writable folder, not sticky", 0777, caller,   someone,     false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (mine.replaceWithText ("my mix"));
        const auto planted = shared.getChildFile ("out.wav"), own = file ("own.wav");
        planted.deleteFile();
        own.deleteFile();
        ASSERT_EQ (::symlink (mine.getFullPathName().toRawUTF8(), planted.getFullPathName().toRawUTF8()), 0);
        // lchown changes the link's own owner, not mine.wav's; the folder's owner and mode are set
        // again for each case.
        ASSERT_EQ (::lchown (planted.getFullPathName().toRawUTF8(), c.linkUid, c.linkUid), 0);
        ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), c.folderUid, c.folderUid), 0);
        ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), c.folderMode), 0);

        auto output = planted;

        if (c.throughMyOwnLink)
        {
            ASSERT_EQ (::symlink (planted.getFullPathName().toRawUTF8(), own.getFullPathName().toRawUTF8()), 0);
            output = own;
        }

        const auto r = run ({ in.getFullPathName(), output.getFullPathName(), "--quiet" });
        // A refused or a completed run must leave the planted link as a link.
        EXPECT_TRUE (planted.isSymbolicLink());

        if (c.refused)
        {
            EXPECT_NE (r.exitCode, 0);
            EXPECT_TRUE (r.output.contains ("cannot write " + output.getFullPathName())) << r.output;
            EXPECT_TRUE (r.output.contains ("another user")) << r.output;
            EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
            EXPECT_EQ (mine.loadFileAsString(), "my mix");
            // The folder must hold only the planted link, with no temporary file left.
            EXPECT_EQ (shared.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        }
        else
        {
            EXPECT_EQ (r.exitCode, 0) << r.output;
            EXPECT_EQ (read (mine).getNumSamples(), 4800) << "written through the link";
        }
    }
}

//==============================================================================
TEST_F (RenderTest, ClippingIsCountedAndTheSummaryDescribesTheFileAsWritten)
{
    // Noise at -12 dBFS RMS, squeezed hard: the make-up gain drives the
    // output past full scale.
    const auto in = writeWav ("noise.wav", noise (2.0, -12.0));
    // The same settings for all three runs, so their outputs differ only in format and report.
    const juce::StringArray smash { "--set", "knob2=15" };

    auto floatArgs = smash;
    // A float file keeps samples above full scale, so it can count what an integer file clips; the
    // JSON report is read from standard output.
    floatArgs.addArray ({ in.getFullPathName(), file ("float.wav").getFullPathName(), "--float", "--report", "json" });
    const auto floatRun = run (floatArgs);
    ASSERT_EQ (floatRun.exitCode, 0) << floatRun.output;
    const auto floatSummary = juce::JSON::parse (floatRun.out);

    auto intArgs = smash;
    intArgs.addArray ({ in.getFullPathName(), file ("int.wav").getFullPathName(), "--report", "json" });
    const auto intRun = run (intArgs);
    ASSERT_EQ (intRun.exitCode, 0) << intRun.output;
    const auto intSummary = juce::JSON::parse (intRun.out);

    // What the float file holds above full scale is what the integer file clips.
    const auto unclipped = read (file ("float.wav"));
    juce::int64 beyondFullScale = 0;
    float floatPeak = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < unclipped.getNumSamples(); ++i)
        {
            // A sample counts as clipped when its magnitude exceeds 1.0, on either channel.
            beyondFullScale += std::abs (unclipped.getSample (ch, i)) > 1.0f ? 1 : 0;
            floatPeak = std::max (floatPeak, std::abs (unclipped.getSample (ch, i)));
        }

    ASSERT_GT (beyondFullScale, 100) << "the case must clip";
    // The integer summary's count must equal the float file's count above full scale, and the
    // float run must report none.
    EXPECT_EQ ((juce::int64) intSummary["clippedSamples"], beyondFullScale);
    EXPECT_EQ ((juce::int64) floatSummary["clippedSamples"], 0);

    // The integer file's peak is full scale; the peak before clipping sits beside it.
    const auto written = read (file ("int.wav"));
    EXPECT_LE (written.getMagnitude (0, written.getNumSamples()), 1.0f);
    EXPECT_NEAR ((double) intSummary["outputPeakDb"], 0.0, 0.01);
    // The peak before clipping is the float peak in dB. Example: a float peak of 2.0 gives 20 *
    // log10(2) = +6.02 dB.
    EXPECT_NEAR ((double) intSummary["outputPeakBeforeClippingDb"], 20.0 * std::log10 (floatPeak), 0.01);
    // Above 0.5 dB, so the case clips by a clear margin rather than by rounding.
    EXPECT_GT ((double) intSummary["outputPeakBeforeClippingDb"], 0.5);
    EXPECT_NEAR ((double) floatSummary["outputPeakDb"], 20.0 * std::log10 (floatPeak), 0.01);

    // One warning line with the count and the two ways out; none for float.
    EXPECT_EQ (intRun.err.trim().indexOfChar ('\n'), -1) << intRun.err;
    EXPECT_TRUE (intRun.err.contains (juce::String (beyondFullScale) + " samples clipped")) << intRun.err;
    EXPECT_TRUE (intRun.err.contains ("\"Output Gain\"")) << intRun.err;
    EXPECT_TRUE (intRun.err.contains ("--float")) << intRun.err;
    EXPECT_TRUE (floatRun.err.isEmpty()) << floatRun.err;

    // The text summary says the same.
    auto textArgs = smash;
    textArgs.addArray ({ in.getFullPathName(), file ("text.wav").getFullPathName() });
    const auto text = run (textArgs);
    // The text summary rounds the peak before clipping to two decimals and shows it with a plus
    // sign.
    EXPECT_TRUE (text.err.contains ("output  peak 0.00 dBFS (+" + juce::String (20.0 * std::log10 (floatPeak), 2)
                                    + " dBFS before clipping)")) << text.err;
}

//==============================================================================
TEST_F (RenderTest, BroadcastWaveAndInfoMetadataReachAWavOutput)
{
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("Take 4, lead vocal", "Studio B desk", "SB-0042",
                                                              juce::Time (2024, 2, 9, 14, 30, 5), 172800000,
                                                              "A=PCM,F=48000,W=24,M=stereo");
    metadata.set (juce::WavAudioFormat::riffInfoTitle, "Lead vocal");
    metadata.set (juce::WavAudioFormat::riffInfoArtist, "The Band");
    metadata.set (juce::WavAudioFormat::riffInfoComment, "comp before the bus");
    metadata.set (juce::WavAudioFormat::riffInfoDateCreated, "2024-02-09");
    metadata.set (juce::WavAudioFormat::riffInfoSoftware, "a recorder");

    // Silent audio: only the metadata matters here, written in a 24-bit file.
    juce::AudioBuffer<float> tone (2, 4800);
    tone.clear();
    const auto in = writeWav ("in.wav", tone, 48000.0, metadata, 24);
    const auto out = file ("out.wav");
    ASSERT_EQ (run ({ in.getFullPathName(), out.getFullPathName(), "--quiet" }).exitCode, 0);

    juce::WavAudioFormat wav;
    // The reader is given ownership of the input stream.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);

    for (const auto* key : { juce::WavAudioFormat::bwavDescription, juce::WavAudioFormat::bwavOriginator,
                             juce::WavAudioFormat::bwavOriginatorRef, juce::WavAudioFormat::bwavOriginationDate,
                             juce::WavAudioFormat::bwavOriginationTime, juce::WavAudioFormat::bwavTimeReference,
                             juce::WavAudioFormat::riffInfoTitle, juce::WavAudioFormat::riffInfoArtist,
                             juce::WavAudioFormat::riffInfoComment, juce::WavAudioFormat::riffInfoDateCreated,
                             juce::WavAudioFormat::riffInfoSoftware })
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (reader->metadataValues[key], metadata[key]);
        // The non-empty check keeps a key that is missing from both files from passing as equal.
        EXPECT_TRUE (metadata[key].isNotEmpty());
    }

    // Other formats have no place for it, and take the render without.
    EXPECT_EQ (run ({ in.getFullPathName(), file ("out.aiff").getFullPathName(), "--quiet" }).exitCode, 0);
    EXPECT_EQ (read (file ("out.aiff")).getNumSamples(), 4800);
}
