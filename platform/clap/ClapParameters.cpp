/*
 * Exposes the processor's parameters to a CLAP host and answers the host's queries by id. Host
 * value events come in through applyHostEvents. Window edits go the other way: listener callbacks
 * push them into a fixed ring of Edit records, and sendEdits drains that ring. The atomic
 * hostWritingThread marks the thread that is applying host changes, so the listener callbacks
 * those changes fire are not queued back to the host.
 */
#include "ClapParameters.h"

#include "ClapInstance.h"

#include <cmath>

// hostParams stays null when the host offers no parameter extension; push and changeFromHost then
// skip their requests to the host.
ClapParameters::ClapParameters (juce::AudioProcessor& processor, const clapabi::Host& hostToUse)
    : host (hostToUse),
      bypass (processor.getBypassParameter()),
      hostParams (static_cast<const clapabi::HostParams*> (host.getExtension (&host, clapabi::extParams)))
{
    for (auto* parameter : processor.getParameters())
    {
        // Entries keep the order of getParameters(), which is each parameter's index, so the
        // listener callbacks can index entries directly with the index they receive.
        entries.push_back ({ idFor (*parameter), parameter });
        parameter->addListener (this);
    }
}

ClapParameters::~ClapParameters()
{
    for (auto& entry : entries)
        entry.parameter->removeListener (this);
}

// A parameter with a string ID gets the hash of that ID, so its id follows the ID text and not its
// position; any other parameter falls back to its index.
clapabi::Id ClapParameters::idFor (const juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return (clapabi::Id) withId->paramID.hashCode();

    return (clapabi::Id) parameter.getParameterIndex();
}

juce::AudioProcessorParameter* ClapParameters::find (clapabi::Id id) const noexcept
{
    for (auto& entry : entries)
        if (entry.id == id)
            return entry.parameter;

    return nullptr;
}

float ClapParameters::valueFromHost (const juce::AudioProcessorParameter& parameter, double value) const noexcept
{
    // Bypass is snapped to off or on at the midpoint: 0.49 gives 0 and 0.5 gives 1. Any other
    // value is clamped, so 1.2 becomes 1.0.
    if (&parameter == bypass)
        return value >= 0.5 ? 1.0f : 0.0f;

    return (float) juce::jlimit (0.0, 1.0, value);
}

bool ClapParameters::getInfo (std::uint32_t index, clapabi::ParamInfo& info) const
{
    if (index >= entries.size())
        return false;

    const auto& entry = entries[index];
    info = {};
    info.id = entry.id;
    info.flags = clapabi::paramIsAutomatable;

    if (entry.parameter->isBoolean())
        info.flags |= clapabi::paramIsStepped;

    // The name is cut to one character less than the buffer, and copyToUTF8 is given the buffer
    // size, so the copy stays inside info.name.
    entry.parameter->getName ((int) clapabi::nameSize - 1).copyToUTF8 (info.name, clapabi::nameSize);
    info.minValue = 0.0;
    info.maxValue = 1.0;
    info.defaultValue = entry.parameter->getDefaultValue();
    return true;
}

bool ClapParameters::getValue (clapabi::Id id, double& value) const
{
    if (auto* parameter = find (id))
    {
        value = parameter->getValue();
        return true;
    }

    return false;
}

bool ClapParameters::valueToText (clapabi::Id id, double value, char* text, std::uint32_t capacity) const
{
    auto* parameter = find (id);

    if (parameter == nullptr || text == nullptr || capacity == 0 || ! std::isfinite (value))
        return false;

    parameter->getText ((float) juce::jlimit (0.0, 1.0, value), (int) capacity - 1).copyToUTF8 (text, capacity);
    return true;
}

bool ClapParameters::textToValue (clapabi::Id id, const char* text, double& value) const
{
    auto* parameter = find (id);

    if (parameter == nullptr || text == nullptr)
        return false;

    // getValueForText gives a normalised value; a non-finite result is refused rather than passed
    // to the host.
    const auto parsed = parameter->getValueForText (juce::String::fromUTF8 (text));

    if (! std::isfinite (parsed))
        return false;

    value = parsed;
    return true;
}

void ClapParameters::applyHostEvents (const clapabi::InputEvents* events) noexcept
{
    if (events == nullptr)
        return;

    // Set before any value is applied, so the listener callbacks fired by setValueNotifyingHost
    // see changedByHost() as true and push nothing.
    hostWritingThread = juce::Thread::getCurrentThreadId();

    for (std::uint32_t i = 0, n = events->size (events); i < n; ++i)
    {
        const auto* header = events->get (events, i);

        // Only core-space parameter value events are handled; gesture and other event types are
        // skipped.
        if (header == nullptr || header->spaceId != clapabi::coreEventSpace || header->type != clapabi::eventParamValue)
            continue;

        const auto& event = *reinterpret_cast<const clapabi::ParamValueEvent*> (header);

        auto* parameter = find (event.paramId);

        if (parameter != nullptr && std::isfinite (event.value))
            parameter->setValueNotifyingHost (valueFromHost (*parameter, event.value));
    }

    hostWritingThread = nullptr;
}

