// The plug-in window on an X display of its own (Xvfb): size and stored scale, the
// page's layout and knobs, the right-click menu and the about window.

#include "Listener.h"
#include "MessagePump.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ProcessorProbe.h"
#include "ScopedEnvironmentVariable.h"
#include "SilentListener.h"
#include "TestHome.h"
#include "WrappedPluginEditor.h"
#include "XDisplay.h"
#include "zel_about_us.h"
#include "zel_look_and_feel_slider.h"
#include "zel_settings.h"
#include "zel_web_address.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
// Keeps the window's scale in a per-user settings file: under /var when the effective user id is 0
// (root), otherwise under the home folder. SetUp and TearDown delete its parent folder, so every
// EditorTest starts with no stored scale.
juce::File scaleSettingsFile()
{
    const auto folder = geteuid() == 0 ? juce::File ("/var") : juce::File ("~");
    return folder.getChildFile (".Nebelgrund").getChildFile ("Nebelgrund.settings");
}

// Opens the file with the same storage options the editor uses, so both agree on its format.
// Returns -1.0 when no "scaleFactor" key exists, and no stored scale in these tests equals that
// value.
double storedScale()
{
    juce::PropertiesFile file (scaleSettingsFile(), WrappedPluginEditor::scaleStorageOptions());
    return file.getDoubleValue ("scaleFactor", -1.0);
}

// Saves at once so that the next editor opened reads the value. A failed ASSERT here only leaves
// this helper; the calling test keeps running.
void storeScale (double scale)
{
    juce::PropertiesFile file (scaleSettingsFile(), WrappedPluginEditor::scaleStorageOptions());
    file.setValue ("scaleFactor", scale);
    ASSERT_TRUE (file.save());
}

// The pointer, with the framework's messages handled after each of its events.
XTestPointer editorPointer()
{
    // Handles the framework's messages after each press, release and move, so the window reacts to
    // one event before the next one arrives. The quick-click test builds a pointer that does no
    // pumping, to see how the window behaves without it.
    return XTestPointer ([] { pumpMessages (150); });
}

// Scans every top-level desktop component, not the editor's children. File dialogs and about
// windows live there on their own. Results come back in desktop order, so back() is the one added
// last.
template <typename ComponentType>
std::vector<ComponentType*> desktopWindowsOfType()
{
    std::vector<ComponentType*> found;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<ComponentType*> (desktop.getComponent (i)))
            found.push_back (window);

    return found;
}

// Finds the popup menu by its window name "menu" and counts it only while it is showing, so a menu
// window that is closing no longer counts. Returns nullptr when no menu is open.
juce::Component* openPopupMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window->getName() == "menu" && window->isShowing())
            return window;

    return nullptr;
}

// At most 2 s.
template <typename Predicate>
bool pumpUntil (Predicate done)
{
    // Returns false if done never holds within the bound. Callers turn that into a failed ASSERT
    // or EXPECT, so a broken test stops instead of waiting forever.
    return pumpMessagesUntil (done, 200);
}

// The list is collected before any window closes, so deleting windows does not shift the desktop
// indices the loop would otherwise be walking.
void closeAllAboutWindows()
{
    for (auto* window : desktopWindowsOfType<AboutUs>())
        window->closeButtonPressed();
}

// Each test gets its own X display, a private home folder and a fresh processor. The editor is
// created from that processor and must be destroyed before it.
class EditorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
        // Deleted before the processor exists, so neither the processor nor the first editor can
        // pick up a scale left behind by an earlier test.
        scaleSettingsFile().getParentDirectory().deleteRecursively();
        processor = makeProcessor();
    }

    void TearDown() override
    {
        // Menus and about windows are closed, and their messages handled, while the editor and
        // processor still exist, so nothing that is closing refers to an object already destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        closeAllAboutWindows();
        pumpMessages (20);
        // The editor goes first: the processor's buttons, labels and meter are children of its
        // page. Closing the editor also writes the scale file, which is why the folder is deleted
        // again afterwards.
        editor.reset();
        processor.reset();
        scaleSettingsFile().getParentDirectory().deleteRecursively();
    }

    void openEditor()
    {
        // createEditor returns the base type; if it is not a WrappedPluginEditor the cast gives
        // nullptr and the ASSERT ends the test. The window is not put on the desktop, which is
        // enough for size and layout checks.
        editor.reset (dynamic_cast<WrappedPluginEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void showEditor (juce::Point<int> topLeft = { 100, 100 })
    {
        openEditor();
        editor->setTopLeftPosition (topLeft);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Waits until the window is really mapped on the X display, then pumps more so that the
        // first layout and paint are done before any pointer event.
        ASSERT_TRUE (pumpUntil ([this] { return editor->isShowing(); }));
        pumpMessages (100);
    }

    template <typename ComponentType>
    ComponentType* findChild (juce::Component& parent)
    {
        // Only direct children are searched, and the first one of the type wins. page() and
        // presetBar() dereference the result, so both rely on the editor holding exactly one of
        // each.
        for (auto* child : parent.getChildren())
            if (auto* found = dynamic_cast<ComponentType*> (child))
                return found;
        return nullptr;
    }

    PluginEditor& page() { return *findChild<PluginEditor> (*editor); }
    Gui::PresetPanel& presetBar() { return *findChild<Gui::PresetPanel> (*editor); }

    // A bare spot on the page, on the screen.
    juce::Point<int> menuSpot() { return page().localPointToGlobal (juce::Point<int> (40, 150)); }

    // The knobs are the page's first seven children, in this order.
    juce::Slider& knobFor (const juce::String& parameterId)
    {
        // The index in this list is the child index on the page; "decay", for example, is child 4.
        // Comparing the knob's range with the parameter's range catches a knob that sits in the
        // wrong slot.
        const juce::StringArray order { "input", "pre-delay", "size", "density", "decay", "mix", "output" };
        auto* knob = dynamic_cast<juce::Slider*> (page().getChildComponent (order.indexOf (parameterId)));
        const auto range = processor->parameterState.getParameter (parameterId)->getNormalisableRange();
        EXPECT_NE (knob, nullptr);
        EXPECT_EQ (knob->getMinimum(), range.start);
        EXPECT_EQ (knob->getMaximum(), range.end);
        return *knob;
    }

    const TestHome home;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<WrappedPluginEditor> editor;
};
} // namespace

