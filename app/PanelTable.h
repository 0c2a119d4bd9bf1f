#pragma once

#include <juce_core/juce_core.h>

/** One screen's header: its id, the title shown above it and its workflow group. */
struct PanelHeader
{
    const char* id;
    const char* title;
    const char* group;
};

/** Every screen's header row, in navigation order; ended by a row whose id is null. */
extern const PanelHeader panelHeaderTable[];

/** The row of panelHeaderTable with this id (exact comparison), or null. */
const PanelHeader* findPanelHeader (const juce::String& id);

/** The breadcrumb of a header row: group and title joined by "  /  ". */
juce::String panelBreadcrumb (const PanelHeader& header);

/** Accent colours of the navigation rows; the six workflow tabs use the first six. */
extern const juce::uint32 navAccentPalette[8];
