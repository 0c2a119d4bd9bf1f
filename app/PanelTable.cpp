/*
 * Holds the static header row of each screen and finds rows by id. findPanelHeader walks
 * panelHeaderTable until the row whose id is null, comparing ids by exact string. panelBreadcrumb
 * joins a row's group and title for display.
 */
#include "app/PanelTable.h"

// The last row has every field null and ends every walk over the table, so new rows must go above
// it. If an id appeared twice, findPanelHeader would only ever return the first row with it. Rows
// whose group strings are identical count as one workflow group.
const PanelHeader panelHeaderTable[] = {
    { "device",       "Device Settings",     "1. Setup" },
    { "channels",     "Channels",            "1. Setup" },
    { "xover",        "Crossover / EQ",      "1. Setup" },
    { "reflevel",     "Reference Level",     "1. Setup" },
    { "soundmeter",   "Sound Meter",         "2. Level Check" },
    { "pinknoise",    "Pink Noise",          "2. Level Check" },
    { "levelmatch",   "Channel Level Match", "2. Level Check" },
    { "lr_level",     "L/R Level",           "2. Level Check" },
    { "sweep",        "Time Alignment",      "3. Time & Phase" },
    { "xoveralign",   "Crossover Align",     "3. Time & Phase" },
    { "delay_calc",   "Delay Calculator",    "3. Time & Phase" },
    { "scope",        "Oscilloscope",        "3. Time & Phase" },
    { "rta",          "RTA Spectrum",        "4. Response & EQ" },
    { "target",       "Target Curve",        "4. Response & EQ" },
    { "spl",          "SPL / Harman",        "4. Response & EQ" },
    { "eq_recommend", "EQ Recommend",        "4. Response & EQ" },
    { "liveeq",       "Live EQ",             "4. Response & EQ" },
    { "waterfall",    "Waterfall / Phase",   "4. Response & EQ" },
    { "acoustics",    "Room Acoustics",      "4. Response & EQ" },
    { "thd",          "THD / IMD",           "5. Verify" },
    { "distortion",   "Distortion Sweep",    "5. Verify" },
    { "impedance",    "Impedance",           "5. Verify" },
    { "session",      "Save & Report",       "6. Finish" },
    { "manual",       "User Manual",         "Help" },
    { nullptr,        nullptr,               nullptr }
};

const PanelHeader* findPanelHeader (const juce::String& id)
{
    // An id that matches no row, including an empty one, runs to the final row and returns null.
    for (auto* row = panelHeaderTable; row->id != nullptr; ++row)
        if (id == row->id)
            return row;
    return nullptr;
}

juce::String panelBreadcrumb (const PanelHeader& header)
{
    // Example: the "rta" row gives "4. Response & EQ  /  RTA Spectrum".
    return juce::String (header.group) + "  /  " + header.title;
}

// Eight packed 32-bit colour values, in the order the navigation rows take them.
const juce::uint32 navAccentPalette[8] = {
    0xff0a84ff, 0xff30d158, 0xffff9f0a, 0xffbf5af2, 0xffff453a, 0xff64d2ff, 0xffffd60a, 0xffff375f
};