// --- window size and stored scale ---------------------------------------------------

TEST_F (EditorTest, OpensAt800By210WithoutStoredScaleAndStoresOne)
{
    // Without a stored scale the window opens at scale 1. Closing it writes that factor, so a
    // stored scale exists from then on.
    openEditor();
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 210);
    editor.reset();

    ASSERT_TRUE (scaleSettingsFile().existsAsFile()) << scaleSettingsFile().getFullPathName();
    EXPECT_EQ (storedScale(), 1.0);
}

TEST_F (EditorTest, OpensAtTheStoredScaleAndWritesBackItsOwnFactor)
{
    struct Case
    {
        double stored;
        int width, height;
    };

    // Width is 800 × stored and height is 210 × stored: 1.3 gives 1040 × 273. All four factors,
    // from 0.5 to 4.0, are used without clamping. The value written back is 1040 / 800 in float
    // widened to double, which is not exactly 1.3 as a double.
    for (const auto& c : { Case { 1.5, 1200, 315 }, Case { 1.3, 1040, 273 }, Case { 0.5, 400, 105 },
                           Case { 4.0, 3200, 840 } })
    {
        SCOPED_TRACE (c.stored);
        storeScale (c.stored);
        openEditor();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        editor.reset();
        // Written back as its own single-precision factor, to the framework's text precision.
        EXPECT_NEAR (storedScale(), (double) ((float) c.width / 800.0f), 1e-12);
    }
}

TEST_F (EditorTest, ResizingStoresTheFactorAndScalesBothParts)
{
    openEditor();
    // 1000 / 800 gives a factor of 1.25. Both parts keep their own unscaled bounds (800 × 32 and
    // 800 × 178) and are only scaled in the parent. The bar takes 32 × 1.25 = 40, and the page
    // fills the rest, 263 − 40 = 223.
    editor->setSize (1000, 263);

    EXPECT_EQ (presetBar().getBoundsInParent(), juce::Rectangle<int> (0, 0, 1000, 40));
    EXPECT_EQ (page().getBoundsInParent(), juce::Rectangle<int> (0, 40, 1000, 223));
    EXPECT_EQ (presetBar().getBounds(), juce::Rectangle<int> (0, 0, 800, 32));
    EXPECT_EQ (page().getBounds(), juce::Rectangle<int> (0, 32, 800, 178));

    // Closed before the delayed save: the factor is written when the window goes.
    editor.reset();
    EXPECT_EQ (storedScale(), 1.25);

    openEditor();
    EXPECT_EQ (editor->getWidth(), 1000);
    // Reopened from the stored 1.25, the height is derived as 210 × 1.25 = 262.5, which comes out
    // as 262 and not the 263 set before. The height is therefore recomputed from the factor, not
    // restored.
    EXPECT_EQ (editor->getHeight(), 262);
}

TEST_F (EditorTest, KeepsItsAspectRatioWhenResizedThroughTheConstrainer)
{
    openEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // 800 / 210 is about 3.81, the window's unscaled size, so every resize keeps the same
    // proportions as the default window.
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 800.0 / 210.0, 1e-12);
    EXPECT_TRUE (editor->isResizable());
}

// --- main page layout ---------------------------------------------------------------

