// Inputs whose headers lie or that were cut off: quillon-render renders the
// audio the file holds, says so in one line, and never more than is there.
// Then a few hundred damaged copies of small valid files, fed to the very
// reader quillon-render uses and some to quillon-render itself.

#include "RenderTestHelpers.h"

#include "InputFile.h"

#include <FLAC/stream_decoder.h>
#include <functional>

namespace
{
// Honest cases expect exactly this many frames back, and the "claims 24000 samples" warnings below
// are this count.
constexpr int toneFrames = 24000;   // 0.5 s at 48 kHz

// Each channel is a half-scale sine at 300 Hz plus 100 Hz per channel index, sampled at 48 kHz.
// Channel 0 is 300 Hz and channel 1 is 400 Hz, so a swapped or mixed channel would show up in the
// sample comparison.
juce::AudioBuffer<float> tone (int channels, int frames)
{
    juce::AudioBuffer<float> b (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (300.0 + 100.0 * ch) * i / 48000.0));

    return b;
}

// Any extension other than ".wav" or ".aiff" gets FLAC, so ".flac" is served by the last line.
std::unique_ptr<juce::AudioFormat> formatFor (const juce::String& extension)
{
    if (extension == ".wav")
        return std::make_unique<juce::WavAudioFormat>();

    if (extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();

    return std::make_unique<juce::FlacAudioFormat>();
}

// Writes a complete file into memory at 48 kHz. If the format cannot make a writer, the unique_ptr
// still owns the stream and deletes it, and the returned block is empty.
juce::MemoryBlock encode (const juce::String& extension, const juce::AudioBuffer<float>& b, int bitsPerSample)
{
    juce::MemoryBlock bytes;
    auto format = formatFor (extension);
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), 48000.0, (unsigned int) b.getNumChannels(),
                                                                              bitsPerSample, {}, 0));

    if (writer != nullptr)
    {
        // The writer now owns the stream and deletes it itself; releasing here keeps it from being
        // deleted twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    writer.reset();   // flushes into `bytes`
    return bytes;
}

// Callers must keep `position` below the block's current size, which shrinks when a mutation cuts
// the file.
juce::uint8* at (juce::MemoryBlock& bytes, size_t position)
{
    return static_cast<juce::uint8*> (bytes.getData()) + position;
}

// Writes `value` as four bytes in the chosen order: 0x11223344 becomes 11 22 33 44 big-endian, or
// 44 33 22 11 little-endian.
void put32 (juce::MemoryBlock& bytes, size_t position, juce::uint32 value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        *at (bytes, position + (size_t) i) = (juce::uint8) (value >> (bigEndian ? 24 - 8 * i : 8 * i));
}

// Where the chunk `id` starts in a RIFF (little-endian) or FORM (big-endian) file.
size_t chunkAt (const juce::MemoryBlock& bytes, const char* id, bool bigEndian)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    // The 12-byte RIFF or FORM header (id, size, form type) comes first, so the first chunk starts
    // there.
    size_t position = 12;

    // Each chunk has a 4-byte id and a 4-byte size. If `id` is never found, the loop stops where
    // fewer than 8 bytes remain, at or past the end.
    while (position + 8 <= bytes.getSize() && std::memcmp (data + position, id, 4) != 0)
    {
        const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (data + position + 4)
                                    : juce::ByteOrder::littleEndianInt (data + position + 4);
        // Chunks are padded to an even length: a chunk of size 17 moves the position on by 8 + 17
        // + 1 = 26.
        position += 8 + size + (size & 1);
    }

    return position;
}

