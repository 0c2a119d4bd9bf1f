#pragma once

namespace velq
{
/** Makes "NanumGothic" (which has Hangul glyphs) the process-wide sans-serif
    typeface. Call before the first window is built. */
void installDefaultTypeface();
}