TEST_F (EditorTest, EveryWidgetSitsAtItsPlace)
{
    openEditor();

    struct Place
    {
        juce::Component* widget;
        juce::Rectangle<int> bounds;
    };

    // Bounds are in page coordinates at scale 1. The bypass button, the readouts and the meter
    // belong to the processor, not the editor, which is why they are reached through it.
    const Place places[] {
        { processor->bypassButton.get(), { 271, 101, 60, 60 } },
        { &knobFor ("input"), { 86, 104, 40, 40 } },
        { &knobFor ("output"), { 674, 104, 40, 40 } },
        { &knobFor ("mix"), { 576, 104, 40, 40 } },
        { &knobFor ("pre-delay"), { 184, 104, 40, 40 } },
        { &knobFor ("decay"), { 504, 39, 40, 40 } },
        { &knobFor ("density"), { 257, 39, 40, 40 } },
        { &knobFor ("size"), { 380, 104, 40, 40 } },
        { processor->inputLabel.get(), { 131, 115, 50, 22 } },
        { processor->densityLabel.get(), { 202, 50, 53, 22 } },
        { processor->preDelayLabel.get(), { 239, 121, 29, 12 } },
        { processor->sizeLabel.get(), { 439, 121, 24, 11 } },
        { processor->outputLabel.get(), { 626, 121, 35, 10 } },
        { processor->mixLabel.get(), { 530, 121, 35, 10 } },
        { processor->decayLabel.get(), { 559, 56, 29, 9 } },
        { processor->roundMeter.get(), { 386, 45, 28, 28 } },
        { &presetBar().saveButton, { 8, 8, 150, 16 } },
        { &presetBar().previousButton, { 166, 8, 71, 16 } },
        { &presetBar().presetBox, { 245, 8, 308, 16 } },
        { &presetBar().nextButton, { 561, 8, 71, 16 } },
        { &presetBar().deleteButton, { 640, 8, 152, 16 } },
    };

    for (const auto& place : places)
    {
        // The widgets have no names, so the expected bounds identify a failing entry.
        SCOPED_TRACE (place.bounds.toString());
        ASSERT_NE (place.widget, nullptr);
        EXPECT_EQ (place.widget->getBounds(), place.bounds);
        EXPECT_TRUE (place.widget->isVisible());
        EXPECT_TRUE (place.widget->isEnabled());
    }

    // This covers every page child, including ones not listed in the table above.
    for (auto* child : page().getChildren())
        EXPECT_TRUE (child->isVisible());

    // Given other bounds, the page lays itself out at its own size again.
    page().setBounds (0, 0, 300, 90);
    // Whatever size it is given, the page sets itself back to 800 × 178 and lays out its children
    // again, as the unchanged decay label shows.
    EXPECT_EQ (page().getWidth(), 800);
    EXPECT_EQ (page().getHeight(), 178);
    EXPECT_EQ (processor->decayLabel->getBounds(), juce::Rectangle<int> (559, 56, 29, 9));
}

TEST_F (EditorTest, ReadoutsTakeTheEmbeddedTypefaceAndNeverEdit)
{
    openEditor();
    const auto embeddedFamily = CustomFontLookAndFeel::getCustomFont().getTypefaceName();
    // Shows that the embedded font really loaded instead of falling back to the framework's
    // default face.
    EXPECT_NE (embeddedFamily, juce::Font().getTypefaceName());

    // Each readout must sit on this window's page, use the embedded face at height 8.45, be
    // centred, and edit on neither single nor double click.
    for (auto* readout : { processor->inputLabel.get(), processor->densityLabel.get(), processor->preDelayLabel.get(),
                           processor->sizeLabel.get(), processor->decayLabel.get(), processor->mixLabel.get(),
                           processor->outputLabel.get() })
    {
        EXPECT_EQ (readout->getParentComponent(), &page());
        EXPECT_EQ (readout->getFont().getTypefaceName(), embeddedFamily);
        EXPECT_FLOAT_EQ (readout->getFont().getHeight(), 8.45f);
        EXPECT_EQ (readout->getJustificationType(), juce::Justification::centred);
        EXPECT_FALSE (readout->isEditableOnSingleClick());
        EXPECT_FALSE (readout->isEditableOnDoubleClick());
    }

    // One typeface for every window of every instance.
    EXPECT_EQ (CustomFontLookAndFeel::getCustomFont().getTypefacePtr(),
               CustomFontLookAndFeel::getCustomFont().getTypefacePtr());
}