void ClapParameters::sendEdits (const clapabi::OutputEvents* out) noexcept
{
    // Takes every edit ready at this moment; edits pushed while this runs wait for the next call.
    const auto scope = editFifo.read (editFifo.getNumReady());

    // The ready span can wrap past the end of the ring, so it arrives as two blocks: with 1024
    // slots, six edits starting at 1020 come as 1020 to 1023 and then 0 to 1.
    const auto send = [&] (int start, int size)
    {
        for (int i = start; i < start + size; ++i)
        {
            const auto& edit = edits[(size_t) i];

            // With no output list the edits are still consumed by the read scope, and so they are
            // discarded.
            if (out == nullptr)
                continue;

            if (edit.kind == Edit::Kind::value)
            {
                clapabi::ParamValueEvent event {};
                event.header = { sizeof (event), 0, clapabi::coreEventSpace, clapabi::eventParamValue, 0 };
                event.paramId = edit.id;
                event.noteId = -1;
                event.portIndex = event.channel = event.key = -1;
                event.value = edit.value;
                out->tryPush (out, &event.header);
            }
            else
            {
                clapabi::ParamGestureEvent event {};
                const auto type = edit.kind == Edit::Kind::gestureBegin ? clapabi::eventParamGestureBegin
                                                                        : clapabi::eventParamGestureEnd;
                event.header = { sizeof (event), 0, clapabi::coreEventSpace, type, 0 };
                event.paramId = edit.id;
                out->tryPush (out, &event.header);
            }
        }
    };

    send (scope.startIndex1, scope.blockSize1);
    send (scope.startIndex2, scope.blockSize2);
}

// Runs the change on the calling thread with the host marker set, then asks the host to rescan
// values whether or not the change altered anything.
void ClapParameters::changeFromHost (const std::function<void()>& change)
{
    hostWritingThread = juce::Thread::getCurrentThreadId();
    change();
    hostWritingThread = nullptr;

    if (hostParams != nullptr)
        hostParams->rescan (&host, clapabi::paramRescanValues);
}

bool ClapParameters::changedByHost() const noexcept
{
    return hostWritingThread.load() == juce::Thread::getCurrentThreadId();
}

void ClapParameters::push (Edit edit) noexcept
{
    {
        // When the ring is full blockSize1 is 0 and the edit is dropped.
        const auto scope = editFifo.write (1);

        if (scope.blockSize1 > 0)
            edits[(size_t) scope.startIndex1] = edit;
    }

    // The write scope ends above, so the edit is already readable when the host answers the flush
    // request. While processing runs, process() drains the queue, so no flush is requested.
    if (! processing && hostParams != nullptr)
        hostParams->requestFlush (&host);
}

void ClapParameters::parameterValueChanged (int index, float newValue)
{
    // Values the host set itself are not echoed back; the index check keeps out indices beyond
    // entries.
    if (! changedByHost() && juce::isPositiveAndBelow (index, (int) entries.size()))
        push ({ Edit::Kind::value, entries[(size_t) index].id, (double) newValue });
}

void ClapParameters::parameterGestureChanged (int index, bool starting)
{
    if (! changedByHost() && juce::isPositiveAndBelow (index, (int) entries.size()))
        push ({ starting ? Edit::Kind::gestureBegin : Edit::Kind::gestureEnd, entries[(size_t) index].id, 0.0 });
}

//==============================================================================
namespace
{
ClapParameters& parametersOf (const clapabi::Plugin* plugin)
{
    return ClapInstance::from (plugin).getParameters();
}
} // namespace

// The entries are, in order, count, info, value, value to text, text to value and flush. A null
// out-pointer from the host gives false before the instance is reached.
const clapabi::Params ClapParameters::extension {
    [] (const clapabi::Plugin* p) { return parametersOf (p).count(); },
    [] (const clapabi::Plugin* p, std::uint32_t index, clapabi::ParamInfo* info)
    { return info != nullptr && parametersOf (p).getInfo (index, *info); },
    [] (const clapabi::Plugin* p, clapabi::Id id, double* value)
    { return value != nullptr && parametersOf (p).getValue (id, *value); },
    [] (const clapabi::Plugin* p, clapabi::Id id, double value, char* text, std::uint32_t capacity)
    { return parametersOf (p).valueToText (id, value, text, capacity); },
    [] (const clapabi::Plugin* p, clapabi::Id id, const char* text, double* value)
    { return value != nullptr && parametersOf (p).textToValue (id, text, *value); },
    [] (const clapabi::Plugin* p, const clapabi::InputEvents* in, const clapabi::OutputEvents* out)
    {
        auto& parameters = parametersOf (p);
        // Flush applies the host's events before it drains the queued window edits.
        parameters.applyHostEvents (in);
        parameters.sendEdits (out);
    },
};
