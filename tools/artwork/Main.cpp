// quillon-artwork: draws every picture of the editor and writes them as PNG files
// named temp_binary_data_N.png, N being the resource number the editor uses.
//
//   quillon-artwork --font FILE [--output DIR] [--contact-sheet FILE] [--preview FILE]
//   quillon-artwork --icons DIR --icon-sizes 16,32,...
//
// --font          TrueType file used for all printed text (the embedded preset font)
// --output        folder for the resource pictures
// --contact-sheet one picture with frames 0, 64, 128 of every strip and both halves
//                 of every two-state picture, for judging the artwork at a glance
// --preview       the whole editor as it looks at scale 1.0 with typical settings
// --icons         folder for the application icon, one icon-N.png per size N
// --icon-sizes    the sizes in pixels, separated by commas

#include "Artwork.h"

#include <iostream>
#include <map>

namespace
{
    using Artwork::PresetIcon;

    // Returns every resource picture keyed by resource number; the map keeps them in ascending
    // order, which is the order the files, size checks and contact-sheet rows follow.
    std::map<int, juce::Image> drawAll (const Drawing::Typesetter& type)
    {
        std::map<int, juce::Image> pictures;

        // Several knobs can share one strip resource; only the first knob using it draws the
        // strip.
        for (const auto& knob : Dials::knobs())
            if (pictures.count (knob.strip.resource) == 0)
                pictures[knob.strip.resource] = Artwork::knobStrip (knob);

        // These assignments overwrite whatever already sits at the same resource number, including
        // a knob strip.
        pictures[Layout::meterStrip.resource]            = Artwork::meterStrip();
        pictures[Layout::backgroundPicture.resource]     = Artwork::background (type);
        pictures[Layout::attackPicture.resource]         = Artwork::attackSwitch();
        pictures[Layout::powerPicture.resource]          = Artwork::powerSwitch();
        pictures[Layout::phasePicture.resource]          = Artwork::phaseSwitch();
        pictures[Layout::typeAPicture.resource]          = Artwork::typeSwitch (Layout::typeAPicture, 1, type);
        pictures[Layout::typeBPicture.resource]          = Artwork::typeSwitch (Layout::typeBPicture, 2, type);
        pictures[Layout::typeCPicture.resource]          = Artwork::typeSwitch (Layout::typeCPicture, 3, type);
        pictures[Layout::typeDPicture.resource]          = Artwork::typeSwitch (Layout::typeDPicture, 4, type);
        pictures[Layout::previousPresetPicture.resource] = Artwork::presetButton (PresetIcon::previous);
        pictures[Layout::nextPresetPicture.resource]     = Artwork::presetButton (PresetIcon::next);
        pictures[Layout::savePresetPicture.resource]     = Artwork::presetButton (PresetIcon::save);
        pictures[Layout::deletePresetPicture.resource]   = Artwork::presetButton (PresetIcon::remove);

        return pictures;
    }

    // Leaves a file alone when it already holds these bytes, so the build does not
    // re-embed and recompile pictures that did not change.
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        juce::MemoryOutputStream encoded;
        juce::PNGImageFormat png;

        // Encoding into memory first lets the result be compared byte for byte with the file on
        // disk.
        if (! png.writeImageToStream (image, encoded))
            return false;

        juce::MemoryBlock existing;

        // If the existing file cannot be read, this falls through and rewrites it.
        if (file.existsAsFile() && file.loadFileAsData (existing) && existing == encoded.getMemoryBlock())
            return true;