TEST_F (EditorTest, ClosingTheWindowLeavesTheProcessorsWidgetsAndANewWindowTakesThemAgain)
{
    openEditor();
    // While a window exists, the bypass button follows the parameter.
    setParameter (*processor, "bypass", 1.0f);
    EXPECT_TRUE (processor->bypassButton->getToggleState());
    editor.reset();

    // Closing the window detaches the processor's widgets but does not delete them, so the next
    // window can take them back.
    EXPECT_EQ (processor->bypassButton->getParentComponent(), nullptr);
    EXPECT_EQ (processor->roundMeter->getParentComponent(), nullptr);

    // Between windows the button no longer follows the parameter...
    setParameter (*processor, "bypass", 0.0f);
    EXPECT_TRUE (processor->bypassButton->getToggleState());

    // ...and the next window sets it from the parameter again and halves the meter.
    processor->roundMeter->updateLevels (0.0f, 0.0f);
    // Levels are set to zero first, so the halving seen when the next window opens is measured
    // from a known point.
    const auto levelBefore = processor->roundMeter->getOutputLevel();
    openEditor();
    EXPECT_FALSE (processor->bypassButton->getToggleState());
    EXPECT_EQ (processor->bypassButton->getParentComponent(), &page());
    // Opening a window halves the meter's output level, which is what this checks against the
    // level taken just before.
    EXPECT_FLOAT_EQ (processor->roundMeter->getOutputLevel(), levelBefore / 2.0f);

    setParameter (*processor, "decay", 0.5f);
    // The decay knob created for the new window follows its parameter again.
    EXPECT_NEAR (knobFor ("decay").getValue(), 0.5, 1e-6);
}

TEST_F (EditorTest, KnobsFollowTheirParametersBothWays)
{
    openEditor();
    auto& size = knobFor ("size");
    // The synchronous notification pushes the value to the parameter before the next line reads
    // it. The second half checks the other direction, parameter to knob.
    size.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (getParameter (*processor, "size"), 0.5f);

    setParameter (*processor, "size", 0.9f);
    EXPECT_NEAR (size.getValue(), 0.9, 1e-6);
    EXPECT_NEAR (size.getDoubleClickReturnValue(), 0.833, 1e-6);
}

// --- knob frames ---------------------------------------------------------------------

namespace
{
// A strip of 256 frames of 4 × 4 pixels, frame k filled with the red value k.
juce::Image numberedStrip()
{
    // The strip is 4 pixels wide and 1024 tall. Frame k fills rows 4k to 4k+3 with red value k, so
    // the red channel of any drawn pixel names the frame that was chosen.
    juce::Image strip (juce::Image::ARGB, 4, 4 * 256, false);

    for (int frame = 0; frame < 256; ++frame)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                strip.setPixelAt (x, frame * 4 + y, juce::Colour ((juce::uint8) frame, 40, 90));

    return strip;
}

int frameDrawnFor (LookAndFeelSlider& look, double minimum, double maximum, double interval, double value)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (minimum, maximum, interval);
    knob.setValue (value, juce::dontSendNotification);

    juce::Image canvas (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (canvas);
    // The proportional position is passed as 0, so any frame other than 0 shows that the look
    // reads its value from the slider itself.
    look.drawRotarySlider (g, 0, 0, 40, 40, 0.0f, 0.0f, 1.0f, knob);
    const auto centre = canvas.getPixelAt (20, 20);
    // The canvas starts transparent, so a zero alpha at the centre means nothing was drawn,
    // reported as -1.
    return centre.getAlpha() == 0 ? -1 : (int) centre.getRed();
}
} // namespace