// Where the samples start: after the WAV data chunk's header, after the AIFF
// SSND chunk's header (no offset), after the last FLAC metadata block.
size_t audioStart (const juce::String& extension, const juce::MemoryBlock& bytes)
{
    if (extension == ".wav")
        return chunkAt (bytes, "data", false) + 8;

    // The 8-byte SSND header is followed by a 4-byte offset and a 4-byte block size, hence 16.
    if (extension == ".aiff")
        return chunkAt (bytes, "SSND", true) + 16;

    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    // Skips the 4-byte "fLaC" marker. Each metadata block header then holds the last-block flag in
    // its top bit and a 24-bit big-endian length.
    size_t position = 4;

    for (bool last = false; ! last && position + 4 <= bytes.getSize();)
    {
        last = (data[position] & 0x80) != 0;
        // A 34-byte STREAMINFO as the first block moves the position from 4 to 42.
        position += 4 + ((size_t) data[position + 1] << 16 | (size_t) data[position + 2] << 8 | data[position + 3]);
    }

    return position;
}

// The samples libFLAC decodes from a file, on its own.
juce::int64 decodedFlacSamples (const juce::File& f)
{
    auto* decoder = FLAC__stream_decoder_new();
    juce::int64 count = 0;

    // Adds each decoded frame's block size (samples per channel) to the `count` passed in as
    // client data.
    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* counter)
    {
        *static_cast<juce::int64*> (counter) += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // Decoding errors are ignored, so the count holds whatever was decoded before the stream ended
    // or broke.
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    // If the decoder cannot open the file, nothing is decoded and the count stays 0.
    if (FLAC__stream_decoder_init_file (decoder, f.getFullPathName().toRawUTF8(), write, nullptr, error, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);

    FLAC__stream_decoder_delete (decoder);
    return count;
}
} // namespace

