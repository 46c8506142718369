// The X11 declarations the framework keeps behind this switch let us flush the
// display after embedding, before the host moves or resizes its window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ClapEditorHost.h"

#include "ClapInstance.h"

#include <cstring>

// hostGui stays null when the host offers no GUI extension, and the editor's own resizes are then
// never reported. The window is sized to the editor's bounds as seen from here, so a transform
// already set on the editor is included.
ClapEditorHost::ClapEditorHost (std::unique_ptr<juce::AudioProcessorEditor> editorToShow, const clapabi::Host& hostToUse)
    : host (hostToUse),
      hostGui (static_cast<const clapabi::HostGui*> (host.getExtension (&host, clapabi::extGui))),
      editor (std::move (editorToShow))
{
    // paint fills every pixel, so the framework need not draw anything behind this component.
    setOpaque (true);
    addAndMakeVisible (*editor);
    setSize (boundsToContainEditor().getWidth(), boundsToContainEditor().getHeight());
    editor->addComponentListener (this);
}

ClapEditorHost::~ClapEditorHost()
{
    // The listener is removed while the editor still exists. The editor goes before the window
    // leaves the desktop, so it is never left without a parent.
    editor->removeComponentListener (this);
    editor.reset();
    removeFromDesktop();
}

bool ClapEditorHost::setParent (unsigned long x11Window)
{
    // A zero handle is refused before the current embedding is torn down.
    if (x11Window == 0)
        return false;

    // Hidden while it has no parent; removing first lets a second call move the window to a new
    // parent.
    setVisible (false);
    removeFromDesktop();
    addToDesktop (0, reinterpret_cast<void*> (x11Window));

    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
        juce::X11Symbols::getInstance()->xFlush (display);

    setVisible (true);
    // Success means a native peer now exists, whatever the flush did.
    return isOnDesktop();
}

void ClapEditorHost::setHostScale (double scale)
{
    // The flag stops the editor's resize callback from sending a request back to the host. The
    // window then takes the editor's scaled bounds: a 400×300 editor at scale 2 makes the window
    // 800×600.
    const juce::ScopedValueSetter<bool> resizing (hostIsResizing, true);
    editor->setScaleFactor ((float) scale);
    setSize (boundsToContainEditor().getWidth(), boundsToContainEditor().getHeight());
}

void ClapEditorHost::getHostSize (std::uint32_t& width, std::uint32_t& height) const
{
    width = (std::uint32_t) getWidth();
    height = (std::uint32_t) getHeight();
}

double ClapEditorHost::fixedAspectRatio() const
{
    // 0 stands for no fixed ratio, whether there is no constrainer or it has no ratio set.
    if (auto* constrainer = editor->getConstrainer())
        return constrainer->getFixedAspectRatio();

    return 0.0;
}

bool ClapEditorHost::getResizeHints (clapabi::GuiResizeHints& hints) const
{
    // Zeroed so preserveAspectRatio stays false unless a matching pair is found below.
    hints = {};
    hints.canResizeHorizontally = hints.canResizeVertically = editor->isResizable();

    const auto ratio = fixedAspectRatio();

    // Without a fixed ratio only the resize flags are sent.
    if (ratio <= 0.0)
        return true;

    // The smallest whole-number pair for the ratio (800 : 210 gives 80 : 21).
    for (std::uint32_t denominator = 1; denominator <= 10000; ++denominator)
    {
        // For a ratio of 0.25, denominator 1 rounds to 0 and is skipped, and denominator 4 gives 1
        // : 4. If no denominator up to 10000 matches within 1e-9, no ratio is sent.
        const auto numerator = std::round (ratio * denominator);

        if (numerator >= 1.0 && std::abs (numerator / denominator - ratio) < 1.0e-9)
        {
            hints.preserveAspectRatio = true;
            hints.aspectRatioWidth = (std::uint32_t) numerator;
            hints.aspectRatioHeight = denominator;
            break;
        }
    }

    return true;
}

void ClapEditorHost::adjustHostSize (std::uint32_t& width, std::uint32_t& height) const
{
    // Sizes of 0 are raised to 1 first.
    width = std::max<std::uint32_t> (width, 1);
    height = std::max<std::uint32_t> (height, 1);

    const auto ratio = fixedAspectRatio();

    if (ratio <= 0.0)
        return;

    // The largest size of the editor's proportions that fits the one offered.
    width = std::max<std::uint32_t> (1, std::min (width, (std::uint32_t) (height * ratio)));
    // Offered 1000×300 at ratio 2: width = min(1000, 600) = 600, height = 300. Offered 500×400:
    // width stays 500, height = 250. Each step truncates toward zero.
    height = std::max<std::uint32_t> (1, (std::uint32_t) (width / ratio));
}

void ClapEditorHost::setHostSize (std::uint32_t width, std::uint32_t height)
{
    {
        const juce::ScopedValueSetter<bool> resizing (hostIsResizing, true);
        // Under the flag, resized() passes the new area to the editor, whose constrainer may
        // change it.
        setSize ((int) std::max<std::uint32_t> (width, 1), (int) std::max<std::uint32_t> (height, 1));
    }

    // The editor may have kept its proportions; the window follows it.
    const auto fitted = boundsToContainEditor();

    // If the editor kept a different size, the window shrinks or grows to match it. This is also
    // done under the flag, so no request goes back to the host.
    if (fitted.getWidth() != getWidth() || fitted.getHeight() != getHeight())
    {
        const juce::ScopedValueSetter<bool> resizing (hostIsResizing, true);
        setSize (fitted.getWidth(), fitted.getHeight());
    }
}

