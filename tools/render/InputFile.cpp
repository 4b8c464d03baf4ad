#include "InputFile.h"

// Remembers where the reader last moved to: a WAV reader's first read moves
// to the start of its data chunk, which is how the real length is found
// without parsing the header a second time.
class InputFile::SeekRecordingStream final : public juce::InputStream
{
public:
    explicit SeekRecordingStream (std::unique_ptr<juce::InputStream> sourceToUse)
        : source (std::move (sourceToUse)) {}

    juce::int64 getTotalLength() override          { return source->getTotalLength(); }
    bool isExhausted() override                    { return source->isExhausted(); }
    int read (void* destination, int numBytes) override { return source->read (destination, numBytes); }
    juce::int64 getPosition() override             { return source->getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        lastPosition = newPosition;
        return source->setPosition (newPosition);
    }

    juce::int64 lastPosition = -1;

private:
    std::unique_ptr<juce::InputStream> source;
};

InputFile::InputFile (const juce::File& file, juce::AudioFormat& format)
    : isWav (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
{
    auto fileStream = file.createInputStream();

    if (fileStream == nullptr)
        return;

    opened = true;
    auto recording = std::make_unique<SeekRecordingStream> (std::move (fileStream));
    stream = recording.get();
    reader.reset (format.createReaderFor (recording.release(), true));

    if (reader == nullptr)
        stream = nullptr;
}

juce::int64 InputFile::limitLengthToFile()
{
    jassert (reader != nullptr && reader->numChannels >= 1 && reader->numChannels <= 2);

    const auto claimed = reader->lengthInSamples;

    if (! isWav || claimed <= 0)
        return claimed;

    int sample = 0;
    int* channels[] = { &sample };
    stream->lastPosition = -1;
    reader->read (channels, 1, 0, 1, false);

    const auto dataStart = stream->lastPosition;
    const auto bytesPerFrame = (juce::int64) (reader->numChannels * reader->bitsPerSample / 8);

    if (dataStart >= 0 && bytesPerFrame > 0)
        reader->lengthInSamples = juce::jlimit<juce::int64> (0, claimed, (stream->getTotalLength() - dataStart) / bytesPerFrame);

    return claimed;
}
