# JUCE's modules compiled once into one static library. Every other target
# links it and inherits its options, so they can never differ between targets.
set(VELQ_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats
    juce_audio_processors juce_audio_utils juce_dsp)

include(${CMAKE_CURRENT_LIST_DIR}/VelqJucePatches.cmake)

add_library(velq_juce STATIC)
foreach(m IN LISTS VELQ_JUCE_MODULES)
    target_link_libraries(velq_juce PRIVATE juce::${m})
    target_compile_definitions(velq_juce PUBLIC JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()

target_compile_definitions(velq_juce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_APPLICATION_NAME_STRING="Velq - Tessvane"
    JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}"
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

target_include_directories(velq_juce PUBLIC ${JUCE_MODULES_DIR})
target_link_libraries(velq_juce PUBLIC PkgConfig::VELQ_CODECS)
set_target_properties(velq_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
# JUCE's own sources are not ours to warn about.
target_compile_options(velq_juce PRIVATE -w)
