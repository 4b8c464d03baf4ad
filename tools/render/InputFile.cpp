#include "InputFile.h"

#include <cstring>

// The file as the reader sees it: a few header bytes can be replaced (a size
// field that has to be mended), and the last position the reader moved to is
// kept: a reader's first read moves to the start of its audio data, which is
// how that start is found without trusting a second parser.
class InputFile::HeaderStream final : public juce::InputStream
{
public:
    HeaderStream (std::unique_ptr<juce::InputStream> sourceToUse, const Patch* patchToApply)
        : source (std::move (sourceToUse))
    {
        if (patchToApply != nullptr)
            patch = *patchToApply;
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override           { return source->isExhausted(); }
    juce::int64 getPosition() override    { return source->getPosition(); }

    int read (void* destination, int numBytes) override
    {
        if (numBytes <= 0)
            return 0;

        const auto start = source->getPosition();
        const auto numRead = source->read (destination, numBytes);

        for (int i = 0; i < patch.numBytes; ++i)
        {
            const auto at = patch.position + i - start;

            if (at >= 0 && at < numRead)
                static_cast<juce::uint8*> (destination)[at] = patch.bytes[i];
        }

        return numRead;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        lastPosition = newPosition;
        return source->setPosition (newPosition);
    }

    // Up to `numBytes` from `position` into `destination`, zeros past the
    // end of the file (as the readers see it); false when nothing was there.
    bool readAt (juce::int64 position, void* destination, int numBytes)
    {
        std::memset (destination, 0, (size_t) numBytes);
        return position >= 0 && setPosition (position) && read (destination, numBytes) > 0;
    }

    juce::int64 lastPosition = -1;

private:
    std::unique_ptr<juce::InputStream> source;
    Patch patch;
};

namespace
{
bool isChunk (const juce::uint8* bytes, const char* name)
{
    return std::memcmp (bytes, name, 4) == 0;
}
} // namespace

//==============================================================================
InputFile::InputFile (const juce::File& fileToRead, juce::AudioFormat& formatToUse)
    : file (fileToRead), format (formatToUse),
      kind (dynamic_cast<juce::WavAudioFormat*> (&formatToUse) != nullptr    ? Kind::wav
            : dynamic_cast<juce::AiffAudioFormat*> (&formatToUse) != nullptr ? Kind::aiff
                                                                              : Kind::flac)
{
    if (kind == Kind::flac)
        openFlac();
    else
        openMendingOuterSize();

    if (reader != nullptr && ! hasSupportedBitDepth())
    {
        reader.reset();
        stream = nullptr;
    }
}

void InputFile::open (const Patch* patch)
{
    reader.reset();
    stream = nullptr;

    auto fileStream = file.createInputStream();

    if (fileStream == nullptr)
        return;

    opened = true;
    fileBytes = fileStream->getTotalLength();
    auto headerStream = std::make_unique<HeaderStream> (std::move (fileStream), patch);
    stream = headerStream.get();
    reader.reset (format.createReaderFor (headerStream.release(), true));

    if (reader == nullptr)
        stream = nullptr;
}

// A RIFF or FORM size too short to reach the audio hides it from JUCE's
// readers, though the chunks are intact and other tools read them: such a
// file is opened again with the size mended to the file's.
void InputFile::openMendingOuterSize()
{
    open (nullptr);

    const auto holdsAudio = [this]
    {
        return reader != nullptr && (kind == Kind::wav ? reader->lengthInSamples > 0 : findAiffLayout().hasSound);
    };

    if (! opened || holdsAudio())
        return;

    juce::uint8 head[8];
    const auto headStream = file.createInputStream();

    if (headStream == nullptr || headStream->read (head, 8) != 8
        || ! isChunk (head, kind == Kind::wav ? "RIFF" : "FORM"))
        return;

    const auto size = kind == Kind::wav ? juce::ByteOrder::littleEndianInt (head + 4) : juce::ByteOrder::bigEndianInt (head + 4);

    if ((juce::int64) size + 8 >= fileBytes)
        return;

    // JUCE's AIFF reader takes the FORM size as signed.
    const auto mended = (juce::uint32) std::min<juce::int64> (fileBytes - 8, kind == Kind::wav ? 0xffffffff : 0x7fffffff);
    Patch patch;
    patch.position = 4;
    patch.numBytes = 4;

    for (int i = 0; i < 4; ++i)
        patch.bytes[i] = (juce::uint8) (mended >> (kind == Kind::wav ? 8 * i : 24 - 8 * i));

    open (&patch);

    if (holdsAudio())
        wrongOuterSize = size;
    else
        open (nullptr);
}

// libFLAC stops at the end of the stream; JUCE's reader instead reads
// silence up to the header's length. With the header's total set to 0
// ("unknown") JUCE counts the samples by decoding the file once, and that
// count is what the file holds.
void InputFile::openFlac()
{
    const auto headStream = file.createInputStream();

    if (headStream == nullptr)
        return;

    opened = true;

    // libFLAC skips an ID3v2 tag before the stream.
    juce::uint8 tag[10] = {};
    juce::int64 start = 0;

    if (headStream->read (tag, 10) == 10 && std::memcmp (tag, "ID3", 3) == 0)
        start = 10 + ((juce::int64) (tag[6] & 0x7f) << 21 | (tag[7] & 0x7f) << 14 | (tag[8] & 0x7f) << 7 | (tag[9] & 0x7f))
              + ((tag[5] & 0x10) != 0 ? 10 : 0);

    // "fLaC", then the first metadata block: it must be the 34-byte STREAMINFO.
    juce::uint8 head[26] = {};

    if (! headStream->setPosition (start) || headStream->read (head, 26) != 26
        || ! isChunk (head, "fLaC") || (head[4] & 0x7f) != 0 || head[5] != 0 || head[6] != 0 || head[7] != 34)
        return;

    // STREAMINFO bytes 10 to 17: rate (20 bits), channels (3), bits (5),
    // total samples (36).
    juce::uint64 packed = 0;

    for (int i = 18; i < 26; ++i)
        packed = (packed << 8) | head[i];

    flacClaimedSamples = packed & 0xfffffffffull;

    Patch patch;
    patch.position = start + 21;
    patch.numBytes = 5;
    patch.bytes[0] = (juce::uint8) (head[21] & 0xf0);
    open (&patch);
}

bool InputFile::hasSupportedBitDepth() const
{
    // JUCE's WAV and AIFF readers copy 8, 16, 24 and 32-bit samples and leave
    // any other depth unread (and can loop forever on a frame of over 5760 bytes).
    return kind == Kind::flac
        || reader->bitsPerSample == 8 || reader->bitsPerSample == 16
        || reader->bitsPerSample == 24 || reader->bitsPerSample == 32;
}

//==============================================================================
// Walks the chunks as JUCE's reader does (the same bounds, the same reasons
// to stop), so that both agree on which COMM and SSND chunks count.
InputFile::AiffLayout InputFile::findAiffLayout()
{
    AiffLayout layout;
    juce::uint8 head[12];

    if (stream == nullptr || ! stream->readAt (0, head, 12) || ! isChunk (head, "FORM"))
        return layout;

    const auto end = 8 + (juce::int64) (juce::int32) juce::ByteOrder::bigEndianInt (head + 4);
    bool hasVersion = false, hasType = false, hasData = false;

    for (juce::int64 position = 12; position < end && position + 8 <= fileBytes;)
    {
        // Type, size, and up to 30 bytes of content: the most examined here.
        juce::uint8 chunk[38];
        stream->readAt (position, chunk, (int) sizeof (chunk));
        const auto size = juce::ByteOrder::bigEndianInt (chunk + 4);
        const auto chunkEnd = position + 8 + (juce::int64) size;
        const auto* content = chunk + 8;

        if (isChunk (chunk, "FVER"))
        {
            hasVersion = true;
            const auto version = juce::ByteOrder::bigEndianInt (content);

            if (version != 0 && version != 0xa2805140)
                break;
        }
        else if (isChunk (chunk, "COMM"))
        {
            hasType = true;
            layout.claimedFrames = juce::ByteOrder::bigEndianInt (content + 2);

            // The sample rate's exponent as JUCE's reader checks it.
            const auto* rate = content + 8;

            if ((rate[0] & 0x80) != 0 || rate[0] <= 0x3f || rate[0] > 0x40 || (rate[0] == 0x40 && rate[1] > 0x1c))
                break;

            if (size > 18 && ! isChunk (content + 18, "NONE") && ! isChunk (content + 18, "twos")
                && ! isChunk (content + 18, "sowt") && ! isChunk (content + 18, "fl32") && ! isChunk (content + 18, "FL32"))
                break;
        }
        else if (isChunk (chunk, "SSND"))
        {
            hasData = true;
            const auto offset = (juce::int32) juce::ByteOrder::bigEndianInt (content);

            // Samples inside the chunk only: a negative offset would point into the header.
            layout.hasSound = offset >= 0;
            layout.dataStart = position + 16 + offset;
            layout.dataEnd = chunkEnd;
        }
        else if (! isChunk (chunk, "MARK") && ! isChunk (chunk, "COMT") && ! isChunk (chunk, "INST")
                 && ! isChunk (chunk, "basc") && ! isChunk (chunk, "cate")
                 && ((hasVersion && hasType && hasData) || position + 8 >= fileBytes))
        {
            break;
        }

        position = chunkEnd + (chunkEnd & 1);
    }

    return layout;
}

//==============================================================================
juce::String InputFile::limitLengthToFile()
{
    jassert (reader != nullptr && reader->numChannels >= 1 && reader->numChannels <= 2);

    const auto claimed = kind == Kind::wav ? limitWav() : (kind == Kind::aiff ? limitAiff() : limitFlac());
    const auto length = reader->lengthInSamples;
    const auto rate = reader->sampleRate;
    const auto seconds = " (" + juce::String ((double) length / rate, 2) + " s)";
    const auto held = juce::String (length) + seconds;
    juce::String warning;

    if (wrongOuterSize.has_value())
        warning << "the header of " << file.getFileName() << " gives a " << (kind == Kind::wav ? "RIFF" : "FORM")
                << " size of " << juce::String (*wrongOuterSize) << " bytes for a file of " << juce::String (fileBytes)
                << " bytes" << (claimed > length ? " and claims " + juce::String (claimed) + " samples; the file holds "
                                                       + held + ": rendering those"
                                                 : ": rendering the " + juce::String (length) + " samples" + seconds
                                                       + " it holds");
    else if (claimed > length)
        warning << "the header of " << file.getFileName() << " claims " << juce::String (claimed)
                << " samples, the file holds " << held << ": rendering those";

    return warning;
}

// The data chunk to the end of the file.
juce::int64 InputFile::limitWav()
{
    const auto claimed = reader->lengthInSamples;

    if (claimed <= 0)
        return claimed;

    int sample = 0;
    int* channels[] = { &sample };
    stream->lastPosition = -1;
    reader->read (channels, 1, 0, 1, false);

    const auto dataStart = stream->lastPosition;
    const auto bytesPerFrame = (juce::int64) (reader->numChannels * reader->bitsPerSample / 8);

    if (dataStart >= 0 && bytesPerFrame > 0)
        reader->lengthInSamples = juce::jlimit<juce::int64> (0, claimed, (fileBytes - dataStart) / bytesPerFrame);

    return claimed;
}

// The COMM chunk's frames, as many as the SSND chunk and the file hold.
juce::int64 InputFile::limitAiff()
{
    const auto layout = findAiffLayout();
    const auto claimed = (juce::int64) layout.claimedFrames;
    const auto bytesPerFrame = (juce::int64) (reader->numChannels * reader->bitsPerSample / 8);
    juce::int64 frames = 0;

    if (layout.hasSound && bytesPerFrame > 0 && layout.dataStart <= fileBytes)
    {
        // The reader's first read moves to where it takes the samples from:
        // it must be this chunk's.
        int sample = 0;
        int* channels[] = { &sample };
        reader->lengthInSamples = 1;
        stream->lastPosition = -1;
        reader->read (channels, 1, 0, 1, false);

        if (stream->lastPosition == layout.dataStart)
            frames = (std::min (layout.dataEnd, fileBytes) - layout.dataStart) / bytesPerFrame;
    }

    reader->lengthInSamples = juce::jlimit<juce::int64> (0, claimed, frames);
    return claimed;
}

// The samples decoded to the end of the stream, at most the header's total.
juce::int64 InputFile::limitFlac()
{
    const auto decoded = reader->lengthInSamples;
    const auto claimed = (juce::int64) flacClaimedSamples;

    if (claimed > 0)
        reader->lengthInSamples = std::min (claimed, decoded);

    return claimed;
}
