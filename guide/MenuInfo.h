#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One screen's help card: panel id (as the sidebar and tab bar use it), the
    screen's English title and its Korean help text.

    Body format, which the manual's parser relies on: lines separated by line
    feeds only; sections open with a bracketed label line ("[개요]", "[측정법]",
    ...); steps are "1) ", "2) " ... (one digit); bullets start with "· "; the tip
    is one paragraph starting "[팁] "; sections are separated by one empty line. */
struct MenuInfo
{
    juce::String id;
    juce::String title;
    juce::String body;
};

/** Every screen's help row, in stored order; built once on first use. */
const std::vector<MenuInfo>& menuInfoTable();

/** The row whose id equals id exactly (case-sensitive), or null. */
const MenuInfo* findMenuInfo (const juce::String& id);
