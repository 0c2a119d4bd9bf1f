add_library(velq_warnings INTERFACE)
target_compile_options(velq_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# Sanitizers go on the system's own code and on every binary that links it;
# JUCE itself stays uninstrumented (its findings are not ours to fix).
function(velq_apply_sanitizers target)
    if(VELQ_SANITIZE)
        target_compile_options(${target} PRIVATE
            -fsanitize=address,undefined -fno-sanitize-recover=undefined
            -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()