TEST (KnobLook, ChoosesTheFrameByValueTruncatingNeverRounding)
{
    LookAndFeelSlider look;
    look.setFilmStrip (numberedStrip());

    struct Case
    {
        const char* what;
        double minimum, maximum, interval, value;
        int frame;
    };

    // The results match (value − minimum) / (maximum − minimum) × 255 truncated: 319 gives 254.2 →
    // 254, 160 gives 127.5 → 127 (rounding would give 128), and input 1.0 of 1.5 gives 170.
    const Case cases[] {
        { "minimum", 0.0, 320.0, 1.0, 0.0, 0 },
        { "maximum", 0.0, 320.0, 1.0, 320.0, 255 },
        { "just below maximum", 0.0, 320.0, 1.0, 319.0, 254 },
        { "mid-range pre-delay", 0.0, 320.0, 1.0, 160.0, 127 },
        { "decay minimum", 0.212, 0.8, 0.001, 0.212, 0 },
        { "decay maximum", 0.212, 0.8, 0.001, 0.8, 255 },
        { "input at 1.0", 0.0, 1.5, 0.01, 1.0, 170 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (frameDrawnFor (look, c.minimum, c.maximum, c.interval, c.value), c.frame);
    }
}

TEST (KnobLook, DrawsNothingWithoutAValidStrip)
{
    LookAndFeelSlider look;
    // No strip has been set yet.
    EXPECT_EQ (frameDrawnFor (look, 0.0, 1.0, 0.0, 0.5), -1);

    look.setFilmStrip (numberedStrip());
    // Setting an empty image removes a strip that worked before.
    look.setFilmStrip (juce::Image());
    EXPECT_EQ (frameDrawnFor (look, 0.0, 1.0, 0.0, 0.5), -1);

    // An image 64 wide and 8 tall is not accepted as a strip either.
    look.setFilmStrip (juce::Image (juce::Image::ARGB, 64, 8, true));
    EXPECT_EQ (frameDrawnFor (look, 0.0, 1.0, 0.0, 0.5), -1);
}

TEST (KnobLook, EmbeddedStripHas256SquareFramesFromMinimumToMaximum)
{
    const auto strip = juce::ImageFileFormat::loadFrom (BinaryData::KnobEnd_png, (size_t) BinaryData::KnobEnd_pngSize);
    // 32768 = 256 × 128, so the strip holds 256 square frames of 128 pixels each.
    ASSERT_EQ (strip.getWidth(), 128);
    ASSERT_EQ (strip.getHeight(), 32768);

    // Counts how many of a frame's 16384 pixels differ between two frames at the same positions.
    const auto differingPixels = [&strip] (int frameA, int frameB)
    {
        auto count = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                count += strip.getPixelAt (x, frameA * 128 + y) != strip.getPixelAt (x, frameB * 128 + y) ? 1 : 0;
        return count;
    };

    // The pointer turns: neighbouring frames differ a little, minimum and maximum a lot.
    EXPECT_GT (differingPixels (0, 1), 0);
    EXPECT_GT (differingPixels (254, 255), 0);
    // More than 1000 differing pixels between the first and last frame shows the strip really runs
    // from the minimum to the maximum.
    EXPECT_GT (differingPixels (0, 255), 1000);
}

TEST_F (EditorTest, PageKnobsShowTheEmbeddedStripFrameOfTheirValue)
{
    openEditor();
    const auto strip = juce::ImageFileFormat::loadFrom (BinaryData::KnobEnd_png, (size_t) BinaryData::KnobEnd_pngSize);

    // Draws the expected frame the way the knob should: the 128-pixel square scaled into the
    // knob's 40 × 40 bounds.
    const auto expectedPicture = [&strip] (int frame)
    {
        juce::Image picture (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (picture);
        g.drawImage (strip, 0, 0, 40, 40, 0, frame * 128, 128, 128, false);
        return picture;
    };

    const auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    auto& knob = knobFor ("pre-delay");

    // These are the same frames the truncating rule gives for 0, 160 and 320 on the 0 to 320
    // range.
    for (const auto& [value, frame] : { std::pair { 0.0f, 0 }, std::pair { 160.0f, 127 }, std::pair { 320.0f, 255 } })
    {
        SCOPED_TRACE (value);
        setParameter (*processor, "pre-delay", value);
        juce::Image drawn (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (drawn);
        knob.paintEntireComponent (g, false);
        EXPECT_TRUE (samePixels (drawn, expectedPicture (frame)));
        // A second picture from the far end of the strip must differ, so a blank or constant
        // drawing cannot pass.
        EXPECT_FALSE (samePixels (drawn, expectedPicture (frame == 0 ? 255 : 0)));
    }
}

// --- the whole window on screen ---------------------------------------------------------

TEST_F (EditorTest, ScreenshotOfTheWholeWindow)
{
    // Set before the window opens, so the first paint already shows these values.
    setParameter (*processor, "decay", 0.6f);
    setParameter (*processor, "pre-delay", 80.0f);
    showEditor();
    pumpMessages (300);

    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_EQ (shot.getWidth(), 800);
    ASSERT_EQ (shot.getHeight(), 210);

    // The PNG is written next to the test binary for people to look at. The size check only proves
    // that a real picture was encoded.
    const auto target = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile ("editor-screenshot.png");
    target.deleteFile();
    {
        juce::FileOutputStream out (target);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }
    EXPECT_GT (target.getSize(), 10000);

    // The background shows through the page: its pixels are not one flat colour.
    EXPECT_NE (shot.getPixelAt (20, 60), shot.getPixelAt (400, 150));
}

// --- preset bar in the window ------------------------------------------------------------

TEST_F (EditorTest, SaveOpensTheSaveDialogInThePresetFolderAndClosingTheWindowDiscardsIt)
{
    // Without zenity or kdialog on the machine the framework shows its own dialog window.
    showEditor();
    presetBar().saveButton.triggerClick();
    // The dialog is a separate desktop window, not a child of the editor, so it is looked up on
    // the desktop.
    ASSERT_TRUE (pumpUntil ([] { return ! desktopWindowsOfType<juce::FileChooserDialogBox>().empty(); }));

    auto* dialog = desktopWindowsOfType<juce::FileChooserDialogBox>().front();
    EXPECT_EQ (dialog->getName(), "Please enter the name of the preset to save");

    // The file browser is the first child of the dialog's content. Save mode and the preset folder
    // as root show how the preset bar set the dialog up.
    auto* browser = dynamic_cast<juce::FileBrowserComponent*> (dialog->getContentComponent()->getChildComponent (0));
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isSaveMode());
    EXPECT_EQ (browser->getRoot(), processor->presetManager->presetFolder);

    // Closing the plug-in window must also take away its pending save dialog.
    editor.reset();
    pumpMessages (50);
    EXPECT_TRUE (desktopWindowsOfType<juce::FileChooserDialogBox>().empty());
}

// --- right-click menu ----------------------------------------------------------------

TEST (RightClickMenu, OffersUpdateAboutAndWebsiteBetweenSeparators)
{
    auto menu = PluginMouseListener::createMenu();
    juce::StringArray seen;

    // Each item becomes "id:text" plus its flags, and separators become "--". The expected string
    // shows three enabled, unticked items without submenus, with ids 6, 7 and 8.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            seen.add ("--");
        else
            seen.add (juce::String (item.itemID) + ":" + item.text + (item.isEnabled ? "" : " (disabled)")
                      + (item.isTicked ? " (ticked)" : "") + (item.subMenu != nullptr ? " (sub)" : ""));
    }

    EXPECT_EQ (seen.joinIntoString ("|"), "6:Search for Update|--|7:About|--|8:Website");
}

TEST (RightClickMenu, WebsiteIsTheProductPageBelowTheHomePage)
{
    // toString(false) leaves out any query parameters. The product page is the home page plus one
    // path segment with a trailing slash.
    EXPECT_EQ (WebAddress::homePage().toString (false), "https://www.orbenwald.example");
    EXPECT_EQ (WebAddress::productPage().toString (false), "https://www.orbenwald.example/nebelgrund/");
}

TEST_F (EditorTest, RightPressAnywhereOnThePageOpensTheMenuLeftPressAndPresetBarDoNot)
{
    auto pointer = editorPointer();
    // The pointer uses XTest on the private display; when that extension is missing, the test
    // stops here.
    ASSERT_TRUE (pointer.isAvailable());
    showEditor();

    struct Spot
    {
        const char* what;
        juce::Component* component;
        unsigned int button;
        bool opensMenu;
    };

    const Spot spots[] {
        { "knob", &knobFor ("size"), XTestPointer::right, true },
        { "read-out", processor->inputLabel.get(), XTestPointer::right, true },
        { "bypass button", processor->bypassButton.get(), XTestPointer::right, true },
        { "meter", processor->roundMeter.get(), XTestPointer::right, true },
        { "bare page", &page(), XTestPointer::right, true },
        { "preset bar", &presetBar(), XTestPointer::right, false },
        { "knob, left button", &knobFor ("size"), XTestPointer::left, false },
    };

    for (const auto& spot : spots)
    {
        SCOPED_TRACE (spot.what);
        // The bare-page spot is a fixed point, 20 × 150 on the page, where no widget lies. Every
        // other spot uses the centre of its widget on screen.
        const auto where = spot.component == &page() ? page().localPointToGlobal (juce::Point<int> (20, 150))
                                                     : spot.component->getScreenBounds().getCentre();
        pointer.moveTo (where.x, where.y);
        pointer.press (spot.button);
        // The button is still held down here, so a menu that opens was opened by the press, not
        // the release.
        const auto opened = pumpUntil ([] { return openPopupMenuWindow() != nullptr; });
        EXPECT_EQ (opened, spot.opensMenu);

        if (opened)
        {
            auto* menu = openPopupMenuWindow();
            // The menu opens at the press, to within 2 pixels.
            EXPECT_LE (menu->getScreenBounds().getTopLeft().getDistanceFrom (where), 2);
        }

        pointer.release (spot.button);
        // Each spot starts with no menu showing, so a menu left open cannot make a later spot
        // pass.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return openPopupMenuWindow() == nullptr; });
    }

    // None of the presses chose an item, so no about window should have appeared.
    EXPECT_TRUE (desktopWindowsOfType<AboutUs>().empty());
}

namespace
{
// The menu window lists its items as children in menu order, separators included.
juce::Point<int> menuItemCentre (int indexInMenu)
{
    // The index counts separators too: 0 is Search for Update, 1 a separator, 2 About. The menu
    // must be open, because its window is dereferenced here.
    auto* menu = openPopupMenuWindow();
    return menu->getChildComponent (indexInMenu)->getScreenBounds().getCentre();
}
} // namespace

TEST_F (EditorTest, ChoosingAboutTwiceOpensTwoAboutWindowsAtThePointer)
{
    auto pointer = editorPointer();
    ASSERT_TRUE (pointer.isAvailable());
    showEditor();

    for (int expectedWindows = 1; expectedWindows <= 2; ++expectedWindows)
    {
        pointer.click (menuSpot().x, menuSpot().y, XTestPointer::right);
        ASSERT_TRUE (pumpUntil ([] { return openPopupMenuWindow() != nullptr; }));

        const auto aboutItem = menuItemCentre (2);
        pointer.click (aboutItem.x, aboutItem.y, XTestPointer::left);
        ASSERT_TRUE (pumpUntil ([&] { return (int) desktopWindowsOfType<AboutUs>().size() == expectedWindows; }));

        auto* newest = desktopWindowsOfType<AboutUs>().back();
        // Each about window is 300 × 300 with its top left at the point where About was clicked,
        // and a second choice opens a second window.
        EXPECT_EQ (newest->getScreenBounds(), juce::Rectangle<int> (aboutItem.x, aboutItem.y, 300, 300));
    }

    // Closing the plug-in window leaves them open.
    editor.reset();
    pumpMessages (50);
    EXPECT_EQ (desktopWindowsOfType<AboutUs>().size(), 2u);
}

TEST_F (EditorTest, AMenuStillOpenWhenThePageGoesOpensNothing)
{
    auto pointer = editorPointer();
    ASSERT_TRUE (pointer.isAvailable());
    showEditor();

    pointer.click (menuSpot().x, menuSpot().y, XTestPointer::right);
    ASSERT_TRUE (pumpUntil ([] { return openPopupMenuWindow() != nullptr; }));
    const auto aboutItem = menuItemCentre (2);

    editor.reset();
    pumpMessages (50);

    // The click is only sent if the menu survived the page. Either way, no about window may open.
    if (openPopupMenuWindow() != nullptr)
        pointer.click (aboutItem.x, aboutItem.y, XTestPointer::left);

    pumpMessages (200);
    EXPECT_TRUE (desktopWindowsOfType<AboutUs>().empty());
}

TEST (RightClickMenu, ResultAfterTheListenerIsGoneOpensNoAboutWindow)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    Settings settings;
    auto listener = std::make_unique<PluginMouseListener> (&settings);
    // The result object keeps the listener's pointer and is called after the listener has been
    // destroyed. About, 0 (dismissed) and search all have to do nothing.
    const PluginMouseListener::PopupMenuResult result { listener.get() };
    listener.reset();

    result (PluginMouseListener::about);
    result (0);
    result (PluginMouseListener::searchForUpdate);
    EXPECT_TRUE (desktopWindowsOfType<AboutUs>().empty());
}

