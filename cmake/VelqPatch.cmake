# Replacing texts in a copy of a framework module: the functions VelqJucePatches.cmake uses,
# apart so that they can be tried on a small module of their own.
#
# The includer sets _velq_gui_src (the installed module), _velq_gui_dst (its copy) and
# _velq_patch_work (a folder for files being written).

# velq_begin_patches(FILE): the patches that follow change FILE (a path in the module).
macro(velq_begin_patches file)
    set(_velq_file "${file}")
    file(READ "${_velq_gui_src}/${file}" _velq_code)
endmacro()

# velq_patch(WHAT PLACES OLD NEW): replaces OLD with NEW in the code, where OLD must stand in
# exactly PLACES places (not overlapping). A framework release that repeats or drops the text
# stops configuring rather than being patched in places no one looked at.
function(velq_patch what places old new)
    string(LENGTH "${_velq_code}" before)
    string(REPLACE "${old}" "" without "${_velq_code}")
    string(LENGTH "${without}" after)
    string(LENGTH "${old}" each)
    math(EXPR found "(${before} - ${after}) / ${each}")
    if(found EQUAL 0)
        message(FATAL_ERROR "JUCE's ${_velq_file} is not the expected 7.0.5 code (${what})")
    endif()
    if(NOT found EQUAL places)
        message(FATAL_ERROR "JUCE's ${_velq_file} is not the expected 7.0.5 code (${what}): "
                            "the text to change stands in ${found} places, not ${places}")
    endif()
    string(REPLACE "${old}" "${new}" patched "${_velq_code}")
    set(_velq_code "${patched}" PARENT_SCOPE)
endfunction()

# velq_write_patches(): puts the patched FILE in the copy, written only when it changed, so
# configuring again rebuilds nothing.
macro(velq_write_patches)
    get_filename_component(_velq_name "${_velq_file}" NAME)
    file(WRITE "${_velq_patch_work}/${_velq_name}.new" "${_velq_code}")
    configure_file("${_velq_patch_work}/${_velq_name}.new" "${_velq_gui_dst}/${_velq_file}" COPYONLY)
endmacro()
