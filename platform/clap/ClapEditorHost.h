#pragma once

#include "ClapExtensions.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The processor's window embedded into a host's X11 window. The host speaks in
// pixels of this component; the editor inside keeps its own logical size and the
// host's scale factor. A resize the user makes in the editor is asked of the host.
class ClapEditorHost final : public juce::Component,
                             private juce::ComponentListener
{
public:
    ClapEditorHost (std::unique_ptr<juce::AudioProcessorEditor>, const clapabi::Host&);
    ~ClapEditorHost() override;

    bool setParent (unsigned long x11Window);
    void setHostScale (double scale);
    void getHostSize (std::uint32_t& width, std::uint32_t& height) const;
    bool getResizeHints (clapabi::GuiResizeHints&) const;
    void adjustHostSize (std::uint32_t& width, std::uint32_t& height) const;
    void setHostSize (std::uint32_t width, std::uint32_t height);

    static const clapabi::Gui extension;

private:
    void paint (juce::Graphics&) override;
    void resized() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    juce::Rectangle<int> boundsToContainEditor() const;
    double fixedAspectRatio() const;

    const clapabi::Host& host;
    const clapabi::HostGui* hostGui = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool hostIsResizing = false;

    JUCE_DECLARE_NON_COPYABLE (ClapEditorHost)
};