//==============================================================================
TEST_F (RenderTest, HeadersThatLieOrFilesCutOffRenderWhatTheFileHolds)
{
    using Mutation = std::function<void (juce::MemoryBlock&)>;

    struct Case
    {
        const char* name;
        const char* extension;
        Mutation mutate;
        int expectedFrames;    // 0: refused with "no audio"; -1: fewer than the tone, more than none
        const char* warning;   // in the one warning line; null: no warning
    };

    // The tone is 16-bit stereo: 4 bytes a frame.
    const auto cutAfterBytes = [] (const char* extension, int audioBytes)
    {
        // The audio start is found on the block as it is at that moment, so a cut can follow
        // another mutation. Cutting a WAV after 4000 audio bytes leaves the data chunk's header
        // plus 1000 frames.
        return [extension, audioBytes] (juce::MemoryBlock& b) { b.setSize (audioStart (extension, b) + (size_t) audioBytes); };
    };
    // For example, 1000 frames become 4000 bytes. The "cut inside a frame" case passes 4003 bytes,
    // which still holds only 1000 whole frames.
    const auto cutAfterFrames = [=] (const char* extension, int frames) { return cutAfterBytes (extension, frames * 4); };

    // These are looked up inside each mutation, on the freshly encoded bytes, rather than once.
    const auto wavData = [] (const juce::MemoryBlock& b) { return chunkAt (b, "data", false); };
    const auto aiffComm = [] (const juce::MemoryBlock& b) { return chunkAt (b, "COMM", true); };
    const auto aiffSsnd = [] (const juce::MemoryBlock& b) { return chunkAt (b, "SSND", true); };

    // The field offsets are: the RIFF or FORM size at 4; the AIFF frame count 10 bytes into COMM
    // (8-byte header, then 2-byte channel count); and the SSND size 4 bytes in. The FLAC
    // total-samples field is 36 bits, the low nibble of byte 21 plus bytes 22 to 25, so 0 there
    // means an unknown length.
    const Case cases[] = {
        { "an honest WAV", ".wav", [] (juce::MemoryBlock&) {}, toneFrames, nullptr },
        { "a WAV with a RIFF size of 0", ".wav", [] (juce::MemoryBlock& b) { put32 (b, 4, 0, false); }, toneFrames, "RIFF size of 0 bytes" },
        { "a WAV whose RIFF size ends before its data chunk", ".wav",
          [=] (juce::MemoryBlock& b) { put32 (b, 4, (juce::uint32) wavData (b) - 8, false); }, toneFrames, "RIFF size" },
        { "a WAV with a RIFF size of 0, cut after 1000 frames", ".wav",
          [=] (juce::MemoryBlock& b) { put32 (b, 4, 0, false); cutAfterFrames (".wav", 1000) (b); }, 1000, "claims 24000 samples" },

        { "an honest AIFF", ".aiff", [] (juce::MemoryBlock&) {}, toneFrames, nullptr },
        { "an AIFF claiming 0xFFFFFFFF frames", ".aiff",
          [=] (juce::MemoryBlock& b) { put32 (b, aiffComm (b) + 10, 0xffffffff, true); }, toneFrames, "claims 4294967295 samples" },
        { "an AIFF claiming 0x7FFFFFFF frames", ".aiff",
          [=] (juce::MemoryBlock& b) { put32 (b, aiffComm (b) + 10, 0x7fffffff, true); }, toneFrames, "claims 2147483647 samples" },
        { "an AIFF whose frame count and sound data size both lie", ".aiff",
          [=] (juce::MemoryBlock& b) { put32 (b, aiffSsnd (b) + 4, 0xffffffff, true); put32 (b, aiffComm (b) + 10, 0xffffffff, true); },
          toneFrames, "claims 4294967295 samples" },
        { "an AIFF cut after 1000 frames", ".aiff", cutAfterFrames (".aiff", 1000), 1000, "claims 24000 samples" },
        { "an AIFF cut inside a frame", ".aiff",
          cutAfterBytes (".aiff", 1000 * 4 + 3), 1000, "claims 24000 samples" },
        { "an AIFF with a FORM size of 0", ".aiff", [] (juce::MemoryBlock& b) { put32 (b, 4, 0, true); }, toneFrames, "FORM size of 0 bytes" },
        { "an AIFF cut where its samples start", ".aiff", cutAfterFrames (".aiff", 0), 0, nullptr },

        { "an honest FLAC", ".flac", [] (juce::MemoryBlock&) {}, toneFrames, nullptr },
        { "a FLAC claiming 2^36 - 1 samples", ".flac",
          [] (juce::MemoryBlock& b) { *at (b, 21) |= 0x0f; put32 (b, 22, 0xffffffff, true); }, toneFrames, "claims 68719476735 samples" },
        { "a FLAC of unknown length", ".flac",
          [] (juce::MemoryBlock& b) { *at (b, 21) &= 0xf0; put32 (b, 22, 0, true); }, toneFrames, nullptr },
        { "a FLAC cut in the middle", ".flac", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 2); }, -1, "claims 24000 samples" },
        { "a FLAC with nothing after its header", ".flac", cutAfterBytes (".flac", 0), 0, nullptr },
    };

    // Stereo and 16-bit, as the 4 bytes a frame in `cutAfterFrames` assumes.
    const auto signal = tone (2, toneFrames);

    for (const auto* extension : { ".wav", ".aiff", ".flac" })
    {
        // The honest file rendered, to hold each damaged one's render against.
        const auto honest = file (juce::String ("honest") + extension), reference = file (juce::String ("reference-") + extension + ".wav");
        const auto bytes = encode (extension, signal, 16);
        ASSERT_TRUE (honest.replaceWithData (bytes.getData(), bytes.getSize()));
        // References are rendered with the same options as the damaged files, so the samples can
        // be compared for exact equality.
        ASSERT_EQ (run ({ honest.getFullPathName(), reference.getFullPathName(), "--float", "--quiet" }).exitCode, 0);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a fresh encoding, so one case's mutation never carries over to the
        // next.
        auto bytes = encode (c.extension, signal, 16);
        c.mutate (bytes);
        const auto in = file (juce::String ("damaged") + c.extension), out = file ("out.wav");
        ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));
        // Removing any earlier output lets a refusal be told apart by the output file not
        // existing.
        out.deleteFile();

        const auto r = run ({ in.getFullPathName(), out.getFullPathName(), "--float", "--quiet" });
        // After trimming, no newline left means the whole output is at most one line.
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "at most one line: " << r.output;

        if (c.expectedFrames == 0)
        {
            EXPECT_NE (r.exitCode, 0);
            EXPECT_TRUE (r.output.contains ("no audio")) << r.output;
            EXPECT_FALSE (out.exists());
            continue;
        }

        EXPECT_EQ (r.exitCode, 0) << r.output;

        // A failed render leaves nothing worth reading; the failure is already reported above.
        if (r.exitCode != 0)
            continue;

        // Standard error is non-empty exactly when the case expects a warning.
        EXPECT_EQ (r.err.isNotEmpty(), c.warning != nullptr) << r.err;

        if (c.warning != nullptr)
        {
            EXPECT_TRUE (r.err.contains (c.warning)) << r.err;
        }

        const auto rendered = read (out);
        const auto reference = read (file (juce::String ("reference-") + c.extension + ".wav"));

        // A case of -1 (the FLAC cut in half) only has to give something shorter than the tone.
        if (c.expectedFrames > 0)
            EXPECT_EQ (rendered.getNumSamples(), c.expectedFrames);
        else
            EXPECT_TRUE (rendered.getNumSamples() > 0 && rendered.getNumSamples() < toneFrames) << rendered.getNumSamples();

        // The audio that is there, rendered as from the honest file.
        const auto compared = std::min (rendered.getNumSamples(), reference.getNumSamples());
        // Only the frames both renders hold are compared, so a cut file's shorter render is
        // checked against the start of the honest one.
        int differing = 0;

        for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
            for (int i = 0; i < compared; ++i)
                differing += rendered.getSample (ch, i) != reference.getSample (ch, i) ? 1 : 0;

        EXPECT_EQ (differing, 0);
    }
}