// --- about window --------------------------------------------------------------------

TEST (AboutWindow, ShowsLogoVersionLinkAndCloseButton)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    // The SafePointer turns null when the window is deleted, which lets the test see when it
    // closes.
    juce::Component::SafePointer<AboutUs> window (AboutUs::open ("1.2.5"));
    ASSERT_NE (window, nullptr);

    EXPECT_EQ (window->getName(), "About");
    EXPECT_EQ (window->getWidth(), 300);
    EXPECT_EQ (window->getHeight(), 300);
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());

    auto* content = dynamic_cast<AboutUsContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getVersionText(), "Version: 1.2.5");
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 300, 300));

    juce::TextButton* close = nullptr;
    juce::HyperlinkButton* link = nullptr;

    // When the content has more than one button of a type, the last one wins.
    for (auto* child : content->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            close = button;
        if (auto* hyperlink = dynamic_cast<juce::HyperlinkButton*> (child))
            link = hyperlink;
    }

    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getName(), "new button");
    EXPECT_EQ (close->getButtonText(), "Close");
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (112, 240, 78, 24));
    EXPECT_TRUE (close->isConnectedOnLeft());
    EXPECT_TRUE (close->isConnectedOnRight());

    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getButtonText(), "www.orbenwald.example");
    EXPECT_EQ (link->getTooltip(), "www.orbenwald.example");
    EXPECT_EQ (link->getURL(), WebAddress::homePage());
    EXPECT_EQ (link->findColour (juce::HyperlinkButton::textColourId), juce::Colours::white);
    EXPECT_EQ (link->getBounds(), juce::Rectangle<int> (75, 137, 150, 20));

    // The whole host name fits the link; a short one keeps the framework's font.
    const auto linkFont = AboutUsContent::linkFontFor (link->getButtonText());
    // The link is 150 pixels wide. Its text must fit in 148, at a height of 14, and a short host
    // name keeps horizontal scale 1, so it is not squeezed.
    EXPECT_LE (linkFont.getStringWidthFloat (link->getButtonText()), 148.0f);
    EXPECT_EQ (linkFont.getHeight(), 14.0f);
    EXPECT_EQ (AboutUsContent::linkFontFor ("short.example").getHorizontalScale(), 1.0f);

    // Body colour, logo and version line as painted.
    const auto picture = content->createComponentSnapshot (content->getLocalBounds());
    // Two corners away from the logo and text, both in the body colour.
    EXPECT_EQ (picture.getPixelAt (5, 5), juce::Colour (0xFF30514C));
    EXPECT_EQ (picture.getPixelAt (5, 112), juce::Colour (0xFF30514C));

    auto whitePixelsInVersionBand = 0;
    // More than 20 bright pixels in rows 100 to 123 show that the version line was drawn.
    for (int y = 100; y < 124; ++y)
        for (int x = 0; x < 300; ++x)
            whitePixelsInVersionBand += picture.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
    EXPECT_GT (whitePixelsInVersionBand, 20);

    auto logoPixels = 0;
    // More than 200 pixels in the logo area that differ from the body colour show that the logo
    // was drawn.
    for (int y = 30; y < 66; ++y)
        for (int x = 50; x < 250; ++x)
            logoPixels += picture.getPixelAt (x, y) != juce::Colour (0xFF30514C) ? 1 : 0;
    EXPECT_GT (logoPixels, 200);

    window->closeButtonPressed();
    // The title-bar close deletes the window at once, with no pumping.
    EXPECT_EQ (window, nullptr);
}

