# Sourced by the tests of the framework's patches.
# write_patch_project DIR PATCHES: DIR/project is a small project that includes PATCHES against
# the module copied to DIR/install (standing for the install).
write_patch_project() {
    mkdir -p "$1/project"
    cat >"$1/project/CMakeLists.txt" <<CMAKELISTS
cmake_minimum_required(VERSION 3.22)
project(juce_patches NONE)
set(JUCE_MODULES_DIR "$1/install")
add_library(juce_gui_basics INTERFACE)
set_target_properties(juce_gui_basics PROPERTIES
    INTERFACE_SOURCES "$1/install/juce_gui_basics/juce_gui_basics.cpp")
include("$2")
CMAKELISTS
}
