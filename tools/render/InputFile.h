#pragma once

#include <JuceHeader.h>

#include <optional>

// An audio file opened for reading whose length is cut to the audio the file
// really holds. JUCE's readers take the length from the header and read
// silence past the end of the file, and headers lie: WAV files written to a
// pipe (a placeholder of 0x7FFFF000 or 0xFFFFFFFF bytes), cut-off files, and
// damaged ones, such as a FLAC header claiming billions of samples or an AIFF
// frame count of 0xFFFFFFFF. A WAV or AIFF file whose outer size field is too
// short to reach its audio is read as far as the file goes.
class InputFile
{
public:
    InputFile (const juce::File& file, juce::AudioFormat& format);

    bool wasOpened() const noexcept { return opened; }

    // Null when the file cannot be opened or the format cannot read it, or
    // when it stores samples in a way the reader would not read correctly.
    juce::AudioFormatReader* getReader() const noexcept { return reader.get(); }

    // Cuts the reader's length to the whole frames the file holds: a WAV file
    // from its data chunk to the end of the file, an AIFF file within its
    // sound-data chunk and the file, a FLAC file up to where its decoder
    // reaches the end of the stream. Returns a warning in one line when the
    // header claims more or was mended, empty otherwise. Call it once, when
    // the channel count is known to be one or two.
    juce::String limitLengthToFile();

private:
    enum class Kind { wav, aiff, flac };

    class HeaderStream;

    struct Patch
    {
        juce::int64 position = 0;
        juce::uint8 bytes[8] = {};
        int numBytes = 0;
    };

    // Where an AIFF file's samples lie and how many its COMM chunk claims.
    struct AiffLayout
    {
        bool hasSound = false;
        juce::int64 dataStart = 0, dataEnd = 0;
        juce::uint32 claimedFrames = 0;
    };

    void open (const Patch* patch);
    void openMendingOuterSize();
    void openFlac();
    bool hasSupportedBitDepth() const;
    AiffLayout findAiffLayout();

    // Each cuts the reader's length and returns the length the header claims.
    juce::int64 limitWav();
    juce::int64 limitAiff();
    juce::int64 limitFlac();

    const juce::File file;
    juce::AudioFormat& format;
    const Kind kind;
    juce::int64 fileBytes = 0;

    HeaderStream* stream = nullptr;   // owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool opened = false;

    // The RIFF or FORM size the header gave when it had to be mended, and
    // a FLAC header's claimed length (0: unknown).
    std::optional<juce::uint32> wrongOuterSize;
    juce::uint64 flacClaimedSamples = 0;
};
