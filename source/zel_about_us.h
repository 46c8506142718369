#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Contents of the about window: logo, version line, home-page link and a Close button.
class AboutUsContent : public juce::Component,
                       public juce::Button::Listener
{
public:
    explicit AboutUsContent (const juce::String& version);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    const juce::String& getVersionText() const noexcept { return versionText; }

    // The link's underlined font at the framework's height, narrowed where a long host
    // name would otherwise be cut short with an ellipsis.
    static juce::Font linkFontFor (const juce::String& hostName);

private:
    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<juce::HyperlinkButton> homePageLink;
    juce::String versionText;
    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutUsContent)
};

// A free-standing "About" window that nobody owns: it deletes itself when closed.
class AboutUs : public juce::DocumentWindow
{
public:
    AboutUs();
    ~AboutUs() override;

    void closeButtonPressed() override;

    // Opens a new window at the mouse pointer; the window owns itself from then on.
    static AboutUs* open (const juce::String& version);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutUs)
};