juce::Rectangle<int> ClapEditorHost::boundsToContainEditor() const
{
    // The editor's bounds are mapped through its transform into this component's coordinates.
    return getLocalArea (editor.get(), editor->getLocalBounds());
}

void ClapEditorHost::paint (juce::Graphics& g)
{
    // Black shows wherever the editor does not cover the window.
    g.fillAll (juce::Colours::black);
}

void ClapEditorHost::resized()
{
    // Only sizes set by the host reach the editor; passing on sizes that follow the editor would
    // feed its own resize back to it.
    if (! hostIsResizing)
        return;

    // The window area is mapped into the editor's unscaled coordinates and applied through its
    // constrainer, with the position set to 0, 0.
    const auto area = editor->getLocalArea (this, getLocalBounds());
    editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
}

void ClapEditorHost::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Moves and resizes made by this class are ignored, so only the editor's own resizes reach the
    // host.
    if (hostIsResizing || ! wasResized)
        return;

    const auto wanted = boundsToContainEditor();

    // The host's answer is not checked; the window follows the editor either way.
    if (hostGui != nullptr)
        hostGui->requestResize (&host, (std::uint32_t) wanted.getWidth(), (std::uint32_t) wanted.getHeight());

    const juce::ScopedValueSetter<bool> resizing (hostIsResizing, true);
    setSize (wanted.getWidth(), wanted.getHeight());
}

//==============================================================================
namespace
{
ClapInstance& instanceOf (const clapabi::Plugin* p)
{
    return ClapInstance::from (p);
}

ClapEditorHost* editorOf (const clapabi::Plugin* p)
{
    return instanceOf (p).getEditor();
}

// Only embedded X11 windows are accepted; floating windows are refused.
bool isOurApi (const char* api, bool isFloating)
{
    return api != nullptr && std::strcmp (api, clapabi::windowApiX11) == 0 && ! isFloating;
}
} // namespace

const clapabi::Gui ClapEditorHost::extension {
    [] (const clapabi::Plugin*, const char* api, bool isFloating) { return isOurApi (api, isFloating); },
    [] (const clapabi::Plugin*, const char** api, bool* isFloating)
    {
        // Reports embedded X11 as the preferred api.
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = clapabi::windowApiX11;
        *isFloating = false;
        return true;
    },
    [] (const clapabi::Plugin* p, const char* api, bool isFloating)
    {
        // createEditor returns the existing window if there is one, so a repeated create succeeds
        // without making a second editor.
        return isOurApi (api, isFloating) && instanceOf (p).createEditor() != nullptr;
    },
    [] (const clapabi::Plugin* p) { instanceOf (p).destroyEditor(); },
    [] (const clapabi::Plugin* p, double scale)
    {
        auto* e = editorOf (p);

        // Scales of 0 or below are refused.
        if (e == nullptr || scale <= 0.0)
            return false;

        e->setHostScale (scale);
        return true;
    },
    [] (const clapabi::Plugin* p, std::uint32_t* width, std::uint32_t* height)
    {
        auto* e = editorOf (p);

        if (e == nullptr || width == nullptr || height == nullptr)
            return false;

        e->getHostSize (*width, *height);
        return true;
    },
    [] (const clapabi::Plugin* p)
    {
        clapabi::GuiResizeHints hints;
        auto* e = editorOf (p);
        // canResize follows the horizontal flag only, which is set together with the vertical one.
        return e != nullptr && e->getResizeHints (hints) && hints.canResizeHorizontally;
    },
    [] (const clapabi::Plugin* p, clapabi::GuiResizeHints* hints)
    {
        auto* e = editorOf (p);
        return e != nullptr && hints != nullptr && e->getResizeHints (*hints);
    },
    [] (const clapabi::Plugin* p, std::uint32_t* width, std::uint32_t* height)
    {
        auto* e = editorOf (p);

        if (e == nullptr || width == nullptr || height == nullptr)
            return false;

        e->adjustHostSize (*width, *height);
        return true;
    },
    [] (const clapabi::Plugin* p, std::uint32_t width, std::uint32_t height)
    {
        auto* e = editorOf (p);

        if (e == nullptr)
            return false;

        e->setHostSize (width, height);
        return true;
    },
    [] (const clapabi::Plugin* p, const clapabi::Window* window)
    {
        auto* e = editorOf (p);
        // The union's x11 member is read only after the api string is confirmed as X11.
        return e != nullptr && window != nullptr && window->api != nullptr
            && std::strcmp (window->api, clapabi::windowApiX11) == 0 && e->setParent (window->x11);
    },
    [] (const clapabi::Plugin*, const clapabi::Window*) { return false; },
    [] (const clapabi::Plugin*, const char*) {},
    [] (const clapabi::Plugin* p)
    {
        auto* e = editorOf (p);

        if (e == nullptr)
            return false;

        // Shows the window inside its parent; the host keeps the parent window.
        e->setVisible (true);
        return true;
    },
    [] (const clapabi::Plugin* p)
    {
        auto* e = editorOf (p);

        if (e == nullptr)
            return false;

        e->setVisible (false);
        return true;
    },
};
