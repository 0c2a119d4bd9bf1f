# Two local changes to the framework's Linux windows, made on a copy of its juce_gui_basics
# module in the build tree (the installed files are left alone):
#
# - A window repaints from a timer at the display's refresh rate that runs for the window's
#   whole life, so an idle program still wakes 60 times a second for nothing. The copy runs
#   that timer only while the window has something to paint, or holds its paint buffer (the
#   framework frees it after 3 s unused), and starts it again on the next repaint, which an
#   expose from the X server also goes through.
# - Every repainted area was cleared before it was painted, also in an opaque window, which
#   paints every pixel itself (the framework's other platforms clear only for see-through
#   windows): a live chart paid for each of its pixels twice.
#
# Configuring fails if the framework's code is not the one this change was made for.

set(_velq_gui_src "${JUCE_MODULES_DIR}/juce_gui_basics")
set(_velq_gui_dst "${CMAKE_BINARY_DIR}/juce_patched/juce_gui_basics")
set(_velq_windowing "native/juce_linux_Windowing.cpp")

file(COPY "${_velq_gui_src}" DESTINATION "${CMAKE_BINARY_DIR}/juce_patched"
     PATTERN "juce_linux_Windowing.cpp" EXCLUDE)

file(READ "${_velq_gui_src}/${_velq_windowing}" _velq_code)

# velq_patch(WHAT OLD NEW): replaces the one OLD in the code with NEW.
function(velq_patch what old new)
    string(FIND "${_velq_code}" "${old}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE's ${_velq_windowing} is not the expected 7.0.5 code (${what})")
    endif()
    string(REPLACE "${old}" "${new}" patched "${_velq_code}")
    set(_velq_code "${patched}" PARENT_SCOPE)
endfunction()

velq_patch("a repaint starts the stopped timer"
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }"
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        if (! vBlankManager.isTimerRunning())
            updateVBlankTimer();
    }")

velq_patch("the repaint manager says when it has nothing to do"
"    private:
        LinuxComponentPeer& peer;
        const bool isSemiTransparentWindow;"
"        bool isIdle() const
        {
            return regionsNeedingRepaint.isEmpty() && image.isNull();
        }

    private:
        LinuxComponentPeer& peer;
        const bool isSemiTransparentWindow;")

velq_patch("the timer stops when nothing is left to paint"
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }"
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isIdle()))
            vBlankManager.stopTimer();
    }")

velq_patch("an opaque window paints every pixel itself: its buffer is not cleared first"
"                if (XWindowSystem::getInstance()->canUseARGBImages())
                    for (auto& i : originalRepaintRegion)"
"                if (XWindowSystem::getInstance()->canUseARGBImages() && ! peer.getComponent().isOpaque())
                    for (auto& i : originalRepaintRegion)")

# Written only when it changed, so configuring again rebuilds nothing.
file(WRITE "${CMAKE_BINARY_DIR}/juce_patched/juce_linux_Windowing.cpp.new" "${_velq_code}")
configure_file("${CMAKE_BINARY_DIR}/juce_patched/juce_linux_Windowing.cpp.new"
               "${_velq_gui_dst}/${_velq_windowing}" COPYONLY)

get_target_property(_velq_gui_sources juce_gui_basics INTERFACE_SOURCES)
list(TRANSFORM _velq_gui_sources REPLACE "^${_velq_gui_src}/" "${_velq_gui_dst}/")
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${_velq_gui_sources}")