TEST (AboutWindow, CloseButtonAndTitleBarCloseDeleteOnlyTheirOwnWindow)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    juce::Component::SafePointer<AboutUs> first (AboutUs::open ("1.2.5"));
    juce::Component::SafePointer<AboutUs> second (AboutUs::open ("1.2.5"));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    juce::TextButton* close = nullptr;
    for (auto* child : first->getContentComponent()->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            close = button;

    ASSERT_NE (close, nullptr);
    close->triggerClick();
    // The Close button deletes its window only after messages are handled, unlike the title-bar
    // close below. The other window must stay open.
    EXPECT_TRUE (pumpUntil ([&first] { return first == nullptr; }));
    EXPECT_NE (second, nullptr);

    second->closeButtonPressed();
    EXPECT_EQ (second, nullptr);
}

// --- quick clicks and Search for Update -----------------------------------------------

TEST_F (EditorTest, QuickRightClicksOpenTheMenuEveryTimeQuickLeftClicksNever)
{
    // No pumping between events: the press and its release reach the window together,
    // as a touchpad tap or a fast click delivers them.
    XTestPointer quick ([] {});
    // The pointer must work here too, because this test uses its own pointer without pumping.
    ASSERT_TRUE (quick.isAvailable());
    showEditor();

    for (int click = 0; click < 5; ++click)
    {
        SCOPED_TRACE (click);
        // Five times in a row, a press and release that arrive together still open the menu.
        quick.click (menuSpot().x, menuSpot().y, XTestPointer::right);
        EXPECT_TRUE (pumpUntil ([] { return openPopupMenuWindow() != nullptr; }));
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpUntil ([] { return openPopupMenuWindow() == nullptr; }));
        pumpMessages (50); // lets the closed menu's window go before the next press
    }

    // A quick left click must not open a menu, even with 300 rounds of pumping to give it time.
    quick.click (menuSpot().x, menuSpot().y, XTestPointer::left);
    pumpMessages (300);
    EXPECT_EQ (openPopupMenuWindow(), nullptr);
}

