/*
 * Builds the content of the about window: a fixed 300-unit-wide layout with the logo, the version
 * line, a link to the home page and a Close button. AboutUs is a window that open() creates on the
 * heap and that deletes itself in closeButtonPressed(). The content's Close button calls that same
 * method on its enclosing window, so closing from the title bar and from the button end the same
 * way.
 */
#include "zel_about_us.h"

#include "zel_web_address.h"

#include <BinaryData.h>

namespace
{
const juce::Colour kBodyColour { 0xFF30514C };
const juce::Colour kWhite { 0xFFFFFFFF };
} // namespace

AboutUsContent::AboutUsContent (const juce::String& version)
    : versionText ("Version: " + version)
{
    closeButton = std::make_unique<juce::TextButton> ("new button");
    closeButton->setButtonText (TRANS ("Close"));
    closeButton->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton->addListener (this);
    addAndMakeVisible (*closeButton);

    const auto homePage = WebAddress::homePage();
    // The link shows only the home page's domain, passed through the translation lookup.
    const auto hostName = TRANS (homePage.getDomain());
    homePageLink = std::make_unique<juce::HyperlinkButton> (hostName, homePage);
    homePageLink->setTooltip (hostName);
    homePageLink->setButtonText (hostName);
    homePageLink->setColour (juce::HyperlinkButton::textColourId, kWhite);
    // linkFontFor narrows the font horizontally, so that a long domain fits the 150-unit button
    // instead of being cut short.
    homePageLink->setFont (linkFontFor (hostName), true);
    addAndMakeVisible (*homePageLink);

    logo = juce::ImageFileFormat::loadFrom (BinaryData::logo_png, (size_t) BinaryData::logo_pngSize);
}

void AboutUsContent::paint (juce::Graphics& g)
{
    g.fillAll (kBodyColour);
    g.setColour (kWhite);
    // The whole logo image is scaled into a 200 × 36 area, whatever its own size.
    g.drawImage (logo, 50, 30, 200, 36, 0, 0, logo.getWidth(), logo.getHeight());
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (versionText, juce::Rectangle<int> (0, 100, 300, 24), juce::Justification::centred, true);
}

void AboutUsContent::resized()
{
    if (closeButton != nullptr)
        closeButton->setBounds (112, 240, 78, 24);

    if (homePageLink != nullptr)
        homePageLink->setBounds (75, 137, 150, 20);
}

juce::Font AboutUsContent::linkFontFor (const juce::String& hostName)
{
    // The button draws its text one unit in from either side of its 150-unit width.
    constexpr float textWidth = 148.0f;
    const juce::Font font (14.0f, juce::Font::underlined);
    const auto width = font.getStringWidthFloat (hostName);
    // For example, a host name 185 units wide gets a horizontal scale of 148 / 185 = 0.8; one of
    // 148 units or less keeps the plain font.
    return width > textWidth ? font.withHorizontalScale (textWidth / width) : font;
}

void AboutUsContent::buttonClicked (juce::Button* button)
{
    if (button != closeButton.get())
        return;

    // The method deletes the window, and with it this content, so nothing may touch members after
    // this call.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->closeButtonPressed();
}

AboutUs::AboutUs()
    : juce::DocumentWindow ("About", juce::Colours::white, juce::DocumentWindow::allButtons, true)
{
}

AboutUs::~AboutUs() = default;

void AboutUs::closeButtonPressed()
{
    // Once this runs, any pointer returned by open() dangles.
    delete this;
}

AboutUs* AboutUs::open (const juce::String& version)
{
    auto* window = new AboutUs();
    // The window owns and later deletes the content. With false, the window is not resized to fit
    // the content.
    window->setContentOwned (new AboutUsContent (version), false);
    window->setSize (300, 300);

    // Desktop::getMousePositionFloat is private in this framework version; ask the main mouse source.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    // This places the window's top-left corner at the pointer and replaces the position set by
    // setSize above.
    window->setBounds ((int) mouse.x, (int) mouse.y, 300, 300);

    window->setResizable (false, false);
    window->setUsingNativeTitleBar (true);
    window->setVisible (true);
    window->toFront (true);
    window->setAlwaysOnTop (true);
    return window;
}
