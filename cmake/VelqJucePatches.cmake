# Local changes to the framework, made on a copy of its juce_gui_basics module in the build
# tree (the installed files are left alone):
#
# - A window repaints from a timer at the display's refresh rate that runs for the window's
#   whole life, so an idle program still wakes 60 times a second for nothing. The copy runs
#   that timer only while the window has something to paint, or holds its paint buffer (the
#   framework frees it after 3 s unused), and starts it again on the next repaint, which an
#   expose from the X server also goes through.
# - Every repainted area was cleared before it was painted, also in an opaque window, which
#   paints every pixel itself (the framework's other platforms clear only for see-through
#   windows): a live chart paid for each of its pixels twice.
# - Every text box listened to the mouse on the whole desktop, which makes the framework ask
#   the X server for the pointer ten times a second for as long as one exists (the program's
#   whole life), though only a box whose outside clicks dismiss a virtual keyboard reads what
#   it hears. The copy's boxes listen only while that is so.
# - Every configure notice from the X server dismissed the open menu of a window with a title
#   bar, also the one a window manager sends (with the geometry unchanged) as it activates the
#   window, which every click asks for: a drop-down could close before it showed. In the copy
#   only a notice that moved or resized the window dismisses menus.
# - A window's title was set only as WM_NAME, which EWMH readers (task bars, wmctrl) do not
#   look at: the copy sets _NET_WM_NAME and _NET_WM_ICON_NAME as well.
# - The built-in file dialog joined its folder and a name (typed, listed or a new folder's)
#   with File::getChildFile, which reads a name beginning with "~" as a home folder and takes
#   ".." out of a typed path's text, and handed its choice back through File's constructor,
#   which takes ".." out again: "~plain.velq" was saved at the top of the disk, and
#   "lnk/../other/job.velq" where the text alone leads instead of where the link does. In the
#   copy a name is a name in the folder shown, a typed path is kept as typed for the system to
#   read, and a folder it leads to is shown at its real place.
# - The built-in file dialog, a member of its chooser, was made modal as one the modal manager
#   deletes: a program that ended with it open (the report preview's save dialog) had the
#   manager delete it at shutdown, a free of memory never allocated, and aborted. In the copy
#   its chooser alone deletes it. Its window manager's close request (Alt+F4) did nothing; in
#   the copy it answers as Cancel does.
#
# Configuring fails if the framework's code is not the one these changes were made for (each
# patch says in how many places its text stands), and
# runs again when any installed file of the module changes, so a changed framework is copied
# and patched afresh rather than built from a stale copy.

set(_velq_gui_src "${JUCE_MODULES_DIR}/juce_gui_basics")
set(_velq_gui_dst "${CMAKE_BINARY_DIR}/juce_patched/juce_gui_basics")

file(COPY "${_velq_gui_src}" DESTINATION "${CMAKE_BINARY_DIR}/juce_patched"
     PATTERN "juce_linux_Windowing.cpp" EXCLUDE
     PATTERN "juce_linux_XWindowSystem.cpp" EXCLUDE
     PATTERN "juce_TextEditor.cpp" EXCLUDE
     PATTERN "juce_FileBrowserComponent.cpp" EXCLUDE
     PATTERN "juce_DirectoryContentsList.cpp" EXCLUDE
     PATTERN "juce_FileChooserDialogBox.cpp" EXCLUDE
     PATTERN "juce_FileChooser.cpp" EXCLUDE)

# The copy and the patches follow the installed module: a change there configures again.
file(GLOB_RECURSE _velq_gui_installed LIST_DIRECTORIES false "${_velq_gui_src}/*")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_velq_gui_installed})

set(_velq_patch_work "${CMAKE_BINARY_DIR}/juce_patched")
include("${CMAKE_CURRENT_LIST_DIR}/VelqPatch.cmake")

velq_begin_patches("native/juce_linux_Windowing.cpp")

velq_patch("a repaint starts the stopped timer" 1
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }"
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        if (! vBlankManager.isTimerRunning())
            updateVBlankTimer();
    }")