TEST_F (EditorTest, SearchForUpdateAnswersAfterItsWindowHasClosed)
{
    auto pointer = editorPointer();
    ASSERT_TRUE (pointer.isAvailable());
    showEditor();

    // The service takes the request and holds it until the test lets it fail.
    SilentListener service;
    // Set after the window opens but before the click, so the search started by the click reads
    // this address.
    const ScopedEnvironmentVariable base ("NEBELGRUND_UPDATE_BASE_URL",
                                          "http://127.0.0.1:" + juce::String (service.getPort()));

    pointer.click (menuSpot().x, menuSpot().y, XTestPointer::right);
    ASSERT_TRUE (pumpUntil ([] { return openPopupMenuWindow() != nullptr; }));
    const auto searchItem = menuItemCentre (0);
    pointer.click (searchItem.x, searchItem.y, XTestPointer::left);
    // The search is running while the service holds the request open.
    ASSERT_TRUE (pumpUntil ([this] { return processor->updateSearch.isRunning(); }));

    editor.reset();
    pumpMessages (50);
    // Closing the window does not stop the search. It keeps waiting for the held request.
    EXPECT_TRUE (processor->updateSearch.isRunning());
    // Closing the service makes the request fail, and the failure still has to reach the user with
    // no window open.
    service.close();

    auto& modal = *juce::ModalComponentManager::getInstance();
    // The failure appears as a single modal alert, and by then the search is no longer running.
    ASSERT_TRUE (pumpUntil ([&modal] { return modal.getNumModalComponents() == 1; }));
    auto* box = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getDescription(),
               "Search for Update. The update service could not be reached. Please try again later.");
    EXPECT_FALSE (processor->updateSearch.isRunning());

    // Closes the alert so that no modal component is left over for the next test.
    box->exitModalState (0);
    pumpMessages (50);
}