//==============================================================================
// Damaged copies of small valid files, made by a seeded generator: header
// bytes set at random, 32-bit header fields set to the values that break
// readers, files cut anywhere, bits flipped anywhere. Each goes through the
// reader quillon-render uses, with its checks, and every tenth through
// quillon-render itself: read or refused, never more frames than the bytes
// (or, for FLAC, the decoder) hold.
TEST_F (RenderTest, DamagedFilesAreReadOrRefusedAndNeverGiveMoreThanTheyHold)
{
    // The seeds differ in channel count and bit depth, so the per-frame size bound below is
    // checked with 4-byte and 3-byte frames.
    struct Seed { const char* extension; int channels, bitsPerSample; };
    const Seed seeds[] = { { ".wav", 2, 16 }, { ".aiff", 1, 24 }, { ".flac", 2, 16 } };
    // 100 copies per format make 300 in all. Copies 0, 10, ..., 90 are also rendered, which is 10
    // runs per format.
    constexpr int copiesPerFormat = 100, renderEvery = 10, framesPerSeed = 2400;
    // Sizes and counts at 0, 1, just below and at the signed 32-bit limit, the lowest negative
    // value and all ones.
    constexpr juce::uint32 fieldValues[] = { 0, 1, 0x7ffff000, 0x7fffffff, 0x80000000, 0xffffffff };

    // A fixed seed gives the same damaged copies on every run, so a failure can be reproduced by
    // its copy number.
    juce::Random random (5150);
    int renderedCount = 0, refusedCount = 0;

    for (const auto& seed : seeds)
    {
        const auto valid = encode (seed.extension, tone (seed.channels, framesPerSeed), seed.bitsPerSample);
        // Header damage is confined to the header and the first 16 bytes after it, where readers
        // parse fields.
        const auto headerBytes = (int) audioStart (seed.extension, valid) + 16;   // and the first samples or frame header
        auto format = formatFor (seed.extension);

        for (int copy = 0; copy < copiesPerFormat; ++copy)
        {
            auto bytes = valid;
            // Kinds 0 to 3: random header bytes, a 32-bit header field, a cut, and a bit flip.
            const auto kind = random.nextInt (4);

            if (kind == 0)
            {
                for (int n = 1 + random.nextInt (4); --n >= 0;)
                    *at (bytes, (size_t) random.nextInt (headerBytes)) = (juce::uint8) random.nextInt (256);
            }
            else if (kind == 1)
            {
                // Picking below headerBytes - 3 keeps all four written bytes inside the header
                // range. The byte order is random, so both RIFF and FORM order get hit.
                put32 (bytes, (size_t) random.nextInt (headerBytes - 3), fieldValues[random.nextInt ((int) std::size (fieldValues))],
                       random.nextBool());
            }
            else if (kind == 2)
            {
                // nextInt(size) is at most size - 1, so the file always loses at least one byte
                // and can end up empty.
                bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize()));
            }
            else
            {
                *at (bytes, (size_t) random.nextInt ((int) bytes.getSize())) ^= (juce::uint8) (1 << random.nextInt (8));
            }

            // For example, "wav copy 7 (mutation 2)".
            const auto name = juce::String (seed.extension).substring (1) + " copy " + juce::String (copy) + " (mutation "
                            + juce::String (kind) + ")";
            SCOPED_TRACE (name);
            const auto in = file (juce::String ("damaged") + seed.extension);
            ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));

            // What quillon-render accepts and how much of it, by the reader it uses.
            juce::int64 frames = 0;
            {
                // The reader lives only in this block, so it is gone before the same file is
                // handed to quillon-render below.
                InputFile input (in, *format);
                auto* reader = input.getReader();
                // A null reader gives 0 channels, which fails the check below and counts as
                // refused.
                const auto channels = reader != nullptr ? (int) (reader->numChannels & 0xffffu) : 0;

                // A file outside 1 to 2 channels or 8 kHz to 768 kHz keeps frames at 0 and is
                // expected to be refused.
                if (channels >= 1 && channels <= 2 && reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0)
                {
                    const auto warning = input.limitLengthToFile();
                    // A negative length left by a damaged header counts as no frames.
                    frames = std::max<juce::int64> (0, reader->lengthInSamples);
                    EXPECT_EQ (warning.indexOfChar ('\n'), -1) << warning;

                    // For WAV and AIFF, the whole file size divided by the frame size bounds what
                    // can be there. A 7500-byte 24-bit mono file allows at most 2500 frames. FLAC
                    // is held to what libFLAC itself decodes.
                    const auto mostFrames = juce::String (seed.extension) == ".flac"
                                              ? decodedFlacSamples (in)
                                              : (juce::int64) bytes.getSize() / (channels * (int) reader->bitsPerSample / 8);
                    ASSERT_LE (frames, mostFrames);

                    // Read as the render reads it, block by block.
                    juce::AudioBuffer<float> block (channels, 512);

                    // 2400 frames are read as four blocks of 512 and a last block of 352. The
                    // right channel is used only when there is a second one.
                    for (juce::int64 done = 0; done < frames; done += 512)
                        reader->read (&block, 0, (int) std::min<juce::int64> (512, frames - done), done, true, channels > 1);
                }
            }

            (frames > 0 ? renderedCount : refusedCount) += 1;

            // Only every tenth copy runs the program, which keeps the test's run time down.
            if (copy % renderEvery != 0)
                continue;

            const auto out = file ("out.wav");
            out.deleteFile();
            const auto r = run ({ in.getFullPathName(), out.getFullPathName(), "--os", "off", "--quiet" });
            // The process must end normally, not be killed by a signal, whatever the input.
            ASSERT_EQ (r.signal, 0) << r.output;
            EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "at most one line: " << r.output;

            if (frames > 0)
            {
                EXPECT_EQ (r.exitCode, 0) << r.output;
                // The render holds exactly the frames the reader accepted, neither padded nor cut
                // short.
                EXPECT_EQ (read (out).getNumSamples(), frames);
            }
            else
            {
                EXPECT_NE (r.exitCode, 0);
                EXPECT_FALSE (out.exists());
            }
        }
    }

    // The damage is varied enough to exercise both outcomes.
    EXPECT_GT (renderedCount, 50);
    // Of the 300 copies, more than 50 must render and more than 20 must be refused.
    EXPECT_GT (refusedCount, 20);
}