velq_patch("the repaint manager says when it has nothing to do" 1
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

velq_patch("the timer stops when nothing is left to paint" 1
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }"
"        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isIdle()))
            vBlankManager.stopTimer();
    }")

velq_patch("an opaque window paints every pixel itself: its buffer is not cleared first" 1
"                if (XWindowSystem::getInstance()->canUseARGBImages())
                    for (auto& i : originalRepaintRegion)"
"                if (XWindowSystem::getInstance()->canUseARGBImages() && ! peer.getComponent().isOpaque())
                    for (auto& i : originalRepaintRegion)")

velq_write_patches()

velq_begin_patches("widgets/juce_TextEditor.cpp")

velq_patch("a new text box does not listen to the desktop's mouse" 1
"    setWantsKeyboardFocus (true);
    recreateCaret();
}"
"    setWantsKeyboardFocus (true);
    recreateCaret();

    Desktop::getInstance().removeGlobalMouseListener ((MouseListener*) &globalMouseListener);
}")

velq_patch("it listens while its outside clicks dismiss the virtual keyboard" 1
"    clicksOutsideDismissVirtualKeyboard = newValue;
}"
"    if (newValue && ! clicksOutsideDismissVirtualKeyboard)
        Desktop::getInstance().addGlobalMouseListener ((MouseListener*) &globalMouseListener);
    else if (! newValue && clicksOutsideDismissVirtualKeyboard)
        Desktop::getInstance().removeGlobalMouseListener ((MouseListener*) &globalMouseListener);

    clicksOutsideDismissVirtualKeyboard = newValue;
}")