        // The parent folder is created on demand, so output folders need not exist beforehand;
        // failure of either step reports false.
        return file.getParentDirectory().createDirectory()
            && file.replaceWithData (encoded.getData(), encoded.getDataSize());
    }

    // Linear search of Layout::allPictures; an unknown resource asserts in debug builds and
    // otherwise yields the background's facts, so later size checks compare against the
    // background.
    const Layout::Picture& pictureFacts (int resource)
    {
        for (const auto& p : Layout::allPictures)
            if (p.resource == resource)
                return p;

        jassertfalse;
        return Layout::backgroundPicture;
    }

    //==============================================================================
    juce::String roleOf (int resource)
    {
        juce::StringArray users;

        // Generic lambda so the same search runs over the three placement tables, whose element
        // types differ.
        auto collect = [&] (const auto& table)
        {
            for (const auto& placement : table)
                if (placement.picture.resource == resource)
                    users.add (placement.componentName);
        };

        collect (Layout::knobs);
        collect (Layout::switches);
        collect (Layout::presetButtons);

        if (resource == Layout::meterStrip.resource)
            users.add ("gain-reduction meter");

        // Comma-separated component names, or an empty string when nothing places the picture, as
        // for the background.
        return users.joinIntoString (", ");
    }

    juce::Image contactSheet (const std::map<int, juce::Image>& pictures, const Drawing::Typesetter& type)
    {
        struct Row
        {
            juce::String title;
            std::vector<std::pair<juce::String, juce::Image>> cells;
            int scale;
        };

        std::vector<Row> rows;

        for (const auto& [resource, picture] : pictures)
        {
            const auto& facts = pictureFacts (resource);

            // Single-frame pictures such as the background are left off the sheet.
            if (facts.frameCount == 1)
                continue;

            // Small pictures are enlarged (by whole pixels) so their detail can be judged.
            Row row { "temp_binary_data_" + juce::String (resource) + "   " + roleOf (resource), {},
                      facts.frameHeight < 30 ? 4 : (facts.frameHeight < 70 ? 2 : 1) };

            // Film strips show their first, a middle and their last frame; any other multi-frame
            // picture is shown as two states using frames 0 and 1 only.
            if (facts.frameCount == Layout::filmStripFrameCount)
            {
                for (auto frame : { 0, 64, Dials::lastFrame })
                    row.cells.push_back ({ "frame " + juce::String (frame), Artwork::frameOf (picture, facts.frameHeight, frame) });
            }
            else
            {
                row.cells.push_back ({ "off / released", Artwork::frameOf (picture, facts.frameHeight, 0) });
                row.cells.push_back ({ "on / pressed", Artwork::frameOf (picture, facts.frameHeight, 1) });
            }

            rows.push_back (row);
        }

        // Layout in sheet pixels: outer margin, gap between cells and rows, and bands reserved
        // above each row for the title and below it for captions.
        const auto margin = 16, gap = 12, titleHeight = 16, captionHeight = 13;
        std::vector<int> widths, heights;

        for (const auto& row : rows)
        {
            int width = 0, height = 0;

            for (const auto& cell : row.cells)
            {
                // Each cell adds its enlarged width plus a gap; a 40-pixel frame at scale 2 with
                // three cells gives 3 × (80 + 12) = 276.
                width += cell.second.getWidth() * row.scale + gap;
                height = juce::jmax (height, cell.second.getHeight() * row.scale);
            }

            // A minimum width of 260 keeps room for the title even when the cells are narrow.
            widths.push_back (juce::jmax (width, 260));
            heights.push_back (titleHeight + height + captionHeight + gap);
        }

        // Two columns, split where the heights balance.
        int total = 0;

        for (auto h : heights)
            total += h;

        size_t split = 0;

        // Rows go to the left column while the running height plus half the next row stays under
        // half the total; four rows of 100 give a total of 400 and stop at split 2, two rows per
        // column.
        for (int acc = 0; split < rows.size() && acc + heights[split] / 2 < total / 2; ++split)
            acc += heights[split];

        int columnWidth[2] = {}, columnHeight[2] = {};

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto column = i < split ? 0 : 1;
            columnWidth[column] = juce::jmax (columnWidth[column], widths[i]);
            columnHeight[column] += heights[i];
        }

        // Three margins across: left, between the columns, and right.
        juce::Image sheet (juce::Image::ARGB, margin * 3 + columnWidth[0] + columnWidth[1],
                           margin * 2 + juce::jmax (columnHeight[0], columnHeight[1]), true);
        juce::Graphics g (sheet);
        g.fillAll (Drawing::Palette::plate);
        // Low-quality resampling keeps the whole-number enlargements blocky, so each source pixel
        // stays visible as a square.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

        int y[2] = { margin, margin };

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto column = i < split ? 0 : 1;
            // Column 1 starts one margin past the widest row of column 0.
            const auto left = margin + column * (columnWidth[0] + margin);
            auto x = left;
            const auto top = y[column];
            const auto& row = rows[i];

            const auto titleWidth = type.boundsAt (row.title, {}, 7.5f).getWidth();
            // The print position is moved right by half the measured width so the title starts at
            // the column's left edge.
            type.printAt (g, row.title, { (float) left + titleWidth * 0.5f, (float) top + 6.0f }, 7.5f, Drawing::Palette::ink, 0.0f, false);

            for (const auto& [caption, image] : row.cells)
            {
                const auto w = image.getWidth() * row.scale, h = image.getHeight() * row.scale;
                const auto imageTop = top + titleHeight;

                // A faint frame one pixel outside the image shows the picture's full extent even
                // where it is transparent.
                g.setColour (juce::Colours::white.withAlpha (0.10f));
                g.drawRect (juce::Rectangle<int> (x, imageTop, w, h).expanded (1));
                g.setOpacity (1.0f);
                // The source rectangle is the whole image and the destination is scaled by the
                // row's factor.
                g.drawImage (image, x, imageTop, w, h, 0, 0, image.getWidth(), image.getHeight());
                type.printAt (g, caption, { (float) x + (float) w * 0.5f, (float) (imageTop + h) + 7.5f },
                              6.0f, Drawing::Palette::inkDim, 0.0f, false);
                x += w + gap;
            }

            y[column] += heights[i];
        }

        return sheet;
    }

    //==============================================================================
    // The editor at scale 1.0: the background with every control's picture placed the
    // way the editor places it, at typical settings.
    juce::Image preview (const std::map<int, juce::Image>& pictures, const Drawing::Typesetter& type)
    {
        // Copying keeps the background stored in the map unchanged; at() throws if the background
        // is absent.
        auto canvas = pictures.at (Layout::backgroundPicture.resource).createCopy();
        juce::Graphics g (canvas);

        // The source rectangle picks frame n at row n × frameHeight of the strip and stretches it
        // into the control's bounds.
        auto place = [&] (const Layout::Picture& facts, Layout::Rect bounds, int frame)
        {
            const auto& picture = pictures.at (facts.resource);
            g.setOpacity (1.0f);
            g.drawImage (picture, bounds.x, bounds.y, bounds.width, bounds.height,
                         0, frame * facts.frameHeight, facts.frameWidth, facts.frameHeight);
        };

        // One setting per knob, used in the order Dials::knobs() returns the knobs.
        const double settings[] = { 3.0, 12.0, 60.0, 16000.0, 40.0, 12000.0, 80.0, -10.0 };
        size_t index = 0;

        for (const auto& knob : Dials::knobs())
            place (knob.strip, knob.bounds, Dials::frameOf (knob, settings[index++]));

        // The meter shows 3 dB of reduction: the needle position, a proportion, times the last
        // frame is rounded to a frame, so 0.5 with a last frame of 100 would give frame 50.
        const auto meterFrame = juce::roundToInt (Dials::meterPositionForReduction (3.0) * Dials::lastFrame);
        place (Layout::meterStrip, Layout::gainReductionMeter, meterFrame);

        // True selects frame 1, the on picture; the comment gives the order of Layout::switches.
        const bool states[] = { true, true, false, false, true, false, false };   // Attack, Power, Phase, Type I..IV
        index = 0;

        for (const auto& s : Layout::switches)
            place (s.picture, s.bounds, states[index++] ? 1 : 0);

        // Preset buttons are drawn released, into the rectangle presetButtonPicture derives from
        // the button's bounds.
        for (const auto& b : Layout::presetButtons)
            place (b.picture, Layout::presetButtonPicture (b.bounds), 0);

        // Stand-ins for the text the combo boxes draw in the preset font.
        const auto text = juce::Colours::antiquewhite;
        g.setColour (text);
        g.setFont (type.font (20.0f));
        // The text area starts 5 pixels in and is 30 pixels narrower than the box.
        g.drawText ("No Preset Selected", juce::Rectangle<int> (Layout::presetBox.x + 5, Layout::presetBox.y,
                                                                Layout::presetBox.width - 30, Layout::presetBox.height),
                    juce::Justification::centredLeft);
        g.drawText ("2x", juce::Rectangle<int> (Layout::oversamplingBox.x + 5, Layout::oversamplingBox.y,
                                                Layout::oversamplingBox.width - 30, Layout::oversamplingBox.height),
                    juce::Justification::centredLeft);
        return canvas;
    }

    int fail (const juce::String& message)
    {
        // Every error goes to standard error with the tool's name, and the returned 1 becomes the
        // exit status.
        std::cerr << "quillon-artwork: " << message << std::endl;
        return 1;
    }

    // The icon needs no font: it carries no text, which would be unreadable at 16 pixels.
    int writeIcons (const juce::File& folder, const juce::String& sizeList)
    {
        // Splits on commas with no quote characters; an empty or missing list yields no sizes.
        const auto sizes = juce::StringArray::fromTokens (sizeList, ",", {});

        if (sizes.isEmpty())
            return fail ("--icons needs --icon-sizes, e.g. 16,32,48");

        for (const auto& text : sizes)
        {
            // Sizes are handled one at a time, so icons for earlier valid sizes are already
            // written when a later one fails.
            const auto size = text.trim().getIntValue();

            // The digit check rejects text such as "-32" or "32px", which getIntValue would still
            // read a number from; only 16 to 1024 pass.
            if (! text.trim().containsOnly ("0123456789") || size < 16 || size > 1024)
                return fail ("not an icon size from 16 to 1024: " + text);

            if (! writePng (Artwork::appIcon (size), folder.getChildFile ("icon-" + juce::String (size) + ".png")))
                return fail ("cannot write into " + folder.getFullPathName());
        }

        return 0;
    }

    int run (const juce::StringArray& args)
    {
        // The value is the argument right after the flag; a missing flag or one given last yields
        // an empty string.
        auto option = [&args] (const char* name) -> juce::String
        {
            const auto i = args.indexOf (name);
            return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String();
        };

        const auto cwd = juce::File::getCurrentWorkingDirectory();

        // --icons takes over the whole run: the font and picture options are not looked at.
        if (args.contains ("--icons"))
        {
            const auto iconPath = option ("--icons");
            return iconPath.isEmpty() ? fail ("--icons needs a folder")
                                      : writeIcons (cwd.getChildFile (iconPath), option ("--icon-sizes"));
        }

        const auto fontPath = option ("--font");
        const auto outputPath = option ("--output");
        const auto sheetPath = option ("--contact-sheet");
        const auto previewPath = option ("--preview");

        // The font is required whenever any picture output is requested, and at least one of the
        // three outputs must be named.
        if (fontPath.isEmpty() || (outputPath.isEmpty() && sheetPath.isEmpty() && previewPath.isEmpty()))
            return fail ("usage: quillon-artwork --font FILE [--output DIR] [--contact-sheet FILE] [--preview FILE]"
                         " | --icons DIR --icon-sizes 16,32,...");

        juce::MemoryBlock fontData;

        // Paths are taken relative to the working directory; an empty file counts as unreadable.
        if (! cwd.getChildFile (fontPath).loadFileAsData (fontData) || fontData.isEmpty())
            return fail ("cannot read the font " + fontPath);

        Drawing::Typesetter type { juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize()) };

        // A null typeface means the bytes could not be read as a font.
        if (type.typeface == nullptr)
            return fail ("not a usable font: " + fontPath);

        // Drawn once and shared by the resource files, the contact sheet and the preview.
        const auto pictures = drawAll (type);

        if (outputPath.isNotEmpty())
        {
            const auto folder = cwd.getChildFile (outputPath);

            for (const auto& [resource, picture] : pictures)
            {
                const auto& facts = pictureFacts (resource);

                // Each picture must match the size the layout gives its resource; the first
                // mismatch stops the run, after the pictures with lower numbers have already been
                // written.
                if (picture.getWidth() != facts.getWidth() || picture.getHeight() != facts.getHeight())
                    return fail ("temp_binary_data_" + juce::String (resource) + " came out in the wrong size");

                if (! writePng (picture, folder.getChildFile ("temp_binary_data_" + juce::String (resource) + ".png")))
                    return fail ("cannot write into " + folder.getFullPathName());
            }
        }

        // Short-circuiting means the sheet is only drawn when a path was given.
        if (sheetPath.isNotEmpty() && ! writePng (contactSheet (pictures, type), cwd.getChildFile (sheetPath)))
            return fail ("cannot write " + sheetPath);

        if (previewPath.isNotEmpty() && ! writePng (preview (pictures, type), cwd.getChildFile (previewPath)))
            return fail ("cannot write " + previewPath);

        return 0;
    }
}

int main (int argc, char* argv[])
{
    // Fonts and images need JUCE's singletons; no window is ever opened.
    juce::ScopedJuceInitialiser_GUI juce;

    // argv[0], the program's own name, is skipped, so args holds only the options.
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