# Long unbroken text (a word without spaces, as text is in several languages) is broken into
# lines a line at a time, and each line was found by laying out all the rest of the word
# and copying it: a 100,000-letter note took minutes to show. The copy lays out only as much
# as fills the line and points into the word instead of copying it, so a word costs its
# length; and a word's length is no longer cut to 16 bits (past 65,535 letters the box
# counted fewer letters than it showed).
velq_patch("a long word is broken from where the last line ended" 1
"                longAtom = *atom;
                longAtom.numChars = 0;
                atom = &longAtom;"
"                longAtom = *atom;
                longAtom.numChars = 0;
                longAtomText = atom->atomText;
                longAtomNext = longAtomText.getCharPointer();
                longAtomRemaining = longAtomText.length();
                atom = &longAtom;")

velq_patch("the rest of a long word is not copied" 1
"    TextAtom longAtom;

    bool chunkLongAtom (bool shouldStartNewLine)
    {
        const auto numRemaining = longAtom.atomText.length() - longAtom.numChars;

        if (numRemaining <= 0)
            return false;

        longAtom.atomText = longAtom.atomText.substring (longAtom.numChars);
        indexInText += longAtom.numChars;

        GlyphArrangement g;
        g.addLineOfText (currentSection->font, atom->getText (passwordCharacter), 0.0f, 0.0f);

        int split;
        for (split = 0; split < g.getNumGlyphs(); ++split)
            if (shouldWrap (g.getGlyph (split).getRight()))
                break;

        const auto numChars = jmax (1, split);
        longAtom.numChars = (uint16) numChars;"
"    TextAtom longAtom;
    String longAtomText;                          // the whole long word being broken into lines
    String::CharPointerType longAtomNext { nullptr }; // the start of its line in hand
    int longAtomRemaining = 0;                    // its letters from there on

    bool chunkLongAtom (bool shouldStartNewLine)
    {
        const auto numRemaining = longAtomRemaining - longAtom.numChars;

        if (numRemaining <= 0)
            return false;

        longAtomNext += longAtom.numChars;
        longAtomRemaining = numRemaining;
        indexInText += longAtom.numChars;

        // Only as much of the rest as fills the line is laid out: a little more than the last
        // line held, twice as much each time that does not fill it. The last glyph laid out
        // lacks its kerning with the letter after it, so a break found there is looked for
        // again in more of the text.
        GlyphArrangement g;
        int split = 0;

        for (int numLaidOut = jmin (numRemaining, longAtom.numChars > 0 ? longAtom.numChars + 8 : 64);;
             numLaidOut += jmin (numLaidOut, numRemaining - numLaidOut))
        {
            g.clear();
            g.addLineOfText (currentSection->font,
                             passwordCharacter == 0 ? String (longAtomNext, (size_t) numLaidOut)
                                                    : String::repeatedString (String::charToString (passwordCharacter), numLaidOut),
                             0.0f, 0.0f);

            for (split = 0; split < g.getNumGlyphs(); ++split)
                if (shouldWrap (g.getGlyph (split).getRight()))
                    break;

            if (numLaidOut == numRemaining || split < g.getNumGlyphs() - 1)
                break;
        }

        const auto numChars = jmax (1, split);
        longAtom.atomText = String (longAtomNext, (size_t) numChars);
        longAtom.numChars = numChars;")

velq_patch("a word's length is not cut to 16 bits" 4
"numChars = (uint16) "
"numChars = (int) ")

velq_write_patches()

velq_begin_patches("native/x11/juce_linux_XWindowSystem.cpp")

velq_patch("only a configure that moves or resizes the window dismisses its menus" 1
"void XWindowSystem::handleConfigureNotifyEvent (LinuxComponentPeer* peer, XConfigureEvent& confEvent) const
{
    peer->updateWindowBounds();
    peer->updateBorderSize();
    peer->handleMovedOrResized();

    // if the native title bar is dragged, need to tell any active menus, etc.
    if ((peer->getStyleFlags() & ComponentPeer::windowHasTitleBar) != 0)
        dismissBlockingModals (peer);"
"void XWindowSystem::handleConfigureNotifyEvent (LinuxComponentPeer* peer, XConfigureEvent& confEvent) const
{
    const auto boundsBefore = peer->getBounds();
    peer->updateWindowBounds();
    peer->updateBorderSize();
    peer->handleMovedOrResized();

    // if the native title bar is dragged, need to tell any active menus, etc. A window
    // manager also sends a configure that changes nothing as it activates the window on a
    // click: that one leaves the menu the click opened alone.
    if ((peer->getStyleFlags() & ComponentPeer::windowHasTitleBar) != 0 && peer->getBounds() != boundsBefore)
        dismissBlockingModals (peer);")

velq_patch("the title is also set for EWMH readers" 1
"        X11Symbols::getInstance()->xSetWMName (display, windowH, &nameProperty);
        X11Symbols::getInstance()->xSetWMIconName (display, windowH, &nameProperty);

        X11Symbols::getInstance()->xFree (nameProperty.value);
    }
}"
"        X11Symbols::getInstance()->xSetWMName (display, windowH, &nameProperty);
        X11Symbols::getInstance()->xSetWMIconName (display, windowH, &nameProperty);

        X11Symbols::getInstance()->xFree (nameProperty.value);
    }

    // Task bars and other EWMH readers take the title from these.
    for (auto* name : { \"_NET_WM_NAME\", \"_NET_WM_ICON_NAME\" })
        X11Symbols::getInstance()->xChangeProperty (display, windowH, XWindowSystemUtilities::Atoms::getCreating (display, name),
                                                    atoms.utf8String, 8, PropModeReplace,
                                                    reinterpret_cast<const unsigned char*> (title.toRawUTF8()),
                                                    (int) title.getNumBytesAsUTF8());
}")

velq_write_patches()

velq_begin_patches("filebrowser/juce_FileBrowserComponent.cpp")

velq_patch("a typed name is a name in the folder shown" 1
"File FileBrowserComponent::getSelectedFile (int index) const noexcept
{"
"// A typed name is a name in the folder shown (a leading \"~\" is no home folder), a typed path
// from there or from the top is kept as typed: the system reads its links and \"..\".
static File velqTypedFile (const File& folder, const String& typed)
{
    if (typed.startsWithChar (File::getSeparatorChar()))
        return File::createFileWithoutCheckingPath (typed);
    return File::createFileWithoutCheckingPath (File::addTrailingSeparator (folder.getFullPathName()) + typed);
}

// The folder at its real place, as the system reaches it; as given when it is not there.
static File velqRealFolder (const File& folder)
{
    if (auto* real = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr))
    {
        const File found (String::fromUTF8 (real));
        ::free (real);
        return found;
    }
    return folder;
}

File FileBrowserComponent::getSelectedFile (int index) const noexcept
{")

velq_patch("the typed name is read as a name" 1
"    if (! filenameBox.isReadOnly())
        return currentRoot.getChildFile (filenameBox.getText());"
"    if (! filenameBox.isReadOnly())
        return velqTypedFile (currentRoot, filenameBox.getText());")

velq_patch("a name set is looked for as a name" 1
"    fileListComponent->setSelectedFile (currentRoot.getChildFile (newName));"
"    fileListComponent->setSelectedFile (velqTypedFile (currentRoot, newName));")

velq_patch("a typed path is followed as the system follows it" 1
"        auto f = currentRoot.getChildFile (filenameBox.getText());

        if (f.isDirectory())
        {
            setRoot (f);"
"        auto f = velqTypedFile (currentRoot, filenameBox.getText());

        if (f.isDirectory())
        {
            setRoot (velqRealFolder (f));")

velq_patch("a typed path's folder is shown at its real place" 1
"            setRoot (f.getParentDirectory());
            chosenFiles.clear();"
"            setRoot (velqRealFolder (f.getParentDirectory()));
            chosenFiles.clear();")

velq_write_patches()

velq_begin_patches("filebrowser/juce_DirectoryContentsList.cpp")

velq_patch("a listed name is a name in the folder" 2
"root.getChildFile ("
"File::createFileWithoutCheckingPath (File::addTrailingSeparator (root.getFullPathName()) + ")

velq_write_patches()

velq_begin_patches("filebrowser/juce_FileChooserDialogBox.cpp")

velq_patch("a new folder's name is a name in the folder shown" 1
"        if (! parent.getChildFile (name).createDirectory())"
"        if (! File::createFileWithoutCheckingPath (File::addTrailingSeparator (parent.getFullPathName()) + name).createDirectory())")

velq_write_patches()

velq_begin_patches("filebrowser/juce_FileChooser.cpp")

velq_patch("a chosen file's path comes back as it was chosen" 1
"    for (auto url : getURLResults())
        if (url.isLocalFile())
            files.add (url.getLocalFile());"
"    // The path as it was chosen: URL::getLocalFile makes it through File's constructor, which
    // takes \"..\" out of the text.
    for (auto url : getURLResults())
        if (url.isLocalFile())
        {
            const auto path = URL::removeEscapeChars (url.toString (false).fromFirstOccurrenceOf (\"file://\", false, false)
                                                                            .replace (\"+\", \"%2B\"));
            files.add (path.startsWithChar (File::getSeparatorChar()) ? File::createFileWithoutCheckingPath (path)
                                                                       : url.getLocalFile());
        }")

velq_patch("a close request on the built-in dialog cancels it" 1
"class FileChooser::NonNative    : public std::enable_shared_from_this<NonNative>,"
"// The window manager's close request (Alt+F4, the title bar's close box) answers as Cancel does.
struct FileChooserDialogBoxClosedAsCancel  : public FileChooserDialogBox
{
    using FileChooserDialogBox::FileChooserDialogBox;
    void userTriedToCloseWindow() override    { exitModalState (0); }
};

class FileChooser::NonNative    : public std::enable_shared_from_this<NonNative>,")

velq_patch("the built-in dialog closes as Cancel" 1
"    FileChooserDialogBox dialogBox;"
"    FileChooserDialogBoxClosedAsCancel dialogBox;")

velq_patch("the modal manager never deletes the dialog its chooser holds" 1
"        dialogBox.enterModalState (true, callback, true);"
"        dialogBox.enterModalState (true, callback, false);")

velq_write_patches()

get_target_property(_velq_gui_sources juce_gui_basics INTERFACE_SOURCES)
list(TRANSFORM _velq_gui_sources REPLACE "^${_velq_gui_src}/" "${_velq_gui_dst}/")
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${_velq_gui_sources}")
